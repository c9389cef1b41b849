/*
 * Keeps a walking character's SDK controller and its two capsule bodies together.
 * create_sdk_controller, or restore_sdk_controller after a load, sets them up; move_to then places
 * the controller, and update_before_scene_step brings the bodies after it in shares and notes in
 * lag_ how far they trail. After the step, follow_pushed_actor adds lag_ to where the pushed
 * capsule ended and moves the controller there, with hold_interaction before it and
 * restore_interaction after it.
 */
#include "zolt/physics/physx_controller.h"

#include <algorithm>
#include <cmath>

#include "libs/utility/fatal_error.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_scene.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/placement/placement.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using geometry::Quaternion;
using geometry::Vector3;

namespace {

constexpr float move_min_distance = 0.001f;
constexpr float move_sharpness = 1.0f;

ps::Shape* get_first_shape(const ps::Actor& actor) {
    if (actor.get_shape_count() == 0) {
        ZOLT_PANIC("Failed to obtain shapes of PhysX actor.");
    }
    ps::Shape* const shape = actor.get_shape(0);
    if (shape == nullptr) {
        ZOLT_PANIC("Failed to obtain shape of PhysX actor.");
    }
    return shape;
}

// Capsules cannot change size in place: the first shape is made again with
// the new size and everything else it had.
void resize_capsule(ps::Actor& actor, float radius, float height) {
    ps::Shape* const old_shape = get_first_shape(actor);
    ps::ShapeDescriptor descriptor = old_shape->get_descriptor();
    descriptor.radius = radius;
    descriptor.height = height;
    // The user pointer is carried over by hand, and must be read while the old shape still exists.
    void* const user_data = old_shape->user_data;
    // The new shape is made before the old one goes: if that fails the actor keeps its old size,
    // and it is never left without a shape. Pointers to the old shape are dead after the release.
    ps::Shape* const made = actor.create_shape(descriptor);
    if (made == nullptr) {
        return;
    }
    made->user_data = user_data;
    actor.release_shape(old_shape);
    // The mass follows the shapes, so a dynamic actor needs it worked out again at the new size; a
    // static one has none.
    if (actor.is_dynamic()) {
        actor.update_mass_from_shapes(1.0f, 0.0f);
    }
}

// The controller's own actor as the engine wants it: reporting contacts
// for modification, turned to the up axis, with the controller's material
// and group, and larger than the controller.
void prepare_controller_actor(PhysXActor& object, const ps::CapsuleControllerDescriptor& descriptor, uint32_t material,
                              uint32_t group) {
    ps::Actor& actor = *object.get_sdk_actor();
    actor.raise_actor_flag(ps::actor_flag::contact_modification);
    object.set_global_orientation(get_capsule_orientation_for_axis(descriptor.up_direction));
    ps::Shape* const shape = get_first_shape(actor);
    // Material and group must be set before the resize, which builds the new shape from the old
    // one's descriptor. With a controller radius of 0.4 this actor's capsule gets 0.6.
    shape->set_material(static_cast<uint16_t>(material));
    shape->set_group(static_cast<uint16_t>(group));
    resize_capsule(actor, descriptor.radius + controller_actor_margin, descriptor.height);
}

}  // namespace

// Each turn is a quarter circle, so the sine and cosine of its half angle are both 0.7071: minus
// 90 degrees about z takes y to x, plus 90 degrees about x takes y to z.
Quaternion get_capsule_orientation_for_axis(uint32_t axis) {
    constexpr float half = 0.70710678f;
    switch (axis) {
    case ps::axis_x:
        return {0, 0, -half, half};
    case ps::axis_y:
        return geometry::identity_quaternion();
    case ps::axis_z:
        return {half, 0, 0, half};
    default:
        ZOLT_PANIC("Invalid PhysX axis %u.", axis);
    }
}

