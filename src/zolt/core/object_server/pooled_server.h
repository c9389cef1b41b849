#pragma once
// A server with a fixed pool of N objects of class T. A slot's object is
// constructed when the slot is first handed out, so a pool in zeroed static
// memory costs no pages, and no start-up time, for the slots never used.
// A handle lookup is a table index, a multiply and one comparison.
#include <cstddef>
#include <new>

#include "zolt/core/object_server/server_base.h"

namespace zolt::core {

template <typename T, uint32_t N>
class PooledServer : public ServerBase {
public:
    explicit PooledServer(uint32_t type) : ServerBase(type) {
        set_object_array(objects(), static_cast<uint32_t>(sizeof(T)), N);
    }

    ~PooledServer() override {
        for (uint32_t slot = get_built_slot_count(); slot-- > 0;) {
            objects()[slot].~T();
        }
    }

    uint32_t get_capacity() const override { return N; }

    ServerObject* get_object_address(ObjectHandle handle) override { return &objects()[get_handle_index(handle)]; }

    ServerObject* get_object_internal(ObjectHandle handle) final {
        const uint32_t index = get_handle_index(handle);
        if (index >= get_built_slot_count()) {
            return nullptr;
        }
        T* const object = &objects()[index];
        return object->get_handle() == handle ? object : nullptr;
    }

    ServerObject* get_object_resolved(ObjectHandle handle) override { return get_object_internal(handle); }

    bool get_statistics(ServerStatistics& out) const override {
        out = {live_count_, high_water_count_, N, static_cast<uint32_t>(sizeof(T))};
        return true;
    }

    uint32_t get_memory_size() const override { return static_cast<uint32_t>(sizeof(*this)); }

    T* get_typed_object(ObjectHandle handle) { return static_cast<T*>(get_object_internal(handle)); }
    // Only slots handed out at least once hold an object.
    T& get_slot(uint32_t slot) { return objects()[slot]; }

protected:
    ServerObject* build_slot(uint32_t slot) override { return ::new (static_cast<void*>(&objects()[slot])) T(); }

private:
    T* objects() { return reinterpret_cast<T*>(storage_); }
    const T* objects() const { return reinterpret_cast<const T*>(storage_); }

    // Raw bytes, not T[N]: constructing every object at program start wrote
    // every page of every pool.
    alignas(16) alignas(T) unsigned char storage_[sizeof(T) * N];
};

}  // namespace zolt::core
