/*
 * Serves the reads that the header's inline path passes on because they would empty or outrun the
 * buffer. read_across copies what is left, has fill_buffer supply more, and goes on until the
 * count is met. A stream must hand over its bytes through set_buffer or override fill_buffer,
 * since the base version panics.
 */
#include "zolt/core/streams/load_stream.h"

#include <algorithm>

#include "libs/utility/fatal_error.h"

namespace zolt::storage {

void LoadStream::read_across(void* destination, uint32_t byte_count) {
    auto* bytes = static_cast<uint8_t*>(destination);
    while (byte_count > 0) {
        if (remaining_ == 0) {
            remaining_ = fill_buffer(buffer_, buffer_size_);
            // fill_buffer may change the buffer and its size, so its answer is checked against the
            // new size.
            if (remaining_ == 0 || remaining_ > buffer_size_) {
                ZOLT_PANIC("load buffer filled with %u bytes of %u", remaining_, buffer_size_);
            }
            position_ = buffer_;
        }
        const uint32_t count = std::min(byte_count, remaining_);
        std::memcpy(bytes, position_, count);
        position_ += count;
        remaining_ -= count;
        bytes += count;
        byte_count -= count;
        // The refill waits for the next read, so a read that ends exactly at the last byte does
        // not panic.
        if (remaining_ == 0) {
            buffer_consumed(buffer_, buffer_size_);
        }
    }
}

void LoadStream::buffer_consumed(uint8_t*, uint32_t) {}

uint32_t LoadStream::fill_buffer(uint8_t*&, uint32_t&) {
    ZOLT_PANIC("no fill buffer callback when load buffer became empty");
}

void LoadStream::set_buffer(uint8_t* buffer, uint32_t available) {
    buffer_ = buffer;
    buffer_size_ = available;
    position_ = buffer;
    remaining_ = available;
}

}  // namespace zolt::storage
