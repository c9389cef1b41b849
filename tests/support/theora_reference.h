#pragma once
// The peer of the engine's movie decoding: every frame of an Ogg Theora
// file decoded by libtheora's own decoder straight from the Ogg pages,
// cropped to the picture.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zolt::test {

struct ReferenceFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> luma;  // width x height
    std::vector<uint8_t> blue;  // (width / 2) x (height / 2)
    std::vector<uint8_t> red;

    uint8_t y(uint32_t x, uint32_t row) const { return luma[size_t{row} * width + x]; }
    uint8_t cb(uint32_t x, uint32_t row) const { return blue[size_t{row / 2} * (width / 2) + x / 2]; }
    uint8_t cr(uint32_t x, uint32_t row) const { return red[size_t{row / 2} * (width / 2) + x / 2]; }
};

// Empty when the file holds no Theora stream.
std::vector<ReferenceFrame> decode_theora_reference(const std::vector<uint8_t>& ogv);

}  // namespace zolt::test
