/*
 * Stores the lightmap owner of a mesh in its materials' source objects, so the mesh itself has no
 * owner field to keep in step. Setting writes every material, reading asks the first one present,
 * and releasing compares the two before it clears. The sector hooks reach the same functions by
 * mesh handle.
 */
#include "zolt/renderer/mesh/mesh_lightmap.h"

#include "zolt/navigation/sector.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/mesh/mesh.h"
#include "zolt/renderer/mesh/mesh_server.h"

namespace zolt::renderer {

namespace {

uint32_t take_sector_lightmap(core::ObjectHandle mesh_handle, core::ObjectHandle sector) {
    Mesh* const mesh = mesh_server.find_mesh(mesh_handle);
    if (mesh == nullptr) {
        return 0;
    }
    // The owner goes in first, because the texture read next is resolved from the materials'
    // source object.
    set_mesh_lightmap_owner(*mesh, sector);
    return get_mesh_lightmap_texture(*mesh);
}

void release_sector_lightmap(core::ObjectHandle mesh_handle, core::ObjectHandle sector) {
    // The mesh may already be gone when the sector lets go; then there is nothing to release.
    if (Mesh* const mesh = mesh_server.find_mesh(mesh_handle)) {
        release_mesh_lightmap_owner(*mesh, sector);
    }
}

}  // namespace

void set_mesh_lightmap_owner(Mesh& mesh, core::ObjectHandle owner) {
    const MeshRender& record = mesh.get_render();
    for (uint32_t index = 0; index < record.material_count; ++index) {
        if (Material* const material = record.materials[index]) {
            material->set_source_object(owner);
        }
    }
}

core::ObjectHandle get_mesh_lightmap_owner(const Mesh& mesh) {
    const MeshRender& record = mesh.get_render();
    // One material can speak for all because the setter gives them the same owner. Empty slots are
    // passed over.
    for (uint32_t index = 0; index < record.material_count; ++index) {
        if (const Material* const material = record.materials[index]) {
            return material->source_object;
        }
    }
    return 0;
}

void release_mesh_lightmap_owner(Mesh& mesh, core::ObjectHandle former_owner) {
    // If 7 takes the mesh and then 9 does, a release by 7 finds 9 and changes nothing. A former
    // owner of 0 would match an unowned mesh, so it is turned away first.
    if (former_owner != 0 && get_mesh_lightmap_owner(mesh) == former_owner) {
        set_mesh_lightmap_owner(mesh, 0);
    }
}

uint32_t get_mesh_lightmap_texture(const Mesh& mesh) {
    const MeshRender& record = mesh.get_render();
    for (uint32_t index = 0; index < record.material_count; ++index) {
        if (const Material* const material = record.materials[index]) {
            if (const uint32_t texture = material->get_lightmap_texture_id()) {
                return texture;
            }
        }
    }
    return 0;
}

void install_sector_lightmap_hooks() {
    servers::sector_mesh_hooks.take_lightmap = &take_sector_lightmap;
    servers::sector_mesh_hooks.release_lightmap = &release_sector_lightmap;
}

void remove_sector_lightmap_hooks() {
    // This resets the whole hook struct, not just the two entries set above.
    servers::sector_mesh_hooks = {};
}

}  // namespace zolt::renderer
