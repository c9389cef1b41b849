#pragma once
// The navigation description of a level: for each navigation mesh its
// number, layer, agent (radius, height, climb, slope), voxel sizes, the glTF
// files (each at an optional position) whose triangles are the level's
// geometry, named groups of triangles given by boxes, and named points; and
// an optional graph of links between places of the meshes, with groups of
// links. Meshes are built through Recast (recast_navigation_mesh.h).
// Any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::tools {

struct NavigationResource {
    uint32_t id;
    std::vector<uint8_t> data;
};

// False, with a message naming the file and the place, when the description
// makes no valid mesh or graph.
bool compile_navigation_description(const std::string& text, const std::string& path,
                                    std::vector<NavigationResource>* out, std::string* error);
bool compile_navigation_description_file(const std::string& path, std::vector<NavigationResource>* out,
                                         std::string* error);

}  // namespace zolt::tools
