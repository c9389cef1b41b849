#pragma once
// What a ray hits and which shapes overlap a volume, in one scene or on one
// shape, over Bullet's ray tests and contact tests. Shapes are chosen by
// their actor (static, dynamic or both) and by a mask of collision groups.
// A query tests either the shapes themselves or only their bounds, the world
// box around each shape: bounds cost no more than the broadphase and a box
// test, and find every shape the exact test finds, and more. Main thread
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

enum class QueryTest : uint32_t { shapes, bounds };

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

// A hit on bounds is where the ray enters the shape's box (its start when it
// starts inside), with the box face's normal; it holds no face index and no
// barycentric coordinates.
// Whether any shape lies on the ray within the distance.
bool raycast_any(Scene& scene, const Ray& ray, ShapesType type, uint32_t groups, float max_distance,
                 QueryTest test = QueryTest::shapes);
// The nearest hit with the fields the hint flags ask for.
bool raycast_closest(Scene& scene, const Ray& ray, ShapesType type, uint32_t groups, float max_distance,
                     uint32_t hint_flags, RaycastHit& hit, QueryTest test = QueryTest::shapes);
// Every hit, nearest first; the report answers false to stop. Answers the
// number of hits reported.
uint32_t raycast_all(Scene& scene, const Ray& ray, ShapesType type, uint32_t groups, float max_distance,
                     uint32_t hint_flags, const std::function<bool(const RaycastHit&)>& report,
                     QueryTest test = QueryTest::shapes);
// One shape alone.
bool raycast_shape(const Shape& shape, const Ray& ray, float max_distance, uint32_t hint_flags, RaycastHit& hit);

// The shapes a volume touches, each once per shape; report answers false to
// stop. Answers the number reported.
using OverlapReport = std::function<bool(Shape&)>;
uint32_t overlap_sphere(Scene& scene, const Vector3& centre, float radius, ShapesType type, uint32_t groups,
                        const OverlapReport& report, QueryTest test = QueryTest::shapes);
uint32_t overlap_box(Scene& scene, const Pose& pose, const Vector3& half_extents, ShapesType type, uint32_t groups,
                     const OverlapReport& report, QueryTest test = QueryTest::shapes);
// The capsule's segment runs between the two points.
uint32_t overlap_capsule(Scene& scene, const Vector3& first, const Vector3& second, float radius, ShapesType type,
                         uint32_t groups, const OverlapReport& report, QueryTest test = QueryTest::shapes);

// The world box around a shape as it is simulated.
void get_shape_bounds(const Shape& shape, Vector3& minimum, Vector3& maximum);

// Receives the triangles a mesh query finds, in batches of their numbers in
// the mesh; answers false to stop.
class TriangleReport {
public:
    virtual bool on_triangles(const uint32_t* triangles, uint32_t count) = 0;

protected:
    ~TriangleReport() = default;
};
constexpr uint32_t triangle_report_batch = 64;

// The triangles of a triangle-mesh shape whose bounds meet a box of the
// shape's own frame, each once. Answers whether any was found; a shape of
// another kind finds none.
bool overlap_mesh_shape_triangles(const Shape& shape, const Vector3& minimum, const Vector3& maximum,
                                  TriangleReport& report);

// The remap table of a mesh's part: for each triangle of the mesh, the
// number of the triangle it was made from in the mesh's description.
struct TriangleRemapTable {
    // Null when the part keeps none.
    const void* entries = nullptr;
    uint32_t count = 0;
    // Bytes from one entry to the next.
    uint32_t stride = 0;
    // Bytes of one entry: 4 for 32-bit integers.
    uint32_t entry_size = 0;
};
// The parts of a triangle-mesh shape's mesh, 0 for a shape of another kind,
// and the remap table of the first.
uint32_t get_mesh_shape_parts(const Shape& shape, TriangleRemapTable& remap);

}  // namespace zolt::platform::physics
