/*
 * Script entry points for placing decals, advancing their clock and reading triangle flags.
 * Arguments are checked here before a set is looked up or made; both spawning builtins then meet
 * in one helper, which opens the set's geometry, wraps the actor as a candidate source and hands
 * both to the set. Refused calls return quietly, with 0 where there is a result.
 */
#include "zolt/renderer/decals/decal_builtins.h"

#include <cmath>

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/renderer/decals/decal_actor_triangles.h"
#include "zolt/renderer/decals/decal_geometry.h"
#include "zolt/renderer/decals/decal_server.h"

namespace zolt::renderer {

namespace {

constexpr uint32_t shader_asking_for_flags = 24;

// No actor, or one that names a physics actor.
bool is_actor_or_none(core::ObjectHandle actor) {
    // The type is read from the handle itself, while get_object also demands that the object
    // exists, so a physics handle whose object is gone is refused.
    return actor == 0 || (core::get_handle_server_type(actor) == core::server_type::physx_actor &&
                          core::get_object(actor) != nullptr);
}

// With an actor, a projected decal takes only the triangles of the
// actor's mesh inside its box; without one, any of the geometry's.
void spawn_in_world(Decal& set, const geometry::Vector3& position, const geometry::Quaternion& rotation,
                    uint32_t group_mask, core::ObjectHandle actor) {
    DecalGeometry geometry;
    const DecalSurface* const surface = decal_server.open_surface(set.geometry_resource, geometry);
    const DecalActorTriangles actor_triangles(actor, set.get_handle(), set.get_target());
    // Callers check only that the rotation is finite, so any length can arrive. Normalizing it
    // gives the unit axes that the box planes and texture coordinates count on to measure real
    // distances.
    set.spawn_in_world_space(position, geometry::normalize(rotation), group_mask, surface,
                             actor != 0 ? &actor_triangles : nullptr);
}

}  // namespace

void spawn_decal(DecalHandle handle, geometry::Vector3 position, geometry::Quaternion rotation, uint32_t group_mask,
                 PhysxActorHandle actor) {
    Decal* const set = decal_server.is_registered() ? decal_server.get_typed_object(handle.value) : nullptr;
    if (set == nullptr || !is_actor_or_none(actor.value) || !geometry::is_finite(position) ||
        !geometry::is_finite(rotation)) {
        return;
    }
    spawn_in_world(*set, position, rotation, group_mask, actor.value);
}

void advance_decal_clock(uint32_t ticks) {
    if (decal_server.is_registered()) {
        decal_server.advance_clock(ticks);
    }
}

DecalHandle spawn_decal_on_target(core::AnyHandle target, geometry::Vector3 position, geometry::Quaternion rotation,
                                  uint32_t group_mask, core::GameHandle description_handle, bool use_shader_25,
                                  PhysxActorHandle actor) {
    DecalDescription description;
    // Everything is checked before find_or_create_set runs, so a refused call leaves no empty set
    // behind.
    if (!decal_server.is_registered() || !read_decal_description(description_handle.value, description) ||
        !is_actor_or_none(actor.value) || !geometry::is_finite(position) || !geometry::is_finite(rotation)) {
        return {0};
    }
    const uint32_t target_type = core::get_handle_server_type(target.value);
    if ((target_type != core::server_type::sector && target_type != core::server_type::visual) ||
        core::get_object(target.value) == nullptr) {
        return {0};
    }
    // The description object is only read, so the switch to the flagged
    // shader never reaches it.
    if (use_shader_25 && description.shader_index == shader_asking_for_flags) {
        description.shader_index = flagged_triangles_shader;
    }
    // The shader switch has to come before this lookup, so that a request changed from 24 to 25
    // finds or makes a set described with 25.
    Decal* const set = decal_server.find_or_create_set(description, target.value);
    if (set == nullptr) {
        return {0};
    }
    spawn_in_world(*set, position, rotation, group_mask, actor.value);
    // The handle names the set, not the decal: spawning reports nothing back, so a nonzero result
    // does not prove that a triangle was laid.
    return {set->get_handle()};
}

uint32_t get_decal_triangle_flags(ResourceHandle geometry_handle, uint32_t triangle) {
    DecalGeometry geometry;
    uint16_t flags = 0;
    // The flags are read only once the resource has opened. A result of 0 is ambiguous: it stands
    // for a failure as well as for a triangle whose flags word is 0.
    return decal_server.open_surface(geometry_handle.value, geometry) != nullptr && geometry.get_flags(triangle, &flags)
               ? flags
               : 0;
}

void bind_decal_builtins(core::BuiltinTable& table) {
    using core::bind_builtin;
    using core::BuiltinId;
    bind_builtin<BuiltinId::spawn_decal, &spawn_decal>(table);
    bind_builtin<BuiltinId::advance_decal_clock, &advance_decal_clock>(table);
    bind_builtin<BuiltinId::spawn_decal_on_target, &spawn_decal_on_target>(table);
    bind_builtin<BuiltinId::get_decal_triangle_flags, &get_decal_triangle_flags>(table);
}

}  // namespace zolt::renderer
