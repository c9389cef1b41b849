/*
 * Copies writes into the buffer piece by piece and calls flush_buffer when more bytes come than
 * fit. A derived stream sets the buffer, overrides flush_buffer, and calls flush_used at its end
 * if it needs the last partial buffer handed over.
 */
#include "zolt/core/streams/save_stream.h"

#include <algorithm>

#include "libs/utility/fatal_error.h"

namespace zolt::storage {

void SaveStream::write(const void* source, uint32_t byte_count) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    while (byte_count > 0) {
        // Tested before the copy, so a write that exactly fills the buffer does not flush until
        // another byte follows.
        if (position_ == end_) {
            flush_buffer(buffer_, buffer_size_, buffer_size_);
            if (buffer_size_ == 0) {
                ZOLT_PANIC("save stream has no buffer to write to");
            }
            // flush_buffer may have swapped the buffer or its size, so both pointers are worked
            // out again.
            position_ = buffer_;
            end_ = buffer_ + buffer_size_;
        }
        const uint32_t count = std::min(byte_count, static_cast<uint32_t>(end_ - position_));
        std::memcpy(position_, bytes, count);
        position_ += count;
        bytes += count;
        byte_count -= count;
    }
}

void SaveStream::flush_buffer(uint8_t*&, uint32_t&, uint32_t) {
    ZOLT_PANIC("no flush buffer callback when save buffer became full");
}

void SaveStream::set_buffer(uint8_t* buffer, uint32_t buffer_size) {
    buffer_ = buffer;
    buffer_size_ = buffer_size;
    position_ = buffer;
    end_ = buffer + buffer_size;
}

void SaveStream::flush_used() {
    flush_buffer(buffer_, buffer_size_, get_used_size());
    position_ = buffer_;
    end_ = buffer_ + buffer_size_;
}

}  // namespace zolt::storage
