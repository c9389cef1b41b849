#pragma once
// The lightmap a mesh is drawn with, as its materials name it. Main thread
// only.
#include <cstdint>

#include "zolt/core/object_server/object_handle.h"

namespace zolt::renderer {

// The lightmap texture id of the first material that has one; 0 when the
// handle names no mesh or none of its materials has a lightmap.
uint32_t get_mesh_lightmap_texture(core::ObjectHandle mesh);

}  // namespace zolt::renderer
