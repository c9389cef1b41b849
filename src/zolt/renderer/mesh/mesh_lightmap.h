#pragma once
// Lightmap ownership of a mesh: the visual or sector that draws a mesh
// becomes the source object of its materials, so their lightmap and the
// constants and textures that read object properties come from it. A shared
// mesh has one owner, the last one to take it. Main (rendering) thread only.
#include <cstdint>

#include "zolt/core/object_server/object_handle.h"

namespace zolt::renderer {

class Mesh;

// The owner (0 for none) becomes every material's source object; a changed
// material resolves its textures, constants and shader again.
void set_mesh_lightmap_owner(Mesh& mesh, core::ObjectHandle owner);
// The source object of the mesh's first material, 0 for none.
core::ObjectHandle get_mesh_lightmap_owner(const Mesh& mesh);
// Clears the owner only when it is still the given one, so an object letting
// go of a shared mesh does not take it from the one that owns it now.
void release_mesh_lightmap_owner(Mesh& mesh, core::ObjectHandle former_owner);
// The lightmap texture of the first material that has one, 0 for none.
uint32_t get_mesh_lightmap_texture(const Mesh& mesh);

// Lets sectors own the lightmaps of their meshes while the mesh server runs.
void install_sector_lightmap_hooks();
void remove_sector_lightmap_hooks();

}  // namespace zolt::renderer
