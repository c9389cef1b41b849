#pragma once
// The geometry of auras: boxes, spheres and upright cylinders, their overlap
// tests (touching counts as overlapping) and ray intersections. Distances
// along a ray are in lengths of its direction. Pure; any thread.
#include <cstdint>

#include "libs/geometry/vector.h"

namespace zolt::servers {

namespace aura_shape {
constexpr uint8_t none = 0, box = 1, sphere = 2, cylinder = 3;
constexpr uint8_t count = 4;
}  // namespace aura_shape

// A shape at a position with its size: box full extents; sphere x = radius;
// cylinder x = radius, z = height (y unused).
struct AuraShape {
    uint8_t kind = aura_shape::none;
    geometry::Vector3 position;
    geometry::Vector3 size;
};

// The extents of the shape's bounding box; zero for none.
geometry::Vector3 get_aura_bounding_size(uint8_t kind, const geometry::Vector3& size);

bool shapes_overlap(const AuraShape& first, const AuraShape& second);

// True with the distance of the first hit; 0 when the origin is inside.
bool cast_ray_at_shape(const AuraShape& shape, const geometry::Vector3& origin, const geometry::Vector3& direction,
                       float& distance);

bool intersect_ray_sphere(const geometry::Vector3& origin, const geometry::Vector3& direction,
                          const geometry::Vector3& centre, float radius, float& distance);
bool intersect_ray_cylinder(const geometry::Vector3& origin, const geometry::Vector3& direction,
                            const geometry::Vector3& centre, float radius, float half_height, float& distance);

}  // namespace zolt::servers
