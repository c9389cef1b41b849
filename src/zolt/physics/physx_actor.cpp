/*
 * Ties a server object to one SDK actor and carries pose, sleep state and contacts between the
 * simulation and the engine's placements and messages. The SDK actor arrives by creation in a
 * scene, by attachment after a load or by wrapping a controller's actor, and each path points its
 * user_data back at this object. update_before_scene_step has to run before the step, because it
 * records the pose and wakefulness that update_after_scene_step and update_interpolation measure
 * the new state against. A fixed table of contact partners and times gives the time since the last
 * contact with a partner.
 */
#include "zolt/physics/physx_actor.h"
#include "zolt/core/object_server/property_ids.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"
#include "zolt/core/events/message.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/placement/placement.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_joint_server.h"
#include "zolt/physics/physx_properties.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using core::read_f32;
using core::write_f32;
using geometry::Quaternion;
using geometry::Vector3;

namespace {

namespace contact_message_property = core::property_id::contact_message;

}  // namespace

// Zero stands for "none" in the handles. The partner table and partner_count_ are cleared
// together, since the count must equal the number of nonzero handles in the table.
void PhysXActor::initialize(uint32_t) {
    associated_object_ = physics_placement_ = rendering_placement_ = driving_placement_ = recipient_ = 0;
    event_word_ = 0;
    sdk_actor_ = nullptr;
    pre_step_position_ = {};
    pre_step_orientation_ = geometry::identity_quaternion();
    user_value_ = 0;
    partner_count_ = 0;
    for (uint32_t index = 0; index < contact_partner_capacity; ++index) {
        partner_handles_[index] = 0;
        partner_times_[index] = 0;
    }
    flag_330_ = flag_332_ = controller_actor_ = awake_before_step_ = 0;
    user_factor_ = 0.0f;
    query_stamp_ = 0;
    first_joint_ = nullptr;
}

// Joints go first, while the SDK actor still exists, and the actor is released through the scene
// it reports itself.
void PhysXActor::finalize() {
    // Each joint unlinks itself as it goes, so the head moves on.
    while (first_joint_ != nullptr) {
        physx_joint_server.destroy_object_internal(first_joint_);
    }
    // A wrapped controller actor is not released here; the controller side is told to forget it
    // below instead.
    if (sdk_actor_ != nullptr && controller_actor_ == 0) {
        sdk_actor_->get_scene().release_actor(sdk_actor_);
    }
    sdk_actor_ = nullptr;
    if (controller_actor_ != 0) {
        forget_controller_actor(get_handle(), associated_object_);
    }
    physx_actor_server.forget_contact_partner(get_handle());
}

// Writes the record in exactly the order load takes it, so a field added here needs the same place
// there and a change to the sizes load adds up. The SDK actor, the joint list, awake_before_step_
// and query_stamp_ are not stored; load resets them.
void PhysXActor::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    for (const uint32_t word :
         {associated_object_, physics_placement_, rendering_placement_, driving_placement_, recipient_, event_word_}) {
        core::write_u32(stream, word);
    }
    for (const float value : {pre_step_position_.x, pre_step_position_.y, pre_step_position_.z, pre_step_orientation_.x,
                              pre_step_orientation_.y, pre_step_orientation_.z, pre_step_orientation_.w}) {
        write_f32(stream, value);
    }
    core::write_u32(stream, user_value_);
    core::write_u32(stream, partner_count_);
    // The tables are words in the stream's order: each goes in one copy.
    core::write_bytes(stream, partner_handles_, sizeof partner_handles_);
    core::write_bytes(stream, partner_times_, sizeof partner_times_);
    core::write_u8(stream, flag_330_);
    write_f32(stream, user_factor_);
    core::write_u8(stream, flag_332_);
    core::write_u8(stream, controller_actor_);
}

