/*
 * Gives scripts their view of a cloth as a constant table of rows, each pairing a property id with
 * a reader and a writer. Most rows work on the live SDK cloth, while the mesh row works on the
 * object's own handle and redraws. Readers must cope with a cloth that has no SDK cloth. Rows that
 * end in true have writers that use sdk_cloth_ without testing it, so they need a live cloth.
 */
#include <cmath>

#include "platform/physics/physics_cloth.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/physics/physx_cloth.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_property_helpers.h"
#include "zolt/physics/physx_property_table.h"
#include "zolt/renderer/mesh/mesh_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using geometry::Vector3;

namespace {

// A handle of 0 unlinks the mesh. The handle's type and the server's registration are tested
// first, so find_mesh is not asked about another server's object.
bool is_mesh_or_none(core::ObjectHandle handle) {
    return handle == 0 || (core::get_handle_server_type(handle) == core::server_type::mesh &&
                           renderer::mesh_server.is_registered() && renderer::mesh_server.find_mesh(handle) != nullptr);
}

}  // namespace

const PropertyTable<PhysXCloth>& PhysXCloth::get_property_table() {
    using namespace cloth_property;
    using Cloth = PhysXCloth;
    // The last entry tells whether the object has a live SDK cloth.
    static constexpr ScriptWords<Cloth> words{&Cloth::event_word_, &Cloth::user_value_, &Cloth::recipient_,
                                              &Cloth::associated_object_,
                                              [](const Cloth& c) { return c.sdk_cloth_ != nullptr; }};
    // Some flags read inverted, as their ids ask.
    static constexpr PropertyRow<Cloth> rows[] = {
        {mesh, [](const Cloth& c) -> PropertyValue { return c.mesh_object_; },
         [](Cloth& c, const PropertyInput& in) {
             // A handle that is not a mesh is ignored and the old link stays. The tear state goes
             // before update_mesh, because its bytes came from the former mesh; the new one then
             // shows the cloth at once, without waiting for a step.
             if (is_mesh_or_none(in.word)) {
                 c.mesh_object_ = in.word;
                 c.forget_drawn_tears();
                 c.update_mesh();
             }
         }},
        {visualization,
         [](const Cloth& c) -> PropertyValue {
             return read_cloth_flag(c.sdk_cloth_, ps::cloth_flag::visualization, true);
         },
         [](Cloth& c, const PropertyInput& in) {
             change_cloth_flag(c.sdk_cloth_, ps::cloth_flag::visualization, in.word != 0);
         }},
        {not_static,
         [](const Cloth& c) -> PropertyValue {
             return read_cloth_flag(c.sdk_cloth_, ps::cloth_flag::is_static, false);
         },
         [](Cloth& c, const PropertyInput& in) {
             // Inverted on writing too: 1 asks for is_static to be cleared, 0 for it to be set.
             change_cloth_flag(c.sdk_cloth_, ps::cloth_flag::is_static, in.word == 0);
         }},
        {collision_enabled,
         [](const Cloth& c) -> PropertyValue {
             return read_cloth_flag(c.sdk_cloth_, ps::cloth_flag::disable_collision, false);
         },
         [](Cloth& c, const PropertyInput& in) {
             // The SDK's bit turns collision off, so enabling collision clears it.
             change_cloth_flag(c.sdk_cloth_, ps::cloth_flag::disable_collision, in.word == 0);
         }},
        {gravity_enabled,
         [](const Cloth& c) -> PropertyValue { return read_cloth_flag(c.sdk_cloth_, ps::cloth_flag::gravity, true); },
         [](Cloth& c, const PropertyInput& in) {
             change_cloth_flag(c.sdk_cloth_, ps::cloth_flag::gravity, in.word != 0);
         }},
        {awake, [](const Cloth& c) -> PropertyValue { return c.sdk_cloth_ != nullptr && !c.sdk_cloth_->is_sleeping(); },
         [](Cloth& c, const PropertyInput& in) {
             // Any nonzero word wakes the cloth, for wake_up_counter; 0 puts it to sleep.
             in.word != 0 ? c.sdk_cloth_->wake_up(wake_up_counter) : c.sdk_cloth_->put_to_sleep();
         },
         true},
        {solver_iterations,
         [](const Cloth& c) -> PropertyValue {
             return c.sdk_cloth_ != nullptr ? c.sdk_cloth_->get_solver_iterations() : 0u;
         },
         [](Cloth& c, const PropertyInput& in) {
             // A count of 0 is ignored and the live count stays.
             if (in.word != 0) {
                 c.sdk_cloth_->set_solver_iterations(in.word);
             }
         },
         true},
        {external_acceleration,
         [](const Cloth& c) -> PropertyValue {
             return c.sdk_cloth_ != nullptr ? c.sdk_cloth_->get_external_acceleration() : Vector3{};
         },
         [](Cloth& c, const PropertyInput& in) {
             if (is_finite(in.vector)) {
                 c.sdk_cloth_->set_external_acceleration(in.vector);
             }
         },
         true},
        {damping_coefficient,
         [](const Cloth& c) -> PropertyValue {
             return c.sdk_cloth_ != nullptr ? c.sdk_cloth_->get_damping_coefficient() : 0.0f;
         },
         [](Cloth& c, const PropertyInput& in) {
             // Same limits as the descriptor's setter: 0 and 1 pass, while 1.2 or a NaN leaves the
             // live value alone.
             if (std::isfinite(in.number) && in.number >= 0.0f && in.number <= 1.0f) {
                 c.sdk_cloth_->set_damping_coefficient(in.number);
             }
         },
         true},
    };
    // Static, because the caller receives a reference that outlives this call; it points at rows,
    // which is static for the same reason.
    static constexpr PropertyTable<Cloth> table{words, rows};
    return table;
}

}  // namespace zolt::physics
