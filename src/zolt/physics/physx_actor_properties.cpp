/*
 * Defines the table through which scripts read and write an actor's properties, each row pairing a
 * name with a getter, a setter or both. Much of the state lives in the SDK actor, so getters fall
 * back to zero, identity or false while there is none. Setters check their input and drop a bad
 * value without a report, which leaves the old one in place. Links, the associated object and the
 * user factor are kept in the object itself and can be read without an SDK actor.
 */
#include <cmath>

#include "platform/physics/physics_actor.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_property_helpers.h"
#include "zolt/physics/physx_property_table.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using geometry::Quaternion;
using geometry::Vector3;

namespace {

// Script floats reach the simulation only when they are numbers.
bool is_usable(float value) {
    // Rejects infinities as well as NaN. The damping setters need this because infinity would pass
    // their test for >= 0.
    return std::isfinite(value);
}

// The shapes store a 16-bit index, so the caller must have checked the material before the cast.
void set_shape_materials(ps::Actor& actor, uint32_t material) {
    for (uint32_t index = 0; index < actor.get_shape_count(); ++index) {
        actor.get_shape(index)->set_material(static_cast<uint16_t>(material));
    }
}

// The caller limits the group to below 32, so the cast to 16 bits loses nothing.
void set_shape_groups(ps::Actor& actor, uint32_t group) {
    for (uint32_t index = 0; index < actor.get_shape_count(); ++index) {
        actor.get_shape(index)->set_group(static_cast<uint16_t>(group));
    }
}

}  // namespace