// Material and group are not among the copied values, which is why restore_sdk_controller takes
// them as arguments.
void copy_controller_to_descriptor(const ps::Controller& controller, ps::CapsuleControllerDescriptor& descriptor) {
    descriptor.position = controller.get_position();
    descriptor.up_direction = controller.get_up_direction();
    descriptor.slope_limit = controller.get_slope_limit();
    descriptor.skin_width = controller.get_skin_width();
    descriptor.step_offset = controller.get_step_offset();
    descriptor.callback = controller.get_callback();
    descriptor.user_data = controller.user_data;
    descriptor.interaction = controller.get_interaction();
    descriptor.radius = controller.get_radius();
    descriptor.height = controller.get_height();
}

void PhysXController::initialize(uint32_t) {
    associated_object_ = controller_actor_ = pushed_actor_ = placement_ = recipient_ = 0;
    sdk_controller_ = nullptr;
    event_word_ = user_value_ = active_groups_ = 0;
    lag_ = {};
    last_move_time_ = 0;
    step_reach_ = 0.0f;
}

PhysXActor* PhysXController::get_actor_object(core::ObjectHandle handle) const {
    return handle != 0 ? physx_actor_server.get_actor(handle) : nullptr;
}

void PhysXController::finalize() {
    // The controller actor's object leaves its SDK actor alone: the
    // controller releases it.
    const core::ObjectHandle own = controller_actor_;
    // Clearing the handle before the destroy keeps forget_controller_actor from matching this
    // actor and releasing the controller a second time from inside the destroy.
    controller_actor_ = 0;
    if (PhysXActor* const actor = get_actor_object(own)) {
        core::destroy_object(actor);
    }
    release_sdk_controller();
}

// Can be called again at no cost, since each handle and the pointer are cleared as they are given
// up. The own actor's object is not destroyed here, only its handle dropped; finalize is the one
// that destroys it.
void PhysXController::release_sdk_controller() {
    controller_actor_ = 0;
    if (PhysXActor* const actor = get_actor_object(pushed_actor_)) {
        core::destroy_object(actor);
    }
    pushed_actor_ = 0;
    if (sdk_controller_ != nullptr) {
        // When the manager is already gone there is nothing to release through, and the pointer is
        // simply dropped.
        if (ps::ControllerManager* const manager = physx_server.get_controller_manager()) {
            manager->release_controller(sdk_controller_);
        }
        sdk_controller_ = nullptr;
    }
}

void forget_controller_actor(core::ObjectHandle actor, core::ObjectHandle controller) {
    // The handle may belong to another type of object, so its type is tested before it is looked
    // up among the controllers.
    if (core::get_handle_server_type(controller) != core::server_type::physx_controller) {
        return;
    }
    PhysXController* const owner = physx_controller_server.get_controller(controller);
    // Only the actor the controller still names as its own counts; one already replaced or let go
    // must not take the controller down.
    if (owner != nullptr && owner->get_controller_actor() == actor) {
        owner->release_sdk_controller();
    }
}

void PhysXController::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    // The order of these words is the stream format: load reads them back in the same order, so a
    // change here must be made there too.
    for (const uint32_t word : {associated_object_, controller_actor_, pushed_actor_, placement_, recipient_,
                                event_word_, user_value_, active_groups_}) {
        core::write_u32(stream, word);
    }
}

bool PhysXController::load(storage::LoadStream& stream) {
    if (!ServerObject::load(stream)) {
        return false;
    }
    bool ok = true;
    for (uint32_t* word : {&associated_object_, &controller_actor_, &pushed_actor_, &placement_, &recipient_,
                           &event_word_, &user_value_, &active_groups_}) {
        // After the first failed read the rest are skipped, and their fields keep the values they
        // had.
        ok = ok && core::read_u32(stream, *word);
    }
    // The words bring back handles only. Until restore_sdk_controller or create_sdk_controller
    // supplies an SDK controller, moves and step updates return early.
    sdk_controller_ = nullptr;
    event_word_ &= event_word_mask;
    lag_ = {};
    last_move_time_ = 0;
    step_reach_ = 0.0f;
    return ok;
}