// Clears the unsaved members before anything can fail, so a failed load leaves no old pointer
// behind. On success sdk_actor_ is still null until attach_loaded_sdk_actor supplies it.
bool PhysXActor::load(storage::LoadStream& stream) {
    sdk_actor_ = nullptr;
    awake_before_step_ = 0;
    first_joint_ = nullptr;
    query_stamp_ = 0;
    if (!ServerObject::load(stream)) {
        return false;
    }
    // The record's size is fixed: it is checked for once, and its fields
    // taken where the stream's buffer holds them, in the order saved.
    constexpr uint32_t word_count = 15;
    // The 15 words are six handles and event word, seven pose floats, user_value_ and
    // partner_count_, making 60 bytes. The tail of 7 bytes is flag_330_, user_factor_, flag_332_
    // and controller_actor_.
    constexpr uint32_t tail_size = 1 + 4 + 1 + 1;
    constexpr uint32_t record_size = word_count * 4 + sizeof partner_handles_ + sizeof partner_times_ + tail_size;
    if (!stream.can_read(record_size)) {
        return false;
    }
    const uint8_t* const record = stream.get_position();
    const uint8_t* at = record;
    // Copies as many bytes as the field's own type has, through memcpy because the floats and
    // words may lie unaligned in the buffer. Passing a whole array takes the whole table.
    auto take = [&](auto& field) {
        std::memcpy(&field, at, sizeof field);
        at += sizeof field;
    };
    take(associated_object_);
    take(physics_placement_);
    take(rendering_placement_);
    take(driving_placement_);
    take(recipient_);
    take(event_word_);
    take(pre_step_position_.x);
    take(pre_step_position_.y);
    take(pre_step_position_.z);
    take(pre_step_orientation_.x);
    take(pre_step_orientation_.y);
    take(pre_step_orientation_.z);
    take(pre_step_orientation_.w);
    take(user_value_);
    take(partner_count_);
    take(partner_handles_);
    take(partner_times_);
    take(flag_330_);
    take(user_factor_);
    take(flag_332_);
    take(controller_actor_);
    assert(at == record + record_size);
    stream.skip(record_size);
    // A count that disagrees with the table would make the partner search
    // read entries it must not trust.
    uint32_t used = 0;
    // Counts the occupied slots: a record with two nonzero handles and a stored count of 3 is
    // refused.
    for (const core::ObjectHandle partner : partner_handles_) {
        used += partner != 0 ? 1 : 0;
    }
    // Posting ORs a message kind into this word, so a loaded value keeps only the bits of the
    // mask.
    event_word_ &= event_word_mask;
    return used == partner_count_ && std::isfinite(user_factor_);
}

bool PhysXActor::is_dynamic() const {
    return sdk_actor_ != nullptr && sdk_actor_->is_dynamic();
}

// The is_dynamic test comes first so that the body flag is read neither from a null actor nor from
// one without a dynamic body.
bool PhysXActor::is_kinematic() const {
    return is_dynamic() && sdk_actor_->read_body_flag(ps::body_flag::kinematic);
}

// Returns false with sdk_actor_ unchanged when the scene is unknown or the SDK refuses the
// descriptor.
bool PhysXActor::create_sdk_actor(uint32_t scene, const ps::ActorDescriptor& descriptor) {
    ps::Scene* const target = physx_server.get_scene(scene);
    if (target == nullptr) {
        return false;
    }
    ps::Actor* const actor = target->create_actor(descriptor);
    if (actor == nullptr) {
        return false;
    }
    sdk_actor_ = actor;
    // The SDK actor now holds this object's address, so the object must not move while the two are
    // linked.
    actor->user_data = this;
    synchronize_placements();
    return true;
}

// Leaves the placements and the pre-step pose alone, so the pose restored by load stays in force.
void PhysXActor::attach_loaded_sdk_actor(ps::Actor* actor) {
    sdk_actor_ = actor;
    actor->user_data = this;
}

void PhysXActor::wrap_controller_actor(ps::Actor* actor, core::ObjectHandle controller) {
    associated_object_ = controller;
    // Makes finalize leave the SDK actor to its controller.
    controller_actor_ = 1;
    sdk_actor_ = actor;
    actor->user_data = this;
    synchronize_placements();
}

// Needs sdk_actor_ set. With the pre-step pose equal to the current one, interpolation yields the
// current position at whatever factor, until the next step moves the actor.
void PhysXActor::synchronize_placements() {
    pre_step_position_ = sdk_actor_->get_global_position();
    pre_step_orientation_ = without_nan(sdk_actor_->get_global_orientation());
    set_placement_pose(physics_placement_, pre_step_position_, pre_step_orientation_);
    set_placement_pose(rendering_placement_, pre_step_position_, pre_step_orientation_);
}

// Does nothing for handle 0 or for a handle that no longer finds a placement.
void PhysXActor::set_placement_pose(core::ObjectHandle placement, const Vector3& position,
                                    const Quaternion& orientation) const {
    if (placement == 0) {
        return;
    }
    if (core::Placement* const target = core::get_placement_object(placement)) {
        target->set_world_position(position);
        target->set_world_rotation(orientation);
    }
}

void PhysXActor::set_global_position(const Vector3& position) {
    sdk_actor_->set_global_position(position);
    // Moving the pre-step position too makes this a jump: from x 0 to x 100, a factor of 0.25
    // gives 100 at once, where an old start of 0 would give 25.
    pre_step_position_ = position;
    for (const core::ObjectHandle handle : {physics_placement_, rendering_placement_}) {
        if (core::Placement* const target = handle != 0 ? core::get_placement_object(handle) : nullptr) {
            target->set_world_position(position);
        }
    }
}

