#include "zolt/physics/physx_debug_geometry.h"

#include <vector>

#include "platform/physics/physics_debug_geometry.h"
#include "zolt/physics/physx_server.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"

namespace zolt::physics {
namespace {

namespace ps = platform::physics;

// Kept from one frame to the next so that the buffers are reused; the
// renderer reads them only inside the call that filled them.
ps::DebugGeometry collected;
std::vector<renderer::DebugVertex> points;
std::vector<renderer::DebugVertex> lines;
std::vector<renderer::DebugVertex> triangles;

void convert(const std::vector<ps::DebugGeometryVertex>& from, std::vector<renderer::DebugVertex>& to) {
    to.clear();
    for (const ps::DebugGeometryVertex& vertex : from) {
        to.push_back({vertex.position.x, vertex.position.y, vertex.position.z, vertex.colour});
    }
}

// Only the main scene: the secondary one may be stepping on the SDK's
// threads while the frame is drawn.
bool get_physics_debug_geometry(renderer::PhysicsDebugGeometry* out) {
    ps::Scene* const scene = physx_server.get_scene(main_scene);
    if (scene == nullptr || !scene->collect_debug_geometry(collected)) {
        return false;
    }
    convert(collected.points, points);
    convert(collected.lines, lines);
    convert(collected.triangles, triangles);
    out->points = points.data();
    out->point_count = static_cast<uint32_t>(points.size());
    out->lines = lines.data();
    out->line_count = static_cast<uint32_t>(lines.size() / 2);
    out->triangles = triangles.data();
    out->triangle_count = static_cast<uint32_t>(triangles.size() / 3);
    return true;
}

}  // namespace

void install_physics_debug_geometry() {
    renderer::debug_draw_hooks.get_physics_debug_geometry = &get_physics_debug_geometry;
}

void remove_physics_debug_geometry() {
    if (renderer::debug_draw_hooks.get_physics_debug_geometry == &get_physics_debug_geometry) {
        renderer::debug_draw_hooks.get_physics_debug_geometry = nullptr;
    }
}

}  // namespace zolt::physics
