#pragma once
// A walking character as a script object (type 21). Builtin 376 gives it a
// capsule controller and two actor objects: the controller's own kinematic
// actor, which pushes dynamic bodies, and a dynamic capsule that bodies and
// forces push, so that the character can be shoved. A move puts the
// controller at its end at once; before each main step both capsules go
// their share of the way there over the frame's steps left, and after it
// the controller follows what the step shoved the dynamic capsule by. A
// linked placement follows the controller. Main thread only.
#include <cstdint>

#include "libs/geometry/quaternion.h"
#include "libs/geometry/vector.h"
#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_object.h"
#include "zolt/physics/physx_property_table.h"

namespace zolt::platform::physics {
class Controller;
struct CapsuleControllerDescriptor;
}  // namespace zolt::platform::physics

namespace zolt::physics {

class PhysXActor;

// The typed ids a controller answers.
namespace controller_property = core::property_id::controller;

// A scripted move goes at most this far.
constexpr float controller_move_cap = 0.5f;
// The controller's own actor and the pushed actor are larger than the
// controller by these.
constexpr float controller_actor_margin = 0.2f;
constexpr float pushed_actor_margin = 0.1f;

class PhysXController final : public TabledObject<PhysXController> {
public:
    void initialize(uint32_t argument) override;
    void finalize() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    bool handle_message(core::Message* message) override { return false; }
    // Its rows, in its properties source.
    static const PropertyTable<PhysXController>& get_property_table();

    platform::physics::Controller* get_sdk_controller() const { return sdk_controller_; }
    core::ObjectHandle get_controller_actor() const { return controller_actor_; }
    core::ObjectHandle get_pushed_actor() const { return pushed_actor_; }

    // Builtin 376 once its checks passed. False, with nothing left behind,
    // when the controller or its pushed actor could not be made.
    bool create_sdk_controller(uint32_t scene, const platform::physics::CapsuleControllerDescriptor& descriptor,
                               float density, uint32_t material, uint32_t group);
    // A load made the SDK controller again: this object takes it, and the
    // actor object (the one this controller names as its own) stands for
    // the controller's actor, prepared as at creation.
    void restore_sdk_controller(platform::physics::Controller* controller, PhysXActor& own, uint32_t material,
                                uint32_t group);
    // Destroys the pushed actor and releases the SDK controller with its
    // own actor; the object stays, without an SDK controller.
    void release_sdk_controller();
    // Moves toward the target; answers the collision flags of the move.
    uint32_t move_to(uint32_t active_groups, const geometry::Vector3& target, bool cap);

    // Steps left: the frame's main steps still to come, this one included.
    void update_before_scene_step(uint32_t steps_left);
    // The follow of the pushed actor; the interaction is switched around it
    // by the server.
    void follow_pushed_actor();
    void hold_interaction();
    void restore_interaction();

    geometry::Vector3 get_position() const;

private:
    void update_placement() const;
    PhysXActor* get_actor_object(core::ObjectHandle handle) const;
    void set_capsule_radius(core::ObjectHandle actor, float radius) const;
    void set_capsule_height(core::ObjectHandle actor, float height) const;
    void turn_actors_to_axis(uint32_t axis) const;

    core::ObjectHandle associated_object_ = 0;
    platform::physics::Controller* sdk_controller_ = nullptr;
    core::ObjectHandle controller_actor_ = 0;
    core::ObjectHandle pushed_actor_ = 0;
    core::ObjectHandle placement_ = 0;
    core::ObjectHandle recipient_ = 0;
    uint32_t event_word_ = 0;
    uint32_t user_value_ = 0;
    uint32_t active_groups_ = 0;
    uint32_t saved_interaction_ = 0;
    // How far the controller stands ahead of its bodies during a step.
    geometry::Vector3 lag_{};
    // When the last scripted move came, on its script's clock, and how far
    // a main step goes at its speed.
    uint32_t last_move_time_ = 0;
    float step_reach_ = 0.0f;
};

// The capsule turned from y to the up axis (0 x, 1 y, 2 z); any other
// axis is fatal.
geometry::Quaternion get_capsule_orientation_for_axis(uint32_t axis);

// A controller's actor object is going: the controller it stands for
// cannot go on without it.
void forget_controller_actor(core::ObjectHandle actor, core::ObjectHandle controller);

// What a scene save needs of a live controller.
void copy_controller_to_descriptor(const platform::physics::Controller& controller,
                                   platform::physics::CapsuleControllerDescriptor& descriptor);

}  // namespace zolt::physics