bool PhysXController::create_sdk_controller(uint32_t scene, const ps::CapsuleControllerDescriptor& descriptor,
                                            float density, uint32_t material, uint32_t group) {
    ps::ControllerManager* const manager = physx_server.get_controller_manager();
    ps::Scene* const target = physx_server.get_scene(scene);
    if (manager == nullptr || target == nullptr) {
        return false;
    }
    // The new controller is made before finalize clears the old state, so a failure up to here
    // leaves this object as it was.
    ps::Controller* const controller = manager->create_controller(*target, descriptor);
    if (controller == nullptr) {
        return false;
    }
    // After a load the actor objects of the last body are still there,
    // without their simulation part.
    finalize();
    // The pushed actor comes from a descriptor of its own: the one scripts
    // borrow may be half filled by a script.
    const Quaternion turn = get_capsule_orientation_for_axis(descriptor.up_direction);
    // The body descriptor makes the pushed actor dynamic. The actor descriptor only points to it,
    // so both must live until create_sdk_actor returns.
    ps::BodyDescriptor body;
    ps::ActorDescriptor pushed;
    pushed.body = &body;
    pushed.density = 1.0f;
    pushed.global_pose.position = {static_cast<float>(descriptor.position.x), static_cast<float>(descriptor.position.y),
                                   static_cast<float>(descriptor.position.z)};
    ps::ShapeDescriptor capsule;
    capsule.type = ps::ShapeType::capsule;
    // Wider than the controller but with a smaller margin than the controller's own actor: a
    // radius of 0.4 gives 0.5 plus the skin width here.
    capsule.radius = descriptor.radius + pushed_actor_margin + skin_width;
    capsule.height = descriptor.height;
    capsule.density = density;
    capsule.material_index = static_cast<uint16_t>(material);
    capsule.group = static_cast<uint16_t>(group);
    pushed.shapes.push_back(capsule);
    auto* const pushed_object = static_cast<PhysXActor*>(physx_actor_server.create_object_internal(0));
    // The controller is not yet stored in sdk_controller_, so release_sdk_controller could not
    // undo it; both new parts are taken down by hand.
    if (!pushed_object->create_sdk_actor(scene, pushed)) {
        core::destroy_object(pushed_object);
        manager->release_controller(controller);
        return false;
    }
    sdk_controller_ = controller;
    pushed_actor_ = pushed_object->get_handle();
    pushed_object->set_associated_object(get_handle());
    controller->user_data = this;

    ps::Actor* const own = controller->get_actor();
    if (own == nullptr) {
        ZOLT_PANIC("Failed to obtain actor of PhysX controller.");
    }
    auto* const own_object = static_cast<PhysXActor*>(physx_actor_server.create_object_internal(0));
    own_object->wrap_controller_actor(own, get_handle());
    controller_actor_ = own_object->get_handle();
    prepare_controller_actor(*own_object, descriptor, material, group);

    ps::Actor* const pushed_actor = pushed_object->get_sdk_actor();
    pushed_actor->raise_actor_flag(ps::actor_flag::contact_modification);
    // With rotation frozen, contacts can shove the capsule but not tip it over. Gravity is off
    // below, so it does not sink away from the controller during a step.
    pushed_actor->raise_body_flag(ps::body_flag::frozen_rotation_x | ps::body_flag::frozen_rotation_y |
                                  ps::body_flag::frozen_rotation_z);
    pushed_object->set_global_orientation(turn);
    pushed_actor->raise_body_flag(ps::body_flag::disable_gravity);

    // The two capsules share one centre and overlap all the time; without this the solver would
    // keep driving the pushed one out of the other.
    target->set_actor_pair_flags(*own, *pushed_actor, ps::pair_flag::ignore_pair);
    return true;
}

