#pragma once
// The bare triangles of a glTF asset, node by node, for builders that need
// shapes rather than drawable meshes (collision): positions with the node's
// world transform baked in, turned to the engine's frame, and three corners per
// triangle. Only triangle primitives count; points and lines are refused.
#include <cstdint>
#include <string>
#include <vector>

#include "gltf_document.h"
#include "libs/geometry/vector.h"

namespace zolt::tools {

struct GltfNodeTriangles {
    std::string node_name;
    std::vector<geometry::Vector3> positions;
    std::vector<uint32_t> indices;  // three per triangle, each below the position count
};

// One record per node of the default scene that carries a mesh. False, with
// a message naming the file, when an accessor is missing, runs past its
// buffer, or an index names a missing vertex.
bool read_gltf_node_triangles(const GltfDocument& document, std::vector<GltfNodeTriangles>* nodes, std::string* error);

}  // namespace zolt::tools
