/*
 * Answers ray and overlap queries on a scene, and ray queries on a single shape. A scene ray is
 * first cut to a useful length, then cast through Bullet into a callback that filters shapes,
 * replaces hull hits with exact ones and keeps raw hits; fill_hit turns these into results only
 * when they are handed out. Overlaps collect distinct shapes in a vector and report them after
 * Bullet is done. With QueryTest::bounds, scene queries go to the bounds tests instead. Distances
 * assume a ray direction of unit length.
 */
#include "platform/physics/physics_queries.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/physics/bullet_conversions.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_bounds_queries.h"
#include "platform/physics/physics_mesh.h"
#include "platform/physics/physics_query_filters.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/scene_world.h"

namespace zolt::platform::physics {

namespace {

// Long rays stop where they leave the world's bounds, and the bounds are
// held to this size: infinite planes would otherwise stretch a ray so far
// that its hit points lose their precision. Shorter rays than the second
// keep their length: finding the bounds costs more than their tests.
constexpr float world_limit = 100000.0f;
// In world units, like the limit above; get_cast_length compares the caller's distance with it.
constexpr float precise_ray_length = 1000.0f;

// The distance along the ray at which it leaves the world's bounds; 0 when
// it misses them.
float get_world_exit_distance(Scene& scene, const Ray& ray) {
    // Clips the ray against the three pairs of bounding planes: enter is the last plane crossed
    // going in, exit the first crossed going out.
    btVector3 low, high;
    scene.get_world().broadphase.getBroadphaseAabb(low, high);
    const btVector3 limit(world_limit, world_limit, world_limit);
    low.setMax(-limit);
    high.setMin(limit);
    float enter = 0.0f;
    // Longer than any path through the clamped box, whose diagonal is about 346,413, so this start
    // value never cuts a ray that crosses it.
    float exit = world_limit * 4.0f;
    const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    for (int axis = 0; axis < 3; ++axis) {
        // The extra unit on each side gives flat bounds some thickness and keeps hits on the very
        // edge.
        const float slab_low = low[axis] - 1.0f, slab_high = high[axis] + 1.0f;
        // A ray along the slab never crosses its planes, and dividing by such a direction would
        // blow up. It either stays between them, and the axis sets no limit, or misses the box.
        if (std::fabs(direction[axis]) < 1e-12f) {
            if (origin[axis] < slab_low || origin[axis] > slab_high) {
                return 0.0f;
            }
            continue;
        }
        float near = (slab_low - origin[axis]) / direction[axis];
        float far = (slab_high - origin[axis]) / direction[axis];
        // A ray going down the axis meets the high side first. From 5 with direction -1 and a slab
        // of -11 to 11, near is 16 and far is -6 until they are swapped.
        if (near > far) {
            std::swap(near, far);
        }
        enter = std::max(enter, near);
        exit = std::min(exit, far);
    }
    // As enter starts at 0, bounds wholly behind the origin give a negative exit and fail this
    // test.
    return enter <= exit ? exit : 0.0f;
}

// The basic fields are filled for each shape type; face, triangle material and barycentric
// coordinates only for triangle meshes, and only when the hints ask. Each early return leaves the
// later fields as the reset set them.
void fill_hit(const btCollisionObject* object, Shape& shape, const btCollisionWorld::LocalShapeInfo* info,
              const btVector3& normal, float fraction, const Ray& ray, float length, uint32_t hint_flags,
              RaycastHit& hit) {
    hit = {};
    hit.shape = &shape;
    hit.flags = hint_flags & raycast_bit::all;
    // The fraction is of the cast length, not of the caller's maximum: 0.25 of a ray cut to 40 is
    // a distance of 10.
    hit.distance = fraction * length;
    hit.impact = ray.origin + ray.direction * hit.distance;
    const btScalar normal_length = normal.length();
    // A normal too short to normalise is replaced by +z, so the result has unit length.
    hit.normal = normal_length > 1.0f / 65536.0f ? from_bullet(normal / normal_length) : Vector3{0, 0, 1};
    hit.material = shape.get_material();
    if (shape.get_type() != ShapeType::triangle_mesh || info == nullptr ||
        (hint_flags & (raycast_bit::face_index | raycast_bit::barycentric | raycast_bit::material)) == 0) {
        return;
    }
    const TriangleMesh& mesh = *shape.get_descriptor().triangle_mesh;
    // A negative index from Bullet is read as triangle 0.
    const uint32_t face = static_cast<uint32_t>(std::max(info->m_triangleIndex, 0));
    if (face >= mesh.get_triangle_count()) {
        return;
    }
    hit.face_index = face;
    hit.internal_face_index = face;
    // Triangle material 0 stands for none, so the shape's own material stays.
    if (mesh.get_triangle_material(face) != 0) {
        hit.material = mesh.get_triangle_material(face);
    }
    if ((hint_flags & raycast_bit::barycentric) == 0) {
        return;
    }
    // Barycentric coordinates of the impact on the triangle, in its frame.
    Vector3 corners[3];
    mesh.get_triangle(face, corners);
    const btVector3 local = object->getWorldTransform().invXform(to_bullet(hit.impact));
    const btVector3 a = to_bullet(corners[0]), e1 = to_bullet(corners[1]) - a, e2 = to_bullet(corners[2]) - a;
    const btVector3 p = local - a;
    const btScalar d11 = e1.dot(e1), d12 = e1.dot(e2), d22 = e2.dot(e2), p1 = p.dot(e1), p2 = p.dot(e2);
    // Solves p = u * e1 + v * e2 by least squares; corner 0 has the remaining weight 1 - u - v.
    // With e1 = (2, 0, 0), e2 = (0, 4, 0) and p = (1, 1, 0) the denominator is 64, u is 32 / 64 =
    // 0.5 and v is 16 / 64 = 0.25.
    const btScalar denominator = d11 * d22 - d12 * d12;
    // The denominator is the squared length of e1 x e2, near 0 for a triangle without area; u and
    // v then keep their reset values.
    if (std::fabs(denominator) > 1e-20f) {
        hit.u = (d22 * p1 - d12 * p2) / denominator;
        hit.v = (d11 * p2 - d12 * p1) / denominator;
    }
}

// Bullet casts rays at hulls by an iteration that stops millimetres short;
// the hull's own planes give the exact entry and its face. False when the
// ray does not enter the hull within the length (or starts inside it).
bool cast_at_hull(const Shape& shape, const Ray& ray, float length, float* distance, btVector3* normal) {
    const btTransform pose = to_bullet(shape.get_simulated_world_pose());
    const btVector3 origin = pose.invXform(to_bullet(ray.origin));
    // The transpose undoes the rotation without changing lengths, so distances found in the hull's
    // frame hold in the world as well.
    const btVector3 direction = pose.getBasis().transpose() * to_bullet(ray.direction);
    float enter = 0.0f, exit = length;
    bool entered = false;
    btVector3 face(0, 0, 1);
    for (const HullPlane& plane : shape.get_descriptor().convex_mesh->get_planes()) {
        const btVector3 n = to_bullet(plane.normal);
        const float towards = n.dot(direction);
        // Positive while the origin is in front of this face, that is, outside the hull.
        const float outside = n.dot(origin) - plane.distance;
        // A ray parallel to a face it starts outside of can never get in; one behind the face is
        // not limited by it.
        if (std::fabs(towards) < 1e-12f) {
            if (outside > 0.0f) {
                return false;
            }
            continue;
        }
        // An origin 5 in front of a face, closing in at 0.5 per unit of ray, reaches it at 10.
        const float t = -outside / towards;
        if (towards < 0.0f) {
            // The hull is entered only once the last of the facing planes is passed, so the
            // largest t wins and gives the normal. Only a plane the origin is in front of counts
            // as an entry, which is why a start inside gives false.
            if (t >= enter) {
                enter = t;
                face = n;
                entered = outside > 0.0f || entered;
            }
        } else {
            exit = std::min(exit, t);
        }
    }
    // exit began at the length, so this also drops a hull that lies beyond the ray's end.
    if (!entered || enter > exit) {
        return false;
    }
    *distance = enter;
    *normal = pose.getBasis() * face;
    return true;
}

// A hit as Bullet reports it; the fields the caller asks for are worked out
// only for the hits kept.
struct RawHit {
    const btCollisionObject* object = nullptr;
    Shape* shape = nullptr;
    // A copy, because the info Bullet passes lives only as long as the callback's call.
    btCollisionWorld::LocalShapeInfo info{};
    bool has_info = false;
    btVector3 normal;
    float fraction = 1.0f;
};

// Collects hits of the shapes that pass the filters; keeps either the
// nearest or all of them.
struct FilteredRayCallback final : btCollisionWorld::RayResultCallback {
    FilteredRayCallback(const Ray& ray, float length, ShapesType type, uint32_t groups, bool keep_all)
        : ray(ray), length(length), type(type), groups(groups), keep_all(keep_all) {}

