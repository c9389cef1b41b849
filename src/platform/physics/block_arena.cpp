/*
 * Hands out blocks in multiples of 64 bytes, from a list of released blocks of the same class if
 * there is one, else from the current chunk's cursor. Released blocks go back on their list and
 * chunks return to the heap only with the arena, so the arena must outlive its blocks. Under
 * AddressSanitizer, the unused parts are poisoned to catch stray accesses.
 */
#include "platform/physics/block_arena.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZOLT_ARENA_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define ZOLT_ARENA_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define ZOLT_ARENA_POISON(block, size) ((void)(block), (void)(size))
#define ZOLT_ARENA_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace zolt::platform::physics {

BlockArena::~BlockArena() {
    for (void* chunk : chunks_) {
        // The heap must not get back memory that is still poisoned.
        ZOLT_ARENA_UNPOISON(chunk, chunk_size);
        ::operator delete (chunk, std::align_val_t{alignment});
    }
}

void* BlockArena::allocate(size_t size) {
    // Zero must not reach get_class, where 63 / 64 - 1 would wrap around.
    if (size == 0 || size > largest_block) {
        return ::operator new (size, std::align_val_t{alignment});
    }
    const size_t block_class = get_class(size);
    // 100 bytes give class 163 / 64 - 1 = 1 and so 128 bytes; 4096 give the last class, 63.
    const size_t rounded = (block_class + 1) * alignment;
    if (void* const block = free_[block_class]) {
        // The link word was left readable when the rest was poisoned.
        free_[block_class] = *static_cast<void**>(block);
        ZOLT_ARENA_UNPOISON(block, rounded);
        return block;
    }
    // Both pointers start null, so the first block also comes this way.
    if (static_cast<size_t>(end_ - cursor_) < rounded) {
        // The rest of the old chunk, too small for this block, stays unused.
        cursor_ = static_cast<char*>(::operator new (chunk_size, std::align_val_t{alignment}));
        end_ = cursor_ + chunk_size;
        chunks_.push_back(cursor_);
        ZOLT_ARENA_POISON(cursor_, chunk_size);
    }
    void* const block = cursor_;
    cursor_ += rounded;
    ZOLT_ARENA_UNPOISON(block, rounded);
    return block;
}

void BlockArena::release(void* block, size_t size) {
    if (block == nullptr) {
        return;
    }
    if (size == 0 || size > largest_block) {
        ::operator delete (block, std::align_val_t{alignment});
        return;
    }
    // The size picks the list, so a wrong one would hand the block out later for a different
    // length.
    const size_t block_class = get_class(size);
    *static_cast<void**>(block) = free_[block_class];
    free_[block_class] = block;
    const size_t rounded = (block_class + 1) * alignment;
    ZOLT_ARENA_POISON(static_cast<char*>(block) + sizeof(void*), rounded - sizeof(void*));
}

}  // namespace zolt::platform::physics
