/*
 * Ties two actors, or an actor and the world, together with a Bullet six-axis spring constraint
 * and, when asked, a gear constraint beside it. The stored descriptor is what everything is
 * derived from: build makes the constraints, apply_settings writes limits and drives into them,
 * and loading a new descriptor tears them down and builds again. Before the solver runs,
 * begin_step refreshes the frames, pushes back on soft limits and sets the force cap; check_break
 * then reads the feedback the solver left, and project puts drifted bodies back. Soft limits,
 * breaking and projection act only while the state is simulating.
 */
#include "platform/physics/physics_joint.h"

#include <BulletDynamics/ConstraintSolver/btGearConstraint.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/bullet_conversions.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/scene_world.h"

namespace zolt::platform::physics {

namespace {

constexpr float unit_tolerance = 1.0f / 65536.0f;
// Bullet's axis order: three linear axes, then rotations about x, y and z.
constexpr int twist_axis = 3, swing1_axis = 4, swing2_axis = 5;

bool finite(float value) {
    return std::isfinite(value);
}

bool finite(const Vector3& v) {
    return finite(v.x) && finite(v.y) && finite(v.z);
}

// The squared length is compared, so the length itself may be off by only about half the
// tolerance.
bool is_unit(const Vector3& v) {
    return finite(v) && std::fabs(v.x * v.x + v.y * v.y + v.z * v.z - 1.0f) < unit_tolerance;
}

// The value is unsigned, so a single comparison with the highest accepted motion covers the range.
bool is_motion(uint32_t motion) {
    return motion <= joint_motion::free;
}

bool is_valid_limit(const JointLimit& limit) {
    return finite(limit.value) && finite(limit.restitution) && finite(limit.spring) && finite(limit.damping) &&
           limit.restitution >= 0.0f && limit.restitution <= 1.0f && limit.spring >= 0.0f && limit.damping >= 0.0f;
}

bool is_valid_angle_limit(const JointLimit& limit, float low) {
    return is_valid_limit(limit) && limit.value >= low && limit.value <= pi;
}

bool is_valid_drive(const JointDrive& drive) {
    return drive.type <= (drive_type::position | drive_type::velocity) && finite(drive.spring) &&
           finite(drive.damping) && finite(drive.force_limit) && drive.damping >= 0.0f && drive.force_limit >= 0.0f;
}

bool is_soft(const JointLimit& limit) {
    return limit.spring > 0.0f;
}

// A null actor stands for the world and counts as not dynamic.
bool is_dynamic(const Actor* actor) {
    return actor != nullptr && actor->is_dynamic();
}

btTransform to_transform(const Pose& pose) {
    return to_bullet(pose);
}

// The push back of a soft limit passed by excess at rate, for a pair whose
// inverse mass along the axis is inverse. The spring acts before the solver,
// so a spring or damping stiffer than the step can follow is cut to what it
// holds.
float get_limit_spring_force(const JointLimit& limit, float excess, float rate, float inverse, float step) {
    // With an inverse mass of 0.5 the mass is 2; at a step of 1/60 the spring is cut to 2 /
    // (4/3600) = 1800 and the damping to 2 * 60 = 120. A spring of 5000 passed by 0.1 at rest then
    // pushes with 180, not 500. When neither side can move, the mass is taken as 0 and so is the
    // force.
    const float mass = inverse > 0.0f ? 1.0f / inverse : 0.0f;
    const float spring = std::min(limit.spring, mass / (4.0f * step * step));
    const float damping = std::min(limit.damping, mass / step);
    return spring * excess + damping * rate;
}

// How readily a side turns about the axis: about its centre of mass, or,
// while the joint holds its anchor, about the anchor.
btScalar get_turning_inverse(const btRigidBody& body, const btVector3& axis, const btVector3& anchor, bool anchored) {
    // A body that cannot turn about the axis gives 0 here and leaves at the next test, which keeps
    // the divisions below away from zero.
    const btScalar about_centre = (body.getInvInertiaTensorWorld() * axis).dot(axis);
    if (!anchored || !(about_centre > 0.0f) || !(body.getInvMass() > 0.0f)) {
        return about_centre;
    }
    const btVector3 arm = anchor - body.getCenterOfMassPosition();
    // The squared distance from the centre of mass to the line through the anchor; taking out the
    // part along the axis needs the axis to be a unit vector. The parallel axis theorem then adds
    // mass times this to the inertia: inertia 2, mass 3 and a squared distance of 4 give 2 + 12 =
    // 14, so the answer is 1/14.
    const btScalar reach = (arm - axis * arm.dot(axis)).length2();
    return 1.0f / (1.0f / about_centre + reach / body.getInvMass());
}

// The part of a rotation about x, and the rest: rotation = swing * twist.
void split_swing_twist(const btQuaternion& rotation, btQuaternion& swing, btQuaternion& twist) {
    // Twist keeps only x and w, scaled back to unit length. When both are near 0, the rotation is
    // a half turn about an axis across x, the twist has no definite angle, and identity leaves the
    // whole rotation to the swing.
    const btScalar length = std::sqrt(rotation.x() * rotation.x() + rotation.w() * rotation.w());
    twist = length > unit_tolerance ? btQuaternion(rotation.x() / length, 0, 0, rotation.w() / length)
                                    : btQuaternion::getIdentity();
    swing = rotation * twist.inverse();
}

// The absolute value treats q and -q as the same rotation, so the angle lies between 0 and pi: w
// of 0.7071 or -0.7071 both give about pi / 2. The minimum stops rounding above 1 from making acos
// answer NaN.
btScalar get_rotation_angle(const btQuaternion& rotation) {
    return 2.0f * std::acos(std::min(btScalar(1), std::fabs(rotation.w())));
}

// Euler angles in Bullet's x-y-z order, as its joint measures them.
btVector3 to_euler_xyz(const Quaternion& orientation) {
    const btMatrix3x3 m(to_bullet(orientation));
    // Rounding can carry a matrix element just past 1, where asin would answer NaN. A quarter turn
    // about x has -1 and 0 in the two elements read for x, giving atan2(1, 0) = pi / 2.
    const btScalar y = std::asin(std::clamp(m[0].z(), btScalar(-1), btScalar(1)));
    const btScalar x = std::atan2(-m[1].z(), m[2].z());
    const btScalar z = std::atan2(-m[0].y(), m[0].x());
    return {x, y, z};
}

}  // namespace

// The spring constraint whose linear rows carry at most a cap each step: a
// joint about to break passes on no more than its break force, so a blow
// that breaks it does not run on through it into the joints beyond.
class CappedSpringConstraint final : public btGeneric6DofSpring2Constraint {
public:
    using btGeneric6DofSpring2Constraint::btGeneric6DofSpring2Constraint;

