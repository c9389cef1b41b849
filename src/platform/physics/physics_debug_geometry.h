#pragma once
// The debug geometry of a scene: what the visualization parameters switch on,
// as coloured points, lines and triangles in world coordinates, each vertex
// with a packed ARGB colour. Main thread, while the scene is not stepping.
#include <cstdint>
#include <vector>

#include "platform/physics/physics_types.h"

namespace zolt::platform::physics {

struct DebugGeometryVertex {
    Vector3 position;
    uint32_t colour = 0;
};

// Points one vertex each, lines two, triangles three.
struct DebugGeometry {
    std::vector<DebugGeometryVertex> points;
    std::vector<DebugGeometryVertex> lines;
    std::vector<DebugGeometryVertex> triangles;

    void clear() {
        points.clear();
        lines.clear();
        triangles.clear();
    }
};

namespace debug_colour {
constexpr uint32_t axis_x = 0xFFFF0000, axis_y = 0xFF00FF00, axis_z = 0xFF0000FF;
constexpr uint32_t static_shape = 0xFF808080, awake_shape = 0xFFFFFFFF, sleeping_shape = 0xFF4060FF;
constexpr uint32_t bounds = 0xFFFFFF00;
}  // namespace debug_colour

}  // namespace zolt::platform::physics
