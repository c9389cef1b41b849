#pragma once
// Ends a test's world: every registered server unregistered, last first as
// engine stop does, so the next test of the process starts with none; a
// server's free slots in their hand-out order; and a saved server's free
// order and where its object records start.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zolt/core/object_server/server_base.h"

namespace zolt::test {

inline void unregister_all_servers() {
    while (core::ServerBase* const last = core::get_last_server()) {
        last->unregister_server();
    }
}

inline std::vector<core::ObjectHandle> free_handles_of(const core::ServerBase& server) {
    std::vector<core::ObjectHandle> handles;
    server.for_each_free_handle([&](core::ObjectHandle handle) { handles.push_back(handle); });
    return handles;
}

// The bytes of a saved server's type and free order with its 0 (a never
// used run is its mark and first slot): its first object record follows.
inline size_t get_saved_server_head_size(const uint8_t* record) {
    size_t size = 4;
    for (;;) {
        uint32_t word = 0;
        std::memcpy(&word, record + size, 4);
        size += word == core::saved_unused_run_mark ? 8 : 4;
        if (word == 0) {
            return size;
        }
    }
}

// The free order a saved server's record lists, in hand-out order: its
// never used run spelled out up to the pool's capacity.
inline std::vector<core::ObjectHandle> read_saved_free_order(const uint8_t* record, uint32_t capacity) {
    uint32_t type = 0;
    std::memcpy(&type, record, 4);
    std::vector<core::ObjectHandle> handles;
    for (size_t at = 4;; at += 4) {
        uint32_t word = 0;
        std::memcpy(&word, record + at, 4);
        if (word == 0) {
            return handles;
        }
        if (word != core::saved_unused_run_mark) {
            handles.push_back(word);
            continue;
        }
        at += 4;
        uint32_t first = 0;
        std::memcpy(&first, record + at, 4);
        for (uint32_t slot = first; slot < capacity; ++slot) {
            handles.push_back(core::make_free_slot_handle(type, slot));
        }
    }
}

}  // namespace zolt::test
