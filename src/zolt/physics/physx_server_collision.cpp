/*
 * Answers script questions about what a ray hits and which actors a volume overlaps. Each builtin
 * resolves its result handle and scene and checks every argument before it runs the SDK query. Ray
 * hits are written as properties on a result object, or on one new game object per hit, while
 * overlap tests append actor handles to an array. The overlap tests share
 * collect_overlapping_actors, which uses query stamps on the actors to keep duplicates out. A
 * refused argument gives false or 0, just as a query that finds nothing does.
 */
#include <cfloat>

#include "libs/utility/fatal_error.h"
#include "platform/physics/physics_queries.h"
#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_builtins.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_mesh_triangles.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
namespace hit_property = core::property_id::raycast_hit;
using core::bind_builtin;
using core::BuiltinId;
using geometry::Quaternion;
using geometry::Vector3;
using PhysXActorHandle = core::BuiltinHandle<core::BuiltinKind::physx_actor_handle>;

namespace {

// The first value that no longer fits the low eight bits: 255 is accepted, 256 is not.
constexpr uint32_t hint_flag_limit = 256;

bool is_unit_direction(const Vector3& direction) {
    // Comparing the squared length saves a square root but roughly doubles a small error: length
    // 1.001 is off by about 0.002 here. A NaN makes the comparison false and is refused.
    return std::fabs(geometry::length_squared(direction) - 1.0f) < unit_tolerance;
}

bool is_distance(float distance) {
    // Zero is refused because a ray needs some length. The upper bound keeps out infinity, and NaN
    // fails both comparisons.
    return distance > 0.0f && distance <= FLT_MAX;
}

bool is_extent(float value) {
    // Unlike a distance, an extent may be zero, so a sphere of radius 0 can test a single point.
    return value >= 0.0f && value <= FLT_MAX;
}

// The exact-shape flag of the ray builtins and the accurate flag of the
// overlap builtins: without it only the shapes' bounds are tested.
ps::QueryTest get_query_test(bool exact) {
    return exact ? ps::QueryTest::shapes : ps::QueryTest::bounds;
}

ps::Scene* get_query_scene(uint32_t scene, uint32_t shapes_type) {
    // The type is checked here because callers cast it to the enum unchecked. A bad type and a bad
    // scene index both come out as null, so one test in the caller covers both.
    return shapes_type >= 1 && shapes_type <= 3 ? physx_server.get_scene(scene) : nullptr;
}

// Both ray builtins refuse the same arguments.
bool is_valid_ray(const Vector3& origin, const Vector3& direction, float maximum_distance, uint32_t hint_flags) {
    return is_finite(origin) && is_unit_direction(direction) && is_distance(maximum_distance) &&
           hint_flags < hint_flag_limit;
}

void write_u32(core::ServerObject& object, uint32_t id, uint32_t value) {
    core::Property property;
    property.set_u32(id, value);
    object.set_property(id, property);
}

void write_floats(core::ServerObject& object, uint32_t id, const float* values, uint32_t count) {
    core::Property property;
    property.set_floats(id, values, count);
    object.set_property(id, property);
}

void write_shape_properties(core::ServerObject& object, core::ObjectHandle actor, uint32_t shape_index) {
    write_u32(object, hit_property::actor, actor);
    write_u32(object, hit_property::shape_index, shape_index);
}

// The properties the hit's flags hold, from the impact on.
void write_hit_properties(core::ServerObject& object, const ps::RaycastHit& hit) {
    // A field counts only when its bit is set in the hit's flags. For a cleared bit nothing is
    // written, so a reused result object keeps the value of an earlier query.
    if ((hit.flags & ps::raycast_bit::impact) != 0) {
        const float point[3] = {hit.impact.x, hit.impact.y, hit.impact.z};
        write_floats(object, hit_property::point, point, 3);
    }
    // The two kinds of normal share one property, so either bit is enough to write it.
    if ((hit.flags & (ps::raycast_bit::normal | ps::raycast_bit::face_normal)) != 0) {
        const float normal[3] = {hit.normal.x, hit.normal.y, hit.normal.z};
        write_floats(object, hit_property::normal, normal, 3);
    }
    if ((hit.flags & ps::raycast_bit::face_index) != 0) {
        write_u32(object, hit_property::face_index, hit.face_index);
        write_u32(object, hit_property::internal_face_index, hit.internal_face_index);
    }
    if ((hit.flags & ps::raycast_bit::distance) != 0) {
        write_floats(object, hit_property::distance, &hit.distance, 1);
    }
    if ((hit.flags & ps::raycast_bit::barycentric) != 0) {
        const float uv[2] = {hit.u, hit.v};
        write_floats(object, hit_property::barycentric, uv, 2);
    }
    if ((hit.flags & ps::raycast_bit::material) != 0) {
        write_u32(object, hit_property::material, hit.material);
    }
    // Written in every case, so that a script can tell which of the properties belong to this hit.
    write_u32(object, hit_property::flags, hit.flags);
}

void write_hit_shape(core::ServerObject& object, const ps::RaycastHit& hit) {
    // Without the shape bit the pointer is not looked at, and the actor and shape index properties
    // stay as they were.
    if ((hit.flags & ps::raycast_bit::shape) == 0) {
        return;
    }
    // The bit promises a shape, so a null pointer contradicts the query's own result and stops the
    // program.
    if (hit.shape == nullptr) {
        ZOLT_PANIC("Failed to get PhysX shape from raycast result structure.");
    }
    const ps::Actor& actor = hit.shape->get_actor();
    // Scripts cannot hold SDK pointers, so the hit is given as the actor object's handle and the
    // position of the shape within that actor.
    write_shape_properties(object, PhysXServer::get_encapsulating_actor(&actor)->get_handle(),
                           PhysXServer::get_actor_shape_index(actor, hit.shape));
}

// A live object of any type, or null. The physics server keeps no objects
// and any request for one of its handles is fatal, so its type is refused
// here first, as are types scripts may not name.
core::ServerObject* find_result_object(core::ObjectHandle handle) {
    const uint32_t type = core::get_handle_server_type(handle);
    // Handle 0 gives null just like a bad handle. Callers for which 0 means that no details are
    // wanted must therefore test the handle's value themselves.
    if (handle == 0 || type == core::server_type::physx || type >= core::first_invalid_server_type) {
        return nullptr;
    }
    return core::resolve_handle(handle);
}

core::ArrayObject* get_result_array(core::ArrayHandle handle) {
    // The array server is asked for the object only while it is registered; otherwise the answer
    // is null, as for an unusable handle.
    return core::array_server.is_registered() ? core::array_server.get_typed_object(handle.value) : nullptr;
}

// Steps 1 to 5 of every overlap test around the scene query itself.
template <typename Query>
uint32_t collect_overlapping_actors(core::ArrayObject& array, Query query) {
    // Each query gets its own stamp, so marks left by earlier queries need not be cleared.
    const uint32_t stamp = physx_actor_server.next_query_stamp();
    // Actors already in the array are marked first and so are not appended again. If the array
    // holds A and the query meets A once and B with two shapes, only B is appended and the answer
    // is 1.
    for (uint32_t index = 0; index < array.get_length(); ++index) {
        PhysXActor* const actor = physx_actor_server.get_actor(array.get_element(index));
        // One element that is not an actor ends the test before the scene is queried, with the
        // array unchanged.
        if (actor == nullptr) {
            return 0;
        }
        actor->set_query_stamp(stamp);
    }
    const uint32_t before = array.get_length();
    query([&array, stamp](ps::Shape& shape) {
        PhysXActor* const actor = PhysXServer::get_encapsulating_actor(&shape.get_actor());
        // The query reports shapes, not actors, so an actor with several shapes may come up
        // several times. The stamp lets only the first one through.
        if (actor->get_query_stamp() != stamp) {
            array.append_element(actor->get_handle());
            actor->set_query_stamp(stamp);
        }
        // True is answered for every shape, duplicates too, so that the query goes on.
        return true;
    });
    return array.get_length() - before;
}

}  // namespace

