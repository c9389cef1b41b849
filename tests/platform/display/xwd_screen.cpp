#include "platform/display/xwd_screen.h"

#include <cstdio>
#include <fstream>

namespace zolt::test {
namespace {

uint32_t read_big_endian(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t index = 0; index < 4; ++index) {
        value = value << 8 | static_cast<uint8_t>(bytes[offset + index]);
    }
    return value;
}

}  // namespace

bool XwdScreen::read(const std::string& path) {
    // In one read: a byte at a time, a sanitized build took a good part of a
    // second a screen, and the tests that watch a program read the screen
    // over and over beside it.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (size < 100) {
        return false;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    file.seekg(0);
    file.read(bytes.data(), size);
    bytes.resize(static_cast<size_t>(file.gcount()));
    if (bytes.size() < 100) {
        return false;
    }
    const uint32_t header_size = read_big_endian(bytes, 0);
    width = read_big_endian(bytes, 16);
    height = read_big_endian(bytes, 20);
    least_significant_first = read_big_endian(bytes, 28) == 0;
    bytes_per_pixel = read_big_endian(bytes, 44) / 8;
    bytes_per_line = read_big_endian(bytes, 48);
    masks = {read_big_endian(bytes, 56), read_big_endian(bytes, 60), read_big_endian(bytes, 64)};
    const uint32_t colour_count = read_big_endian(bytes, 76);
    const size_t start = size_t{header_size} + size_t{colour_count} * 12;
    if ((bytes_per_pixel != 4 && bytes_per_pixel != 2) || bytes.size() < start + size_t{bytes_per_line} * height) {
        return false;
    }
    pixels = bytes.substr(start, size_t{bytes_per_line} * height);
    for (size_t channel = 0; channel < 3; ++channel) {
        uint32_t shift = 0;
        while (masks[channel] != 0 && ((masks[channel] >> shift) & 1) == 0) {
            ++shift;
        }
        shifts[channel] = shift;
        largest[channel] = masks[channel] >> shift;
    }
    return true;
}

XwdScreen::Rgb XwdScreen::at_from_top(uint32_t x, uint32_t y) const {
    const auto* const bytes =
        reinterpret_cast<const uint8_t*>(pixels.data()) + size_t{y} * bytes_per_line + size_t{x} * bytes_per_pixel;
    uint32_t pixel = 0;
    for (size_t index = 0; index < bytes_per_pixel; ++index) {
        pixel |= uint32_t{bytes[index]} << (8 * (least_significant_first ? index : bytes_per_pixel - 1 - index));
    }
    Rgb rgb{};
    for (size_t channel = 0; channel < 3; ++channel) {
        // Channels narrower or wider than 8 bits (16- and 30-bit screens)
        // are scaled to the full range.
        rgb[channel] = largest[channel] == 0
                           ? 0
                           : static_cast<uint8_t>(((pixel & masks[channel]) >> shifts[channel]) * 255 / largest[channel]);
    }
    return rgb;
}

}  // namespace zolt::test
