#pragma once
// A cloth from the physics description: a rectangular grid that becomes both
// the cloth mesh of the physics resource (entry 0) and the mesh of the same
// number that draws it (laid out as the engine's cloth rendering expects):
//
//   {"id": "0x50090020", "cloth": {"columns": 12, "rows": 16, "width": 1.2, "height": 1.6,
//                                  "attached": "top", "tearable": false,
//                                  "shader": 26, "texture": "0x20000130", "colour": [255, 60, 40]}}
//
// The grid hangs in its own x-z plane from its top edge at z = 0, x from
// -width/2 to width/2, rows downward; "attached" is "top" (the top row
// holds), "corners" (the top row's two ends) or "none".
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zolt/renderer/mesh/mesh_resource_format.h"

namespace zolt::tools {

struct ClothBuild {
    std::vector<uint8_t> physics;  // the physics resource
    renderer::MeshResources mesh;  // the drawn mesh
};

// False, with a message naming where (the caller's prefix) and the key.
bool build_cloth(const nlohmann::json& item, const std::string& where, ClothBuild* out, std::string* error);

}  // namespace zolt::tools
