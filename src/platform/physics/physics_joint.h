#pragma once
// Six-degree-of-freedom joints between two actors, or an actor and the world.
// The joint keeps its whole descriptor as written and reads it back as such;
// Bullet only simulates what it can: per-axis motions and limits (a limited
// linear axis moves within plus or minus the linear limit, the swing cone
// becomes two per-axis limits), limit restitution, position drives as
// springs, velocity drives as motors capped by the force limit, breaking by
// force and torque (a joint carries at most its break force in the step it
// breaks in), soft limits (a limit with a spring holds nothing hard:
// past it, its spring and damping pull the joint back), the gear between
// the two twists, and projection of the second side's position and locked
// rotation. Main thread only.
#include <array>
#include <cfloat>
#include <cstdint>
#include <memory>

#include "platform/physics/physics_types.h"

class btGearConstraint;
class btVector3;
struct btJointFeedback;

namespace zolt::platform::physics {

class Actor;
class CappedSpringConstraint;
class Scene;

namespace joint_motion {
constexpr uint32_t locked = 0, limited = 1, free = 2;
}  // namespace joint_motion

namespace drive_type {
constexpr uint32_t position = 1, velocity = 2;
}  // namespace drive_type

// The D6 descriptor's own flags.
namespace d6_flag {
constexpr uint32_t slerp_drive = 1, gear_enabled = 2;
}  // namespace d6_flag

// Flags of every joint.
namespace joint_flag {
constexpr uint32_t collision_enabled = 1, visualization = 2;
}  // namespace joint_flag

namespace projection_mode {
constexpr uint32_t none = 0, point_minimum_distance = 1;
}  // namespace projection_mode

enum class JointState : uint32_t { unbound = 0, simulating = 1, broken = 2 };

struct JointLimit {
    float value = 0.0f;
    float restitution = 0.0f;
    float spring = 0.0f;
    float damping = 0.0f;
};

struct JointLimitPair {
    JointLimit low;
    JointLimit high;
};

struct JointDrive {
    uint32_t type = 0;
    float spring = 0.0f;
    float damping = 0.0f;
    float force_limit = FLT_MAX;
};

// The joint frame on each actor: the axis is its x (the twist axis), the
// normal its y, their cross product its z. Anchors, axes and normals are in
// the actor's frame, or the world's when the actor is null. Angles in
// radians.
struct D6JointDescriptor {
    Actor* actors[2] = {nullptr, nullptr};
    Vector3 local_normal[2] = {{1, 0, 0}, {1, 0, 0}};
    Vector3 local_axis[2] = {{0, 0, 1}, {0, 0, 1}};
    Vector3 local_anchor[2];
    float max_force = FLT_MAX;
    float max_torque = FLT_MAX;
    uint32_t joint_flags = joint_flag::visualization;
    uint32_t x_motion = joint_motion::free;
    uint32_t y_motion = joint_motion::free;
    uint32_t z_motion = joint_motion::free;
    uint32_t swing1_motion = joint_motion::free;
    uint32_t swing2_motion = joint_motion::free;
    uint32_t twist_motion = joint_motion::free;
    JointLimit linear_limit;
    JointLimit swing1_limit;
    JointLimit swing2_limit;
    JointLimitPair twist_limit;
    JointDrive x_drive;
    JointDrive y_drive;
    JointDrive z_drive;
    JointDrive swing_drive;
    JointDrive twist_drive;
    JointDrive slerp_drive;
    Vector3 drive_position;
    Quaternion drive_orientation = geometry::identity_quaternion();
    Vector3 drive_linear_velocity;
    // Radians per second about the joint frame's x, y and z.
    Vector3 drive_angular_velocity;
    uint32_t projection_mode = projection_mode::none;
    float projection_distance = 0.1f;
    float projection_angle = 0.0872f;
    float gear_ratio = 1.0f;
    uint32_t flags = 0;
    void* user_data = nullptr;

    void set_to_default() { *this = D6JointDescriptor{}; }
};

// Finite numbers everywhere; two different actors, at least one of them
// dynamic; unit axes and normals at right angles; motions, drive types and
// flags within their sets; restitution 0 to 1; springs of limits, damping,
// force limits, break force and torque not below 0; limit angles within a
// half turn with the twist's low not above its high; a unit drive
// orientation and a gear ratio above 0.
bool is_valid(const D6JointDescriptor& descriptor);

// The frame of an axis and a normal: axis, normal and axis x normal as the
// columns of its rotation.
Quaternion make_joint_frame(const Vector3& axis, const Vector3& normal);

class D6Joint;

// Told of each break on the thread that fetches the step's results.
class JointNotify {
public:
    virtual ~JointNotify() = default;
    // The impulse the joint carried in the step it broke in; the joint stays,
    // broken.
    virtual void on_joint_break(float impulse, D6Joint& joint) = 0;
};

class D6Joint {
public:
    ~D6Joint();
    D6Joint(const D6Joint&) = delete;
    D6Joint& operator=(const D6Joint&) = delete;

    Scene& get_scene() const { return scene_; }
    Actor* get_actor(uint32_t index) const { return index < 2 ? descriptor_.actors[index] : nullptr; }
    JointState get_state() const { return state_; }
    void* user_data = nullptr;

    // Everything as last written, the drive targets included.
    void save_to_desc(D6JointDescriptor& out) const;
    // Replaces every field but the actors; false, with nothing changed, when
    // the descriptor is not valid.
    bool load_from_desc(const D6JointDescriptor& descriptor);

    void set_drive_position(const Vector3& position);
    void set_drive_orientation(const Quaternion& orientation);
    void set_drive_linear_velocity(const Vector3& velocity);
    void set_drive_angular_velocity(const Vector3& velocity);

    // Around each step, from the scene.
    void begin_step(float step);
    // True when the joint broke in this step; impulse is what broke it.
    bool check_break(float step, float& impulse);
    void project();
    // The actor is leaving the scene: the joint stops simulating.
    void detach();

private:
    friend class Scene;
    D6Joint(Scene& scene, const D6JointDescriptor& descriptor, JointState state);
    void build();
    void destroy_constraint();
    void apply_settings();
    void apply_limit_springs(float step);
    // The three rotations in Bullet's axis order, each with its two sides.
    struct AngularLimit {
        int axis;
        uint32_t motion;
        const JointLimit* low;
        const JointLimit* high;
        float low_value;
        float high_value;
    };
    using AngularLimits = std::array<AngularLimit, 3>;
    AngularLimits get_angular_limits() const;
    btVector3 get_twist_axis(uint32_t index) const;
    bool frames_changed() const;
    void update_frames();
    Pose get_body_frame(uint32_t index) const;

    Scene& scene_;
    D6JointDescriptor descriptor_;
    JointState state_ = JointState::simulating;
    std::unique_ptr<CappedSpringConstraint> constraint_;
    std::unique_ptr<btGearConstraint> gear_;
    bool has_soft_limits_ = false;
    std::unique_ptr<btJointFeedback> feedback_;
    // The actors' mass frames the Bullet frames were made with.
    Pose mass_frames_[2];
};

}  // namespace zolt::platform::physics