void PhysXActor::set_global_orientation(const Quaternion& orientation) {
    sdk_actor_->set_global_orientation(orientation);
    pre_step_orientation_ = orientation;
    for (const core::ObjectHandle handle : {physics_placement_, rendering_placement_}) {
        if (core::Placement* const target = handle != 0 ? core::get_placement_object(handle) : nullptr) {
            target->set_world_rotation(orientation);
        }
    }
}

// The factor runs from 0 for the pre-step position to 1 for the current one and is not clamped:
// from x 2 to x 6, 0.25 gives 3.
Vector3 PhysXActor::get_interpolated_position(float factor) const {
    const Vector3 current = sdk_actor_->get_global_position();
    return pre_step_position_ + (current - pre_step_position_) * factor;
}

Quaternion PhysXActor::get_interpolated_orientation(float factor) const {
    const Quaternion current = normalized_or_identity(sdk_actor_->get_global_orientation());
    return geometry::slerp(pre_step_orientation_, current, factor);
}

void PhysXActor::update_before_scene_step() {
    // Sampled before the step so that update_after_scene_step can tell an actor that just fell
    // asleep from one that was already sleeping.
    awake_before_step_ = sdk_actor_->is_sleeping() ? 0 : 1;
    flag_330_ = 0;
    // Only kinematic actors are moved toward their driver here; other driven actors are placed on
    // it after the step.
    if (driving_placement_ != 0 && is_kinematic()) {
        if (core::Placement* const driver = core::get_placement_object(driving_placement_)) {
            sdk_actor_->move_global_position(driver->get_world_position());
            sdk_actor_->move_global_orientation(driver->get_world_rotation());
        }
    }
    const ps::Pose pose = sdk_actor_->get_global_pose();
    pre_step_position_ = pose.position;
    pre_step_orientation_ = normalized_or_identity(pose.orientation);
}

void PhysXActor::update_after_scene_step() {
    // Whatever the step did to a driven actor that is not kinematic is overridden with the
    // driver's pose. Clearing both velocities keeps the motion it gained from carrying into the
    // next step.
    if (driving_placement_ != 0 && !is_kinematic()) {
        if (core::Placement* const driver = core::get_placement_object(driving_placement_)) {
            set_global_position(driver->get_world_position());
            const Quaternion rotation = driver->get_world_rotation();
            // A rotation that is not of unit length is skipped, and the actor keeps its present
            // orientation.
            if (is_unit_quaternion(rotation)) {
                set_global_orientation(rotation);
            }
            sdk_actor_->set_linear_velocity({});
            sdk_actor_->set_angular_velocity({});
        }
    }
    // Most actors have neither a placement to write nor a listener to tell
    // of sleep: their bodies are not read at all.
    if (physics_placement_ == 0 && (awake_before_step_ == 0 || recipient_ == 0)) {
        return;
    }
    if (!sdk_actor_->is_sleeping()) {
        // Only a placement to write makes the pose worth reading.
        if (physics_placement_ != 0) {
            const ps::Pose pose = sdk_actor_->get_global_pose();
            set_placement_pose(physics_placement_, pose.position, without_nan(pose.orientation));
        }
    } else if (awake_before_step_ != 0 && recipient_ != 0) {
        post_sleep_message();
    }
}

// Writes only the rendering placement, and reads the pose once for both position and orientation.
void PhysXActor::update_interpolation(float factor) {
    if (rendering_placement_ != 0) {
        const ps::Pose current = sdk_actor_->get_global_pose();
        set_placement_pose(rendering_placement_, pre_step_position_ + (current.position - pre_step_position_) * factor,
                           geometry::slerp(pre_step_orientation_, normalized_or_identity(current.orientation), factor));
    }
}