    // Skips a whole object before its costly shape test. Objects without an actor are passed over;
    // the groups are checked per shape, once a hit names one.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* const object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const Actor* const actor = get_object_actor(object);
        return actor != nullptr && accepts_actor(*actor, type);
    }

    // Bullet ignores what lies beyond m_closestHitFraction. Returning it unchanged for a refused
    // shape therefore keeps the ray at its length, and shapes behind the refused one can still be
    // found.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normal_in_world) override {
        Shape* const shape =
            fixed_shape != nullptr ? fixed_shape : get_hit_shape(result.m_collisionObject, result.m_localShapeInfo);
        if (shape == nullptr || !accepts_shape(*shape, type, groups)) {
            return m_closestHitFraction;
        }
        RawHit hit;
        hit.object = result.m_collisionObject;
        hit.shape = shape;
        hit.fraction = result.m_hitFraction;
        // Kept in world space, turned there first if Bullet gave it in the object's frame.
        hit.normal = normal_in_world
                         ? result.m_hitNormalLocal
                         : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        if (result.m_localShapeInfo != nullptr) {
            hit.info = *result.m_localShapeInfo;
            hit.has_info = true;
        }
        // Bullet's hit serves only as a candidate for a hull. The exact cast replaces its distance
        // and normal, or drops the hit when the ray does not enter.
        if (shape->get_type() == ShapeType::convex) {
            float distance = 0.0f;
            if (!cast_at_hull(*shape, ray, length, &distance, &hit.normal)) {
                return m_closestHitFraction;
            }
            hit.fraction = distance / length;
            // Compared again, as the exact entry may lie behind a hit already kept: with 0.500
            // kept, a hull Bullet put at 0.499 may really start at 0.501.
            if (!keep_all && hit.fraction > m_closestHitFraction) {
                return m_closestHitFraction;
            }
        }
        m_collisionObject = result.m_collisionObject;
        // The closest fraction is left at 1 here, so no hit hides another.
        if (keep_all) {
            all.push_back(hit);
            return m_closestHitFraction;
        }
        closest = hit;
        m_closestHitFraction = hit.fraction;
        return hit.fraction;
    }

