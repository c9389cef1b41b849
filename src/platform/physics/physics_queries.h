#pragma once
// What a ray hits and which shapes overlap a volume, in one scene or on one
// shape, over Bullet's ray tests and contact tests. Shapes are chosen by
// their actor (static, dynamic or both) and by a mask of collision groups.
// Bounds-only variants test the shapes themselves: a hit on a shape is a hit
// on its bounds, so they report a subset of what bounds would. Main thread
// only, never while the scene steps.
#include <cstdint>
#include <functional>

#include "platform/physics/physics_types.h"

namespace zolt::platform::physics {

class Scene;
class Shape;

// Which fields of a hit are asked for, and which a hit holds.
namespace raycast_bit {
constexpr uint32_t shape = 1, impact = 2, normal = 4, face_index = 8, distance = 16, barycentric = 32, face_normal = 64,
                   material = 128;
constexpr uint32_t all = 255;
}  // namespace raycast_bit

enum class ShapesType : uint32_t { static_shapes = 1, dynamic_shapes = 2, all_shapes = 3 };

struct RaycastHit {
    Shape* shape = nullptr;
    Vector3 impact;
    // Faces the ray's origin.
    Vector3 normal;
    uint32_t face_index = 0;
    uint32_t internal_face_index = 0;
    float distance = 0.0f;
    float u = 0.0f, v = 0.0f;
    uint16_t material = 0;
    uint32_t flags = 0;
};

struct Ray {
    Vector3 origin;
    // A unit vector.
    Vector3 direction;
};

// Whether any shape lies on the ray within the distance.
bool raycast_any(Scene& scene, const Ray& ray, ShapesType type, uint32_t groups, float max_distance);
// The nearest hit with the fields the hint flags ask for.
bool raycast_closest(Scene& scene, const Ray& ray, ShapesType type, uint32_t groups, float max_distance,
                     uint32_t hint_flags, RaycastHit& hit);
// Every hit, nearest first; the report answers false to stop. Answers the
// number of hits reported.
uint32_t raycast_all(Scene& scene, const Ray& ray, ShapesType type, uint32_t groups, float max_distance,
                     uint32_t hint_flags, const std::function<bool(const RaycastHit&)>& report);
// One shape alone.
bool raycast_shape(const Shape& shape, const Ray& ray, float max_distance, uint32_t hint_flags, RaycastHit& hit);

// The shapes a volume touches, each once per shape; report answers false to
// stop. Answers the number reported.
using OverlapReport = std::function<bool(Shape&)>;
uint32_t overlap_sphere(Scene& scene, const Vector3& centre, float radius, ShapesType type, uint32_t groups,
                        const OverlapReport& report);
uint32_t overlap_box(Scene& scene, const Pose& pose, const Vector3& half_extents, ShapesType type, uint32_t groups,
                     const OverlapReport& report);
// The capsule's segment runs between the two points.
uint32_t overlap_capsule(Scene& scene, const Vector3& first, const Vector3& second, float radius, ShapesType type,
                         uint32_t groups, const OverlapReport& report);

}  // namespace zolt::platform::physics
