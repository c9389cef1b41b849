/*
 * Answers a joint's script properties through one static table of rows. Getters ask the SDK joint
 * anew on each read, mostly by saving its whole description and picking out one field, so no
 * property value is cached here. The drive setters write straight to the SDK joint, while
 * visualization goes through a full save and load. Rows without a setter, such as the state and
 * the two actors, are read only.
 */
#include "platform/physics/physics_joint.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_joint.h"
#include "zolt/physics/physx_property_table.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using geometry::Vector3;

namespace {

ps::D6JointDescriptor read_descriptor(const ps::D6Joint& joint) {
    ps::D6JointDescriptor descriptor;
    joint.save_to_desc(descriptor);
    return descriptor;
}

// Goes from the SDK actor back to the engine object wrapping it. No joint, or no actor in that
// slot, gives handle 0; an SDK actor that is there must have its wrapping object, since the result
// is used unchecked.
core::ObjectHandle get_actor_handle(const ps::D6Joint* joint, uint32_t index) {
    const ps::Actor* const actor = joint != nullptr ? joint->get_actor(index) : nullptr;
    return actor != nullptr ? PhysXServer::get_encapsulating_actor(actor)->get_handle() : 0;
}

}  // namespace

const PropertyTable<PhysXJoint>& PhysXJoint::get_property_table() {
    using namespace joint_property;
    using Joint = PhysXJoint;
    // The lambda is what lets the setters below use sdk_joint_ without a null check: their rows
    // end in true, so the table skips the setter when the lambda answers false.
    static constexpr ScriptWords<Joint> words{&Joint::event_word_, &Joint::user_value_, &Joint::break_recipient_,
                                              &Joint::associated_object_,
                                              [](const Joint& j) { return j.sdk_joint_ != nullptr; }};
    // Without the SDK joint every value reads as 0 or the identity.
    static constexpr PropertyRow<Joint> rows[] = {
        {visualization,
         [](const Joint& j) -> PropertyValue {
             return j.sdk_joint_ != nullptr &&
                    (read_descriptor(*j.sdk_joint_).joint_flags & ps::joint_flag::visualization) != 0;
         },
         [](Joint& j, const PropertyInput& in) {
             // load_from_desc takes a whole description, so the joint's present one is saved first
             // and just this bit altered. Loading a fresh descriptor would put defaults over the
             // other settings.
             ps::D6JointDescriptor descriptor;
             j.save_to_descriptor(descriptor);
             descriptor.joint_flags = in.word != 0 ? descriptor.joint_flags | ps::joint_flag::visualization
                                                   : descriptor.joint_flags & ~ps::joint_flag::visualization;
             j.sdk_joint_->load_from_desc(descriptor);
         },
         true},
        {state,
         [](const Joint& j) -> PropertyValue {
             return j.sdk_joint_ != nullptr ? static_cast<uint32_t>(j.sdk_joint_->get_state()) : 0u;
         }},
        {first_actor, [](const Joint& j) -> PropertyValue { return get_actor_handle(j.sdk_joint_, 0); }},
        {second_actor, [](const Joint& j) -> PropertyValue { return get_actor_handle(j.sdk_joint_, 1); }},
        {anchor,
         [](const Joint& j) -> PropertyValue {
             // Index 0 is the first actor's side of the joint, so the anchor is given in that
             // actor's space.
             return j.sdk_joint_ != nullptr ? read_descriptor(*j.sdk_joint_).local_anchor[0] : Vector3{};
         }},
        {frame,
         [](const Joint& j) -> PropertyValue {
             if (j.sdk_joint_ == nullptr) {
                 return geometry::identity_quaternion();
             }
             const ps::D6JointDescriptor descriptor = read_descriptor(*j.sdk_joint_);
             // The description keeps the frame as an axis and a normal, so the quaternion is built
             // from the two on each read.
             return ps::make_joint_frame(descriptor.local_axis[0], descriptor.local_normal[0]);
         }},
        {drive_position,
         [](const Joint& j) -> PropertyValue {
             return j.sdk_joint_ != nullptr ? read_descriptor(*j.sdk_joint_).drive_position : Vector3{};
         },
         [](Joint& j, const PropertyInput& in) {
             // A NaN or infinite lane leaves the old target in place; the script still gets true
             // from the table.
             if (is_finite(in.vector)) {
                 j.sdk_joint_->set_drive_position(in.vector);
             }
         },
         true},
        {drive_orientation,
         [](const Joint& j) -> PropertyValue {
             return j.sdk_joint_ != nullptr ? read_descriptor(*j.sdk_joint_).drive_orientation
                                            : geometry::identity_quaternion();
         },
         [](Joint& j, const PropertyInput& in) {
             // Checks for unit length, not just finite lanes, because a quaternion of another
             // length is no pure rotation.
             if (is_unit_quaternion(in.quaternion)) {
                 j.sdk_joint_->set_drive_orientation(in.quaternion);
             }
         },
         true},
        {drive_linear_velocity,
         [](const Joint& j) -> PropertyValue {
             return j.sdk_joint_ != nullptr ? read_descriptor(*j.sdk_joint_).drive_linear_velocity : Vector3{};
         },
         [](Joint& j, const PropertyInput& in) {
             if (is_finite(in.vector)) {
                 j.sdk_joint_->set_drive_linear_velocity(in.vector);
             }
         },
         true},
        // Turns to a script, radians to the SDK.
        {drive_angular_velocity,
         [](const Joint& j) -> PropertyValue {
             return j.sdk_joint_ != nullptr ? read_descriptor(*j.sdk_joint_).drive_angular_velocity * inverse_two_pi
                                            : Vector3{};
         },
         [](Joint& j, const PropertyInput& in) {
             if (is_finite(in.vector)) {
                 // Half a turn per second from a script, 0.5, reaches the SDK as about 3.14
                 // radians per second; the getter's inverse_two_pi brings it back to 0.5.
                 j.sdk_joint_->set_drive_angular_velocity(in.vector * two_pi);
             }
         },
         true},
    };
    // The table keeps only a span over the rows, so they must be static as well, or it would point
    // at a dead array after the first call.
    static constexpr PropertyTable<Joint> table{words, rows};
    return table;
}

}  // namespace zolt::physics
