/*
 * Answers ray and overlap queries against the world-aligned boxes of shapes instead of the shapes
 * themselves. Both queries run in two stages: the broadphase fills a ProxyCollector with candidate
 * objects, then each object is expanded into its shapes and each accepted shape's own box is
 * tested. The second stage is needed because one object can hold a compound of shapes, and its
 * broadphase box covers them together. Filters run before geometry, first by actor and then by
 * shape. Results are appended to the caller's vector, and the ray query then sorts that vector by
 * distance.
 */
#include "platform/physics/physics_bounds_queries.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/bullet_conversions.h"
#include "platform/physics/physics_query_filters.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/scene_world.h"

namespace zolt::platform::physics {

namespace {

// What a hit on a box can hold: it has no faces of its own.
constexpr uint32_t bounds_hit_fields = raycast_bit::shape | raycast_bit::impact | raycast_bit::normal |
                                       raycast_bit::distance | raycast_bit::face_normal | raycast_bit::material;

// In world space. The tests below expect minimum to be no greater than maximum on each axis.
struct Box {
    btVector3 minimum;
    btVector3 maximum;
};

// Asks Bullet for the box at the shape's present world pose rather than reading the broadphase's
// box, which for a compound spans all its children. Bullet's box may be looser than the shape,
// since it can include the collision margin.
Box get_bounds(const Shape& shape) {
    Box box;
    shape.get_collision_shape()->getAabb(to_bullet(shape.get_simulated_world_pose()), box.minimum, box.maximum);
    return box;
}

// The shapes of a collision object: a compound's children, or its one shape.
template <typename Visit>
void for_each_object_shape(const btCollisionObject& object, Visit visit) {
    const btCollisionShape* const shape = object.getCollisionShape();
    if (!shape->isCompound()) {
        // The Bullet shape's user pointer is the way back to our Shape; a Bullet shape without one
        // is passed over.
        if (auto* const own = static_cast<Shape*>(shape->getUserPointer())) {
            visit(*own);
        }
        return;
    }
    const auto* const compound = static_cast<const btCompoundShape*>(shape);
    for (int index = 0; index < compound->getNumChildShapes(); ++index) {
        if (auto* const child = static_cast<Shape*>(compound->getChildShape(index)->getUserPointer())) {
            visit(*child);
        }
    }
}

// Every object of an actor the broadphase hands over.
struct ProxyCollector final : btBroadphaseRayCallback {
    // One collector serves both queries, because Bullet's ray callback derives from its box
    // callback. Objects without an actor are dropped here, so the queries can dereference
    // get_object_actor without checking it again.
    bool process(const btBroadphaseProxy* proxy) override {
        const auto* const object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (object != nullptr && get_object_actor(object) != nullptr) {
            objects.push_back(object);
        }
        return true;
    }
    std::vector<const btCollisionObject*> objects;
};

// Where the ray enters the box within the length, and the face it enters
// through; a ray that starts inside enters at once, facing back along it.
bool enter_box(const Box& box, const Ray& ray, float length, float& distance, Vector3& normal) {
    const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    // Starting at 0 and length clips the ray to its own extent. A box behind the origin gives a
    // negative exit, and one past the end gives an enter above length; both fail the final
    // comparison.
    float enter = 0.0f, exit = length;
    int face_axis = -1;
    for (int axis = 0; axis < 3; ++axis) {
        const float low = box.minimum[axis], high = box.maximum[axis];
        // A ray parallel to these planes never crosses them, so the division is skipped. It either
        // misses outright or this axis sets no limit.
        if (std::fabs(direction[axis]) < 1e-12f) {
            if (origin[axis] < low || origin[axis] > high) {
                return false;
            }
            continue;
        }
        const float near = ((direction[axis] > 0.0f ? low : high) - origin[axis]) / direction[axis];
        const float far = ((direction[axis] > 0.0f ? high : low) - origin[axis]) / direction[axis];
        // Strictly greater, so face_axis stays -1 when the origin is inside or exactly on the
        // face, and on an edge hit the earlier axis gives the normal.
        if (near > enter) {
            enter = near;
            face_axis = axis;
        }
        exit = std::min(exit, far);
    }
    if (enter > exit) {
        return false;
    }
    distance = enter;
    if (face_axis < 0) {
        normal = -ray.direction;
    } else {
        float face[3] = {0, 0, 0};
        face[face_axis] = direction[face_axis] > 0.0f ? -1.0f : 1.0f;
        normal = {face[0], face[1], face[2]};
    }
    return true;
}

// On each axis at most one of the two differences is positive, and inside the slab both give way
// to 0, so a point in the box is at distance 0.
float get_squared_distance(const Box& box, const btVector3& point) {
    float total = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float outside = std::max({box.minimum[axis] - point[axis], point[axis] - box.maximum[axis], 0.0f});
        total += outside * outside;
    }
    return total;
}

// The squared distance is a quadratic of t between the points where the
// segment crosses a face plane; the least of each piece's minima is exact.
float get_squared_segment_distance(const Box& box, const btVector3& first, const btVector3& second) {
    const btVector3 along = second - first;
    // Room for both ends and at most two plane crossings on each of three axes.
    float breaks[8] = {0.0f, 1.0f};
    int count = 2;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(along[axis]) < 1e-12f) {
            continue;
        }
        for (const float plane : {box.minimum[axis], box.maximum[axis]}) {
            const float t = (plane - first[axis]) / along[axis];
            if (t > 0.0f && t < 1.0f) {
                breaks[count++] = t;
            }
        }
    }
    // Pieces are taken between neighbouring breaks, so the breaks must be in order.
    std::sort(breaks, breaks + count);
    float least = get_squared_distance(box, first);
    for (int index = 0; index + 1 < count; ++index) {
        const float a = breaks[index], b = breaks[index + 1];
        // No plane is crossed within a piece, so its middle tells for the whole piece which face
        // plane, if any, bounds each axis.
        const btVector3 middle = first + along * ((a + b) * 0.5f);
        float square = 0.0f, linear = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            float bound = 0.0f;
            if (middle[axis] < box.minimum[axis]) {
                bound = box.minimum[axis];
            } else if (middle[axis] > box.maximum[axis]) {
                bound = box.maximum[axis];
            } else {
                continue;
            }
            // Sums the t² and t coefficients of the squared distance; the constant is left out
            // because it does not move the minimum. For the unit box and a segment from (1, 3,
            // 0.5) to (3, 1, 0.5), square is 8 and linear is -8, so t is 0.5, the point is (2, 2,
            // 0.5) and the squared distance is 2.
            square += along[axis] * along[axis];
            linear += 2.0f * along[axis] * (first[axis] - bound);
        }
        // With square at 0 the distance is constant over the piece, so its start will do.
        // Otherwise the parabola's lowest point may lie outside the piece and is clamped into it.
        const float t = square > 0.0f ? std::clamp(-linear / (2.0f * square), a, b) : a;
        least = std::min(
            {least, get_squared_distance(box, first + along * t), get_squared_distance(box, first + along * b)});
    }
    return least;
}

