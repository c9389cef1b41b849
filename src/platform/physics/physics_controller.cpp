#include "platform/physics/physics_controller.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/bullet_conversions.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_query_filters.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/scene_world.h"

namespace zolt::platform::physics {

namespace {

// How far a sweep stops short of what it hits, so that the next sweep does
// not start in contact.
constexpr float contact_offset = 0.002f;
// Bullet's casts report a start in contact as a hit at fraction 0; such a
// hit only counts when the motion heads into the surface by more than this.
constexpr float grazing_cosine = 0.01f;
// Collide-and-slide passes for the sideways part of one move.
constexpr int max_slide_iterations = 8;
constexpr float tiny_motion = 1e-6f;
// How far below the descent ground still counts as touched.
constexpr float ground_probe = 0.01f;
// How far above the start a landing must be to count as climbing.
constexpr float climb_tolerance = 1e-3f;
// How far past the edge of what stops a walk its top is looked for, beyond
// the rounding of its edge.
constexpr float edge_reach = 0.05f;
// How far above the top of a step a lift just high enough for it goes.
constexpr float edge_clearance = 0.02f;

btVector3 get_axis_vector(uint32_t axis) {
    btVector3 up(0, 0, 0);
    up[static_cast<int>(axis)] = 1.0f;
    return up;
}

std::unique_ptr<btConvexShape> make_capsule(uint32_t axis, float radius, float height) {
    if (axis == axis_x) {
        return std::make_unique<btCapsuleShapeX>(radius, height);
    }
    if (axis == axis_z) {
        return std::make_unique<btCapsuleShapeZ>(radius, height);
    }
    return std::make_unique<btCapsuleShape>(radius, height);
}

// The capsule's turn for an up axis: its shapes are built along y.
Quaternion get_axis_orientation(uint32_t axis) {
    constexpr float half = 0.70710678f;
    if (axis == axis_x) {
        return {0, 0, -half, half};
    }
    if (axis == axis_z) {
        return {half, 0, 0, half};
    }
    return geometry::identity_quaternion();
}

bool is_finite(float value) {
    return std::isfinite(value);
}

// What the controller may meet: not itself, not actors that collide with
// nothing, only shapes of the active groups, and other controllers only
// when it interacts with them.
struct ObstacleFilter {
    const ControllerManager& manager;
    const Actor* own;
    uint32_t groups;
    bool skip_controllers;

    bool accepts(const btCollisionObject* object) const {
        const Actor* const actor = get_object_actor(object);
        if (actor == nullptr || actor == own || actor->read_actor_flag(actor_flag::disable_collision)) {
            return false;
        }
        return !(skip_controllers && manager.is_controller_actor(actor));
    }

    bool accepts(const Shape* shape) const {
        return shape == nullptr || (shape->get_group() < 32 && (groups & (1u << shape->get_group())) != 0);
    }
};

struct SweepHit {
    bool hit = false;
    float fraction = 1.0f;
    btVector3 normal{0, 0, 0};
    btVector3 point{0, 0, 0};
};

class SweepCallback final : public btCollisionWorld::ConvexResultCallback {
public:
    SweepCallback(const ObstacleFilter& filter, const btVector3& direction) : filter_(filter), direction_(direction) {
        m_collisionFilterGroup = btBroadphaseProxy::AllFilter;
        m_collisionFilterMask = btBroadphaseProxy::AllFilter;
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return filter_.accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normal_in_world) override {
        if (!filter_.accepts(get_hit_shape(result.m_hitCollisionObject, result.m_localShapeInfo))) {
            return m_closestHitFraction;
        }
        btVector3 normal = normal_in_world
                               ? result.m_hitNormalLocal
                               : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        if (normal.length2() < 1e-12f) {
            return m_closestHitFraction;
        }
        normal.normalize();
        const float heading = normal.dot(direction_);
        // Leaving a surface, or sliding along one it already touches.
        if (heading >= 0.0f || (result.m_hitFraction <= 0.0f && heading > -grazing_cosine)) {
            return m_closestHitFraction;
        }
        if (result.m_hitFraction < m_closestHitFraction) {
            m_closestHitFraction = result.m_hitFraction;
            hit_.hit = true;
            hit_.fraction = result.m_hitFraction;
            hit_.normal = normal;
            hit_.point = result.m_hitPointLocal;
        }
        return m_closestHitFraction;
    }

