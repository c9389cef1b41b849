#pragma once
// Writes a navigation mesh resource from convex polygons given counter-
// clockwise seen from +z, for the content tools and the tests, in the layout
// the engine reads (see navigation_mesh_data.h): shared edges are found by
// their vertex pairs, planes, normals and the grid are derived, waypoints
// are placed in the triangles that hold them and groups are sorted by id.
// The result passes check_navigation_mesh or the build fails. Any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "libs/geometry/vector.h"
#include "zolt/navigation/navigation_mesh_data.h"

namespace zolt::navigation {

struct NavigationPolygonDescription {
    // Counter-clockwise seen from +z, convex, at least 3.
    std::vector<uint32_t> vertices;
    uint8_t state = 0;
};

struct NavigationCornerDescription {
    geometry::Vector3 standing;
    geometry::Vector3 wall;
    // The two walls' outward 2D normals.
    float normal1[2] = {};
    float normal2[2] = {};
};

struct NavigationPointDescription {
    geometry::Vector3 position;
    uint32_t id = 0;
};

struct NavigationGroupDescription {
    uint32_t id = 0;
    std::vector<uint32_t> members;
};

struct NavigationMeshDescription {
    geometry::Vector3 origin;
    int32_t layer = 0;
    std::vector<geometry::Vector3> vertices;
    std::vector<NavigationPolygonDescription> polygons;
    std::vector<NavigationCornerDescription> corners;
    std::vector<NavigationPointDescription> points;
    // Waypoints in combined numbering: corners first, then points.
    std::vector<MeshLink> links;
    std::vector<NavigationGroupDescription> triangle_groups;
    std::vector<NavigationGroupDescription> node_groups;
    std::vector<NavigationGroupDescription> link_groups;
    float cell_size = 2.0f;
};

// The polygon of the description that holds a 2D point nearest in height,
// or no_triangle.
uint32_t find_description_polygon(const NavigationMeshDescription& description, const geometry::Vector3& point);

// False with a message naming the mesh when the description makes no valid
// mesh.
bool build_navigation_mesh(uint32_t mesh_number, const NavigationMeshDescription& description,
                           std::vector<uint8_t>* out, std::string* error);

}  // namespace zolt::navigation
