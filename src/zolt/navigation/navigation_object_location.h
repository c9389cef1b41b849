#pragma once
// A navigation location kept on any object as four properties (mesh handle,
// triangle, position, point index), so that scripts hand locations between
// agents, contexts and paths as object handles. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/object_handle.h"
#include "zolt/navigation/navigation_location.h"

namespace zolt::navigation {

class NavigationalMesh;

// False when the handle names no object, any of the four properties is
// missing or the mesh handle names no live navigational mesh.
bool get_object_navigation_location(core::ObjectHandle object, NavigationLocation* out);
// A location without a mesh is written as handle 0, no triangle, position 0
// and no point. True only when the object took all four.
bool set_object_navigation_location(core::ObjectHandle object, const NavigationLocation& location);

// Null unless the handle names a live mesh.
NavigationalMesh* find_navigational_mesh(core::ObjectHandle handle);

}  // namespace zolt::navigation