// Builds one constant table shared by all actors. The row functions are lambdas without captures,
// written inside this member function so that they can reach private fields; the actor they work
// on comes in as an argument.
const PropertyTable<PhysXActor>& PhysXActor::get_property_table() {
    using namespace actor_property;
    using Actor = PhysXActor;
    // A placement links by its handle and takes the actor's pose at once.
    static constexpr auto link_placement = [](Actor& a, core::ObjectHandle& link, uint32_t placement,
                                              bool interpolated) {
        // A handle that is neither a placement nor none leaves the old link untouched. None
        // passes, which is how a script unlinks.
        if (!is_placement_or_none(placement)) {
            return;
        }
        // link refers to the actor's own field, so this assignment changes the actor; what follows
        // only brings the new placement to the right pose.
        link = placement;
        Vector3 position;
        Quaternion orientation = geometry::identity_quaternion();
        // Before the SDK actor exists, the placement gets the default position and identity
        // orientation.
        if (a.sdk_actor_ != nullptr) {
            const float factor = physx_server.get_interpolation_factor();
            // The rendering placement starts at the interpolated pose and the physics placement at
            // the simulated one, matching what each receives in later updates, so linking causes
            // no jump.
            position = interpolated ? a.get_interpolated_position(factor) : a.sdk_actor_->get_global_position();
            orientation = interpolated ? a.get_interpolated_orientation(factor)
                                       : without_nan(a.sdk_actor_->get_global_orientation());
        }
        a.set_placement_pose(placement, position, orientation);
    };
    // Event word, user value and recipient are given as member pointers and so need no rows below.
    // The last entry tells the table whether the object has an SDK actor.
    static constexpr ScriptWords<Actor> words{&Actor::event_word_, &Actor::user_value_, &Actor::recipient_, nullptr,
                                              [](const Actor& a) { return a.sdk_actor_ != nullptr; }};
    // Dynamic actors alone have a body; a static one reads as at rest.
    static constexpr PropertyRow<Actor> rows[] = {
        {physics_placement, [](const Actor& a) -> PropertyValue { return a.physics_placement_; },
         [](Actor& a, const PropertyInput& in) { link_placement(a, a.physics_placement_, in.word, false); }},
        {rendering_placement, [](const Actor& a) -> PropertyValue { return a.rendering_placement_; },
         [](Actor& a, const PropertyInput& in) { link_placement(a, a.rendering_placement_, in.word, true); }},
        {position,
         [](const Actor& a) -> PropertyValue {
             return a.sdk_actor_ != nullptr ? a.sdk_actor_->get_global_position() : Vector3{};
         },
         [](Actor& a, const PropertyInput& in) {
             // Goes through set_global_position, not straight to the SDK actor, so that the
             // placements and the pre-step pose move too. Otherwise interpolation would sweep from
             // the old place to the new one.
             if (is_finite(in.vector)) {
                 a.set_global_position(in.vector);
             }
         },
         true},
        {orientation,
         [](const Actor& a) -> PropertyValue {
             // NaN is filtered out on reading, so scripts never receive it from this row.
             return a.sdk_actor_ != nullptr ? without_nan(a.sdk_actor_->get_global_orientation())
                                            : geometry::identity_quaternion();
         },
         [](Actor& a, const PropertyInput& in) {
             // A quaternion that is not of unit length is refused, not normalized, so the caller
             // must normalize it first.
             if (is_unit_quaternion(in.quaternion)) {
                 a.set_global_orientation(in.quaternion);
             }
         },
         true},
        {driving_placement, [](const Actor& a) -> PropertyValue { return a.driving_placement_; },
         [](Actor& a, const PropertyInput& in) {
             // Only the link is stored. Unlike the other two placements, this one is a source of
             // poses, so it is not moved to the actor here.
             if (a.is_dynamic() && is_placement_or_none(in.word)) {
                 a.driving_placement_ = in.word;
             }
         }},
        // A controller's actor stands for the controller's object.
        {associated_object, [](const Actor& a) -> PropertyValue { return a.associated_object_; },
         [](Actor& a, const PropertyInput& in) {
             if (a.controller_actor_ == 0) {
                 a.associated_object_ = in.word;
             }
         }},
        {visualization, [](const Actor& a) -> PropertyValue { return read_visualization(a.sdk_actor_); },
         [](Actor& a, const PropertyInput& in) { set_visualization(a.sdk_actor_, in.word != 0); }},
        {interpolated_position,
         [](const Actor& a) -> PropertyValue {
             // The interpolated pose is derived from two steps and the current factor, so it has a
             // getter and no setter.
             return a.sdk_actor_ != nullptr ? a.get_interpolated_position(physx_server.get_interpolation_factor())
                                            : Vector3{};
         }},
        {interpolated_orientation,
         [](const Actor& a) -> PropertyValue {
             return a.sdk_actor_ != nullptr ? a.get_interpolated_orientation(physx_server.get_interpolation_factor())
                                            : geometry::identity_quaternion();
         }},
        {kinematic, [](const Actor& a) -> PropertyValue { return a.is_kinematic(); },
         [](Actor& a, const PropertyInput& in) {
             // is_dynamic() also stands in for the null check: it is false without an SDK actor,
             // which makes the dereference valid.
             if (a.is_dynamic()) {
                 change_body_flag(*a.sdk_actor_, ps::body_flag::kinematic, in.word != 0);
             }
         }},
        {kinematic_target_position, nullptr,
         [](Actor& a, const PropertyInput& in) {
             // Sets a target that the body moves to during the next step, so it pushes others on
             // its way; writing the position property teleports instead. Only kinematic bodies
             // accept a target.
             if (a.is_kinematic() && is_finite(in.vector)) {
                 a.sdk_actor_->move_global_position(in.vector);
             }
         }},
        {kinematic_target_orientation, nullptr,
         [](Actor& a, const PropertyInput& in) {
             if (a.is_kinematic() && is_unit_quaternion(in.quaternion)) {
                 a.sdk_actor_->move_global_orientation(in.quaternion);
             }
         }},
        {linear_velocity, [](const Actor& a) -> PropertyValue { return a.get_message_linear_velocity(); },
         [](Actor& a, const PropertyInput& in) {
             if (a.is_dynamic() && is_finite(in.vector)) {
                 a.sdk_actor_->set_linear_velocity(in.vector);
             }
         }},
        {angular_velocity, [](const Actor& a) -> PropertyValue { return a.get_message_angular_velocity(); },
         [](Actor& a, const PropertyInput& in) {
             if (a.is_dynamic() && is_finite(in.vector)) {
                 // Scripts use turns per second and the SDK radians per second: 0.5 turns becomes
                 // about 3.14. The getter returns turns, so a value read can be written back
                 // unchanged.
                 a.sdk_actor_->set_angular_velocity(in.vector * two_pi);
             }
         }},
        {linear_damping,
         [](const Actor& a) -> PropertyValue { return a.is_dynamic() ? a.sdk_actor_->get_linear_damping() : 0.0f; },
         [](Actor& a, const PropertyInput& in) {
             // Zero is allowed and means no damping; negative values are ignored.
             if (a.is_dynamic() && is_usable(in.number) && in.number >= 0.0f) {
                 a.sdk_actor_->set_linear_damping(in.number);
             }
         }},
        {angular_damping,
         [](const Actor& a) -> PropertyValue { return a.is_dynamic() ? a.sdk_actor_->get_angular_damping() : 0.0f; },
         [](Actor& a, const PropertyInput& in) {
             if (a.is_dynamic() && is_usable(in.number) && in.number >= 0.0f) {
                 a.sdk_actor_->set_angular_damping(in.number);
             }
         }},
        {dynamic, [](const Actor& a) -> PropertyValue { return a.is_dynamic(); }},
        // Collision and response are asked as "enabled"; the flags disable.
        {collision_enabled,
         [](const Actor& a) -> PropertyValue {
             // Without an SDK actor this reads false, although no disable flag is set.
             return a.sdk_actor_ != nullptr && !a.sdk_actor_->read_actor_flag(ps::actor_flag::disable_collision);
         },
         [](Actor& a, const PropertyInput& in) {
             // The sense is inverted: word 0 sets the disable flag, and any other word clears it.
             change_actor_flag(*a.sdk_actor_, ps::actor_flag::disable_collision, in.word == 0);
         },
         true},
        {response_enabled,
         [](const Actor& a) -> PropertyValue {
             return a.sdk_actor_ != nullptr && !a.sdk_actor_->read_actor_flag(ps::actor_flag::disable_response);
         },
         [](Actor& a, const PropertyInput& in) {
             change_actor_flag(*a.sdk_actor_, ps::actor_flag::disable_response, in.word == 0);
         },
         true},
        {gravity_enabled,
         [](const Actor& a) -> PropertyValue {
             // Reads false for a static actor, which has no body for gravity to act on.
             return a.is_dynamic() && !a.sdk_actor_->read_body_flag(ps::body_flag::disable_gravity);
         },
         [](Actor& a, const PropertyInput& in) {
             if (a.is_dynamic()) {
                 change_body_flag(*a.sdk_actor_, ps::body_flag::disable_gravity, in.word == 0);
             }
         }},
        {awake, [](const Actor& a) -> PropertyValue { return a.is_dynamic() && !a.sdk_actor_->is_sleeping(); },
         [](Actor& a, const PropertyInput& in) {
             if (a.is_dynamic()) {
                 // Waking passes a counter that keeps the body awake for a while even if it does
                 // not move.
                 in.word != 0 ? a.sdk_actor_->wake_up(wake_up_counter) : a.sdk_actor_->put_to_sleep();
             }
         }},
        {mass,
         [](const Actor& a) -> PropertyValue { return a.sdk_actor_ != nullptr ? a.sdk_actor_->get_mass() : 0.0f; }},
        {mass_position,
         [](const Actor& a) -> PropertyValue {
             return a.is_dynamic() ? a.sdk_actor_->get_mass_local_position() : Vector3{};
         },
         [](Actor& a, const PropertyInput& in) {
             if (a.is_dynamic() && is_finite(in.vector)) {
                 a.sdk_actor_->set_mass_offset_local_position(in.vector);
             }
         }},
        {mass_orientation,
         [](const Actor& a) -> PropertyValue {
             // The SDK value is normalized before it goes out, so a script can write it back and
             // pass the unit length test in the setter.
             return a.is_dynamic() ? normalized_or_identity(a.sdk_actor_->get_mass_local_orientation())
                                   : geometry::identity_quaternion();
         },
         [](Actor& a, const PropertyInput& in) {
             if (a.is_dynamic() && is_unit_quaternion(in.quaternion)) {
                 a.sdk_actor_->set_mass_offset_local_orientation(in.quaternion);
             }
         }},
        {mass_inertia,
         [](const Actor& a) -> PropertyValue {
             return a.is_dynamic() ? a.sdk_actor_->get_mass_space_inertia() : Vector3{};
         },
         [](Actor& a, const PropertyInput& in) {
             const Vector3& v = in.vector;
             // Components are tested one by one, but the vector is taken or dropped whole: {2, 0,
             // 1} is accepted, while {2, -1, 1} changes nothing.
             if (a.is_dynamic() && is_finite(v) && v.x >= 0.0f && v.y >= 0.0f && v.z >= 0.0f) {
                 a.sdk_actor_->set_mass_space_inertia(v);
             }
         }},
        {solver_iteration_count,
         [](const Actor& a) -> PropertyValue {
             return a.is_dynamic() ? a.sdk_actor_->get_solver_iteration_count() : 0u;
         },
         [](Actor& a, const PropertyInput& in) {
             // The solver needs at least one iteration, so 0 is ignored and the earlier count
             // stays.
             if (a.is_dynamic() && in.word != 0) {
                 a.sdk_actor_->set_solver_iteration_count(in.word);
             }
         }},
        {contact_modification,
         [](const Actor& a) -> PropertyValue {
             return a.sdk_actor_ != nullptr && a.sdk_actor_->read_actor_flag(ps::actor_flag::contact_modification);
         },
         [](Actor& a, const PropertyInput& in) {
             // Not inverted, unlike the collision and response rows: a nonzero word sets the flag.
             change_actor_flag(*a.sdk_actor_, ps::actor_flag::contact_modification, in.word != 0);
         },
         true},
        {flag_330, [](const Actor& a) -> PropertyValue { return a.flag_330_; }},
        {user_factor, [](const Actor& a) -> PropertyValue { return a.user_factor_; },
         [](Actor& a, const PropertyInput& in) {
             // No separate finite check is needed: NaN fails both comparisons, and infinity fails
             // the upper one.
             if (in.number >= 0.0f && in.number <= 1.0f) {
                 a.user_factor_ = in.number;
             }
         }},
        {flag_332, [](const Actor& a) -> PropertyValue { return a.flag_332_; }},
        {controller_actor, [](const Actor& a) -> PropertyValue { return a.controller_actor_; }},
        {material, nullptr,
         [](Actor& a, const PropertyInput& in) {
             // The index is checked against the main scene's materials whichever scene the actor
             // is in.
             if (physx_server.is_valid_material_index(in.word, main_scene)) {
                 set_shape_materials(*a.sdk_actor_, in.word);
             }
         },
         true},
        {group, nullptr,
         [](Actor& a, const PropertyInput& in) {
             // Groups run from 0 to 31. The test must come before the cast to 16 bits, which would
             // turn 65537 into group 1.
             if (in.word < 32) {
                 set_shape_groups(*a.sdk_actor_, in.word);
             }
         },
         true},
    };
    static constexpr PropertyTable<Actor> table{words, rows};
    return table;
}

}  // namespace zolt::physics
