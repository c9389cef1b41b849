// A material in a saved world: its use count, source object, static-tag flag,
// the description with each table either as an offset into its resource's
// data or with its contents, and the textures it held. Loading refuses
// anything a material could not have written.
#include <cstring>

#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer {

namespace {}  // namespace

// The order and width of the fields must match load exactly, as nothing in the stream names them.
void Material::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, use_count);
    core::write_u32(stream, source_object);
    stream.write_u8(static_tags ? 1 : 0);
    // Written before the description although it can be derived from it; load must still read it
    // to stay in step.
    core::write_u32(stream, static_cast<uint32_t>(effective_fibre_parameter));
    core::write_u32(stream, description.flags);
    core::write_u32(stream, description.shader_index);
    core::write_u32(stream, description.resource);
    core::write_u32(stream, static_cast<uint32_t>(description.fibre_parameter));
    for (uint32_t kind = 0; kind < material_table_kind_count; ++kind) {
        const auto table_kind = static_cast<MaterialTableKind>(kind);
        const MaterialTableView table = get_material_table(description, table_kind);
        // An empty table writes its count alone, without the placement byte, and load skips it in
        // the same way.
        core::write_u32(stream, *table.count);
        if (*table.count == 0) {
            continue;
        }
        // The address decides how a table is saved. Three tag words lying 64 bytes into the
        // resource are written as 3, 1, 64; the same table in owned memory is written as 3, 0 and
        // its 12 bytes.
        const auto* const bytes = static_cast<const uint8_t*>(*table.data);
        const bool in_resource =
            resource_data != nullptr && bytes >= resource_data && bytes < resource_data + resource_size;
        stream.write_u8(in_resource ? 1 : 0);
        if (in_resource) {
            core::write_u32(stream, static_cast<uint32_t>(bytes - resource_data));
        } else {
            stream.write(bytes, *table.count * get_material_table_entry_size(table_kind));
        }
    }
    // These handles are saved so that load can give back the references they stand for, not to
    // restore the bindings.
    core::write_u32(stream, texture_bindings.held_count);
    for (uint32_t index = 0; index < texture_bindings.held_count; ++index) {
        core::write_u32(stream, texture_bindings.held[index]->get_handle());
    }
}

// Reads what save wrote and rebuilds everything derived from it. A false return can leave the
// material partly filled, so each step keeps the description fit for clear_description: a resource
// is recorded only once its reference is taken, and a table only once its block exists.
bool Material::load(storage::LoadStream& stream) {
    uint8_t saved_static_tags = 0;
    uint32_t saved_fibre_parameter = 0;
    MaterialDescription loaded;
    if (!ServerObject::load(stream) || !core::read_u32(stream, use_count) || !core::read_u32(stream, source_object) ||
        !core::read_u8(stream, saved_static_tags) || saved_static_tags > 1 ||
        !core::read_u32(stream, saved_fibre_parameter) || !core::read_u32(stream, loaded.flags) ||
        !core::read_u32(stream, loaded.shader_index) || !core::read_u32(stream, loaded.resource) ||
        !core::read_s32(stream, loaded.fibre_parameter)) {
        return false;
    }
    // The resource handle is held back in the local record: storing it before add_reference would
    // let a failed load give back a reference that was never taken.
    description = {};
    description.flags = loaded.flags;
    description.shader_index = loaded.shader_index;
    description.fibre_parameter = loaded.fibre_parameter;
    resource_data = nullptr;
    resource_size = 0;
    resource_id = 0;
    if (loaded.resource != 0) {
        auto* const resource = static_cast<core::ResourceObject*>(core::get_object(loaded.resource));
        // The cast above proves nothing about the type; the handle's server type is checked before
        // the pointer is used.
        if (resource == nullptr || core::get_handle_server_type(loaded.resource) != core::server_type::resource) {
            return false;
        }
        resource->add_reference();
        description.resource = loaded.resource;
        // The data address may differ from the one at saving time, which is why tables in the
        // resource are stored as offsets.
        resource_data = static_cast<const uint8_t*>(resource->get_data());
        resource_size = resource->get_info()->unpacked_size;
        resource_id = resource->get_info()->id;
    }
    for (uint32_t kind = 0; kind < material_table_kind_count; ++kind) {
        const auto table_kind = static_cast<MaterialTableKind>(kind);
        const MaterialTableView table = get_material_table(description, table_kind);
        uint32_t count = 0;
        if (!core::read_u32(stream, count)) {
            return false;
        }
        if (count == 0) {
            continue;
        }
        const uint32_t entry_size = get_material_table_entry_size(table_kind);
        uint8_t in_resource = 0;
        // Dividing the memory size by the entry size bounds the count before the multiplication
        // below, so the byte size cannot wrap around.
        if (!core::read_u8(stream, in_resource) || in_resource > 1 || count > material_table_memory_size / entry_size) {
            return false;
        }
        const uint32_t size = count * entry_size;
        if (in_resource == 1) {
            uint32_t offset = 0;
            // The offset is compared first so that the subtraction cannot wrap. With a resource of
            // 100 bytes and a table of 16, offset 84 is accepted, while 88 leaves only 12 bytes
            // and is refused. Offsets must also be multiples of 4, as the entries are read as
            // words.
            if (!core::read_u32(stream, offset) || resource_data == nullptr || offset > resource_size ||
                size > resource_size - offset || offset % 4 != 0) {
                return false;
            }
            *table.data = const_cast<uint8_t*>(resource_data + offset);
        } else {
            // More tables than the memory holds cannot come from a running
            // game: the world is refused rather than the program ended.
            void* const block = material_server.allocate_table_memory(size, false);
            // The table's data and count are still empty here, so a refusal leaves nothing to free
            // for this table.
            if (block == nullptr) {
                return false;
            }
            *table.data = block;
            // On a short read the count is still stored, because the block's size is worked out
            // from it when the block is freed.
            if (!core::read_bytes(stream, block, size)) {
                *table.count = count;
                return false;
            }
        }
        *table.count = count;
    }
    uint32_t held_count = 0;
    // The bound matches the size of the held array, which resolve_textures relies on when it
    // copies the old references.
    if (!core::read_u32(stream, held_count) || held_count > shader_library::texture_tag_count) {
        return false;
    }
    for (uint32_t index = 0; index < held_count; ++index) {
        uint32_t handle = 0;
        if (!core::read_u32(stream, handle)) {
            return false;
        }
        // The saved world counts the reference the material held; it takes
        // fresh ones when its textures resolve again.
        if (core::get_handle_server_type(handle) == core::server_type::texture) {
            if (core::ServerObject* const texture = core::get_object(handle)) {
                texture_server.destroy_object_internal(texture);
            }
        }
    }
    // Resolved entries are pointers from a running program and are not in the stream, so they
    // start empty and the material is queued to find them again.
    texture_bindings.held_count = 0;
    texture_bindings.tags = shader_library::ResolvedTextureTags{};
    constant_bindings.tags = shader_library::ResolvedConstantTags{};
    static_tags = saved_static_tags == 1;
    material_server.queue_texture_update(*this);
    material_server.queue_constant_update(*this);
    // Shader selection is queued only for a material in use, whereas both binding updates are
    // queued whatever the count.
    if (use_count != 0) {
        material_server.queue_shader_update(*this);
    }
    reset_selection();
    entry_flags = shader_library::get_entry_flags(description.shader_index);
    // The effective tables and fibre parameter follow from the description
    // and the library; the saved fibre parameter is read past.
    resolve_tag_tables();
    return true;
}

}  // namespace zolt::renderer
