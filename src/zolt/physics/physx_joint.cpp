/*
 * Ties a script's joint object to an SDK joint and threads it through the joint lists of the
 * actors it connects. Attaching stores the SDK joint and links the object; finalizing unlinks it
 * and then releases the SDK joint. Only the script's own words are saved, so a loaded joint has no
 * SDK joint and no links until one is attached. When the joint breaks, the state of both sides is
 * gathered from the SDK actors and sent to the recipient.
 */
#include "zolt/physics/physx_joint.h"

#include "libs/utility/fatal_error.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "zolt/core/events/message.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_properties.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using geometry::Quaternion;
using geometry::Vector3;

namespace {
namespace message_property = core::property_id::joint_message;
}  // namespace

void PhysXJoint::initialize(uint32_t) {
    associated_object_ = break_recipient_ = 0;
    event_word_ = 0;
    sdk_joint_ = nullptr;
    user_value_ = 0;
    links_[0] = links_[1] = {};
}

void PhysXJoint::finalize() {
    if (sdk_joint_ == nullptr) {
        return;
    }
    // Unlinking must come before the release, because it asks the SDK joint which actors it
    // connects.
    unlink();
    sdk_joint_->get_scene().release_joint(sdk_joint_);
    sdk_joint_ = nullptr;
}

void PhysXJoint::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    for (const uint32_t word : {associated_object_, break_recipient_, event_word_, user_value_}) {
        core::write_u32(stream, word);
    }
}

bool PhysXJoint::load(storage::LoadStream& stream) {
    if (!ServerObject::load(stream)) {
        return false;
    }
    bool ok = true;
    for (uint32_t* word : {&associated_object_, &break_recipient_, &event_word_, &user_value_}) {
        // After the first failed read the remaining words are left alone, and the failure is what
        // load returns.
        ok = ok && core::read_u32(stream, *word);
    }
    // Bits outside the mask are dropped, as post_break_message combines this word with the
    // message's own bits.
    event_word_ &= event_word_mask;
    sdk_joint_ = nullptr;
    links_[0] = links_[1] = {};
    return ok;
}

void PhysXJoint::attach_sdk_joint(ps::D6Joint* joint) {
    sdk_joint_ = joint;
    // The back pointer leads from the SDK joint to this object.
    joint->user_data = this;
    link();
}

// Unlike unlink, this touches neither the actors' list heads nor the neighbouring joints; it only
// clears the joint's own side.
void PhysXJoint::forget_sdk_joint() {
    sdk_joint_ = nullptr;
    links_[0] = links_[1] = {};
}

// A joint has one link for each side, so a neighbour in an actor's list may hold that actor at
// index 0 or 1. A null actor never matches, which keeps the world side from being taken for a
// list.
PhysXJoint::Link& PhysXJoint::get_actor_joint_link(const ps::Actor* actor) {
    if (actor != nullptr && actor == sdk_joint_->get_actor(0)) {
        return links_[0];
    }
    if (actor != nullptr && actor == sdk_joint_->get_actor(1)) {
        return links_[1];
    }
    ZOLT_PANIC("Unexpected PhysX actor.");
}

// New joints stand first in each actor's list.
void PhysXJoint::link() {
    for (uint32_t index = 0; index < 2; ++index) {
        const ps::Actor* const actor = sdk_joint_->get_actor(index);
        if (actor == nullptr) {
            continue;
        }
        PhysXJoint*& head = PhysXServer::get_encapsulating_actor(actor)->get_joint_list_head();
        Link& own = links_[index];
        // The slot is the address of whatever pointer leads here. With A at the head, linking B
        // sets B's slot to the head and B's next to A, moves A's slot to B's next, and finally
        // makes B the head.
        own.slot = &head;
        own.next = head;
        if (own.next != nullptr) {
            own.next->get_actor_joint_link(actor).slot = &own.next;
        }
        head = this;
    }
}

// Writing next through the slot removes a joint from the head or the middle in the same way.
// Taking B out of head, B, A makes the head point at A and A's slot point at the head.
void PhysXJoint::unlink() {
    for (uint32_t index = 0; index < 2; ++index) {
        const ps::Actor* const actor = sdk_joint_->get_actor(index);
        Link& own = links_[index];
        // A side without an actor was never linked, and an empty slot means the joint is already
        // out of that list.
        if (actor == nullptr || own.slot == nullptr) {
            continue;
        }
        *own.slot = own.next;
        if (own.next != nullptr) {
            own.next->get_actor_joint_link(actor).slot = own.slot;
        }
        // The cleared link makes a second unlink skip this side.
        own = {};
    }
}

void PhysXJoint::save_to_descriptor(ps::D6JointDescriptor& out) const {
    sdk_joint_->save_to_desc(out);
    if (!ps::is_valid(out)) {
        ZOLT_PANIC("Obtained invalid descriptor from PhysX joint.");
    }
}

void PhysXJoint::post_break_message(float impulse, uint32_t clock) const {
    if (break_recipient_ == 0 || sdk_joint_ == nullptr) {
        return;
    }
    core::Message* const message =
        core::post_message(event_word_ | physics_message::joint_broke, get_handle(), break_recipient_, 0);
    // When no message could be posted there is nothing to fill in, and the break goes unreported.
    if (message == nullptr) {
        return;
    }
    namespace id = message_property;
    struct Side {
        Vector3 position;
        Quaternion orientation = geometry::identity_quaternion();
        Vector3 linear_velocity;
        Vector3 angular_velocity;
    };
    Side sides[2];
    for (uint32_t index = 0; index < 2; ++index) {
        const ps::Actor* const actor = sdk_joint_->get_actor(index);
        // A side held by the world keeps the defaults of Side, such as the identity orientation,
        // so the message carries the same properties whichever kind of joint broke.
        if (actor == nullptr) {
            continue;
        }
        const PhysXActor* const object = PhysXServer::get_encapsulating_actor(actor);
        sides[index] = {actor->get_global_position(), without_nan(actor->get_global_orientation()),
                        object->get_message_linear_velocity(), object->get_message_angular_velocity()};
    }
    const core::Property properties[] = {
        make_vector_property(id::first_position, sides[0].position),
        make_quaternion_property(id::first_orientation, sides[0].orientation),
        make_vector_property(id::first_linear_velocity, sides[0].linear_velocity),
        make_vector_property(id::first_angular_velocity, sides[0].angular_velocity),
        make_vector_property(id::second_position, sides[1].position),
        make_quaternion_property(id::second_orientation, sides[1].orientation),
        make_vector_property(id::second_linear_velocity, sides[1].linear_velocity),
        make_vector_property(id::second_angular_velocity, sides[1].angular_velocity),
        make_float_property(id::impulse, impulse),
        make_u32_property(id::time, clock),
    };
    for (const core::Property& property : properties) {
        message->set_property(property.id, property);
    }
}

}  // namespace zolt::physics