    RaycastHit finish(const RawHit& raw, uint32_t hint_flags) const {
        RaycastHit hit;
        fill_hit(raw.object, *raw.shape, raw.has_info ? &raw.info : nullptr, raw.normal, raw.fraction, ray, length,
                 hint_flags, hit);
        return hit;
    }

    // Refers to the caller's ray, which must outlive the callback.
    const Ray& ray;
    float length;
    ShapesType type;
    uint32_t groups;
    bool keep_all;
    // Set when one shape is tested alone.
    Shape* fixed_shape = nullptr;
    // A null shape in it means nothing was hit; the callers test for that.
    RawHit closest;
    std::vector<RawHit> all;
};

// The ray's length: to the world's bounds at most.
float get_cast_length(Scene& scene, const Ray& ray, float max_distance) {
    // A ray of 5000 that leaves the world at 1200 is cast over 1200. One that misses the bounds
    // gets 0, which the callers take as no hit.
    return max_distance <= precise_ray_length ? max_distance
                                              : std::min(max_distance, get_world_exit_distance(scene, ray));
}

void cast(Scene& scene, const Ray& ray, float length, FilteredRayCallback& callback) {
    const btVector3 from = to_bullet(ray.origin);
    const btVector3 to = to_bullet(ray.origin + ray.direction * length);
    // Past the soft world's own ray test: cloth is never a hit here, and its
    // per-object detour costs every ray.
    scene.get_world().world.btCollisionWorld::rayTest(from, to, callback);
}

// Each shape once, whatever the number of its contact points.
struct OverlapCallback final : btCollisionWorld::ContactResultCallback {
    OverlapCallback(const btCollisionObject& query, ShapesType type, uint32_t groups)
        : query(query), type(type), groups(groups) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* const object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const Actor* const actor = get_object_actor(object);
        // The query volume is a collision object as well and must not find itself.
        return object != &query && actor != nullptr && accepts_actor(*actor, type);
    }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* first, int, int,
                             const btCollisionObjectWrapper* second, int, int) override {
        // Bullet also reports points that are near but still apart. A distance of 0, just
        // touching, counts as an overlap.
        if (point.getDistance() > 0.0f) {
            return 0;
        }
        // The query may come as either of the two objects, so the other one is picked.
        const btCollisionObjectWrapper* wrapper = first->getCollisionObject() == &query ? second : first;
        // A triangle of a mesh comes wrapped in its mesh.
        Shape* shape = nullptr;
        for (; wrapper != nullptr && shape == nullptr; wrapper = wrapper->m_parent) {
            shape = static_cast<Shape*>(wrapper->getCollisionShape()->getUserPointer());
        }
        if (shape != nullptr && accepts_shape(*shape, type, groups) &&
            std::find(shapes.begin(), shapes.end(), shape) == shapes.end()) {
            shapes.push_back(shape);
        }
        return 0;
    }

    const btCollisionObject& query;
    ShapesType type;
    uint32_t groups;
    std::vector<Shape*> shapes;
};

