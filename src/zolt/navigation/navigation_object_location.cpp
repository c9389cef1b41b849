/*
 * Reads and writes a navigation location as four separate properties of whatever object a handle
 * names. Reading fetches all four and resolves the stored mesh handle before it touches the
 * output, so a failed read leaves the caller's location as it was. Writing stores the mesh as a
 * handle, not a pointer, so the mesh is looked up anew at each read.
 */
#include "zolt/navigation/navigation_object_location.h"

#include "zolt/core/object_server/property.h"
#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/navigation/navigational_mesh.h"

namespace zolt::navigation {

namespace {
namespace location_property = core::property_id::navigation_location;
}  // namespace

NavigationalMesh* find_navigational_mesh(core::ObjectHandle handle) {
    if (handle == 0 || !navigational_mesh_server.is_registered() ||
        core::get_handle_server_type(handle) != core::server_type::navigational_mesh) {
        return nullptr;
    }
    NavigationalMesh* const mesh = navigational_mesh_server.get_typed_object(handle);
    // A mesh object that is found but has a negative number is no longer live and counts as none.
    return mesh != nullptr && mesh->get_number() >= 0 ? mesh : nullptr;
}

bool get_object_navigation_location(core::ObjectHandle handle, NavigationLocation* out) {
    const core::ServerObject* const object = handle != 0 ? core::resolve_handle(handle) : nullptr;
    if (object == nullptr) {
        return false;
    }
    core::Property mesh, triangle, position, point;
    if (!object->get_property(location_property::mesh, mesh) ||
        !object->get_property(location_property::triangle, triangle) ||
        !object->get_property(location_property::position, position) ||
        !object->get_property(location_property::point_index, point)) {
        return false;
    }
    // Handle 0, which the setter writes for a location without a mesh, fails here, so such a
    // location reads back as false and not as an empty one.
    NavigationalMesh* const found = find_navigational_mesh(mesh.get_u32());
    if (found == nullptr) {
        return false;
    }
    out->position = {position.get_float(0), position.get_float(1), position.get_float(2)};
    out->triangle = triangle.get_u32();
    // The signed index travels bit for bit in an unsigned property: the 0xFFFFFFFF written for no
    // point comes back as -1.
    out->point = static_cast<int32_t>(point.get_u32());
    // A triangle the mesh lacks names no place on it.
    const bool on_mesh = out->triangle != no_triangle && out->triangle < found->get_view().get_triangle_count();
    out->mesh = on_mesh ? found : nullptr;
    // The read still succeeds, with position and point kept. On a mesh of 10 triangles, a stored
    // triangle 10 gives a null mesh and no_triangle.
    if (!on_mesh) {
        out->triangle = no_triangle;
    }
    return true;
}

bool set_object_navigation_location(core::ObjectHandle handle, const NavigationLocation& location) {
    core::ServerObject* const object = handle != 0 ? core::resolve_handle(handle) : nullptr;
    if (object == nullptr) {
        return false;
    }
    const bool on_mesh = location.is_on_mesh();
    core::Property mesh, triangle, position, point;
    mesh.set_u32(0x3000000, on_mesh ? location.mesh->get_handle() : 0);
    triangle.set_u32(0x3000000, on_mesh ? location.triangle : no_triangle);
    const float values[3] = {on_mesh ? location.position.x : 0, on_mesh ? location.position.y : 0,
                             on_mesh ? location.position.z : 0};
    position.set_floats(0x30000000, values, 3);
    point.set_u32(0x3000000, on_mesh ? static_cast<uint32_t>(location.point) : 0xFFFFFFFFu);
    // Each is tried, so that a refusal leaves no stale value behind in the
    // others.
    bool all = object->set_property(location_property::mesh, mesh);
    // The call stands left of && so that it runs even when an earlier one was refused.
    all = object->set_property(location_property::triangle, triangle) && all;
    all = object->set_property(location_property::position, position) && all;
    all = object->set_property(location_property::point_index, point) && all;
    return all;
}

}  // namespace zolt::navigation