bool physx_raycast_actor_shape(core::AnyHandle result, PhysXActorHandle actor_handle, uint32_t shape_index,
                               Vector3 origin, Vector3 direction, float maximum_distance, uint32_t hint_flags) {
    core::ServerObject* const target = find_result_object(result.value);
    const PhysXActor* const actor = physx_actor_server.get_actor(actor_handle.value);
    // A result of 0 is allowed and asks only for yes or no, while any other handle must lead to an
    // object. The SDK actor is tested for null before its shape count is read, so the order of
    // these conditions matters.
    if ((result.value != 0 && target == nullptr) || actor == nullptr || actor->get_sdk_actor() == nullptr ||
        shape_index >= actor->get_sdk_actor()->get_shape_count() ||
        !is_valid_ray(origin, direction, maximum_distance, hint_flags)) {
        return false;
    }
    const ps::Shape& shape = *PhysXServer::get_actor_shape(*actor->get_sdk_actor(), shape_index);
    ps::RaycastHit hit;
    // Without a result object nobody would read the details, so none are requested.
    if (!ps::raycast_shape(shape, {origin, direction}, maximum_distance, target != nullptr ? hint_flags : 0, hit)) {
        return false;
    }
    if (target != nullptr) {
        if ((hint_flags & ps::raycast_bit::shape) != 0) {
            // The shape is known from the arguments, so the bit is set and the properties are
            // written here without the hit's shape pointer. This must come before
            // write_hit_properties, which stores the flags.
            hit.flags |= ps::raycast_bit::shape;
            write_shape_properties(*target, actor_handle.value, shape_index);
        }
        write_hit_properties(*target, hit);
    }
    return true;
}