    const SweepHit& get_hit() const { return hit_; }

private:
    const ObstacleFilter& filter_;
    btVector3 direction_;
    SweepHit hit_;
};

class SurfaceRayCallback final : public btCollisionWorld::ClosestRayResultCallback {
public:
    SurfaceRayCallback(const ObstacleFilter& filter, const btVector3& from, const btVector3& to)
        : ClosestRayResultCallback(from, to), filter_(filter) {
        m_collisionFilterGroup = btBroadphaseProxy::AllFilter;
        m_collisionFilterMask = btBroadphaseProxy::AllFilter;
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return filter_.accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normal_in_world) override {
        if (!filter_.accepts(get_hit_shape(result.m_collisionObject, result.m_localShapeInfo))) {
            return m_closestHitFraction;
        }
        return ClosestRayResultCallback::addSingleResult(result, normal_in_world);
    }

private:
    const ObstacleFilter& filter_;
};

// One move in the world as the controller's capsule, inflated by its skin.
class Mover {
public:
    Mover(Scene& scene, const CapsuleControllerDescriptor& descriptor, const ObstacleFilter& filter)
        : world_(scene.get_world().world),
          descriptor_(descriptor),
          filter_(filter),
          up_(get_axis_vector(descriptor.up_direction)),
          capsule_(
              make_capsule(descriptor.up_direction, descriptor.radius + descriptor.skin_width, descriptor.height)) {}

    struct Result {
        // From the start; added to the position in doubles.
        btVector3 travelled{0, 0, 0};
        uint32_t flags = 0;
        bool landed_on_steep_ground = false;
        // How far above the feet at the start the landing touched.
        float landing_height = 0.0f;
    };

    // Up by the lift (and any upward motion), sideways with sliding, then
    // down by what was lifted (and any downward motion).
    Result run(const btVector3& start, const btVector3& side, float vertical, float lift) const {
        Result result;
        btVector3& offset = result.travelled;
        float raised = 0.0f;
        const float rise = lift + std::max(vertical, 0.0f);
        if (rise > tiny_motion) {
            const SweepHit hit = sweep(start, up_ * rise);
            raised = hit.hit ? travel_before(hit, rise, up_) : rise;
            if (hit.hit && vertical > 0.0f) {
                result.flags |= controller_collision::up;
            }
            offset += up_ * raised;
        }
        offset = slide(start, offset, side, result.flags);
        const float descent = raised - vertical;
        if (descent > tiny_motion) {
            // A little further than the descent, so that ground the skin
            // already rests on counts as touched.
            const float probe = descent + ground_probe;
            const SweepHit hit = sweep(start + offset, -up_ * probe);
            if (hit.hit) {
                offset -= up_ * std::min(travel_before(hit, probe, -up_), descent);
                result.flags |= controller_collision::down;
                result.landed_on_steep_ground = is_steep(hit, start + offset);
                result.landing_height = (hit.point - get_feet(start)).dot(up_);
            } else {
                offset -= up_ * descent;
            }
        }
        return result;
    }

    // The lift that clears the top of what stops the sideways motion from
    // the start, when that top is within the step offset; 0 when nothing
    // stops it, -1 when what does has no top within reach.
    float get_edge_lift(const btVector3& start, const btVector3& side) const {
        const SweepHit hit = sweep(start, side);
        if (!hit.hit) {
            return 0.0f;
        }
        const btVector3 feet = get_feet(start);
        const btVector3 direction = side.normalized();
        const btVector3 below = hit.point - up_ * (hit.point - feet).dot(up_) + direction * edge_reach;
        const btVector3 from = below + up_ * descriptor_.step_offset;
        SurfaceRayCallback ray(filter_, from, below);
        world_.btCollisionWorld::rayTest(from, below, ray);
        if (!ray.hasHit() || ray.m_closestHitFraction <= 0.0f || ray.m_hitNormalWorld.dot(up_) <= 0.0f) {
            return -1.0f;
        }
        return (ray.m_hitPointWorld - feet).dot(up_) + edge_clearance;
    }

private:
    btVector3 get_feet(const btVector3& centre) const {
        return centre - up_ * (descriptor_.height * 0.5f + descriptor_.radius + descriptor_.skin_width);
    }

    SweepHit sweep(const btVector3& from, const btVector3& motion) const {
        const float length = motion.length();
        if (!(length > tiny_motion)) {
            return {};
        }
        SweepCallback callback(filter_, motion / length);
        const btTransform start(btQuaternion::getIdentity(), from);
        const btTransform end(btQuaternion::getIdentity(), from + motion);
        world_.convexSweepTest(capsule_.get(), start, end, callback, 0.0f);
        return callback.get_hit();
    }

    // How far to go along a motion of that length before the hit, leaving
    // the contact offset between the skin and the surface.
    static float travel_before(const SweepHit& hit, float length, const btVector3& direction) {
        const float heading = std::max(-hit.normal.dot(direction), 0.2f);
        return std::clamp(hit.fraction * length - contact_offset / heading, 0.0f, length);
    }

