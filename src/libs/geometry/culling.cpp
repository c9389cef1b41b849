/*
 * Tests boxes, spheres, point sets and whole frustums against planes by signed plane distance. A
 * box is reduced to one corner per plane, a sphere to its centre's distance against the radius,
 * and a frustum to its points. The frustum and overlap tests look for a single plane with
 * everything outside it, so a shape partly outside several planes but wholly outside none passes
 * even if it misses the volume. Nothing is kept between calls.
 */
#include "libs/geometry/culling.h"

namespace zolt::geometry {

namespace {

// If this corner is outside, the other seven are too. For normal (1, 0, 0) with d 4 and a box from
// x 5 to 7 it lies at x 5, distance 1, so the box is outside.
Vector3 get_nearest_corner(const Plane& plane, const Box& box) {
    return {plane.x >= 0 ? box.minimum.x : box.maximum.x, plane.y >= 0 ? box.minimum.y : box.maximum.y,
            plane.z >= 0 ? box.minimum.z : box.maximum.z};
}

Vector3 get_farthest_corner(const Plane& plane, const Box& box) {
    return {plane.x >= 0 ? box.maximum.x : box.minimum.x, plane.y >= 0 ? box.maximum.y : box.minimum.y,
            plane.z >= 0 ? box.maximum.z : box.minimum.z};
}

// Starts from plane 0's distance rather than from zero, since the largest is negative for a centre
// inside every plane.
float get_largest_plane_distance(const Vector3& centre, const Plane (&planes)[frustum_plane_count]) {
    float largest = get_plane_distance(planes[0], centre);
    for (uint32_t index = 1; index < frustum_plane_count; ++index) {
        const float distance = get_plane_distance(planes[index], centre);
        largest = distance > largest ? distance : largest;
    }
    return largest;
}

// All of one volume's points outside a plane of the other.
bool separated_by_planes(const Frustum& points_of, const Frustum& planes_of) {
    // Without points, points_outside_plane would answer true for the first plane and the volumes
    // would look apart.
    if (points_of.point_count == 0) {
        return false;
    }
    for (const Plane& plane : planes_of.planes) {
        if (points_outside_plane(plane, points_of.points, points_of.point_count)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool box_outside_plane(const Plane& plane, const Box& box) {
    return is_outside_plane(plane, get_nearest_corner(plane, box));
}

float box_plane_reach(const Plane& plane, const Box& box) {
    return get_plane_distance(plane, get_farthest_corner(plane, box));
}

bool points_outside_plane(const Plane& plane, const Vector3* points, uint32_t count) {
    for (uint32_t index = 0; index < count; ++index) {
        if (!is_outside_plane(plane, points[index])) {
            return false;
        }
    }
    return true;
}

bool box_in_frustum(const Box& box, const Plane (&planes)[frustum_plane_count]) {
    for (const Plane& plane : planes) {
        if (box_outside_plane(plane, box)) {
            return false;
        }
    }
    return true;
}

bool points_in_frustum(uint32_t count, const Vector3* points, const Plane (&planes)[frustum_plane_count]) {
    for (const Plane& plane : planes) {
        if (points_outside_plane(plane, points, count)) {
            return false;
        }
    }
    return true;
}

bool transformed_box_in_frustum(const Box& box, const Matrix4& matrix, const Plane (&planes)[frustum_plane_count]) {
    Vector3 corners[8];
    get_box_corners(box, matrix, corners);
    return points_in_frustum(8, corners, planes);
}

bool sphere_radius_in_frustum(const Vector3& centre, float radius, const Plane (&planes)[frustum_plane_count]) {
    return !(get_largest_plane_distance(centre, planes) > radius);
}

bool sphere_intersects_plane_set(const Vector3& centre, float radius, const PlaneSet& set) {
    for (uint32_t index = 0; index < set.count; ++index) {
        if (get_plane_distance(set.planes[index], centre) > radius) {
            return false;
        }
    }
    return true;
}

SphereClass classify_sphere(const Vector3& centre_radius, const Plane (&planes)[frustum_plane_count]) {
    const float largest = get_largest_plane_distance(centre_radius, planes);
    if (largest > centre_radius.w) {
        return SphereClass::outside;
    }
    // With radius 2, a largest distance of 3 is outside, -1 intersecting and -5 inside; -2,
    // touching a plane from within, still counts as intersecting.
    return largest >= -centre_radius.w ? SphereClass::intersecting : SphereClass::inside;
}

// Both directions are tried because the separating plane may belong to either volume. Planes
// spanned by an edge of each are not tried, so some volumes that are apart still answer true.
bool frustums_overlap(const Frustum& a, const Frustum& b) {
    return !separated_by_planes(a, b) && !separated_by_planes(b, a);
}

bool box_depth_range(const Box& box, const Frustum& frustum, DepthRange& out) {
    out = {};
    // Plane 0 is left out, so a box wholly outside the near plane still gets a range.
    for (uint32_t index = 1; index < frustum_plane_count; ++index) {
        if (box_outside_plane(frustum.planes[index], box)) {
            return false;
        }
    }
    const float behind_near = box_plane_reach(frustum.planes[0], box);
    // A reach of -5 gives 5; a box that straddles the far plane has a positive reach, which the
    // clamp below turns into 0.
    const float short_of_far = -box_plane_reach(frustum.planes[1], box);
    out.near = behind_near > 0 ? behind_near : 0;
    out.far = short_of_far > 0 ? short_of_far : 0;
    return true;
}

bool plane_crosses_points(const Plane& plane, const Frustum& frustum) {
    if (frustum.point_count == 0) {
        return true;
    }
    bool any_outside = false, any_inside = false;
    for (uint32_t index = 0; index < frustum.point_count; ++index) {
        const float distance = get_plane_distance(plane, frustum.points[index]);
        // Such a point sets neither flag below, so it has to settle the answer here.
        if (distance == 0) {
            return true;
        }
        any_outside = any_outside || distance > 0;
        any_inside = any_inside || distance < 0;
    }
    return any_outside && any_inside;
}

}  // namespace zolt::geometry
