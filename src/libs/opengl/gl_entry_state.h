#pragma once
// The GL state that recorded draws read without setting it, read back as
// bytes: fixed pipeline switches and values, the vertex arrays, the texture
// units' matrices and coordinates, the uniforms of the programs drawn with
// and the textures their samplers find, with the write stamps of every
// buffer and texture named. Equal bytes mean equal state for those draws.
// Needs the real slots (no capture on). Rendering thread only.
#include <cstdint>
#include <vector>

namespace zolt::opengl {

struct CaptureNeeds;

void append_entry_state(const CaptureNeeds& needs, std::vector<uint8_t>& out);

}  // namespace zolt::opengl
