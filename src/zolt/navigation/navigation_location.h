#pragma once
// A place on a navigation mesh: its position, the triangle that holds it
// (no_triangle for none), the waypoint it stands on in the mesh's combined
// numbering (corners first, then points; -1 for none) and the mesh, null
// whenever the triangle is none. Plain value; main thread only.
#include <cstdint>

#include "libs/geometry/vector.h"
#include "zolt/navigation/navigation_mesh_data.h"

namespace zolt::storage {
class SaveStream;
class LoadStream;
}  // namespace zolt::storage

namespace zolt::navigation {

class NavigationalMesh;

struct NavigationLocation {
    geometry::Vector3 position;
    uint32_t triangle = no_triangle;
    int32_t point = -1;
    NavigationalMesh* mesh = nullptr;

    bool is_on_mesh() const { return mesh != nullptr && triangle != no_triangle; }
};

// As other objects' saved records carry it: the mesh by handle, and the
// rest only when there is a mesh.
void save_location(storage::SaveStream& stream, const NavigationLocation& location);
// Meshes must be loaded first. A handle that names no mesh gives a location
// on none; false for a short record or a triangle the mesh lacks.
bool load_location(storage::LoadStream& stream, NavigationLocation* location);

}  // namespace zolt::navigation