bool physx_raycast_closest_shape(core::AnyHandle result, uint32_t scene_index, Vector3 origin, Vector3 direction,
                                 float maximum_distance, uint32_t shapes_type, uint32_t groups, uint32_t hint_flags,
                                 bool exact_shape) {
    core::ServerObject* const target = find_result_object(result.value);
    ps::Scene* const scene = get_query_scene(scene_index, shapes_type);
    if ((result.value != 0 && target == nullptr) || scene == nullptr ||
        !is_valid_ray(origin, direction, maximum_distance, hint_flags)) {
        return false;
    }
    const auto type = static_cast<ps::ShapesType>(shapes_type);
    // With no object to fill, any hit will do and the closest need not be found. The hint flags
    // have been checked but are not used on this path.
    if (target == nullptr) {
        return ps::raycast_any(*scene, {origin, direction}, type, groups, maximum_distance,
                               get_query_test(exact_shape));
    }
    ps::RaycastHit hit;
    if (!ps::raycast_closest(*scene, {origin, direction}, type, groups, maximum_distance, hint_flags, hit,
                             get_query_test(exact_shape))) {
        return false;
    }
    write_hit_shape(*target, hit);
    write_hit_properties(*target, hit);
    return true;
}

uint32_t physx_raycast_all_shapes(core::ArrayHandle result, uint32_t scene_index, Vector3 origin, Vector3 direction,
                                  float maximum_distance, uint32_t shapes_type, uint32_t groups, uint32_t hint_flags,
                                  bool exact_shape) {
    core::ArrayObject* const array = get_result_array(result);
    ps::Scene* const scene = get_query_scene(scene_index, shapes_type);
    // The game server makes the result objects, so without it the query is refused before it
    // starts.
    core::ServerBase* const games = core::get_server(core::server_type::game);
    if (array == nullptr || scene == nullptr || games == nullptr ||
        !is_valid_ray(origin, direction, maximum_distance, hint_flags)) {
        return 0;
    }
    // The array is not emptied, so new hits follow what it already held and are counted from this
    // length.
    const uint32_t before = array->get_length();
    // One game object per hit, owned by the array.
    const uint32_t count = ps::raycast_all(
        *scene, {origin, direction}, static_cast<ps::ShapesType>(shapes_type), groups, maximum_distance, hint_flags,
        [&](const ps::RaycastHit& hit) {
            core::ServerObject* const object = games->create_object_internal(0);
            // The object is filled before it joins the array, so the array never holds one without
            // its hit.
            write_hit_shape(*object, hit);
            write_hit_properties(*object, hit);
            core::ServerObject::attach_to_owner(object, array);
            array->append_element(object->get_handle());
            return true;
        },
        get_query_test(exact_shape));
    // An array that held 2 elements and got 3 hits must now hold 5. Any difference means that the
    // count returned to the script would be wrong, so the program stops.
    if (array->get_length() - before != count) {
        ZOLT_PANIC("PhysX raycast returned number of hits different from reported ones.");
    }
    return count;
}

uint32_t physx_overlap_sphere_actors(core::ArrayHandle result, uint32_t scene_index, float radius, Vector3 centre,
                                     uint32_t shapes_type, uint32_t groups, bool accurate) {
    core::ArrayObject* const array = get_result_array(result);
    ps::Scene* const scene = get_query_scene(scene_index, shapes_type);
    if (array == nullptr || scene == nullptr || !is_extent(radius) || !is_finite(centre)) {
        return 0;
    }
    // The lambda adds the sphere to the shared routine, which supplies the report. It captures by
    // reference, which holds because the routine runs it before returning.
    return collect_overlapping_actors(*array, [&](const ps::OverlapReport& report) {
        ps::overlap_sphere(*scene, centre, radius, static_cast<ps::ShapesType>(shapes_type), groups, report,
                           get_query_test(accurate));
    });
}