    // Sideways motion slides along what it meets in the plane across the up
    // axis, so walls and steep slopes alike turn it aside; walkable slopes
    // are climbed by the lift and the descent, not here.
    btVector3 slide(const btVector3& start, btVector3 offset, btVector3 remaining, uint32_t& flags) const {
        const btVector3 wanted = remaining;
        for (int pass = 0; pass < max_slide_iterations; ++pass) {
            const float length = remaining.length();
            if (!(length > tiny_motion)) {
                break;
            }
            const btVector3 direction = remaining / length;
            const SweepHit hit = sweep(start + offset, remaining);
            if (!hit.hit) {
                offset += remaining;
                break;
            }
            flags |= controller_collision::sides;
            const float travelled = travel_before(hit, length, direction);
            offset += direction * travelled;
            remaining = direction * (length - travelled);
            btVector3 across = hit.normal - up_ * hit.normal.dot(up_);
            if (across.length2() < 1e-8f) {
                break;
            }
            across.normalize();
            remaining -= across * remaining.dot(across);
            remaining -= up_ * remaining.dot(up_);
            // Never slide back against the wanted direction (corners).
            if (remaining.dot(wanted) <= 0.0f) {
                break;
            }
        }
        return offset;
    }

    bool is_steep(const SweepHit& hit, const btVector3& centre) const {
        // The faces beside the contact can only make the ground flatter than
        // the sweep saw it: ground flat enough already needs no look.
        float flattest = hit.normal.dot(up_);
        if (descriptor_.slope_limit == 0.0f || flattest >= descriptor_.slope_limit) {
            return false;
        }
        btVector3 inward = centre - hit.point;
        inward -= up_ * inward.dot(up_);
        if (inward.length2() > 1e-8f) {
            inward.normalize();
        }
        // At an edge the sweep's normal leans; the faces on either side of
        // the contact tell what the ground is. The flatter one counts.
        for (const float side : {1.0f, -1.0f}) {
            const btVector3 from = hit.point + up_ * 0.05f + inward * (0.01f * side);
            const btVector3 to = from - up_ * 0.1f;
            SurfaceRayCallback ray(filter_, from, to);
            world_.btCollisionWorld::rayTest(from, to, ray);
            if (ray.hasHit() && ray.m_hitNormalWorld.length2() > 1e-12f) {
                flattest = std::max(flattest, ray.m_hitNormalWorld.normalized().dot(up_));
            }
        }
        return flattest < descriptor_.slope_limit;
    }

    // Its rays go past the soft world's own test: the filters refuse cloth.
    btDiscreteDynamicsWorld& world_;
    const CapsuleControllerDescriptor& descriptor_;
    const ObstacleFilter& filter_;
    btVector3 up_;
    std::unique_ptr<btConvexShape> capsule_;
};

}  // namespace

bool CapsuleControllerDescriptor::is_valid() const {
    return is_finite(radius) && radius > 0.0f && is_finite(height) && height > 0.0f && is_finite(step_offset) &&
           step_offset >= 0.0f && is_finite(skin_width) && skin_width >= 0.0f && slope_limit >= 0.0f &&
           slope_limit <= 1.0f && up_direction <= axis_z && interaction <= controller_interaction::use_filter &&
           std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z);
}

Controller::Controller(ControllerManager& manager, Scene& scene, const CapsuleControllerDescriptor& descriptor)
    : manager_(manager), scene_(scene), descriptor_(descriptor), position_(descriptor.position) {
    user_data = descriptor.user_data;
}

Controller::~Controller() {
    if (actor_ != nullptr) {
        scene_.release_actor(actor_);
    }
}

bool Controller::build_actor() {
    BodyDescriptor body;
    body.flags |= body_flag::kinematic;
    ShapeDescriptor shape;
    shape.type = ShapeType::capsule;
    shape.radius = descriptor_.radius;
    shape.height = descriptor_.height;
    ActorDescriptor actor;
    actor.global_pose.position = {static_cast<float>(position_.x), static_cast<float>(position_.y),
                                  static_cast<float>(position_.z)};
    actor.global_pose.orientation = get_axis_orientation(descriptor_.up_direction);
    actor.shapes.push_back(shape);
    actor.body = &body;
    actor.density = 1.0f;
    actor_ = scene_.create_actor(actor);
    return actor_ != nullptr;
}

void Controller::follow_with_actor(bool teleport) {
    const Vector3 position{static_cast<float>(position_.x), static_cast<float>(position_.y),
                           static_cast<float>(position_.z)};
    if (teleport) {
        actor_->set_global_position(position);
    } else {
        actor_->move_global_position(position);
    }
}

