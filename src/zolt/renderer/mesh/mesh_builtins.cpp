/*
 * Binds three functions into a builtin table: two answer questions about a mesh found by handle,
 * the third creates a visual for each loaded mesh resource it accepts. The lookups answer 0 when
 * the handle finds no mesh, and a server that is not registered counts as finding none.
 */
#include "zolt/renderer/mesh/mesh_builtins.h"
#include "zolt/core/object_server/property_ids.h"

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/core/object_server/inherited_property.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/mesh/mesh_lightmap_texture.h"
#include "zolt/renderer/mesh/mesh_server.h"
#include "zolt/renderer/visuals/visual_server.h"

namespace zolt::renderer {

namespace {

using MeshHandle = core::BuiltinHandle<core::BuiltinKind::mesh_handle>;
using TextureHandle = core::BuiltinHandle<core::BuiltinKind::texture_handle>;
using MaterialHandle = core::BuiltinHandle<core::BuiltinKind::material_handle>;
using core::AnyHandle;

const MeshRender* find_render(MeshHandle handle) {
    // Registration is tested before the server is asked, so a call outside the server's lifetime
    // ends in null like an unknown handle.
    const Mesh* const mesh = mesh_server.is_registered() ? mesh_server.find_mesh(handle.value) : nullptr;
    return mesh != nullptr ? &mesh->get_render() : nullptr;
}

TextureHandle get_mesh_lightmap(MeshHandle handle) {
    return {get_mesh_lightmap_texture(handle.value)};
}

MaterialHandle get_mesh_material(uint32_t material_index, MeshHandle handle) {
    const MeshRender* const record = find_render(handle);
    // The index is compared with the count before the array is read: with 3 materials, 0 to 2 pass
    // and 3 answers 0. A slot inside the range can still be null and also answers 0.
    if (record == nullptr || material_index >= record->material_count || record->materials[material_index] == nullptr) {
        return {0};
    }
    return {record->materials[material_index]->get_handle()};
}

// A hidden visual of the material variant of every loaded mesh resource,
// owned by the owner and inheriting its properties from the second object.
void create_visuals_for_mesh_resources(AnyHandle owner, AnyHandle inherit_from) {
    // The walk needs all three servers; with one missing, nothing is created, so no partial set is
    // left behind.
    if (!visual_server.is_registered() || !mesh_server.is_registered() || !core::resource_server.is_registered()) {
        return;
    }
    const core::ResourceLoader& loader = core::resource_server.get_loader();
    for (uint32_t index = 0; index < loader.get_resource_count(); ++index) {
        const core::ResourceInfo& info = loader.get_resource(index);
        // The upper 16 bits of a resource id tell its kind, so the mask leaves just the part to
        // compare with the mesh base. The state test then passes over resources that are listed
        // but not loaded.
        if ((info.id & 0xFFFF0000u) != mesh_resource_base ||
            !info.has_state(core::resource_state::in_memory | core::resource_state::open)) {
            continue;
        }
        // The mesh id is the variant base plus the resource's mesh number, which makes the visual
        // draw the variant and not the plain mesh.
        Visual* const visual = visual_server.create_visual(mesh_id_variant + get_mesh_number(info.id));
        core::Property value;
        value.set_u32(0x3000000, 0);
        visual->set_property(visual_property::visible, value);
        core::ServerObject::set_owner(visual, owner.value);
        value.set_u32(0x1000000, inherit_from.value);
        visual->set_property(core::property_id::inherited::parent_link, value);
        // All four components are 1 and go in as one four-float value.
        const float white[] = {1, 1, 1, 1};
        value.set_floats(0x40000000, white, 4);
        visual->set_property(core::property_id::mesh::variant_colour, value);
    }
}

}  // namespace

void bind_mesh_builtins(core::BuiltinTable& table) {
    using core::BuiltinId;
    core::bind_builtin<BuiltinId::get_mesh_lightmap, &get_mesh_lightmap>(table);
    core::bind_builtin<BuiltinId::get_mesh_material, &get_mesh_material>(table);
    core::bind_builtin<BuiltinId::create_visuals_for_mesh_resources, &create_visuals_for_mesh_resources>(table);
}

}  // namespace zolt::renderer
