#pragma once
// Physics resources from a JSON description beside the manifest:
//
//   {"resources": [
//     {"id": "0x50090001", "triangle_mesh": ["level/room_a.gltf", ...]},
//     {"id": "0x5009000A", "convex": ["level/crate.gltf"]},
//     {"id": "0x50090020", "shapes": [{"type": "box", "half_extents": [0.5, 0.5, 0.5],
//                                      "position": [0, 0, 0.5], "orientation": [0, 0, 0, 1], "group": 0}]}
//     {"id": "0x50090020", "cloth": {...}}   (cloth_description.h)
//   ]}
//
// Each resource is one actor (entry 0) with, in this order: one triangle-mesh
// shape holding every triangle of the listed files, one hull shape per mesh
// node of the "convex" files (the hull of the node's vertices, at most 256
// of its corners), and the primitive shapes (sphere: radius; box:
// half_extents; capsule: radius, height along local y). File names are
// relative to the description's folder. The resources are written with the
// engine's own format code and checked by it before they are kept.
#include <cstdint>
#include <string>
#include <vector>

#include "libs/geometry/vector.h"
#include "zolt/renderer/mesh/mesh_resource_format.h"

namespace zolt::tools {

struct PhysicsResource {
    uint32_t id = 0;
    std::vector<uint8_t> data;
    // A cloth's: the mesh of the same number that draws it.
    bool has_cloth_mesh = false;
    renderer::MeshResources cloth_mesh;
};

bool compile_physics_description(const std::string& text, const std::string& path, std::vector<PhysicsResource>* out,
                                 std::string* error);
bool compile_physics_description_file(const std::string& path, std::vector<PhysicsResource>* out, std::string* error);

// The corners of the points' hull a convex entry keeps: every distinct point
// when there are at most 256, else the points furthest along 256 directions
// spread over the sphere (corners of the hull, so the kept hull lies inside
// the full one).
std::vector<geometry::Vector3> reduce_hull_points(const std::vector<geometry::Vector3>& points);

}  // namespace zolt::tools
