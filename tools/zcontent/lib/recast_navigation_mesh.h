#pragma once
// Walkable ground from level geometry through Recast: the triangles are
// voxelised, the spans an agent of the given radius, height, climb and
// slope can stand on become regions, contours, a polygon mesh and a detail
// mesh, whose triangles are welded into a navigation mesh description
// (counter-clockwise from +z, z up) with corners where the walkable area's
// outline bends around walls. Recast itself stays inside this file.
// Any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "libs/geometry/vector.h"
#include "zolt/navigation/navigation_mesh_builder.h"

namespace zolt::tools {

struct NavigationAgent {
    float radius = 0.3f;
    float height = 1.8f;
    // The highest step the agent climbs.
    float climb = 0.3f;
    // The steepest walkable slope, in degrees.
    float slope = 45.0f;
};

struct NavigationVoxels {
    float size = 0.1f;
    float height = 0.05f;
};

// Triangles of the level in the world (z up), three corners each.
struct LevelGeometry {
    std::vector<geometry::Vector3> vertices;
    std::vector<uint32_t> indices;
};

// False with a message when Recast finds no walkable ground or a step
// fails; the description gets vertices, polygons and corners.
bool build_walkable_mesh(const LevelGeometry& geometry, const NavigationAgent& agent, const NavigationVoxels& voxels,
                         navigation::NavigationMeshDescription* out, std::string* error);

}  // namespace zolt::tools
