/*
 * Builds the property table through which scripts read and change a character controller. Each row
 * joins a property id to a getter and, unless it is read-only, a setter. A write is checked first
 * and then offered to the SDK controller or to the bodies that go with it. For position, sizes and
 * up axis the SDK controller has the first say, and the controller actor, pushed actor or
 * placement follow only when it accepts, so a refused value leaves them all as they were.
 */
#include <algorithm>
#include <cmath>

#include "libs/geometry/turn_trigonometry.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "zolt/core/placement/placement.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_property_helpers.h"
#include "zolt/physics/physx_property_table.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using geometry::Vector3;

namespace {

// Null comes back for handle 0, for a handle the actor server does not find and for an actor
// object without an SDK actor, so callers need only one test.
ps::Actor* get_sdk_actor(core::ObjectHandle handle) {
    const PhysXActor* const actor = handle != 0 ? physx_actor_server.get_actor(handle) : nullptr;
    return actor != nullptr ? actor->get_sdk_actor() : nullptr;
}

// The material and group rows work on shape 0 of each body and reach no other shape through this
// helper.
ps::Shape* get_first_shape(core::ObjectHandle handle) {
    const ps::Actor* const actor = get_sdk_actor(handle);
    return actor != nullptr ? actor->get_shape(0) : nullptr;
}

// Slopes cross the script boundary as fractions of a right angle.
float slope_cosine_of(float fraction) {
    // A fraction of 1 is a quarter turn, hence the 0.25: a fraction of 0.5 is 0.125 turns, or 45
    // degrees, and gives about 0.707. The clamp keeps rounding from pushing the result outside 0
    // to 1.
    return std::clamp(geometry::cos_turns(fraction * 0.25f), 0.0f, 1.0f);
}

// The inverse of slope_cosine_of: 0.707 is 0.125 turns and reads back as 0.5. A cosine of 0 is
// 0.25 turns and reads back as 1, so a limit that was switched off still returns the fraction that
// was set.
float slope_fraction_of(float cosine) {
    return geometry::acos_turns(cosine) * 4.0f;
}

}  // namespace

