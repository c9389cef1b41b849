/*
 * Decides whether two aura shapes overlap and how far along a ray a shape is first met.
 * shapes_overlap puts the pair in kind order and picks one of six pair tests; cast_ray_at_shape
 * picks the ray test for its one shape. Most tests compare squared distances, so a square root is
 * taken only where a rim or a hit point needs it. No state is kept between calls, and a ray's
 * distance is written only on a hit.
 */
#include "zolt/servers/aura_shapes.h"

#include <cmath>
#include <utility>

#include "libs/geometry/box.h"

namespace zolt::servers {

namespace {

using geometry::Vector3;

// A horizontal direction shorter than this is taken as straight up or down.
constexpr float smallest_horizontal_direction = 1.0f / 65536;

// The position is the centre, so half the full extents go to each side: x = 10 with size 4 gives 8
// to 12.
geometry::Box box_of(const AuraShape& shape) {
    const Vector3 half = shape.size * 0.5f;
    return {shape.position - half, shape.position + half};
}

float square(float value) {
    return value * value;
}

// Squared distance from the value to the range, zero inside it.
float squared_gap(float value, float low, float high) {
    if (value < low) {
        return square(low - value);
    }
    if (value > high) {
        return square(value - high);
    }
    return 0;
}

bool ranges_meet(float low_a, float high_a, float low_b, float high_b) {
    return low_a <= high_b && low_b <= high_a;
}

bool box_box(const AuraShape& a, const AuraShape& b) {
    const geometry::Box first = box_of(a);
    const geometry::Box second = box_of(b);
    return ranges_meet(first.minimum.x, first.maximum.x, second.minimum.x, second.maximum.x) &&
           ranges_meet(first.minimum.y, first.maximum.y, second.minimum.y, second.maximum.y) &&
           ranges_meet(first.minimum.z, first.maximum.z, second.minimum.z, second.maximum.z);
}

// The three gaps lead from the sphere's centre to the nearest point of the box. With a box from 0
// to 2 and a centre level with it at x = 5, the gap is 3, so a radius of 3 just touches.
bool box_sphere(const AuraShape& box, const AuraShape& sphere) {
    const geometry::Box b = box_of(box);
    const Vector3& c = sphere.position;
    const float distance = squared_gap(c.x, b.minimum.x, b.maximum.x) + squared_gap(c.y, b.minimum.y, b.maximum.y) +
                           squared_gap(c.z, b.minimum.z, b.maximum.z);
    return distance <= square(sphere.size.x);
}

// Both shapes have upright sides, so they overlap exactly when their height ranges meet and their
// outlines seen from above meet. The two checks can therefore be made apart.
bool box_cylinder(const AuraShape& box, const AuraShape& cylinder) {
    const geometry::Box b = box_of(box);
    const Vector3& c = cylinder.position;
    const float half_height = cylinder.size.z * 0.5f;
    if (!ranges_meet(c.z - half_height, c.z + half_height, b.minimum.z, b.maximum.z)) {
        return false;
    }
    const float distance = squared_gap(c.x, b.minimum.x, b.maximum.x) + squared_gap(c.y, b.minimum.y, b.maximum.y);
    return distance <= square(cylinder.size.x);
}

bool sphere_sphere(const AuraShape& a, const AuraShape& b) {
    return length_squared(a.position - b.position) <= square(a.size.x + b.size.x);
}

// Finds the cylinder's nearest point to the sphere's centre by region, from the squared horizontal
// distance q and the height difference dz.
bool sphere_cylinder(const AuraShape& sphere, const AuraShape& cylinder) {
    const float sphere_radius = sphere.size.x;
    const float cylinder_radius = cylinder.size.x;
    const float half_height = cylinder.size.z * 0.5f;
    const float q = square(sphere.position.x - cylinder.position.x) + square(sphere.position.y - cylinder.position.y);
    const float dz = std::fabs(sphere.position.z - cylinder.position.z);
    // Straight above, below or inside: only the height can part them.
    if (q <= square(cylinder_radius)) {
        return dz <= sphere_radius + half_height;
    }
    // Beside the wall: the nearest point is at the centre's own height, so only the horizontal
    // distance counts.
    if (dz <= half_height) {
        return q <= square(cylinder_radius + sphere_radius);
    }
    // Beyond the rim: the nearest point is on the cap's edge.
    return square(std::sqrt(q) - cylinder_radius) + square(dz - half_height) <= square(sphere_radius);
}

bool cylinder_cylinder(const AuraShape& a, const AuraShape& b) {
    const float half_a = a.size.z * 0.5f;
    const float half_b = b.size.z * 0.5f;
    if (!ranges_meet(a.position.z - half_a, a.position.z + half_a, b.position.z - half_b, b.position.z + half_b)) {
        return false;
    }
    const float q = square(a.position.x - b.position.x) + square(a.position.y - b.position.y);
    return q <= square(a.size.x + b.size.x);
}

}  // namespace

Vector3 get_aura_bounding_size(uint8_t kind, const Vector3& size) {
    switch (kind) {
    case aura_shape::box:
        return size;
    case aura_shape::sphere:
        return {2 * size.x, 2 * size.x, 2 * size.x};
    case aura_shape::cylinder:
        return {2 * size.x, 2 * size.x, size.z};
    default:
        return {};
    }
}

// The pair tests take the lower kind first, so a cylinder and a box reach box_cylinder as box,
// cylinder. After ordering, none can only be missed by looking at a, and an unknown kind by
// looking at b, so one check of each covers both shapes.
bool shapes_overlap(const AuraShape& first, const AuraShape& second) {
    const bool in_order = first.kind <= second.kind;
    const AuraShape& a = in_order ? first : second;
    const AuraShape& b = in_order ? second : first;
    if (a.kind == aura_shape::none || b.kind >= aura_shape::count) {
        return false;
    }
    if (a.kind == aura_shape::box) {
        return b.kind == aura_shape::box      ? box_box(a, b)
               : b.kind == aura_shape::sphere ? box_sphere(a, b)
                                              : box_cylinder(a, b);
    }
    if (a.kind == aura_shape::sphere) {
        return b.kind == aura_shape::sphere ? sphere_sphere(a, b) : sphere_cylinder(a, b);
    }
    return cylinder_cylinder(a, b);
}

// Solves a·t² - 2b·t + outside = 0 for the smaller root. From the origin along (1, 0, 0) to a
// sphere of radius 2 at x = 5: outside = 21, b = 5, disc = 4, t = 3.
bool intersect_ray_sphere(const Vector3& origin, const Vector3& direction, const Vector3& centre, float radius,
                          float& distance) {
    const Vector3 v = centre - origin;
    const float outside = length_squared(v) - square(radius);
    if (outside <= 0) {
        distance = 0;
        return true;
    }
    const float b = dot(v, direction);
    const float a = dot(direction, direction);
    const float disc = b * b - a * outside;
    if (!(disc >= 0)) {
        return false;
    }
    const float t = (b - std::sqrt(disc)) / a;
    // From outside, both roots have the same sign, so a negative one means the sphere lies behind.
    // The negated comparison also refuses the NaN that a zero direction gives.
    if (!(t > 0)) {
        return false;
    }
    distance = t;
    return true;
}

bool intersect_ray_cylinder(const Vector3& origin, const Vector3& direction, const Vector3& centre, float radius,
                            float half_height, float& distance) {
    Vector3 p = origin - centre;
    Vector3 d = direction;
    // Mirrored to start at or above the middle; the cylinder is symmetric.
    if (p.z < 0) {
        p.z = -p.z;
        d.z = -d.z;
    }
    const float q = square(p.x) + square(p.y);
    const float r2 = square(radius);
    if (q <= r2 && p.z <= half_height) {
        distance = 0;
        return true;
    }
    const float a = square(d.x) + square(d.y);
    // A nearly vertical ray would divide by a value close to zero below. It can hit only the top
    // cap, from above it and heading down, since a start inside has already returned.
    if (a < smallest_horizontal_direction) {
        if (q <= r2 && d.z < 0) {
            distance = (half_height - p.z) / d.z;
            return true;
        }
        return false;
    }
    const float b = p.x * d.x + p.y * d.y;
    const float disc = b * b - a * (q - r2);
    if (!(disc >= 0)) {
        return false;
    }
    const float root = std::sqrt(disc);
    // Where the ray enters and leaves the wall, taken as endlessly high.
    const float t_near = (-b - root) / a;
    const float t_far = (-b + root) / a;
    const float z_near = p.z + t_near * d.z;
    const float z_far = p.z + t_far * d.z;
    // Starting at or above the middle, the ray can enter by the wall or the top cap, never the
    // bottom one. It misses when it is already below the bottom at the wall, or still above the
    // top on leaving.
    if (!(z_near >= -half_height && (z_near <= half_height || z_far <= half_height))) {
        return false;
    }
    // Above the top at t_near means entry through the cap. With radius and half height 1, p = (-2,
    // 0, 2) and d = (1, 0, -0.5), z_near is 1.5 and z_far 0.5, so t = (1 - 2) / -0.5 = 2.
    const float t = z_near <= half_height ? t_near : (half_height - p.z) / d.z;
    if (!(t >= 0)) {
        return false;
    }
    distance = t;
    return true;
}

bool cast_ray_at_shape(const AuraShape& shape, const Vector3& origin, const Vector3& direction, float& distance) {
    switch (shape.kind) {
    case aura_shape::box:
        return geometry::intersect_ray_box(origin, direction, box_of(shape), distance);
    case aura_shape::sphere:
        return intersect_ray_sphere(origin, direction, shape.position, shape.size.x, distance);
    case aura_shape::cylinder:
        return intersect_ray_cylinder(origin, direction, shape.position, shape.size.x, shape.size.z * 0.5f, distance);
    default:
        return false;
    }
}

}  // namespace zolt::servers
