#pragma once
// The packed colour word of scripts and objects: alpha in the top byte, then
// red, green and blue in the bottom byte.
#include <cstdint>

namespace zolt::core {

constexpr uint32_t make_color(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
    return (alpha & 0xFF) << 24 | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
}

}  // namespace zolt::core