// The table is one constant shared by all controllers. Its getters and setters therefore capture
// nothing and are handed the controller they work on.
const PropertyTable<PhysXController>& PhysXController::get_property_table() {
    using namespace controller_property;
    using Controller = PhysXController;
    // The closing predicate tells whether a controller has its SDK controller. Setters in the rows
    // that end in true use sdk_controller_ or its bodies without a test of their own, so they
    // count on that check having been made before they run.
    static constexpr ScriptWords<Controller> words{&Controller::event_word_, &Controller::user_value_,
                                                   &Controller::recipient_, &Controller::associated_object_,
                                                   [](const Controller& c) { return c.sdk_controller_ != nullptr; }};
    // Read without the SDK controller, its values are 0; set without it, they
    // change nothing.
    static constexpr PropertyRow<Controller> rows[] = {
        {placement, [](const Controller& c) -> PropertyValue { return c.placement_; },
         [](Controller& c, const PropertyInput& in) {
             // Word 0 is accepted and clears the link. A new placement is moved to the controller
             // at once: the placement takes the controller's position, not the other way round.
             if (is_placement_or_none(in.word)) {
                 c.placement_ = in.word;
                 if (core::Placement* const target = in.word != 0 ? core::get_placement_object(in.word) : nullptr) {
                     target->set_world_position(c.get_position());
                 }
             }
         }},
        {position, [](const Controller& c) -> PropertyValue { return c.get_position(); },
         [](Controller& c, const PropertyInput& in) {
             const Vector3& v = in.vector;
             // The SDK controller moves first. If the vector is not finite or the move is refused,
             // neither the controller's own actor nor the placement moves, so they stay together.
             if (is_finite(v) && c.sdk_controller_->set_position({v.x, v.y, v.z})) {
                 if (PhysXActor* const own = physx_actor_server.get_actor(c.controller_actor_)) {
                     own->set_global_position(v);
                 }
                 if (core::Placement* const target =
                         c.placement_ != 0 ? core::get_placement_object(c.placement_) : nullptr) {
                     target->set_world_position(v);
                 }
             }
         },
         true},
        {height,
         [](const Controller& c) -> PropertyValue {
             return c.sdk_controller_ ? c.sdk_controller_->get_height() : 0.0f;
         },
         [](Controller& c, const PropertyInput& in) {
             // The finite test comes with the range test because infinity would pass the
             // comparison with 0. Zero itself is refused.
             if (std::isfinite(in.number) && in.number > 0.0f && c.sdk_controller_->set_height(in.number)) {
                 // The pushed actor's capsule takes the height unchanged, while the radius setter
                 // adds margins.
                 c.set_capsule_height(c.pushed_actor_, in.number);
             }
         },
         true},
        {visualization,
         [](const Controller& c) -> PropertyValue {
             // The setter writes both bodies alike, so reading the pushed actor speaks for the
             // pair.
             return c.sdk_controller_ != nullptr ? read_visualization(get_sdk_actor(c.pushed_actor_)) : 0u;
         },
         [](Controller& c, const PropertyInput& in) {
             set_visualization(get_sdk_actor(c.controller_actor_), in.word != 0);
             set_visualization(get_sdk_actor(c.pushed_actor_), in.word != 0);
         },
         true},
        {radius,
         [](const Controller& c) -> PropertyValue {
             return c.sdk_controller_ ? c.sdk_controller_->get_radius() : 0.0f;
         },
         [](Controller& c, const PropertyInput& in) {
             // The two capsules are resized only after the SDK controller has taken the new
             // radius.
             if (std::isfinite(in.number) && in.number > 0.0f && c.sdk_controller_->set_radius(in.number)) {
                 // Each body is wider than the controller by its own margin, and the pushed actor
                 // by the skin width as well. The getter returns the SDK controller's radius, so
                 // scripts read back the value they set, without these margins.
                 c.set_capsule_radius(c.controller_actor_, in.number + controller_actor_margin);
                 c.set_capsule_radius(c.pushed_actor_, in.number + pushed_actor_margin + skin_width);
             }
         },
         true},
        {controller_actor, [](const Controller& c) -> PropertyValue { return c.controller_actor_; }},
        {pushed_actor, [](const Controller& c) -> PropertyValue { return c.pushed_actor_; }},
        {up_axis,
         [](const Controller& c) -> PropertyValue {
             return c.sdk_controller_ ? c.sdk_controller_->get_up_direction() : 0u;
         },
         [](Controller& c, const PropertyInput& in) {
             // The axis word goes to the SDK controller unchecked here, and its answer decides
             // whether the bodies are turned to match.
             if (c.sdk_controller_->set_up_direction(in.word)) {
                 c.turn_actors_to_axis(in.word);
             }
         },
         true},
        {step_offset,
         [](const Controller& c) -> PropertyValue {
             return c.sdk_controller_ ? c.sdk_controller_->get_step_offset() : 0.0f;
         },
         [](Controller& c, const PropertyInput& in) {
             // Zero is a valid step offset, unlike a height or radius of 0.
             if (std::isfinite(in.number) && in.number >= 0.0f) {
                 c.sdk_controller_->set_step_offset(in.number);
             }
         },
         true},
        {slope_limit,
         [](const Controller& c) -> PropertyValue {
             // The pointer test has to come before the conversion: a cosine of 0 would convert to
             // 1, not to the 0 that a missing controller must read as.
             return c.sdk_controller_ ? slope_fraction_of(c.sdk_controller_->get_slope_limit()) : 0.0f;
         },
         [](Controller& c, const PropertyInput& in) {
             // Within the range, 0 becomes a cosine of 1 and one third, which is 30 degrees,
             // becomes about 0.866. The upper end is passed as an exact 0, because a computed
             // cosine could be off by a rounding error and leave the limit on.
             if (std::isfinite(in.number) && in.number >= 0.0f && in.number <= 1.0f) {
                 // A right angle gives a cosine of 0, which switches the limit off.
                 c.sdk_controller_->set_slope_limit(in.number >= 1.0f ? 0.0f : slope_cosine_of(in.number));
             }
         },
         true},
        {interaction,
         [](const Controller& c) -> PropertyValue {
             return c.sdk_controller_ ? c.sdk_controller_->get_interaction() : 0u;
         },
         [](Controller& c, const PropertyInput& in) { c.sdk_controller_->set_interaction(in.word); }, true},
        {material,
         [](const Controller& c) -> PropertyValue {
             // The controller actor answers for both bodies, since the setter gives them the same
             // material. A missing actor or shape reads as 0.
             const ps::Shape* const shape = c.sdk_controller_ ? get_first_shape(c.controller_actor_) : nullptr;
             return shape != nullptr ? shape->get_material() : 0u;
         },
         [](Controller& c, const PropertyInput& in) {
             // The index is checked as a full 32-bit word, before the cast below narrows it to 16
             // bits.
             if (physx_server.is_valid_material_index(in.word, main_scene)) {
                 // The bodies are handled one by one, so a missing actor or shape on one does not
                 // keep the other from being changed.
                 for (const core::ObjectHandle actor : {c.controller_actor_, c.pushed_actor_}) {
                     if (ps::Shape* const shape = get_first_shape(actor)) {
                         shape->set_material(static_cast<uint16_t>(in.word));
                     }
                 }
             }
         },
         true},
        {group,
         [](const Controller& c) -> PropertyValue {
             const ps::Shape* const shape = c.sdk_controller_ ? get_first_shape(c.controller_actor_) : nullptr;
             return shape != nullptr ? shape->get_group() : 0u;
         },
         [](Controller& c, const PropertyInput& in) {
             // Groups run from 0 to 31; a word of 32 or more changes neither body.
             if (in.word < 32) {
                 for (const core::ObjectHandle actor : {c.controller_actor_, c.pushed_actor_}) {
                     if (ps::Shape* const shape = get_first_shape(actor)) {
                         shape->set_group(static_cast<uint16_t>(in.word));
                     }
                 }
             }
         },
         true},
    };
    // The table has to be static because the caller receives a reference to it.
    static constexpr PropertyTable<Controller> table{words, rows};
    return table;
}

}  // namespace zolt::physics