void PhysXController::restore_sdk_controller(ps::Controller* controller, PhysXActor& own, uint32_t material,
                                             uint32_t group) {
    sdk_controller_ = controller;
    controller->user_data = this;
    // Interpolation goes on from the saved pose before the step.
    Vector3 position;
    // The saved pose is read before wrapping and preparing, which give the object an actor and
    // turn it, and is put back once they are done.
    Quaternion orientation;
    own.get_pre_step_pose(position, orientation);
    own.wrap_controller_actor(controller->get_actor(), get_handle());
    ps::CapsuleControllerDescriptor descriptor;
    copy_controller_to_descriptor(*controller, descriptor);
    prepare_controller_actor(own, descriptor, material, group);
    own.set_pre_step_pose(position, orientation);
}

// Gives the zero vector without an SDK controller, so a caller that must tell this from a real
// position at the origin has to test sdk_controller_ first.
Vector3 PhysXController::get_position() const {
    if (sdk_controller_ == nullptr) {
        return {};
    }
    const ps::ExtendedVector3& position = sdk_controller_->get_position();
    return {static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(position.z)};
}

void PhysXController::update_placement() const {
    if (core::Placement* const target = placement_ != 0 ? core::get_placement_object(placement_) : nullptr) {
        target->set_world_position(get_position());
    }
}

uint32_t PhysXController::move_to(uint32_t active_groups, const Vector3& target, bool cap) {
    // Kept even when the move is refused, because follow_pushed_actor moves with the groups last
    // given here.
    active_groups_ = active_groups;
    if (sdk_controller_ == nullptr || !is_finite(target)) {
        return 0;
    }
    const Vector3 before = get_position();
    const ps::ExtendedVector3& position = sdk_controller_->get_position();
    // Narrowed to float only after the subtraction, so a small difference far from the origin is
    // not lost to rounding.
    Vector3 displacement{static_cast<float>(target.x - position.x), static_cast<float>(target.y - position.y),
                         static_cast<float>(target.z - position.z)};
    const float length = std::sqrt(geometry::dot(displacement, displacement));
    // A target 2 units away is scaled by 0.5 / 2, which leaves a move of 0.5 in the same
    // direction.
    if (cap && length > controller_move_cap) {
        displacement = displacement * (controller_move_cap / length);
    }
    uint32_t groups = active_groups;
    if (const PhysXActor* const own = get_actor_object(controller_actor_); own != nullptr && own->get_sdk_actor()) {
        // The controller's own group is taken out of the mask, since its two bodies are in it and
        // would block the move: group 3 turns 0x0F into 0x07. A group of 32 or more would be an
        // undefined shift, so the mask then stays as it is.
        const uint32_t own_group = get_first_shape(*own->get_sdk_actor())->get_group();
        groups &= own_group < 32 ? ~(1u << own_group) : 0xFFFFFFFFu;
    }
    const uint32_t flags = sdk_controller_->move(displacement, groups, move_min_distance, move_sharpness);
    // Only scripted moves are timed; the uncapped follow must not change the walking speed worked
    // out here.
    if (cap) {
        // How far a step goes at the speed of this move, timed on the clock
        // of the script that moves it; 0 when that time is unknown.
        const uint32_t now =
            core::event_server.is_registered() ? core::event_server.get_clock_time(core::clock_being_run_number) : 0;
        const uint32_t since = now - last_move_time_;
        last_move_time_ = now;
        const Vector3 moved = get_position() - before;
        // Uses the way really gone, so a walker stopped by a wall gets a short reach. A move of
        // 0.3 over two main steps' ticks gives 0.15. A difference of 0x80000000 or more means the
        // clock went back and counts as unknown.
        step_reach_ = since != 0 && since < 0x80000000u
                          ? geometry::length(moved) * (static_cast<float>(main_step_ticks) / since)
                          : 0.0f;
    }
    update_placement();
    return flags;
}

