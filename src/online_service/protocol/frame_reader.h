#pragma once
// Splits a byte stream into frames: a 32-bit little-endian body length, then
// the body. A length of zero or above the limit breaks the stream for good,
// since nothing after it can be trusted to start a frame.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zolt::online_protocol {

class FrameReader {
public:
    explicit FrameReader(uint32_t max_body) : max_body_(max_body) {}

    void append(const uint8_t* bytes, size_t size);
    // The next whole body, or false when none is complete (or broken).
    bool next(std::vector<uint8_t>* body);
    // The message type of the next body when it is whole (and at least
    // two bytes long), without taking it.
    bool peek_type(uint16_t* type) const;
    bool is_broken() const { return broken_; }
    // Bytes held that no whole frame uses yet.
    size_t buffered() const { return buffer_.size() - start_; }

private:
    uint32_t max_body_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    bool broken_ = false;
};

}  // namespace zolt::online_protocol
