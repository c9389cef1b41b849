#pragma once
// Projected decals spawned with a physics actor take their candidates from
// the actor's own triangles: those of its first shape's mesh inside the
// decal's box, numbered as the target's geometry numbers them. An actor
// without a usable triangle mesh gets no projected decal, and a warning
// says why. Main thread only.
#include "zolt/core/object_server/object_handle.h"
#include "zolt/renderer/decals/decal_surface.h"

namespace zolt::renderer {

class DecalActorTriangles final : public DecalCandidates {
public:
    // The set's target places the box in the world; the set names the
    // warnings.
    DecalActorTriangles(core::ObjectHandle actor, core::ObjectHandle set, core::ObjectHandle target)
        : actor_(actor), set_(set), target_(target) {}

    bool find(const geometry::Vector3 (&corners)[8], DecalCandidateSink& sink) const override;

private:
    core::ObjectHandle actor_;
    core::ObjectHandle set_;
    core::ObjectHandle target_;
};

}  // namespace zolt::renderer
