/*
 * Points the stream straight at the slot the save id names, without copying, so the slot must not
 * be rewritten during the load. An id that names no slot fails and leaves the buffer unset.
 */
#include "zolt/core/streams/load_stream_memory.h"

#include "zolt/core/streams/save_file_layout.h"
#include "zolt/core/streams/save_stream_buffers.h"
#include "zolt/core/streams/save_stream_memory.h"

namespace zolt::storage {

bool MemoryLoadStream::open(uint32_t save_id) {
    const uint32_t slot = get_memory_save_slot_index(save_id);
    if (slot == memory_save_slot_count) {
        return false;
    }
    set_buffer(get_memory_save_slot(slot), save_stream_capacity);
    return true;
}

}  // namespace zolt::storage
