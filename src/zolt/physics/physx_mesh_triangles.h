#pragma once
// What projected decals on a physics actor are laid on: the triangles of the
// actor's first shape, a triangle mesh, that a box meets, numbered as the
// triangles the mesh was made from (the decal target's geometry numbers its
// triangles the same way). Main thread only, never while a scene steps.
#include <cstdint>

#include "libs/geometry/vector.h"
#include "platform/physics/physics_queries.h"
#include "zolt/core/object_server/object_handle.h"

namespace zolt::physics {

// The triangles of a triangle-mesh shape meeting a box of the shape's own
// frame, in batches; whether any did.
bool overlap_mesh_shape_triangles(const platform::physics::Shape& shape, const geometry::Vector3& minimum,
                                  const geometry::Vector3& maximum, platform::physics::TriangleReport& report);

// How a triangle query on an actor went: its first failing step, or done.
enum class ActorTriangleQuery : uint32_t { done, no_shapes, not_a_triangle_mesh, no_remap_table };

// Receives the triangle numbers; answers false to stop.
class ActorTriangleVisitor {
public:
    virtual bool visit(uint32_t triangle) = 0;

protected:
    ~ActorTriangleVisitor() = default;
};

// The triangles of the actor's first shape whose mesh triangles meet the
// world-aligned bounds, in the shape's frame, of the box given by its eight
// corners in the world. A number the mesh's remap table does not cover is
// left out. An actor handle of another kind has no shapes.
ActorTriangleQuery find_actor_mesh_triangles(core::ObjectHandle actor, const geometry::Vector3 (&corners)[8],
                                             ActorTriangleVisitor& visitor);

}  // namespace zolt::physics
