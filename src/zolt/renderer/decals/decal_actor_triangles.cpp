/*
 * Narrows a projected decal to triangles of a PhysX actor's mesh. The box corners arrive in the
 * target's local frame, are moved to world space and go to the physics query, whose triangle
 * numbers pass through a small visitor to the sink. Only a finished query returns true; the other
 * outcomes warn and return false.
 */
#include "zolt/renderer/decals/decal_actor_triangles.h"

#include "libs/geometry/quaternion.h"
#include "libs/utility/message_handler.h"
#include "zolt/physics/physx_mesh_triangles.h"
#include "zolt/renderer/decals/decal_targets.h"

namespace zolt::renderer {

namespace {

using physics::ActorTriangleQuery;

class ForwardingVisitor final : public physics::ActorTriangleVisitor {
public:
    explicit ForwardingVisitor(DecalCandidateSink& sink) : sink_(sink) {}
    // The sink's answer goes back unchanged, so the sink and not this adapter decides what the
    // query is told after each triangle.
    bool visit(uint32_t triangle) override { return sink_.take(triangle); }

private:
    DecalCandidateSink& sink_;
};

}  // namespace

bool DecalActorTriangles::find(const geometry::Vector3 (&corners)[8], DecalCandidateSink& sink) const {
    geometry::Vector3 origin;
    geometry::Quaternion rotation;
    float scale = 1;
    get_decal_target_frame(target_, origin, rotation, scale);
    geometry::Vector3 world[8];
    for (uint32_t index = 0; index < 8; ++index) {
        // Scale comes first, then rotation, then the origin: with scale 2, no rotation and origin
        // (5, 0, 0), corner (1, 0, 0) lands at (7, 0, 0).
        world[index] = origin + geometry::rotate(rotation, corners[index] * scale);
    }
    ForwardingVisitor visitor(sink);
    switch (physics::find_actor_mesh_triangles(actor_, world, visitor)) {
    case ActorTriangleQuery::done:
        return true;
    case ActorTriangleQuery::no_shapes:
        report_message(MessageKind::Warning, nullptr, nullptr, 0,
                       "Failed to obtain shapes of PhysX actor. Decal set %08X projects nothing onto actor %08X.", set_,
                       actor_);
        return false;
    case ActorTriangleQuery::not_a_triangle_mesh:
        report_message(MessageKind::Warning, nullptr, nullptr, 0,
                       "The first shape of PhysX actor %08X is not a triangle mesh: decal set %08X projects "
                       "nothing onto it.",
                       actor_, set_);
        return false;
    case ActorTriangleQuery::no_remap_table:
        report_message(MessageKind::Warning, nullptr, nullptr, 0,
                       "The triangle mesh of PhysX actor %08X has no usable triangle remap table: decal set %08X "
                       "projects nothing onto it.",
                       actor_, set_);
        return false;
    }
    return false;
}

}  // namespace zolt::renderer