// Separating axes of two boxes, one of them the world-aligned box.
bool oriented_box_meets(const Box& box, const Pose& pose, const Vector3& half_extents) {
    const btVector3 centre = (box.minimum + box.maximum) * 0.5f;
    const btVector3 extent = (box.maximum - box.minimum) * 0.5f;
    const btMatrix3x3 basis(to_bullet(pose.orientation));
    const btVector3 axes[3] = {basis.getColumn(0), basis.getColumn(1), basis.getColumn(2)};
    const btVector3 half = to_bullet(half_extents);
    const btVector3 offset = to_bullet(pose.position) - centre;
    const btVector3 world[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const auto separates = [&](const btVector3& axis) {
        // Parallel edges give a cross product near zero, which has no direction to test; the face
        // axes already cover that case.
        if (axis.length2() < 1e-12f) {
            return false;
        }
        // The sum of both boxes' half widths projected on the axis. The axis need not be
        // normalised, because its length scales both sides of the comparison alike. Boxes that
        // just touch are not separated.
        const float reach = extent.x() * std::fabs(axis.x()) + extent.y() * std::fabs(axis.y()) +
                            extent.z() * std::fabs(axis.z()) + half.x() * std::fabs(axis.dot(axes[0])) +
                            half.y() * std::fabs(axis.dot(axes[1])) + half.z() * std::fabs(axis.dot(axes[2]));
        return std::fabs(axis.dot(offset)) > reach;
    };
    for (int first = 0; first < 3; ++first) {
        if (separates(world[first]) || separates(axes[first])) {
            return false;
        }
        for (int second = 0; second < 3; ++second) {
            if (separates(world[first].cross(axes[second]))) {
                return false;
            }
        }
    }
    return true;
}

// Sphere and capsule compare squared distances, which avoids a square root. Touching counts as
// meeting for these two as well as for the box.
bool volume_meets(const QueryVolume& volume, const Box& box) {
    switch (volume.kind) {
    case QueryVolume::Kind::sphere:
        return get_squared_distance(box, to_bullet(volume.pose.position)) <= volume.radius * volume.radius;
    case QueryVolume::Kind::box:
        return oriented_box_meets(box, volume.pose, volume.half_extents);
    case QueryVolume::Kind::capsule:
        return get_squared_segment_distance(box, to_bullet(volume.pose.position), to_bullet(volume.end)) <=
               volume.radius * volume.radius;
    }
    return false;
}

// The world box around the volume, used only to gather candidates; volume_meets makes the exact
// test afterwards.
Box get_volume_bounds(const QueryVolume& volume) {
    const btVector3 centre = to_bullet(volume.pose.position);
    switch (volume.kind) {
    case QueryVolume::Kind::sphere: {
        const btVector3 reach(volume.radius, volume.radius, volume.radius);
        return {centre - reach, centre + reach};
    }
    case QueryVolume::Kind::box: {
        const btMatrix3x3 basis(to_bullet(volume.pose.orientation));
        const btVector3 half = to_bullet(volume.half_extents);
        btVector3 reach;
        for (int axis = 0; axis < 3; ++axis) {
            // A rotated box reaches along a world axis by the absolute row of its rotation times
            // the half extents. Half extents of (1, 1, 1) turned 45 degrees about z reach about
            // 1.414 on x and y, and 1 on z.
            reach[axis] = std::fabs(basis[axis][0]) * half.x() + std::fabs(basis[axis][1]) * half.y() +
                          std::fabs(basis[axis][2]) * half.z();
        }
        return {centre - reach, centre + reach};
    }
    case QueryVolume::Kind::capsule: {
        const btVector3 end = to_bullet(volume.end);
        const btVector3 reach(volume.radius, volume.radius, volume.radius);
        btVector3 low = centre, high = centre;
        // The capsule's ends come in no particular order, so the low and high corners are taken
        // per axis before the radius is added.
        low.setMin(end);
        high.setMax(end);
        return {low - reach, high + reach};
    }
    }
    return {};
}

}  // namespace

