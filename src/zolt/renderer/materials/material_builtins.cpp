/*
 * Lets scripts read and change materials by handle through entries in a builtin table. Getters
 * answer with zero values when the handle names no material or the index is past the end, and
 * setters quietly do nothing unless the material is modifiable. Tag getters read the effective
 * tables, while vectors and textures come from the material's own description. The last two
 * builtins only queue work on the material server or pass it to the visual server.
 */
#include "zolt/renderer/materials/material_builtins.h"

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/visuals/visual_server.h"

namespace zolt::renderer {

namespace {

using MaterialHandle = core::BuiltinHandle<core::BuiltinKind::material_handle>;
using core::AnyHandle;

// Word index of a table of the material, 0 past its end or without a material.
template <typename Table>
uint32_t read_table_word(MaterialHandle handle, Table Material::*table, uint32_t index) {
    // A handle of another object type also gives null here, because find_material checks the
    // server type first.
    const Material* const material = material_server.find_material(handle.value);
    if (material == nullptr) {
        return 0;
    }
    // The member pointer picks which effective table is read, so one function serves both tag
    // getters.
    const auto& words = material->*table;
    return index < words.count ? words.data[index] : 0;
}

// Null stands both for a missing material and for one that may not change, so each setter needs
// just this one test.
Material* find_modifiable(MaterialHandle handle) {
    Material* const material = material_server.find_material(handle.value);
    return material != nullptr && material->is_modifiable() ? material : nullptr;
}

// Reading does not need the modifiable flag; a bad handle or index gives a value-initialised
// vector.
geometry::Vector4 get_material_vector(MaterialHandle handle, uint32_t index) {
    const Material* const material = material_server.find_material(handle.value);
    if (material == nullptr || index >= material->description.vectors.count) {
        return {};
    }
    const shader_library::ConstantValue& value = material->description.vectors.data[index];
    return {value.get_float(0), value.get_float(1), value.get_float(2), value.get_float(3)};
}

void set_material_vector(MaterialHandle handle, uint32_t index, geometry::Vector4 vector) {
    if (Material* const material = find_modifiable(handle)) {
        shader_library::ConstantValue value;
        value.set_floats(vector.x, vector.y, vector.z, vector.w);
        material->set_vector(index, value);
    }
}

// A result of 0 can mean no material, an index past the end or a stored 0; callers cannot tell
// these apart.
uint32_t get_material_texture(MaterialHandle handle, uint32_t index) {
    const Material* const material = material_server.find_material(handle.value);
    if (material == nullptr) {
        return 0;
    }
    const MaterialTable<uint32_t>& textures = material->description.textures;
    return index < textures.count ? textures.data[index] : 0;
}

void set_material_texture(MaterialHandle handle, uint32_t index, uint32_t texture_id) {
    if (Material* const material = find_modifiable(handle)) {
        material->set_texture(index, texture_id);
    }
}

// A material without constant tags of its own answers with its shader entry's default tags, since
// the effective table then points at those.
uint32_t get_material_constant_tag(MaterialHandle handle, uint32_t index) {
    return read_table_word(handle, &Material::effective_constant_tags, index);
}

void set_material_constant_tag(MaterialHandle handle, uint32_t index, uint32_t tag) {
    if (Material* const material = find_modifiable(handle)) {
        material->set_constant_tag(index, tag);
    }
}

uint32_t get_material_texture_tag(MaterialHandle handle, uint32_t index) {
    return read_table_word(handle, &Material::effective_texture_tags, index);
}

void set_material_texture_tag(MaterialHandle handle, uint32_t index, uint32_t tag) {
    if (Material* const material = find_modifiable(handle)) {
        material->set_texture_tag(index, tag);
    }
}

void refresh_materials(AnyHandle object, uint32_t flags) {
    // A visual rebinds its own materials; any other object asks for the
    // whole server.
    if (core::get_handle_server_type(object.value) == core::server_type::visual) {
        // A visual handle that finds no visual falls through to the server-wide requeue below.
        if (const Visual* const visual =
                visual_server.is_registered() ? visual_server.find_visual(object.value) : nullptr) {
            visual_server.refresh_visual_material_bindings(*visual, flags);
            return;
        }
    }
    // The flags pass through unchanged; requeue_all then picks only bindings marked dynamic.
    material_server.requeue_all(flags);
}

// The new selection is made when the pending queues are next processed, not during this call.
void reselect_material_shaders() {
    material_server.reselect_all();
}

}  // namespace

// Each function is a template argument, so its signature is fixed at compile time; changing one
// here also changes what the builtin accepts.
void bind_material_builtins(core::BuiltinTable& table) {
    using core::BuiltinId;
    core::bind_builtin<BuiltinId::get_material_vector, &get_material_vector>(table);
    core::bind_builtin<BuiltinId::set_material_vector, &set_material_vector>(table);
    core::bind_builtin<BuiltinId::get_material_texture, &get_material_texture>(table);
    core::bind_builtin<BuiltinId::set_material_texture, &set_material_texture>(table);
    core::bind_builtin<BuiltinId::get_material_constant_tag, &get_material_constant_tag>(table);
    core::bind_builtin<BuiltinId::set_material_constant_tag, &set_material_constant_tag>(table);
    core::bind_builtin<BuiltinId::get_material_texture_tag, &get_material_texture_tag>(table);
    core::bind_builtin<BuiltinId::set_material_texture_tag, &set_material_texture_tag>(table);
}

void bind_material_server_builtins(core::BuiltinTable& table) {
    using core::BuiltinId;
    core::bind_builtin<BuiltinId::refresh_materials, &refresh_materials>(table);
    core::bind_builtin<BuiltinId::reselect_material_shaders, &reselect_material_shaders>(table);
}

}  // namespace zolt::renderer
