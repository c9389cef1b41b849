#pragma once
// The frame sizes a movie texture can have, as size codes of the fixed-size
// render targets, and the texture id of a movie texture. Any thread.
#include <cstdint>

namespace zolt::renderer {

constexpr int32_t no_video_size_code = -1;
// Fixed size, 8-bit RGBA, linear filtering.
constexpr uint32_t video_texture_id_bits = 0x8014;

// The code of an allowed frame size, or no_video_size_code.
int32_t get_video_size_code(uint32_t width, uint32_t height);
constexpr uint32_t make_video_texture_id(uint32_t size_code, uint32_t slot) {
    return video_texture_id_bits | size_code << 10 | slot << 16;
}
// Whether a texture id is a movie texture's, which materials may name
// before the movie that fills it exists.
constexpr bool is_video_texture_id(uint32_t id) {
    return (id & 0xC3FFu) == video_texture_id_bits && (id >> 10 & 0xFu) < 6;
}

}  // namespace zolt::renderer