    // The most impulse a linear row takes in one step; infinite for none.
    void set_linear_cap(btScalar cap) { linear_cap_ = cap; }

    void getInfo1(btConstraintInfo1* info) override {
        btGeneric6DofSpring2Constraint::getInfo1(info);
        row_count_ = info->m_numConstraintRows;
    }

    void getInfo2(btConstraintInfo2* info) override {
        btGeneric6DofSpring2Constraint::getInfo2(info);
        if (!(linear_cap_ < SIMD_INFINITY)) {
            return;
        }
        for (int row = 0; row < row_count_; ++row) {
            // Bullet lays the rows out rowskip scalars apart, in the Jacobian and limit arrays
            // alike, so one offset serves them all.
            const int at = row * info->rowskip;
            const btScalar* const linear = &info->m_J1linearAxis[at];
            // A row without a linear part acts on rotation alone and keeps its own limits; the
            // break torque is judged only afterwards, in check_break.
            if (linear[0] == 0 && linear[1] == 0 && linear[2] == 0) {
                continue;
            }
            // Limits are only ever narrowed. With a cap of 50, a row free to push from 0 to
            // infinity becomes 0 to 50, so a one-sided row stays one-sided.
            info->m_lowerLimit[at] = std::max(info->m_lowerLimit[at], -linear_cap_);
            info->m_upperLimit[at] = std::min(info->m_upperLimit[at], linear_cap_);
        }
    }

private:
    btScalar linear_cap_ = SIMD_INFINITY;
    // The solver asks for the rows' count before their contents.
    int row_count_ = 0;
};

// The joint frame has the axis as x, the normal as y and their cross product as z, so twist is
// rotation about x. Axis and normal are expected to be perpendicular unit vectors, as is_valid
// demands; parallel or zero ones span no frame and give identity. Axis (1, 0, 0) with normal (0,
// 1, 0) also gives identity, as the frame then matches the body's axes.
Quaternion make_joint_frame(const Vector3& axis, const Vector3& normal) {
    const btVector3 a = to_bullet(axis);
    const btVector3 n = to_bullet(normal);
    btVector3 b = a.cross(n);
    const btScalar length = b.length();
    if (!(length > unit_tolerance)) {
        return geometry::identity_quaternion();
    }
    b /= length;
    // The matrix constructor takes its elements row by row, so a, n and b end up as columns.
    const btMatrix3x3 rotation(a.x(), n.x(), b.x(), a.y(), n.y(), b.y(), a.z(), n.z(), b.z());
    btQuaternion q;
    rotation.getRotation(q);
    return from_bullet(q.normalized());
}

bool is_valid(const D6JointDescriptor& d) {
    // Two null actors are equal and so fail the first test. At least one side must be dynamic,
    // otherwise nothing could answer to the joint.
    if (d.actors[0] == d.actors[1] || (!is_dynamic(d.actors[0]) && !is_dynamic(d.actors[1]))) {
        return false;
    }
    if (d.actors[0] != nullptr && d.actors[1] != nullptr && &d.actors[0]->get_scene() != &d.actors[1]->get_scene()) {
        return false;
    }
    for (int index = 0; index < 2; ++index) {
        if (!is_unit(d.local_axis[index]) || !is_unit(d.local_normal[index]) || !finite(d.local_anchor[index]) ||
            std::fabs(geometry::dot(d.local_axis[index], d.local_normal[index])) >= unit_tolerance) {
            return false;
        }
    }
    for (const uint32_t motion :
         {d.x_motion, d.y_motion, d.z_motion, d.swing1_motion, d.swing2_motion, d.twist_motion}) {
        if (!is_motion(motion)) {
            return false;
        }
    }
    // A swing limit is a half width and so starts at 0, while the twist has separate ends anywhere
    // from -pi to pi. Equal twist ends are accepted; crossed ones are refused, because Bullet
    // reads a lower limit above the upper one as a free axis.
    if (!is_valid_limit(d.linear_limit) || d.linear_limit.value < 0.0f || !is_valid_angle_limit(d.swing1_limit, 0.0f) ||
        !is_valid_angle_limit(d.swing2_limit, 0.0f) || !is_valid_angle_limit(d.twist_limit.low, -pi) ||
        !is_valid_angle_limit(d.twist_limit.high, -pi) || d.twist_limit.low.value > d.twist_limit.high.value) {
        return false;
    }
    for (const JointDrive* drive :
         {&d.x_drive, &d.y_drive, &d.z_drive, &d.swing_drive, &d.twist_drive, &d.slerp_drive}) {
        if (!is_valid_drive(*drive)) {
            return false;
        }
    }
    const Quaternion& q = d.drive_orientation;
    const float q_length = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // FLT_MAX is the break force and break torque of a joint that does not break. It passes as
    // finite, while infinity is refused.
    return finite(d.max_force) && finite(d.max_torque) && d.max_force >= 0.0f && d.max_torque >= 0.0f &&
           d.joint_flags <= (joint_flag::collision_enabled | joint_flag::visualization) && finite(d.drive_position) &&
           finite(q_length) && std::fabs(q_length - 1.0f) < unit_tolerance && finite(d.drive_linear_velocity) &&
           finite(d.drive_angular_velocity) && d.projection_mode <= projection_mode::point_minimum_distance &&
           finite(d.projection_distance) && finite(d.projection_angle) && d.projection_distance >= 0.0f &&
           d.projection_angle >= 0.0f && finite(d.gear_ratio) && d.gear_ratio > 0.0f &&
           d.flags <= (d6_flag::slerp_drive | d6_flag::gear_enabled);
}

// The descriptor is taken as already valid; nothing is checked here. The feedback must exist
// before build, which hands its address to the constraint. A state other than simulating gives a
// joint that is in the world but switched off.
D6Joint::D6Joint(Scene& scene, const D6JointDescriptor& descriptor, JointState state)
    : scene_(scene), descriptor_(descriptor), state_(state) {
    user_data = descriptor.user_data;
    feedback_ = std::make_unique<btJointFeedback>();
    build();
}

D6Joint::~D6Joint() {
    destroy_constraint();
}

// The joint frame in the Bullet body of its side: a dynamic actor's body
// frame is its centre of mass; a static actor or the world is Bullet's fixed
// body, whose frame is the world.
Pose D6Joint::get_body_frame(uint32_t index) const {
    // For a null actor these local values are used as world coordinates as they stand.
    const Pose local = {descriptor_.local_anchor[index],
                        make_joint_frame(descriptor_.local_axis[index], descriptor_.local_normal[index])};
    const Actor* const actor = descriptor_.actors[index];
    if (actor == nullptr) {
        return local;
    }
    const btTransform local_transform = to_transform(local);
    if (!actor->is_dynamic()) {
        const btTransform actor_pose = to_transform({actor->get_global_position(), actor->get_global_orientation()});
        return from_bullet(actor_pose * local_transform);
    }
    const btTransform mass = to_transform({actor->get_mass_local_position(), actor->get_mass_local_orientation()});
    // The actor's frame is re-expressed from the centre of mass: an anchor at height 2 with the
    // centre of mass at height 0.5, both unturned, lies at 1.5 in the body.
    return from_bullet(mass.inverse() * local_transform);
}

void D6Joint::build() {
    btRigidBody* bodies[2];
    for (uint32_t index = 0; index < 2; ++index) {
        const Actor* const actor = descriptor_.actors[index];
        bodies[index] = is_dynamic(actor) ? actor->get_body() : &btTypedConstraint::getFixedBody();
        // Remembers the mass frame that the joint frames are computed from, so that frames_changed
        // can tell when they are out of date. Sides that are not dynamic have none.
        mass_frames_[index] =
            is_dynamic(actor) ? Pose{actor->get_mass_local_position(), actor->get_mass_local_orientation()} : Pose{};
    }
    constraint_ = std::make_unique<CappedSpringConstraint>(*bodies[0], *bodies[1], to_transform(get_body_frame(0)),
                                                           to_transform(get_body_frame(1)));
    // Only a joint that can break reads what it carried: the solver sums
    // every row's impulse into any feedback it is given, every step.
    const bool breakable = descriptor_.max_force != FLT_MAX || descriptor_.max_torque != FLT_MAX;
    constraint_->setJointFeedback(breakable ? feedback_.get() : nullptr);
    constraint_->enableFeedback(breakable);
    // Limits and drives are written before the constraint joins the world.
    apply_settings();
    const bool simulating = state_ == JointState::simulating;
    constraint_->setEnabled(simulating);
    const bool collide = (descriptor_.joint_flags & joint_flag::collision_enabled) != 0;
    // Bullet's second argument switches collisions between the two bodies off, hence the negation
    // of the flag.
    scene_.get_world().world.addConstraint(constraint_.get(), !collide);
    // The gear ties the two twists: the first turns ratio times as fast as
    // the second, the same way round. Against the world it would only lock
    // the twist.
    if ((descriptor_.flags & d6_flag::gear_enabled) != 0 && is_dynamic(descriptor_.actors[0]) &&
        is_dynamic(descriptor_.actors[1])) {
        gear_ = std::make_unique<btGearConstraint>(*bodies[0], *bodies[1], get_twist_axis(0), get_twist_axis(1),
                                                   -descriptor_.gear_ratio);
        gear_->setEnabled(simulating);
        // Whether the pair collides was settled when the main constraint was added, so the gear
        // does not ask for collisions to be switched off.
        scene_.get_world().world.addConstraint(gear_.get(), false);
    }
    if (!simulating) {
        return;
    }
    // Sleeping bodies would not respond to the new joint, so both sides are woken. The fixed body
    // has no inverse mass and is passed over.
    for (btRigidBody* body : bodies) {
        if (body->getInvMass() > 0.0f) {
            body->activate();
        }
    }
}

// Column 0 of the frame is its x axis, the joint's twist axis in that body's own coordinates.
btVector3 D6Joint::get_twist_axis(uint32_t index) const {
    return to_bullet(get_body_frame(index)).getBasis().getColumn(0);
}

// The world holds plain pointers to the constraints, so each is removed from it before it is
// freed. The null tests let this run again with no effect, as when the destructor follows detach.
void D6Joint::destroy_constraint() {
    if (gear_ != nullptr) {
        scene_.get_world().world.removeConstraint(gear_.get());
        gear_.reset();
    }
    if (constraint_ != nullptr) {
        scene_.get_world().world.removeConstraint(constraint_.get());
        constraint_.reset();
    }
}

// Writes limits and drives from the descriptor over whatever the constraint held, so it can run at
// any time while the constraint exists. Equal bounds lock an axis and a lower bound above the
// upper, as in 1 and -1, frees it.
void D6Joint::apply_settings() {
    const D6JointDescriptor& d = descriptor_;
    btGeneric6DofSpring2Constraint& c = *constraint_;
    // Gathered afresh on each run; begin_step uses it to skip the spring work when no limit is
    // soft.
    has_soft_limits_ = false;
    const uint32_t linear_motions[3] = {d.x_motion, d.y_motion, d.z_motion};
    const bool soft_linear = is_soft(d.linear_limit);
    for (int axis = 0; axis < 3; ++axis) {
        switch (linear_motions[axis]) {
        case joint_motion::locked:
            c.setLimit(axis, 0.0f, 0.0f);
            break;
        case joint_motion::limited:
            if (soft_linear) {
                // The solver leaves this axis free, because apply_limit_springs does the holding.
                c.setLimit(axis, 1.0f, -1.0f);
                has_soft_limits_ = true;
            } else {
                c.setLimit(axis, -d.linear_limit.value, d.linear_limit.value);
                c.setBounce(axis, d.linear_limit.restitution);
            }
            break;
        default:
            c.setLimit(axis, 1.0f, -1.0f);
            break;
        }
    }
    for (const AngularLimit& entry : get_angular_limits()) {
        switch (entry.motion) {
        case joint_motion::locked:
            c.setLimit(entry.axis, 0.0f, 0.0f);
            break;
        // Limits of -0.5 and 1 reach Bullet as -1 and 0.5 once reversed. If only the low side is
        // soft, it is opened to -pi and the high side remains a hard stop.
        case joint_motion::limited: {
            // A soft side stops nothing: its spring pulls back past it.
            const bool soft_low = is_soft(*entry.low);
            const bool soft_high = is_soft(*entry.high);
            has_soft_limits_ = has_soft_limits_ || soft_low || soft_high;
            if (soft_low && soft_high) {
                c.setLimit(entry.axis, 1.0f, -1.0f);
                break;
            }
            // Bullet measures these angles the other way round.
            c.setLimitReversed(entry.axis, soft_low ? -pi : entry.low_value, soft_high ? pi : entry.high_value);
            // An axis has one restitution for both ends, so it comes from the hard side when the
            // other is soft. When both are hard, the low side's is used.
            c.setBounce(entry.axis, (soft_low ? entry.high : entry.low)->restitution);
            break;
        }
        default:
            c.setLimit(entry.axis, 1.0f, -1.0f);
            break;
        }
    }
    const bool slerp = (d.flags & d6_flag::slerp_drive) != 0;
    // Bullet's angles are those of the first frame seen from the second.
    const Quaternion& q = d.drive_orientation;
    // Negating x, y and z inverts a unit quaternion: a target turned 0.5 about x becomes an x
    // angle of -0.5.
    const btVector3 target_angles = to_euler_xyz({-q.x, -q.y, -q.z, q.w});
    // Entries 0 to 2 are the linear axes, 3 is the twist and 4 and 5 are the swings. With the
    // slerp flag one drive serves all three rotations, and the twist and swing drives are ignored.
    const JointDrive* drives[6] = {&d.x_drive,
                                   &d.y_drive,
                                   &d.z_drive,
                                   slerp ? &d.slerp_drive : &d.twist_drive,
                                   slerp ? &d.slerp_drive : &d.swing_drive,
                                   slerp ? &d.slerp_drive : &d.swing_drive};
    const float targets[6] = {d.drive_position.x, d.drive_position.y, d.drive_position.z,
                              target_angles.x(),  target_angles.y(),  target_angles.z()};
    const float velocities[6] = {d.drive_linear_velocity.x,  d.drive_linear_velocity.y,  d.drive_linear_velocity.z,
                                 d.drive_angular_velocity.x, d.drive_angular_velocity.y, d.drive_angular_velocity.z};
    for (int axis = 0; axis < 6; ++axis) {
        const JointDrive& drive = *drives[axis];
        const bool position = (drive.type & drive_type::position) != 0;
        // The spring is set even when the drive lacks the position bit, since a setting from an
        // earlier run could still be on. The motor below is handled alike.
        c.enableSpring(axis, position);
        if (position) {
            c.setStiffness(axis, drive.spring);
            c.setDamping(axis, drive.damping);
            c.setEquilibriumPoint(axis, targets[axis]);
        }
        const bool velocity = (drive.type & drive_type::velocity) != 0;
        c.enableMotor(axis, velocity);
        if (velocity) {
            // Bullet's motor drives the first body against the second.
            c.setTargetVelocity(axis, -velocities[axis]);
            // The force limit bounds the motor only; it is not passed on for a drive that has just
            // the position bit.
            c.setMaxMotorForce(axis, drive.force_limit);
        }
    }
}

// The public user_data may have been changed since the descriptor was stored, so the member's
// value wins.
void D6Joint::save_to_desc(D6JointDescriptor& out) const {
    out = descriptor_;
    out.user_data = user_data;
}

// The actors stay those the joint was made with, whatever the descriptor names. Validity is tested
// on the merged copy before anything is torn down, so a refusal leaves the joint as it was. The
// state is kept too: a broken joint is rebuilt switched off.
bool D6Joint::load_from_desc(const D6JointDescriptor& descriptor) {
    D6JointDescriptor next = descriptor;
    next.actors[0] = descriptor_.actors[0];
    next.actors[1] = descriptor_.actors[1];
    if (!is_valid(next)) {
        return false;
    }
    destroy_constraint();
    descriptor_ = next;
    user_data = descriptor.user_data;
    build();
    return true;
}

// Updates the live constraint in place, without the rebuild and waking that load_from_desc brings.
// The value is not checked, and the constraint must exist, as it does from construction until
// detach.
void D6Joint::set_drive_position(const Vector3& position) {
    descriptor_.drive_position = position;
    apply_settings();
}

void D6Joint::set_drive_orientation(const Quaternion& orientation) {
    descriptor_.drive_orientation = orientation;
    apply_settings();
}

void D6Joint::set_drive_linear_velocity(const Vector3& velocity) {
    descriptor_.drive_linear_velocity = velocity;
    apply_settings();
}

void D6Joint::set_drive_angular_velocity(const Vector3& velocity) {
    descriptor_.drive_angular_velocity = velocity;
    apply_settings();
}

// The comparison is exact, so even a tiny shift of a centre of mass counts as a change. Both sides
// of it come from the same getters, so an untouched actor compares equal.
bool D6Joint::frames_changed() const {
    for (uint32_t index = 0; index < 2; ++index) {
        const Actor* const actor = descriptor_.actors[index];
        if (!is_dynamic(actor)) {
            continue;
        }
        const Vector3 position = actor->get_mass_local_position();
        const Quaternion orientation = actor->get_mass_local_orientation();
        const Pose& seen = mass_frames_[index];
        if (position.x != seen.position.x || position.y != seen.position.y || position.z != seen.position.z ||
            orientation.x != seen.orientation.x || orientation.y != seen.orientation.y ||
            orientation.z != seen.orientation.z || orientation.w != seen.orientation.w) {
            return true;
        }
    }
    return false;
}

// The remembered mass frames are renewed along with the constraint's frames; otherwise
// frames_changed would keep answering true on later steps.
void D6Joint::update_frames() {
    for (uint32_t index = 0; index < 2; ++index) {
        const Actor* const actor = descriptor_.actors[index];
        if (is_dynamic(actor)) {
            mass_frames_[index] = {actor->get_mass_local_position(), actor->get_mass_local_orientation()};
        }
    }
    constraint_->setFrames(to_transform(get_body_frame(0)), to_transform(get_body_frame(1)));
    if (gear_ != nullptr) {
        // The gear keeps its own copies of the axes. Its setters take references that are not
        // const, so named variables are needed.
        btVector3 axis_a = get_twist_axis(0);
        btVector3 axis_b = get_twist_axis(1);
        gear_->setAxisA(axis_a);
        gear_->setAxisB(axis_b);
    }
}

// A shape change moves an actor's centre of mass, and with it the frame the
// joint is fixed in.
void D6Joint::begin_step(float step) {
    if (constraint_ == nullptr) {
        return;
    }
    // Stale frames are replaced before the springs run, because those measure how far a limit is
    // passed from these very frames.
    if (frames_changed()) {
        update_frames();
    }
    if (has_soft_limits_ && state_ == JointState::simulating && step > 0.0f) {
        apply_limit_springs(step);
    }
    // The solver works in impulses, so the break force is multiplied by the step: 600 at 1/60
    // allows 10 per row. The cap depends on the step and is therefore set anew each time.
    constraint_->set_linear_cap(descriptor_.max_force < FLT_MAX ? descriptor_.max_force * step : SIMD_INFINITY);
}

// A swing has one limit for both sides, so 0.5 becomes the range -0.5 to 0.5, while the twist
// brings separate limits. The entries point into descriptor_ and must not be kept past a change of
// it.
D6Joint::AngularLimits D6Joint::get_angular_limits() const {
    const D6JointDescriptor& d = descriptor_;
    return {{
        {twist_axis, d.twist_motion, &d.twist_limit.low, &d.twist_limit.high, d.twist_limit.low.value,
         d.twist_limit.high.value},
        {swing1_axis, d.swing1_motion, &d.swing1_limit, &d.swing1_limit, -d.swing1_limit.value, d.swing1_limit.value},
        {swing2_axis, d.swing2_motion, &d.swing2_limit, &d.swing2_limit, -d.swing2_limit.value, d.swing2_limit.value},
    }};
}

// Each soft limit passed: its spring and damping as a force, or a torque,
// between the two sides, along the axis the joint measures it on.
void D6Joint::apply_limit_springs(float step) {
    btGeneric6DofSpring2Constraint& c = *constraint_;
    // Brings the angles, axes and frames read below up to date with the bodies' present poses.
    c.calculateTransforms();
    btRigidBody& a = c.getRigidBodyA();
    btRigidBody& b = c.getRigidBodyB();
    const D6JointDescriptor& d = descriptor_;
    // With all linear axes locked the sides turn about the anchor rather than their own centres,
    // which changes the inertia the spring works against.
    const bool anchored =
        d.x_motion == joint_motion::locked && d.y_motion == joint_motion::locked && d.z_motion == joint_motion::locked;
    for (const AngularLimit& entry : get_angular_limits()) {
        if (entry.motion != joint_motion::limited) {
            continue;
        }
        // The limits count the rotations as 3 to 5, while getAngle and getAxis count them from 0.
        const int index = entry.axis - twist_axis;
        const float angle = -c.getAngle(index);
        const JointLimit* limit = nullptr;
        float excess = 0.0f;
        // Only a soft side is handled here; a hard one is left to the solver. The excess keeps its
        // sign: an angle of -0.8 against a low end of -0.5 gives -0.3, and 0.7 against a high end
        // of 0.5 gives 0.2.
        if (angle < entry.low_value && is_soft(*entry.low)) {
            limit = entry.low;
            excess = angle - entry.low_value;
        } else if (angle > entry.high_value && is_soft(*entry.high)) {
            limit = entry.high;
            excess = angle - entry.high_value;
        }
        if (limit == nullptr) {
            continue;
        }
        const btVector3 axis = c.getAxis(index);
        // How fast the second side turns ahead of the first, so that damping works against the
        // motion between them and not against a turn they share.
        const float rate = (b.getAngularVelocity() - a.getAngularVelocity()).dot(axis);
        const float inverse = get_turning_inverse(a, axis, c.getCalculatedTransformA().getOrigin(), anchored) +
                              get_turning_inverse(b, axis, c.getCalculatedTransformB().getOrigin(), anchored);
        const float torque = get_limit_spring_force(*limit, excess, rate, inverse, step);
        // The pair gets equal and opposite torques. For a positive excess the second side is
        // turned back and the first turned after it. A side that cannot move is left alone, which
        // also keeps torque off the shared fixed body.
        if (a.getInvMass() > 0.0f) {
            a.applyTorque(axis * torque);
        }
        if (b.getInvMass() > 0.0f) {
            b.applyTorque(axis * -torque);
        }
    }
    if (!is_soft(d.linear_limit)) {
        return;
    }
    const btTransform& frame_a = c.getCalculatedTransformA();
    const btTransform& frame_b = c.getCalculatedTransformB();
    // Forces and point velocities take their position relative to the centre of mass, in world
    // axes.
    const btVector3 arm_a = frame_a.getOrigin() - a.getCenterOfMassPosition();
    const btVector3 arm_b = frame_b.getOrigin() - b.getCenterOfMassPosition();
    const btVector3 gap = frame_b.getOrigin() - frame_a.getOrigin();
    const uint32_t motions[3] = {d.x_motion, d.y_motion, d.z_motion};
    const float reach = d.linear_limit.value;
    for (int axis = 0; axis < 3; ++axis) {
        if (motions[axis] != joint_motion::limited) {
            continue;
        }
        // Linear limits are measured along the first side's axes, so they turn with that body.
        const btVector3 direction = frame_a.getBasis().getColumn(axis);
        const float position = gap.dot(direction);
        // With a reach of 2, a position of 2.3 gives 0.3 and -2.3 gives -0.3. Within the reach it
        // is 0, and the axis is skipped without even damping.
        const float excess = position > reach ? position - reach : position < -reach ? position + reach : 0.0f;
        if (excess == 0.0f) {
            continue;
        }
        const float rate = (b.getVelocityInLocalPoint(arm_b) - a.getVelocityInLocalPoint(arm_a)).dot(direction);
        const float force = get_limit_spring_force(d.linear_limit, excess, rate, a.getInvMass() + b.getInvMass(), step);
        if (a.getInvMass() > 0.0f) {
            a.applyForce(direction * force, arm_a);
        }
        if (b.getInvMass() > 0.0f) {
            b.applyForce(direction * -force, arm_b);
        }
    }
}

// Meant for after the solver has run, with the same step length. The impulse is written only when
// the answer is true, and that comes at most once for each break, since the state then stops
// further tests.
bool D6Joint::check_break(float step, float& impulse) {
    if (state_ != JointState::simulating || constraint_ == nullptr) {
        return false;
    }
    const D6JointDescriptor& d = descriptor_;
    // Such a joint was given no feedback in build, so there is nothing to read.
    if (d.max_force == FLT_MAX && d.max_torque == FLT_MAX) {
        return false;
    }
    // The solver fills the feedback only for bodies it solved this step.
    const bool first_side = is_dynamic(d.actors[0]);
    // Reads a dynamic side, preferring the first, since the other may be the fixed body.
    const btRigidBody& body = first_side ? constraint_->getRigidBodyA() : constraint_->getRigidBodyB();
    if (!body.isActive()) {
        return false;
    }
    const btVector3 force = first_side ? feedback_->m_appliedForceBodyA : feedback_->m_appliedForceBodyB;
    const btVector3 torque = first_side ? feedback_->m_appliedTorqueBodyA : feedback_->m_appliedTorqueBodyB;
    // The moment of the joint force about the centre of mass is not torque
    // the joint carries.
    const btVector3 anchor =
        (first_side ? constraint_->getCalculatedTransformA() : constraint_->getCalculatedTransformB()).getOrigin();
    // With the anchor 1 along x from the centre and a force of -10 along y, the cross product is
    // -10 about z. A reported torque of just that much leaves 0 carried by the joint.
    const btVector3 carried = torque - (anchor - body.getCenterOfMassPosition()).cross(force);
    const float force_size = force.length();
    const float torque_size = carried.length();
    // A force at its cap is one the joint could not hold.
    if (force_size >= d.max_force) {
        // Turns the force back into the impulse of this step: 600 over 1/60 is 10.
        impulse = force_size * step;
    } else if (torque_size > d.max_torque) {
        impulse = torque_size * step;
    } else {
        return false;
    }
    state_ = JointState::broken;
    // The constraints stay in the world, merely switched off; only destroy_constraint takes them
    // out.
    constraint_->setEnabled(false);
    if (gear_ != nullptr) {
        gear_->setEnabled(false);
    }
    return true;
}

// Point and minimum distance projection: a second side that drifted further
// than the projection distance from a joint that holds every linear axis is
// put back on it, and one turned further than the projection angle about
// the joint's locked rotations is turned back, about the anchor.
void D6Joint::project() {
    const D6JointDescriptor& d = descriptor_;
    if (d.projection_mode != projection_mode::point_minimum_distance || state_ != JointState::simulating ||
        constraint_ == nullptr) {
        return;
    }
    // The second side is the one moved if it is dynamic, otherwise the first; the other side's
    // pose is the reference.
    const bool move_second = is_dynamic(d.actors[1]);
    btRigidBody& moved = move_second ? constraint_->getRigidBodyB() : constraint_->getRigidBodyA();
    // A kinematic body's pose is set from outside, so it is not corrected.
    if (moved.isStaticOrKinematicObject()) {
        return;
    }
    const btTransform in_a = to_transform(get_body_frame(0));
    const btTransform in_b = to_transform(get_body_frame(1));
    // Worked out from the bodies' current transforms instead of the frames the constraint last
    // stored.
    const btTransform frame_a = constraint_->getRigidBodyA().getWorldTransform() * in_a;
    const btTransform frame_b = constraint_->getRigidBodyB().getWorldTransform() * in_b;
    // Starts as the moved side's own frame, so a part that needs no correction keeps its value.
    btTransform target = move_second ? frame_b : frame_a;
    bool projected = false;
    if (d.x_motion == joint_motion::locked && d.y_motion == joint_motion::locked &&
        d.z_motion == joint_motion::locked &&
        (frame_a.getOrigin() - frame_b.getOrigin()).length() > d.projection_distance) {
        // The anchor goes all the way back, not just to the edge of the allowance: with a distance
        // of 0.1, a gap of 0.15 closes to 0 and a gap of 0.08 is left.
        target.setOrigin(move_second ? frame_a.getOrigin() : frame_b.getOrigin());
        projected = true;
    }
    const bool twist_locked = d.twist_motion == joint_motion::locked;
    // Swing counts as locked only when both swings are; with a single one locked, swing is not
    // projected.
    const bool swing_locked = d.swing1_motion == joint_motion::locked && d.swing2_motion == joint_motion::locked;
    if (twist_locked || swing_locked) {
        // The second frame seen from the first, less what the joint holds.
        const btQuaternion relative = frame_a.getRotation().inverse() * frame_b.getRotation();
        btQuaternion swing, twist;
        split_swing_twist(relative, swing, twist);
        // The relative rotation is split into what the joint forbids and what it allows. With both
        // locked all of it is forbidden; with only the twist locked the swing is kept, and the
        // other way round.
        const btQuaternion held = twist_locked && swing_locked ? relative : twist_locked ? twist : swing;
        const btQuaternion kept = twist_locked && swing_locked ? btQuaternion::getIdentity()
                                  : twist_locked               ? swing
                                                               : twist;
        if (get_rotation_angle(held) > d.projection_angle) {
            // The second frame is the first times the relative rotation, so putting the kept part
            // in its place gives the corrected second frame. Solving the same relation for the
            // first frame needs the inverse.
            target.setRotation(move_second ? frame_a.getRotation() * kept : frame_b.getRotation() * kept.inverse());
            projected = true;
        }
    }
    if (!projected) {
        return;
    }
    // A joint frame is the body's transform times the frame within the body, so undoing the inner
    // one turns the target frame into a body pose.
    const btTransform transform = target * (move_second ? in_b : in_a).inverse();
    moved.setWorldTransform(transform);
    // The interpolation pose is set as well, so that Bullet does not go on from the pose before
    // the correction. Velocities are left as they were.
    moved.setInterpolationWorldTransform(transform);
}

// The constraints go first, while the bodies they refer to are still known. Afterwards the joint
// holds no pointer to either actor, begin_step, check_break and project return at once, and a
// saved descriptor shows two null actors.
void D6Joint::detach() {
    destroy_constraint();
    state_ = JointState::broken;
    descriptor_.actors[0] = descriptor_.actors[1] = nullptr;
}

}  // namespace zolt::platform::physics