uint32_t physx_overlap_box_actors(core::ArrayHandle result, uint32_t scene_index, Vector3 half_extents, Vector3 centre,
                                  uint32_t shapes_type, uint32_t groups, bool accurate) {
    core::ArrayObject* const array = get_result_array(result);
    ps::Scene* const scene = get_query_scene(scene_index, shapes_type);
    if (array == nullptr || scene == nullptr || !is_extent(half_extents.x) || !is_extent(half_extents.y) ||
        !is_extent(half_extents.z) || !is_finite(centre)) {
        return 0;
    }
    return collect_overlapping_actors(*array, [&](const ps::OverlapReport& report) {
        // A box without a rotation uses the same SDK call as the oriented one, with the identity
        // orientation.
        ps::overlap_box(*scene, {centre, geometry::identity_quaternion()}, half_extents,
                        static_cast<ps::ShapesType>(shapes_type), groups, report, get_query_test(accurate));
    });
}

uint32_t physx_overlap_oriented_box_actors(core::ArrayHandle result, uint32_t scene_index, Vector3 half_extents,
                                           Vector3 centre, Quaternion orientation, uint32_t shapes_type,
                                           uint32_t groups, bool accurate) {
    core::ArrayObject* const array = get_result_array(result);
    ps::Scene* const scene = get_query_scene(scene_index, shapes_type);
    // The orientation is refused unless it is of unit length, since a rotation by any other
    // quaternion would distort the box.
    if (array == nullptr || scene == nullptr || !is_extent(half_extents.x) || !is_extent(half_extents.y) ||
        !is_extent(half_extents.z) || !is_finite(centre) || !is_unit_quaternion(orientation)) {
        return 0;
    }
    return collect_overlapping_actors(*array, [&](const ps::OverlapReport& report) {
        ps::overlap_box(*scene, {centre, orientation}, half_extents, static_cast<ps::ShapesType>(shapes_type), groups,
                        report, get_query_test(accurate));
    });
}

uint32_t physx_overlap_capsule_actors(core::ArrayHandle result, uint32_t scene_index, float radius, float height,
                                      Vector3 centre, Quaternion orientation, uint32_t shapes_type, uint32_t groups,
                                      bool accurate) {
    core::ArrayObject* const array = get_result_array(result);
    ps::Scene* const scene = get_query_scene(scene_index, shapes_type);
    // The radius may be zero but the height may not, because the two checks differ in how they
    // treat zero.
    if (array == nullptr || scene == nullptr || !is_extent(radius) || !is_distance(height) || !is_finite(centre) ||
        !is_unit_quaternion(orientation)) {
        return 0;
    }
    // The capsule lies along its local y axis, and the height is measured between the centres of
    // its round ends. Height 2 at centre (0, 5, 0) with the identity orientation gives ends at y 6
    // and y 4; with radius 0.5 it reaches from 3.5 to 6.5.
    const Vector3 half_axis = geometry::rotate(orientation, {0, height * 0.5f, 0});
    return collect_overlapping_actors(*array, [&](const ps::OverlapReport& report) {
        ps::overlap_capsule(*scene, centre + half_axis, centre - half_axis, radius,
                            static_cast<ps::ShapesType>(shapes_type), groups, report, get_query_test(accurate));
    });
}

bool overlap_mesh_shape_triangles(const ps::Shape& shape, const Vector3& minimum, const Vector3& maximum,
                                  ps::TriangleReport& report) {
    // The namespace prefix is needed, since the bare name would also find this function itself.
    return ps::overlap_mesh_shape_triangles(shape, minimum, maximum, report);
}

// A query function can be reached from scripts only once it is bound to its id here.
void bind_physics_query_builtins(core::BuiltinTable& table) {
    bind_builtin<BuiltinId::physx_raycast_actor_shape, &physx_raycast_actor_shape>(table);
    bind_builtin<BuiltinId::physx_raycast_closest_shape, &physx_raycast_closest_shape>(table);
    bind_builtin<BuiltinId::physx_raycast_all_shapes, &physx_raycast_all_shapes>(table);
    bind_builtin<BuiltinId::physx_overlap_sphere_actors, &physx_overlap_sphere_actors>(table);
    bind_builtin<BuiltinId::physx_overlap_box_actors, &physx_overlap_box_actors>(table);
    bind_builtin<BuiltinId::physx_overlap_oriented_box_actors, &physx_overlap_oriented_box_actors>(table);
    bind_builtin<BuiltinId::physx_overlap_capsule_actors, &physx_overlap_capsule_actors>(table);
}

}  // namespace zolt::physics