// Returns the time since the last contact with the partner, or 0xFFFFFFFF when it was not in the
// table. The partner must not be 0, which marks a free slot.
uint32_t PhysXActor::record_contact_partner(core::ObjectHandle partner, uint32_t now) {
    for (uint32_t index = 0; index < contact_partner_capacity; ++index) {
        if (partner_handles_[index] == partner) {
            // Unsigned subtraction stays right when the clock wraps: a stored 0xFFFFFFFB and a now
            // of 5 give 10.
            const uint32_t elapsed = now - partner_times_[index];
            partner_times_[index] = now;
            return elapsed;
        }
    }
    uint32_t target = contact_partner_capacity;
    for (uint32_t index = 0; index < contact_partner_capacity && target == contact_partner_capacity; ++index) {
        if (partner_handles_[index] == 0) {
            target = index;
        }
    }
    // With no free slot, the partner with the oldest contact gives way. At now 100, times 40, 10
    // and 70 have ages 60, 90 and 30, so the second goes; on a tie the lower index does. The count
    // stays, as one partner replaces another.
    if (target == contact_partner_capacity) {
        target = 0;
        for (uint32_t index = 1; index < contact_partner_capacity; ++index) {
            if (now - partner_times_[index] > now - partner_times_[target]) {
                target = index;
            }
        }
    } else {
        ++partner_count_;
    }
    partner_handles_[target] = partner;
    partner_times_[target] = now;
    return 0xFFFFFFFF;
}

bool PhysXActor::find_contact_partner_time(core::ObjectHandle partner, uint32_t& time) const {
    if (partner_count_ == 0) {
        return false;
    }
    // Searches the whole table, not just partner_count_ slots, because forgetting a partner leaves
    // gaps. When nothing is found, time is untouched.
    for (uint32_t index = 0; index < contact_partner_capacity; ++index) {
        if (partner_handles_[index] == partner) {
            time = partner_times_[index];
            return true;
        }
    }
    return false;
}

void PhysXActor::forget_contact_partner(core::ObjectHandle partner) {
    for (uint32_t index = 0; index < contact_partner_capacity; ++index) {
        if (partner_handles_[index] == partner) {
            // Clearing the handle is enough to free the slot: its old time is never looked at
            // without a matching handle and is overwritten on reuse.
            partner_handles_[index] = 0;
            --partner_count_;
        }
    }
}

// Actors that are not dynamic report zero velocity, so the SDK is not asked for one.
Vector3 PhysXActor::get_message_linear_velocity() const {
    return is_dynamic() ? sdk_actor_->get_linear_velocity() : Vector3{};
}

// The scaling by inverse_two_pi turns radians into whole turns, so 12.566 radians per second is
// reported as about 2.
Vector3 PhysXActor::get_message_angular_velocity() const {
    return is_dynamic() ? sdk_actor_->get_angular_velocity() * inverse_two_pi : Vector3{};
}

// Describes the contact from this actor's side, so telling both actors takes a call on each with
// the arguments arranged for it. Both must have an SDK actor, since their positions are read
// without a test.
void PhysXActor::post_contact_message(const Vector3& point, const Vector3& normal, const PhysXActor& partner,
                                      uint32_t partner_shape_index, uint32_t own_shape_index,
                                      const Vector3& normal_force, const Vector3& friction_force, uint32_t now,
                                      uint32_t elapsed) const {
    // Leaving early without a recipient also saves the pose and velocity reads below.
    if (recipient_ == 0) {
        return;
    }
    core::Message* const message =
        core::post_message(event_word_ | physics_message::contact, get_handle(), recipient_, 0);
    if (message == nullptr) {
        return;
    }
    namespace id = contact_message_property;
    const core::Property properties[] = {
        make_u32_property(id::partner, partner.get_handle()),
        make_u32_property(id::partner_shape_index, partner_shape_index),
        make_u32_property(id::own_shape_index, own_shape_index),
        make_vector_property(id::own_position, sdk_actor_->get_global_position()),
        make_quaternion_property(id::own_orientation, without_nan(sdk_actor_->get_global_orientation())),
        make_vector_property(id::own_linear_velocity, get_message_linear_velocity()),
        make_vector_property(id::own_angular_velocity, get_message_angular_velocity()),
        make_vector_property(id::partner_position, partner.sdk_actor_->get_global_position()),
        make_quaternion_property(id::partner_orientation, partner.sdk_actor_->get_global_orientation()),
        make_vector_property(id::partner_linear_velocity, partner.get_message_linear_velocity()),
        make_vector_property(id::partner_angular_velocity, partner.get_message_angular_velocity()),
        make_vector_property(id::point, point),
        make_vector_property(id::normal, -normal),
        make_vector_property(id::normal_force, normal_force),
        make_vector_property(id::friction_force, friction_force),
        make_u32_property(id::time, now),
        make_u32_property(id::elapsed, elapsed),
    };
    for (const core::Property& property : properties) {
        message->set_property(property.id, property);
    }
}

// Does not test recipient_ itself; update_after_scene_step calls it only when there is one.
void PhysXActor::post_sleep_message() const {
    core::post_message(event_word_ | physics_message::fell_asleep, get_handle(), recipient_, 0);
}

}  // namespace zolt::physics
