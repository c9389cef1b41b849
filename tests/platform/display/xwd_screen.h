#pragma once
// The screen an Xvfb server keeps in its XWD file (16- or 32-bit pixels,
// rows from the top), as the tests that watch a program under X read it.
#include <array>
#include <cstdint>
#include <string>

namespace zolt::test {

struct XwdScreen {
    using Rgb = std::array<uint8_t, 3>;

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytes_per_line = 0;
    uint32_t bytes_per_pixel = 4;
    bool least_significant_first = true;
    std::array<uint32_t, 3> masks{};
    // Each mask's lowest bit and its value shifted down to it, found once
    // a read: the tests read thousands of pixels a screen.
    std::array<uint32_t, 3> shifts{};
    std::array<uint32_t, 3> largest{};
    std::string pixels;

    // False while the file is missing, short or of another pixel size.
    bool read(const std::string& path);
    // x from the left, y from the top.
    Rgb at_from_top(uint32_t x, uint32_t y) const;
};

}  // namespace zolt::test
