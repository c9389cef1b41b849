#include <algorithm>
#include <cmath>

#include "libs/geometry/turn_trigonometry.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_scene.h"
#include "zolt/core/placement/placement.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_properties.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using geometry::Vector3;

namespace {

// The typed id of a key this class answers, else 0.
uint32_t get_typed_id(uint32_t key) {
    using namespace controller_property;
    static constexpr uint32_t ids[] = {
        placement,         position,       event_word,    user_value,  recipient,        height,
        associated_object, has_sdk_object, visualization, radius,      controller_actor, pushed_actor,
        up_axis,           step_offset,    slope_limit,   interaction, material,         group,
    };
    for (const uint32_t id : ids) {
        if ((id & 0xFFFFFF) == key) {
            return id;
        }
    }
    return 0;
}

bool is_placement_or_none(core::ObjectHandle handle) {
    return handle == 0 || (core::get_handle_server_type(handle) == core::server_type::placement &&
                           core::get_placement_object(handle) != nullptr);
}

ps::Actor* get_sdk_actor(core::ObjectHandle handle) {
    const PhysXActor* const actor = handle != 0 ? physx_actor_server.get_actor(handle) : nullptr;
    return actor != nullptr ? actor->get_sdk_actor() : nullptr;
}

ps::Shape* get_first_shape(core::ObjectHandle handle) {
    const ps::Actor* const actor = get_sdk_actor(handle);
    return actor != nullptr ? actor->get_shape(0) : nullptr;
}

// Slopes cross the script boundary as fractions of a right angle.
float slope_cosine_of(float fraction) {
    return std::clamp(geometry::cos_turns(fraction * 0.25f), 0.0f, 1.0f);
}

float slope_fraction_of(float cosine) {
    return geometry::acos_turns(cosine) * 4.0f;
}

// The setters that act on the SDK controller and its actors.
bool is_settable(uint32_t id) {
    using namespace controller_property;
    for (const uint32_t settable :
         {position, height, visualization, radius, up_axis, step_offset, slope_limit, interaction, material, group}) {
        if (id == settable) {
            return true;
        }
    }
    return false;
}

void set_visualization(ps::Actor* actor, bool on) {
    if (actor == nullptr) {
        return;
    }
    if (actor->is_dynamic()) {
        on ? actor->raise_body_flag(ps::body_flag::visualization)
           : actor->clear_body_flag(ps::body_flag::visualization);
    }
    for (uint32_t index = 0; index < actor->get_shape_count(); ++index) {
        actor->get_shape(index)->set_flag(ps::shape_flag::visualization, on);
    }
}

}  // namespace

bool PhysXController::get_property(uint32_t id, core::Property& out) const {
    const uint32_t typed = core::is_bare_property_key(id) ? get_typed_id(id) : id;
    const ps::Controller* const controller = sdk_controller_;
    using namespace controller_property;
    switch (typed) {
    case placement:
        out = make_u32_property(typed, placement_);
        return true;
    case position:
        out = make_vector_property(typed, get_position());
        return true;
    case event_word:
        out = make_u32_property(typed, event_word_);
        return true;
    case user_value:
        out = make_u32_property(typed, user_value_);
        return true;
    case recipient:
        out = make_u32_property(typed, recipient_);
        return true;
    case height:
        out = make_float_property(typed, controller != nullptr ? controller->get_height() : 0.0f);
        return true;
    case associated_object:
        out = make_u32_property(typed, associated_object_);
        return true;
    case has_sdk_object:
        out = make_u32_property(typed, controller != nullptr ? 1 : 0);
        return true;
    case visualization: {
        uint32_t value = 0;
        if (const ps::Actor* const actor = controller != nullptr ? get_sdk_actor(pushed_actor_) : nullptr) {
            value = actor->is_dynamic()
                        ? actor->read_body_flag(ps::body_flag::visualization)
                        : actor->get_shape_count() > 0 && actor->get_shape(0)->get_flag(ps::shape_flag::visualization);
        }
        out = make_u32_property(typed, value);
        return true;
    }
    case radius:
        out = make_float_property(typed, controller != nullptr ? controller->get_radius() : 0.0f);
        return true;
    case controller_actor:
        out = make_u32_property(typed, controller_actor_);
        return true;
    case pushed_actor:
        out = make_u32_property(typed, pushed_actor_);
        return true;
    case up_axis:
        out = make_u32_property(typed, controller != nullptr ? controller->get_up_direction() : 0);
        return true;
    case step_offset:
        out = make_float_property(typed, controller != nullptr ? controller->get_step_offset() : 0.0f);
        return true;
    case slope_limit:
        out =
            make_float_property(typed, controller != nullptr ? slope_fraction_of(controller->get_slope_limit()) : 0.0f);
        return true;
    case interaction:
        out = make_u32_property(typed, controller != nullptr ? controller->get_interaction() : 0);
        return true;
    case material: {
        const ps::Shape* const shape = controller != nullptr ? get_first_shape(controller_actor_) : nullptr;
        out = make_u32_property(typed, shape != nullptr ? shape->get_material() : 0);
        return true;
    }
    case group: {
        const ps::Shape* const shape = controller != nullptr ? get_first_shape(controller_actor_) : nullptr;
        out = make_u32_property(typed, shape != nullptr ? shape->get_group() : 0);
        return true;
    }
    default:
        return ServerObject::get_property(id, out);
    }
}