// The count includes the shape at which the report asked to stop: with three shapes and false on
// the second it is 2.
uint32_t report_shapes(const std::vector<Shape*>& shapes, const OverlapReport& report) {
    uint32_t count = 0;
    for (Shape* const shape : shapes) {
        ++count;
        if (!report(*shape)) {
            break;
        }
    }
    return count;
}

uint32_t overlap(Scene& scene, btCollisionShape& volume, const btTransform& pose, ShapesType type, uint32_t groups,
                 const OverlapReport& report) {
    // This object is never added to the world; it only lends the volume a place for the contact
    // test. Reporting waits until that test has ended.
    btCollisionObject query;
    query.setCollisionShape(&volume);
    query.setWorldTransform(pose);
    OverlapCallback callback(query, type, groups);
    scene.get_world().world.contactTest(&query, callback);
    return report_shapes(callback.shapes, report);
}

uint32_t overlap_bounds_of(Scene& scene, const QueryVolume& volume, ShapesType type, uint32_t groups,
                           const OverlapReport& report) {
    std::vector<Shape*> shapes;
    overlap_bounds(scene, volume, type, groups, shapes);
    return report_shapes(shapes, report);
}

}  // namespace

// With no hints, the face and barycentric work in fill_hit is skipped.
bool raycast_any(Scene& scene, const Ray& ray, ShapesType type, uint32_t groups, float max_distance, QueryTest test) {
    RaycastHit hit;
    return raycast_closest(scene, ray, type, groups, max_distance, 0, hit, test);
}

bool raycast_closest(Scene& scene, const Ray& ray, ShapesType type, uint32_t groups, float max_distance,
                     uint32_t hint_flags, RaycastHit& hit, QueryTest test) {
    const float length = get_cast_length(scene, ray, max_distance);
    // Refuses NaN as well as 0, and keeps the callback's division by the length sound.
    if (!(length > 0.0f)) {
        return false;
    }
    if (test == QueryTest::bounds) {
        std::vector<RaycastHit> hits;
        raycast_bounds(scene, ray, length, type, groups, hint_flags, hits);
        if (hits.empty()) {
            return false;
        }
        // Relies on raycast_bounds to list the nearest hit first.
        hit = hits.front();
        return true;
    }
    FilteredRayCallback callback(ray, length, type, groups, false);
    cast(scene, ray, length, callback);
    if (callback.closest.shape == nullptr) {
        return false;
    }
    hit = callback.finish(callback.closest, hint_flags);
    return true;
}

uint32_t raycast_all(Scene& scene, const Ray& ray, ShapesType type, uint32_t groups, float max_distance,
                     uint32_t hint_flags, const std::function<bool(const RaycastHit&)>& report, QueryTest test) {
    const float length = get_cast_length(scene, ray, max_distance);
    if (!(length > 0.0f)) {
        return 0;
    }
    if (test == QueryTest::bounds) {
        std::vector<RaycastHit> hits;
        raycast_bounds(scene, ray, length, type, groups, hint_flags, hits);
        uint32_t count = 0;
        for (const RaycastHit& hit : hits) {
            ++count;
            if (!report(hit)) {
                break;
            }
        }
        return count;
    }
    FilteredRayCallback callback(ray, length, type, groups, true);
    cast(scene, ray, length, callback);
    // Bullet reports hits in no useful order. Sorting the raw hits first means the full result is
    // worked out only for those reported before a stop. One mesh may appear several times, once
    // for each triangle hit.
    std::sort(callback.all.begin(), callback.all.end(),
              [](const RawHit& a, const RawHit& b) { return a.fraction < b.fraction; });
    uint32_t count = 0;
    for (const RawHit& raw : callback.all) {
        ++count;
        if (!report(callback.finish(raw, hint_flags))) {
            break;
        }
    }
    return count;
}