void get_shape_bounds(const Shape& shape, Vector3& minimum, Vector3& maximum) {
    const Box box = get_bounds(shape);
    minimum = from_bullet(box.minimum);
    maximum = from_bullet(box.maximum);
}

// Expects a unit direction: hit distances, the impact point and the broadphase limit all treat
// length as a distance along it.
void raycast_bounds(Scene& scene, const Ray& ray, float length, ShapesType type, uint32_t groups, uint32_t hint_flags,
                    std::vector<RaycastHit>& hits) {
    const btVector3 from = to_bullet(ray.origin);
    const btVector3 to = to_bullet(ray.origin + ray.direction * length);
    ProxyCollector collector;
    const btVector3 direction = to_bullet(ray.direction);
    for (int axis = 0; axis < 3; ++axis) {
        // Bullet's ray traversal reads the inverse direction, the signs and the limit from the
        // callback, so all three must be set before rayTest. A zero component gets a very large
        // inverse instead of a division by zero.
        collector.m_rayDirectionInverse[axis] =
            direction[axis] == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / direction[axis];
        collector.m_signs[axis] = collector.m_rayDirectionInverse[axis] < 0.0f;
    }
    collector.m_lambda_max = length;
    scene.get_world().broadphase.rayTest(from, to, collector);
    for (const btCollisionObject* const object : collector.objects) {
        if (!accepts_actor(*get_object_actor(object), type)) {
            continue;
        }
        for_each_object_shape(*object, [&](Shape& shape) {
            RaycastHit hit;
            // The filter comes first, so the box is only worked out for shapes the caller wants.
            if (!accepts_shape(shape, type, groups) ||
                !enter_box(get_bounds(shape), ray, length, hit.distance, hit.normal)) {
                return;
            }
            hit.shape = &shape;
            // Only the flags follow the hint; impact, distance, normal and material are filled in
            // either way.
            hit.flags = hint_flags & bounds_hit_fields;
            hit.impact = ray.origin + ray.direction * hit.distance;
            hit.material = shape.get_material();
            hits.push_back(hit);
        });
    }
    // Broadphase order says nothing about distance, hence the sort. Being stable, it keeps hits at
    // equal distance in the order they were found. It covers the whole vector, including hits the
    // caller already had in it.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
}

// Shapes come out in the order the broadphase hands over their objects, not by distance.
void overlap_bounds(Scene& scene, const QueryVolume& volume, ShapesType type, uint32_t groups,
                    std::vector<Shape*>& shapes) {
    const Box reach = get_volume_bounds(volume);
    ProxyCollector collector;
    scene.get_world().broadphase.aabbTest(reach.minimum, reach.maximum, collector);
    for (const btCollisionObject* const object : collector.objects) {
        if (!accepts_actor(*get_object_actor(object), type)) {
            continue;
        }
        for_each_object_shape(*object, [&](Shape& shape) {
            if (accepts_shape(shape, type, groups) && volume_meets(volume, get_bounds(shape))) {
                shapes.push_back(&shape);
            }
        });
    }
}

}  // namespace zolt::platform::physics
