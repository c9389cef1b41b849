/*
 * Bytes arrive in pieces of whatever size through append and leave as whole bodies through next,
 * with start_ marking the first byte not yet taken. Taking a frame mostly just moves start_, and
 * the used space is given back later. Once next meets an impossible length, append, peek_type and
 * next all do nothing from then on.
 */
#include "online_service/protocol/frame_reader.h"

#include <cstring>

namespace zolt::online_protocol {

void FrameReader::append(const uint8_t* bytes, size_t size) {
    if (broken_ || size == 0) {
        return;
    }
    // Drop what earlier frames used before growing.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        // Waiting until half the buffer is used means an erase never moves more bytes than were
        // already taken: with 100 held and start_ at 50, 50 move.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

bool FrameReader::peek_type(uint16_t* type) const {
    if (broken_ || buffered() < 6) {
        return false;
    }
    const uint8_t* at = buffer_.data() + start_;
    const uint32_t length = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                            static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    // A bad length only gives false here; next is what breaks the stream.
    if (length < 2 || length > max_body_ || buffered() - 4 < length) {
        return false;
    }
    *type = static_cast<uint16_t>(at[4] | at[5] << 8);
    return true;
}

bool FrameReader::next(std::vector<uint8_t>* body) {
    if (broken_ || buffered() < 4) {
        return false;
    }
    const uint8_t* at = buffer_.data() + start_;
    const uint32_t length = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                            static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    if (length < 2 || length > max_body_) {
        broken_ = true;
        buffer_.clear();
        start_ = 0;
        return false;
    }
    if (buffered() - 4 < length) {
        return false;
    }
    body->assign(at + 4, at + 4 + length);
    start_ += 4 + static_cast<size_t>(length);
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return true;
}

}  // namespace zolt::online_protocol