bool raycast_shape(const Shape& shape, const Ray& ray, float max_distance, uint32_t hint_flags, RaycastHit& hit) {
    // There is no scene here to cut the ray by, so a fixed cap of 400,000 keeps its end point
    // finite.
    const float length = std::min(max_distance, world_limit * 4.0f);
    FilteredRayCallback callback(ray, length, ShapesType::all_shapes, 0xFFFFFFFF, false);
    // The cast is given the shape directly, so the callback need not look it up from the hit. The
    // cast away from const is for the hit's shape pointer.
    callback.fixed_shape = const_cast<Shape*>(&shape);
    btTransform from, to;
    from.setIdentity();
    from.setOrigin(to_bullet(ray.origin));
    to.setIdentity();
    to.setOrigin(to_bullet(ray.origin + ray.direction * length));
    // The shape alone, at its place in the world, not its whole actor.
    btCollisionWorld::rayTestSingle(from, to, shape.get_collision_object(), shape.get_collision_shape(),
                                    to_bullet(shape.get_simulated_world_pose()), callback);
    if (callback.closest.shape == nullptr) {
        return false;
    }
    hit = callback.finish(callback.closest, hint_flags);
    return true;
}

uint32_t overlap_sphere(Scene& scene, const Vector3& centre, float radius, ShapesType type, uint32_t groups,
                        const OverlapReport& report, QueryTest test) {
    if (test == QueryTest::bounds) {
        QueryVolume volume;
        volume.kind = QueryVolume::Kind::sphere;
        volume.pose.position = centre;
        volume.radius = radius;
        return overlap_bounds_of(scene, volume, type, groups, report);
    }
    // The volume may live on the stack, since overlap is done with it when it returns.
    btSphereShape volume(radius);
    btTransform pose;
    pose.setIdentity();
    pose.setOrigin(to_bullet(centre));
    return overlap(scene, volume, pose, type, groups, report);
}

uint32_t overlap_box(Scene& scene, const Pose& pose, const Vector3& half_extents, ShapesType type, uint32_t groups,
                     const OverlapReport& report, QueryTest test) {
    if (test == QueryTest::bounds) {
        QueryVolume volume;
        volume.kind = QueryVolume::Kind::box;
        volume.pose = pose;
        volume.half_extents = half_extents;
        return overlap_bounds_of(scene, volume, type, groups, report);
    }
    // Half extents of 1, 1 and 0.01 give a margin of 0.01; a box at least 0.04 on each half axis
    // gets 0.04.
    btBoxShape volume(to_bullet(half_extents));
    // Bullet keeps a box's margin inside it; the margin may not exceed it.
    volume.setMargin(std::min({0.04f, half_extents.x, half_extents.y, half_extents.z}));
    return overlap(scene, volume, to_bullet(pose), type, groups, report);
}

uint32_t overlap_capsule(Scene& scene, const Vector3& first, const Vector3& second, float radius, ShapesType type,
                         uint32_t groups, const OverlapReport& report, QueryTest test) {
    if (test == QueryTest::bounds) {
        QueryVolume volume;
        volume.kind = QueryVolume::Kind::capsule;
        volume.pose.position = first;
        volume.end = second;
        volume.radius = radius;
        return overlap_bounds_of(scene, volume, type, groups, report);
    }
    const btVector3 a = to_bullet(first), b = to_bullet(second);
    const btVector3 axis = b - a;
    // Bullet's capsule height runs between the centres of the end caps. Ends at (0, 0, 0) and (0,
    // 3, 0) with radius 1 give a height of 3, an origin at y = 1.5 and a full length of 5.
    const btScalar height = axis.length();
    btTransform pose;
    pose.setIdentity();
    pose.setOrigin((a + b) * 0.5f);
    // Bullet's capsule lies along its local y axis.
    if (height > 1e-6f) {
        // Turns y onto the capsule's direction, about their cross product. For +x the cross is (0,
        // 0, -1) and the angle 90 degrees. Ends that coincide skip this: the volume is then a
        // sphere and needs no turn.
        const btVector3 y(0, 1, 0);
        const btVector3 direction = axis / height;
        const btVector3 cross = y.cross(direction);
        const btScalar dot = y.dot(direction);
        // Near parallel, the cross product is too short to be an axis. Pointing up needs no turn,
        // pointing down a half turn about x. The clamp keeps rounding just past 1 from making acos
        // return NaN.
        if (cross.length2() > 1e-12f) {
            pose.setRotation(btQuaternion(cross.normalized(), std::acos(std::clamp(dot, -1.0f, 1.0f))));
        } else if (dot < 0) {
            pose.setRotation(btQuaternion(btVector3(1, 0, 0), SIMD_PI));
        }
    }
    btCapsuleShape volume(radius, height);
    return overlap(scene, volume, pose, type, groups, report);
}

}  // namespace zolt::platform::physics