uint32_t Controller::move(const Vector3& displacement, uint32_t active_groups, float min_distance, float) {
    if (!is_finite(displacement.x) || !is_finite(displacement.y) || !is_finite(displacement.z)) {
        return 0;
    }
    const btVector3 motion = to_bullet(displacement);
    if (!(motion.length() >= min_distance) || motion.length2() == 0.0f) {
        return 0;
    }
    const ObstacleFilter filter{manager_, actor_, active_groups,
                                descriptor_.interaction == controller_interaction::exclude};
    const Mover mover(scene_, descriptor_, filter);
    const btVector3 up = get_axis_vector(descriptor_.up_direction);
    const float vertical = motion.dot(up);
    const btVector3 side = motion - up * vertical;
    // Sweeps run in floats near the controller; the position adds up in doubles.
    const btVector3 start(static_cast<float>(position_.x), static_cast<float>(position_.y),
                          static_cast<float>(position_.z));
    const bool stepping = descriptor_.step_offset > 0.0f && side.length2() > tiny_motion * tiny_motion;
    // Climbing onto ground too steep to stand on, or onto an edge higher
    // than a step, does not count: such a lift stops the controller like a
    // wall.
    const auto climbs_badly = [&](const Mover::Result& climb) {
        const bool too_high = climb.landing_height > descriptor_.step_offset + climb_tolerance;
        return (climb.landed_on_steep_ground || too_high) && climb.travelled.dot(up) > climb_tolerance;
    };
    Mover::Result result = mover.run(start, side, vertical, stepping ? descriptor_.step_offset : 0.0f);
    if (stepping && climbs_badly(result)) {
        result = mover.run(start, side, vertical, 0.0f);
    }
    // Lifted by the whole step offset the capsule may strike what hangs
    // over the way (a doorway's lintel) that it clears standing on the
    // step; a lift just over the step's edge goes on where that one stops.
    // Stepping down under one, no lift is needed at all.
    if (stepping && (result.flags & controller_collision::sides) != 0) {
        const float lift = mover.get_edge_lift(start, side);
        if (lift >= 0.0f && lift < descriptor_.step_offset) {
            const btVector3 direction = side.normalized();
            const Mover::Result low = mover.run(start, side, vertical, lift);
            if (!climbs_badly(low) && low.travelled.dot(direction) > result.travelled.dot(direction) + tiny_motion) {
                result = low;
            }
        }
    }
    const btVector3& travelled = result.travelled;
    position_.x += travelled.x();
    position_.y += travelled.y();
    position_.z += travelled.z();
    follow_with_actor(false);
    return result.flags;
}

bool Controller::set_position(const ExtendedVector3& position) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
        return false;
    }
    position_ = position;
    follow_with_actor(true);
    return true;
}

bool Controller::set_radius(float radius) {
    if (!is_finite(radius) || !(radius > 0.0f)) {
        return false;
    }
    descriptor_.radius = radius;
    return true;
}

bool Controller::set_height(float height) {
    if (!is_finite(height) || !(height > 0.0f)) {
        return false;
    }
    descriptor_.height = height;
    return true;
}

bool Controller::set_up_direction(uint32_t axis) {
    if (axis > axis_z) {
        return false;
    }
    descriptor_.up_direction = axis;
    return true;
}

bool Controller::set_step_offset(float offset) {
    if (!is_finite(offset) || !(offset >= 0.0f)) {
        return false;
    }
    descriptor_.step_offset = offset;
    return true;
}

bool Controller::set_slope_limit(float cosine) {
    if (!is_finite(cosine) || !(cosine >= 0.0f && cosine <= 1.0f)) {
        return false;
    }
    descriptor_.slope_limit = cosine;
    return true;
}

bool Controller::set_interaction(uint32_t interaction) {
    if (interaction > controller_interaction::use_filter) {
        return false;
    }
    descriptor_.interaction = interaction;
    return true;
}

ControllerManager::~ControllerManager() {
    purge_controllers();
}

Controller* ControllerManager::create_controller(Scene& scene, const CapsuleControllerDescriptor& descriptor) {
    if (!descriptor.is_valid() || controllers_.size() >= max_controllers) {
        return nullptr;
    }
    std::unique_ptr<Controller> controller(new Controller(*this, scene, descriptor));
    if (!controller->build_actor()) {
        return nullptr;
    }
    controllers_.push_back(std::move(controller));
    return controllers_.back().get();
}

void ControllerManager::release_controller(Controller* controller) {
    const auto it =
        std::find_if(controllers_.begin(), controllers_.end(),
                     [controller](const std::unique_ptr<Controller>& held) { return held.get() == controller; });
    if (it != controllers_.end()) {
        controllers_.erase(it);
    }
}

void ControllerManager::purge_controllers() {
    controllers_.clear();
}

bool ControllerManager::is_controller_actor(const Actor* actor) const {
    for (const std::unique_ptr<Controller>& controller : controllers_) {
        if (controller->get_actor() == actor) {
            return true;
        }
    }
    return false;
}

ControllerManager* create_controller_manager() {
    return new ControllerManager();
}

void release_controller_manager(ControllerManager* manager) {
    delete manager;
}

}  // namespace zolt::platform::physics
