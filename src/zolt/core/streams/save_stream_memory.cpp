/*
 * Collects a save in the file save buffer and copies it to its memory slot in finish. Until then
 * the slot is untouched, and open must have found a slot for finish to succeed.
 */
#include "zolt/core/streams/save_stream_memory.h"

#include <cstring>

#include "zolt/core/streams/save_file_layout.h"
#include "zolt/core/streams/save_stream_buffers.h"

namespace zolt::storage {

uint32_t get_memory_save_slot_index(uint32_t save_id) {
    // Bits 24 to 31 are ignored: 0x01000002 gives slot 2, while 0x00010002 gives none.
    const uint32_t slot = save_id & 0xFFFF;
    if ((save_id & 0x00FF0000) != 0 || slot >= memory_save_slot_count) {
        return memory_save_slot_count;
    }
    return slot;
}

MemorySaveStream::MemorySaveStream() {
    set_buffer(get_file_save_buffer(), save_stream_capacity);
}

bool MemorySaveStream::open(uint32_t save_id) {
    const uint32_t slot = get_memory_save_slot_index(save_id);
    if (slot == memory_save_slot_count) {
        return false;
    }
    slot_ = get_memory_save_slot(slot);
    overflow_ = false;
    set_buffer(get_file_save_buffer(), save_stream_capacity);
    return true;
}

void MemorySaveStream::flush_buffer(uint8_t*&, uint32_t&, uint32_t) {
    // The base stream now starts over and overwrites the scratch space, so finish must refuse the
    // save.
    overflow_ = true;
}

bool MemorySaveStream::finish() {
    if (slot_ == nullptr || overflow_) {
        return false;
    }
    // Only the bytes used are copied; the rest of the slot keeps what it held.
    std::memcpy(slot_, get_file_save_buffer(), get_used_size());
    return true;
}

}  // namespace zolt::storage
