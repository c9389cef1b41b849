#pragma once
// Leaving out a directional light's pass over a draw it provably adds
// nothing to. The pass must be one whose shaders vouch that it adds the
// clamped cosine to the light times a finite colour and nothing else, over
// the rigid mesh part's own normals (shader_pass_marks.h); the part's
// normals, turned by the placement's rotation, must all face away from the
// light by a margin. Then every pixel's cosine clamps to 0 and adding the
// pass leaves the frame's colour as it was. Anything not known keeps its
// pass. Rendering thread only.
#include <cstdint>

#include "libs/geometry/vector.h"

namespace zolt::renderer {

struct RenderRequest;

// Whether setup `setup` of the request's pass slot, lit from the direction
// towards_light points to, adds nothing to any pixel.
bool pass_adds_nothing(const RenderRequest& request, uint32_t slot, uint32_t setup,
                       const geometry::Vector3& towards_light);

// How many passes pass_adds_nothing has answered true for since start.
uint64_t get_passes_left_out();

}  // namespace zolt::renderer
