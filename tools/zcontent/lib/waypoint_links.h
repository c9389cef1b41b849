#pragma once
// Links between the waypoints of a navigation mesh description (its corners
// and points) that see each other across walkable ground, so a search can
// go from room to room around walls. Every triangle gets a point at its
// centre (id 0), as a search starts and ends only through the waypoints in
// its start's and goal's triangles. Sight is the mesh's own straight
// walk, tried both ways on the mesh as built without links; each link is
// walk-tested again at search time, so a door whose triangles are closed
// later stops the links through it. Any thread.
#include <cstdint>
#include <string>

#include "zolt/navigation/navigation_mesh_builder.h"

namespace zolt::tools {

// Replaces the description's links and adds the centre points; false with a message when the mesh
// cannot be built.
bool link_visible_waypoints(uint32_t mesh_number, navigation::NavigationMeshDescription* mesh, std::string* error);

// Whether an agent walks straight from a to b and back on the built mesh,
// around no wall: a graph link whose ends do not is refused, as its cost
// (the straight distance) and a path through it would lead through walls.
// False with a message when the mesh cannot be built.
bool walks_straight_between(uint32_t mesh_number, const navigation::NavigationMeshDescription& mesh,
                            const geometry::Vector3& a, const geometry::Vector3& b, bool* walks, std::string* error);

}  // namespace zolt::tools