bool PhysXController::set_property(uint32_t id, const core::Property& value) {
    ps::Controller* const controller = sdk_controller_;
    const uint32_t word = value.get_u32();
    const float number = value.get_float();
    const Vector3 vector = get_vector_value(value);
    using namespace controller_property;
    switch (id) {
    case placement:
        if (is_placement_or_none(word)) {
            placement_ = word;
            if (core::Placement* const target = word != 0 ? core::get_placement_object(word) : nullptr) {
                target->set_world_position(get_position());
            }
        }
        return true;
    case event_word:
        event_word_ = word & event_word_mask;
        return true;
    case user_value:
        user_value_ = word;
        return true;
    case recipient:
        recipient_ = word;
        return true;
    case associated_object:
        associated_object_ = word;
        return true;
    default:
        break;
    }
    if (!is_settable(id)) {
        return ServerObject::set_property(id, value);
    }
    if (controller == nullptr) {
        return true;
    }
    switch (id) {
    case position:
        if (is_finite(vector) && controller->set_position({vector.x, vector.y, vector.z})) {
            if (PhysXActor* const own = physx_actor_server.get_actor(controller_actor_)) {
                own->set_global_position(vector);
            }
            if (core::Placement* const target = placement_ != 0 ? core::get_placement_object(placement_) : nullptr) {
                target->set_world_position(vector);
            }
        }
        return true;
    case height:
        if (std::isfinite(number) && number > 0.0f && controller->set_height(number)) {
            set_capsule_height(pushed_actor_, number);
        }
        return true;
    case visualization:
        set_visualization(get_sdk_actor(controller_actor_), word != 0);
        set_visualization(get_sdk_actor(pushed_actor_), word != 0);
        return true;
    case radius:
        if (std::isfinite(number) && number > 0.0f && controller->set_radius(number)) {
            set_capsule_radius(controller_actor_, number + controller_actor_margin);
            set_capsule_radius(pushed_actor_, number + pushed_actor_margin + skin_width);
        }
        return true;
    case up_axis:
        if (controller->set_up_direction(word)) {
            turn_actors_to_axis(word);
        }
        return true;
    case step_offset:
        if (std::isfinite(number) && number >= 0.0f) {
            controller->set_step_offset(number);
        }
        return true;
    case slope_limit:
        if (std::isfinite(number) && number >= 0.0f && number <= 1.0f) {
            // A right angle gives a cosine of 0, which switches the limit off.
            controller->set_slope_limit(number >= 1.0f ? 0.0f : slope_cosine_of(number));
        }
        return true;
    case interaction:
        controller->set_interaction(word);
        return true;
    case material:
        if (physx_server.is_valid_material_index(word, main_scene)) {
            for (const core::ObjectHandle actor : {controller_actor_, pushed_actor_}) {
                if (ps::Shape* const shape = get_first_shape(actor)) {
                    shape->set_material(static_cast<uint16_t>(word));
                }
            }
        }
        return true;
    case group:
        if (word < 32) {
            for (const core::ObjectHandle actor : {controller_actor_, pushed_actor_}) {
                if (ps::Shape* const shape = get_first_shape(actor)) {
                    shape->set_group(static_cast<uint16_t>(word));
                }
            }
        }
        return true;
    default:
        return true;
    }
}

}  // namespace zolt::physics
