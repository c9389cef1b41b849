#pragma once
// Blocks for the objects a scene's actors are made of (the actor, its shapes,
// their collision shapes and the body), cut in creation order from large
// chunks. A step reads every body, shape and actor: in the C heap of a game
// that has run a while they lie wherever earlier frees left holes, a page
// apart each, and the step misses the cache and the TLB at every one. Here a
// world lies together however the heap was used before.
//
// One thread at a time: actors are made and released on the thread that
// owns the scene, never while its step runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace zolt::platform::physics {

class BlockArena {
public:
    BlockArena() = default;
    ~BlockArena();
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;

    // Aligned for SIMD types; larger blocks than a chunk's share come from
    // the heap.
    void* allocate(size_t size);
    // The size it was allocated with.
    void release(void* block, size_t size);

    static constexpr size_t alignment = 64;

private:
    static constexpr size_t chunk_size = 64 * 1024;
    static constexpr size_t largest_block = 4096;
    static constexpr size_t class_count = largest_block / alignment;

    static size_t get_class(size_t size) { return (size + alignment - 1) / alignment - 1; }

    std::vector<void*> chunks_;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
    // Released blocks of each size, linked through their first word.
    void* free_[class_count] = {};
};

// Destroys an object made by `make_in_arena`, or one from the heap when it
// has no arena (a collision shape another owner made).
struct ArenaDelete {
    BlockArena* arena = nullptr;
    size_t size = 0;

    template <typename T>
    void operator()(T* object) const {
        if (arena == nullptr) {
            delete object;
            return;
        }
        object->~T();
        arena->release(object, size);
    }
};

template <typename T>
using ArenaPtr = std::unique_ptr<T, ArenaDelete>;

template <typename T, typename... Args>
ArenaPtr<T> make_in_arena(BlockArena& arena, Args&&... args) {
    return ArenaPtr<T>(::new (arena.allocate(sizeof(T))) T(std::forward<Args>(args)...),
                       ArenaDelete{&arena, sizeof(T)});
}

}  // namespace zolt::platform::physics
