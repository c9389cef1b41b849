#pragma once
// A bound on the directions of a draw's vertex normals: none lies further
// from the axis than the spread, and every one has a length, so that any
// blend of them points within the cone too (while the spread stays below a
// right angle).
#include <cstdint>

#include "libs/geometry/vector.h"

namespace zolt::renderer {

struct NormalCone {
    geometry::Vector3 axis;  // unit length
    // The smallest cosine between a normal and the axis.
    float spread_cosine = -1.0f;
};

// The cone of the normals of the vertices that indices (count of them)
// name, each vertex `stride` bytes from the last with three floats at
// normal_offset; false when a vertex lies past vertex_bytes, a normal is
// zero or not finite, or the normals spread a right angle or more.
bool make_normal_cone(const uint8_t* vertices, uint32_t vertex_bytes, uint32_t stride, uint32_t normal_offset,
                      const uint16_t* indices, uint32_t count, NormalCone* out);

}  // namespace zolt::renderer
