#pragma once
// The bounds-only side of the scene queries: each shape stands for the world
// box around it. Candidates come from the broadphase and each shape's box is
// tested on its own; no shape itself is ever tested.
#include <cstdint>
#include <vector>

#include "platform/physics/physics_queries.h"

namespace zolt::platform::physics {

// Hits on the boxes the ray meets within the length, nearest first, with
// the fields the hint flags ask for that a box can give.
void raycast_bounds(Scene& scene, const Ray& ray, float length, ShapesType type, uint32_t groups, uint32_t hint_flags,
                    std::vector<RaycastHit>& hits);

// The volume of an overlap query.
struct QueryVolume {
    enum class Kind : uint32_t { sphere, box, capsule };
    Kind kind = Kind::sphere;
    // Sphere centre, box pose, or the capsule's first end.
    Pose pose;
    // The capsule's second end.
    Vector3 end;
    Vector3 half_extents;
    float radius = 0.0f;
};

// The shapes whose boxes the volume meets, each once.
void overlap_bounds(Scene& scene, const QueryVolume& volume, ShapesType type, uint32_t groups,
                    std::vector<Shape*>& shapes);

}  // namespace zolt::platform::physics
