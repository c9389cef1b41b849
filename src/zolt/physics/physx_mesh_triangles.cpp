/*
 * Finds which triangles of an actor's first shape a box may touch. The handle is resolved to an
 * SDK shape, the shape's remap table is checked, and the box becomes bounds in the shape's frame.
 * The overlap query then reports mesh triangle numbers in batches, which are translated through
 * the table and passed to the visitor. A failing check returns before the visitor is called.
 */
#include "zolt/physics/physx_mesh_triangles.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace {

namespace ps = platform::physics;
using geometry::Vector3;

constexpr uint32_t remap_entry_size = 4;

// Mesh triangle numbers through the remap table to the visitor.
class RemappingReport final : public ps::TriangleReport {
public:
    RemappingReport(const ps::TriangleRemapTable& remap, ActorTriangleVisitor& visitor)
        : remap_(remap), visitor_(visitor) {}

    bool on_triangles(const uint32_t* triangles, uint32_t count) override {
        for (uint32_t index = 0; index < count; ++index) {
            // Skips just this triangle and goes on with the batch, since reading its entry would
            // run past the table.
            if (triangles[index] >= remap_.count) {
                continue;
            }
            uint32_t number = 0;
            // The entries are untyped bytes, so the number is copied out instead of read through a
            // cast pointer. With a stride of 4, triangle 5 is read from byte 20.
            std::memcpy(&number, static_cast<const uint8_t*>(remap_.entries) + size_t{triangles[index]} * remap_.stride,
                        sizeof number);
            if (!visitor_.visit(number)) {
                return false;
            }
        }
        return true;
    }

private:
    const ps::TriangleRemapTable& remap_;
    ActorTriangleVisitor& visitor_;
};

}  // namespace

ActorTriangleQuery find_actor_mesh_triangles(core::ObjectHandle actor_handle, const Vector3 (&corners)[8],
                                             ActorTriangleVisitor& visitor) {
    const PhysXActor* const actor =
        physx_actor_server.is_registered() ? physx_actor_server.get_actor(actor_handle) : nullptr;
    const ps::Actor* const sdk_actor = actor != nullptr ? actor->get_sdk_actor() : nullptr;
    if (sdk_actor == nullptr || sdk_actor->get_shape_count() == 0) {
        return ActorTriangleQuery::no_shapes;
    }
    const ps::Shape& shape = *PhysXServer::get_actor_shape(*sdk_actor, 0);
    ps::TriangleRemapTable remap;
    const uint32_t parts = ps::get_mesh_shape_parts(shape, remap);
    if (parts == 0) {
        return ActorTriangleQuery::not_a_triangle_mesh;
    }
    // There is one remap table to translate through, so a shape of several parts is turned down.
    // Both sizes must be 4 because the report copies a whole uint32_t per entry.
    if (parts != 1 || remap.entries == nullptr || remap.count == 0 || remap.stride != remap_entry_size ||
        remap.entry_size != remap_entry_size) {
        return ActorTriangleQuery::no_remap_table;
    }
    const ps::Pose pose = shape.get_simulated_world_pose();
    // For a unit quaternion the conjugate is the inverse, so this undoes the shape's rotation once
    // its position is subtracted.
    const geometry::Quaternion to_local = geometry::conjugate(pose.orientation);
    // Starts inside out so that the first corner replaces both bounds. The bounds can be larger
    // than the box: a unit cube turned 45 degrees about one axis spans about 1.41 on the other
    // two, so triangles just outside the box may be reported.
    Vector3 minimum{FLT_MAX, FLT_MAX, FLT_MAX};
    Vector3 maximum{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const Vector3& corner : corners) {
        const Vector3 local = geometry::rotate(to_local, corner - pose.position);
        minimum = {std::min(minimum.x, local.x), std::min(minimum.y, local.y), std::min(minimum.z, local.z)};
        maximum = {std::max(maximum.x, local.x), std::max(maximum.y, local.y), std::max(maximum.z, local.z)};
    }
    RemappingReport report(remap, visitor);
    physics::overlap_mesh_shape_triangles(shape, minimum, maximum, report);
    // Also the answer when no triangle was met or the visitor stopped early; the query's own
    // result is not passed on.
    return ActorTriangleQuery::done;
}

}  // namespace zolt::physics
