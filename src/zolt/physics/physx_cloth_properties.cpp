#include <cmath>

#include "platform/physics/physics_cloth.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_cloth.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_properties.h"
#include "zolt/renderer/mesh/mesh_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using geometry::Vector3;

namespace {

// The typed id of a key this class answers, else 0.
uint32_t get_typed_id(uint32_t key) {
    using namespace cloth_property;
    static constexpr uint32_t ids[] = {
        event_word,
        user_value,
        recipient,
        mesh,
        associated_object,
        has_sdk_object,
        visualization,
        not_static,
        collision_enabled,
        gravity_enabled,
        awake,
        solver_iterations,
        external_acceleration,
        damping_coefficient,
    };
    for (const uint32_t id : ids) {
        if ((id & 0xFFFFFF) == key) {
            return id;
        }
    }
    return 0;
}

// One flag of the live cloth: read, changed, written back.
void change_flag(ps::Cloth* cloth, uint32_t flag, bool on) {
    if (cloth != nullptr) {
        cloth->set_flags(on ? (cloth->get_flags() | flag) : (cloth->get_flags() & ~flag));
    }
}

uint32_t read_flag(const ps::Cloth* cloth, uint32_t flag) {
    return cloth != nullptr && (cloth->get_flags() & flag) != 0 ? 1 : 0;
}

uint32_t read_clear_flag(const ps::Cloth* cloth, uint32_t flag) {
    return cloth != nullptr && (cloth->get_flags() & flag) == 0 ? 1 : 0;
}

}  // namespace

bool PhysXCloth::get_property(uint32_t id, core::Property& out) const {
    const uint32_t typed = core::is_bare_property_key(id) ? get_typed_id(id) : id;
    const ps::Cloth* const cloth = sdk_cloth_;
    using namespace cloth_property;
    switch (typed) {
    case event_word:
        out = make_u32_property(typed, event_word_);
        return true;
    case user_value:
        out = make_u32_property(typed, user_value_);
        return true;
    case recipient:
        out = make_u32_property(typed, recipient_);
        return true;
    case mesh:
        out = make_u32_property(typed, mesh_object_);
        return true;
    case associated_object:
        out = make_u32_property(typed, associated_object_);
        return true;
    case has_sdk_object:
        out = make_u32_property(typed, cloth != nullptr ? 1 : 0);
        return true;
    case visualization:
        out = make_u32_property(typed, read_flag(cloth, ps::cloth_flag::visualization));
        return true;
    case not_static:
        out = make_u32_property(typed, read_clear_flag(cloth, ps::cloth_flag::is_static));
        return true;
    case collision_enabled:
        out = make_u32_property(typed, read_clear_flag(cloth, ps::cloth_flag::disable_collision));
        return true;
    case gravity_enabled:
        out = make_u32_property(typed, read_flag(cloth, ps::cloth_flag::gravity));
        return true;
    case awake:
        out = make_u32_property(typed, cloth != nullptr && !cloth->is_sleeping() ? 1 : 0);
        return true;
    case solver_iterations:
        out = make_u32_property(typed, cloth != nullptr ? cloth->get_solver_iterations() : 0);
        return true;
    case external_acceleration:
        out = make_vector_property(typed, cloth != nullptr ? cloth->get_external_acceleration() : Vector3{});
        return true;
    case damping_coefficient:
        out = make_float_property(typed, cloth != nullptr ? cloth->get_damping_coefficient() : 0.0f);
        return true;
    default:
        return ServerObject::get_property(id, out);
    }
}

bool PhysXCloth::set_property(uint32_t id, const core::Property& value) {
    ps::Cloth* const cloth = sdk_cloth_;
    const uint32_t word = value.get_u32();
    const float number = value.get_float();
    using namespace cloth_property;
    switch (id) {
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
    case mesh:
        if (word == 0 || (core::get_handle_server_type(word) == core::server_type::mesh &&
                          renderer::mesh_server.is_registered() && renderer::mesh_server.find_mesh(word) != nullptr)) {
            mesh_object_ = word;
            forget_drawn_tears();
            update_mesh();
        }
        return true;
    case visualization:
        change_flag(cloth, ps::cloth_flag::visualization, word != 0);
        return true;
    case not_static:
        change_flag(cloth, ps::cloth_flag::is_static, word == 0);
        return true;
    case collision_enabled:
        change_flag(cloth, ps::cloth_flag::disable_collision, word == 0);
        return true;
    case gravity_enabled:
        change_flag(cloth, ps::cloth_flag::gravity, word != 0);
        return true;
    case awake:
        if (cloth != nullptr) {
            word != 0 ? cloth->wake_up(0.4f) : cloth->put_to_sleep();
        }
        return true;
    case solver_iterations:
        if (cloth != nullptr && word != 0) {
            cloth->set_solver_iterations(word);
        }
        return true;
    case external_acceleration:
        if (cloth != nullptr && is_finite(get_vector_value(value))) {
            cloth->set_external_acceleration(get_vector_value(value));
        }
        return true;
    case damping_coefficient:
        if (cloth != nullptr && std::isfinite(number) && number >= 0.0f && number <= 1.0f) {
            cloth->set_damping_coefficient(number);
        }
        return true;
    default:
        return ServerObject::set_property(id, value);
    }
}

}  // namespace zolt::physics
