/*
 * Turns a mesh handle into a lightmap texture id by walking the materials in slot order and
 * stopping at the first non-zero id.
 */
#include "zolt/renderer/mesh/mesh_lightmap_texture.h"

#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/mesh/mesh_server.h"

namespace zolt::renderer {

uint32_t get_mesh_lightmap_texture(core::ObjectHandle handle) {
    const Mesh* const mesh = mesh_server.is_registered() ? mesh_server.find_mesh(handle) : nullptr;
    if (mesh == nullptr) {
        return 0;
    }
    const MeshRender& record = mesh->get_render();
    for (uint32_t index = 0; index < record.material_count; ++index) {
        const Material* const material = record.materials[index];
        // An empty slot does not end the search; a later material may still have the lightmap.
        if (material == nullptr) {
            continue;
        }
        if (const uint32_t texture = material->get_lightmap_texture_id()) {
            return texture;
        }
    }
    return 0;
}

}  // namespace zolt::renderer
