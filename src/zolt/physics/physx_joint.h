#pragma once
// A joint between two physics actors, or an actor and the world, as a script
// object (type 20). Creating the object makes no SDK joint: builtin 378 builds
// one from the lent joint descriptor and puts the joint first on the joint
// list of each of its actors, so that destroying either actor destroys the
// joint. A break in the main scene posts one message to the break recipient.
// Main thread only.
#include <cstdint>

#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_object.h"
#include "zolt/physics/physx_property_table.h"

namespace zolt::platform::physics {
class Actor;
class D6Joint;
struct D6JointDescriptor;
}  // namespace zolt::platform::physics

namespace zolt::physics {

namespace joint_property = core::property_id::joint;

class PhysXJoint final : public TabledObject<PhysXJoint> {
public:
    // Membership in one actor's joint list: the slot that points at this
    // joint (the actor's head or the previous joint's next) and the next
    // joint of that actor.
    struct Link {
        PhysXJoint** slot = nullptr;
        PhysXJoint* next = nullptr;
    };

    void initialize(uint32_t argument) override;
    void finalize() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    bool handle_message(core::Message*) override { return false; }
    // Its rows, in its properties source.
    static const PropertyTable<PhysXJoint>& get_property_table();

    platform::physics::D6Joint* get_sdk_joint() const { return sdk_joint_; }
    core::ObjectHandle get_break_recipient() const { return break_recipient_; }

    // Takes the SDK joint and links it into its actors' lists.
    void attach_sdk_joint(platform::physics::D6Joint* joint);
    // The scenes are going away under the joint.
    void forget_sdk_joint();
    // Fatal when the actor is not one of the SDK joint's.
    Link& get_actor_joint_link(const platform::physics::Actor* actor);
    const Link& get_link(uint32_t index) const { return links_[index]; }

    // The SDK joint's descriptor, read back whole; fatal when it is not valid.
    void save_to_descriptor(platform::physics::D6JointDescriptor& out) const;
    void post_break_message(float impulse, uint32_t clock) const;

private:
    void link();
    void unlink();

    core::ObjectHandle associated_object_ = 0;
    core::ObjectHandle break_recipient_ = 0;
    uint32_t event_word_ = 0;
    platform::physics::D6Joint* sdk_joint_ = nullptr;
    uint32_t user_value_ = 0;
    Link links_[2];
};

}  // namespace zolt::physics
