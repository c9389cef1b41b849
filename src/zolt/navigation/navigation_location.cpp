/*
 * Writes a location to a save stream and reads it back, turning the mesh pointer into a handle and
 * the handle into a pointer again. Both functions must keep the same field order, with the handle
 * first because it decides whether anything follows.
 */
#include "zolt/navigation/navigation_location.h"

#include "zolt/core/object_server/stream_words.h"
#include "zolt/navigation/navigational_mesh.h"

namespace zolt::navigation {

void save_location(storage::SaveStream& stream, const NavigationLocation& location) {
    const core::ObjectHandle mesh = location.mesh != nullptr ? location.mesh->get_handle() : 0;
    core::write_u32(stream, mesh);
    // Without a mesh the position is not saved either, so it loads as the default.
    if (mesh == 0) {
        return;
    }
    core::write_u32(stream, location.triangle);
    core::write_f32(stream, location.position.x);
    core::write_f32(stream, location.position.y);
    core::write_f32(stream, location.position.z);
    core::write_s32(stream, location.point);
}

bool load_location(storage::LoadStream& stream, NavigationLocation* location) {
    *location = {};
    uint32_t handle = 0;
    if (!core::read_u32(stream, handle)) {
        return false;
    }
    if (handle == 0) {
        return true;
    }
    float x = 0, y = 0, z = 0;
    if (!core::read_u32(stream, location->triangle) || !core::read_f32(stream, x) || !core::read_f32(stream, y) ||
        !core::read_f32(stream, z) || !core::read_s32(stream, location->point)) {
        return false;
    }
    location->position = {x, y, z};
    NavigationalMesh* const mesh = navigational_mesh_server.get_typed_object(handle);
    // The record was read in full, so this succeeds: position, triangle and point keep their
    // values, but the null mesh makes is_on_mesh false.
    if (location->triangle == no_triangle || mesh == nullptr || mesh->get_number() < 0) {
        return true;
    }
    // Queries index the mesh's triangles by it unchecked.
    if (location->triangle >= mesh->get_view().get_triangle_count()) {
        *location = {};
        return false;
    }
    location->mesh = mesh;
    return true;
}

}  // namespace zolt::navigation