void PhysXController::update_before_scene_step(uint32_t steps_left) {
    if (sdk_controller_ == nullptr) {
        return;
    }
    // The controller stands at the end of its move at once; its bodies go
    // there in equal shares over the frame's steps, so that what they push
    // sees the walking speed, not the whole move in the first step.
    const Vector3 standing = get_position();
    Vector3 way = standing;
    if (ps::Actor* const own = sdk_controller_->get_actor()) {
        const Vector3 from = own->get_global_position();
        const Vector3 left = standing - from;
        const float distance = geometry::length(left);
        // Its share of the steps left, but never slower than the walk went:
        // a walker moved every step keeps up with each.
        const float reach = std::max(distance / static_cast<float>(steps_left), step_reach_);
        // With 0.4 to go, 4 steps left and no known reach, this step goes 0.1 and the next 0.3 /
        // 3, again 0.1. A reach of 0.2 gets there in two steps instead. The last step always goes
        // the whole rest.
        if (steps_left > 1 && reach < distance) {
            way = from + left * (reach / distance);
        }
        // A body already there is left alone: no target, as when standing.
        if (way.x != from.x || way.y != from.y || way.z != from.z) {
            own->move_global_position(way);
        }
    }
    // In the example above lag_ is 0.3 after the first share. Without an own actor the way is the
    // standing position and the lag is zero.
    lag_ = standing - way;
    if (PhysXActor* const pushed = get_actor_object(pushed_actor_); pushed != nullptr && pushed->get_sdk_actor()) {
        // The pushed capsule is put in place directly, so whatever moves it from here during the
        // step is a shove for follow_pushed_actor to pick up.
        pushed->set_global_position(way);
    }
}

// Each hold needs its restore before the next hold; a second one in a row would save the excluded
// state and lose the real setting.
void PhysXController::hold_interaction() {
    if (sdk_controller_ != nullptr) {
        saved_interaction_ = sdk_controller_->get_interaction();
        sdk_controller_->set_interaction(ps::controller_interaction::exclude);
    }
}

void PhysXController::restore_interaction() {
    if (sdk_controller_ != nullptr) {
        sdk_controller_->set_interaction(saved_interaction_);
    }
}

void PhysXController::follow_pushed_actor() {
    if (sdk_controller_ == nullptr) {
        return;
    }
    PhysXActor* const pushed = get_actor_object(pushed_actor_);
    if (pushed == nullptr || pushed->get_sdk_actor() == nullptr) {
        return;
    }
    ps::Actor* const actor = pushed->get_sdk_actor();
    // The shove is taken over as a change of position; velocity left on the body would carry it on
    // in later steps.
    actor->set_linear_velocity({});
    // Where the step shoved the pushed actor, as far ahead as the controller
    // stands of it.
    move_to(active_groups_, actor->get_global_position() + lag_, false);
    // Cleared once used, so a follow without a new update before it does not add the same lag
    // again.
    lag_ = {};
    update_placement();
}

// The height is read from the present shape, as the resize replaces both sizes. The radius is used
// as given, with no margin added.
void PhysXController::set_capsule_radius(core::ObjectHandle actor, float radius) const {
    if (const PhysXActor* const object = get_actor_object(actor); object != nullptr && object->get_sdk_actor()) {
        ps::Actor& sdk_actor = *object->get_sdk_actor();
        resize_capsule(sdk_actor, radius, get_first_shape(sdk_actor)->get_descriptor().height);
    }
}

void PhysXController::set_capsule_height(core::ObjectHandle actor, float height) const {
    if (const PhysXActor* const object = get_actor_object(actor); object != nullptr && object->get_sdk_actor()) {
        ps::Actor& sdk_actor = *object->get_sdk_actor();
        resize_capsule(sdk_actor, get_first_shape(sdk_actor)->get_descriptor().radius, height);
    }
}

void PhysXController::turn_actors_to_axis(uint32_t axis) const {
    // Worked out before the loop, so a wrong axis is fatal even when neither actor exists. Handles
    // of 0 are skipped.
    const Quaternion turn = get_capsule_orientation_for_axis(axis);
    for (const core::ObjectHandle handle : {controller_actor_, pushed_actor_}) {
        if (PhysXActor* const object = get_actor_object(handle); object != nullptr && object->get_sdk_actor()) {
            object->set_global_orientation(turn);
        }
    }
}

}  // namespace zolt::physics
