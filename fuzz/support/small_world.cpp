/*
 * Fills the global servers with a fixed set of linked objects, so that code running over the world
 * meets references between objects as well as lone ones. Each object comes from its own server and
 * stays there; nothing is returned to the caller. The root placement and the string are made early
 * because later steps use their handles: the alias names the string, while the sprite and the aura
 * follow the root. Settings go in mostly as Property values, each carrying an id and a payload.
 */
#include "support/small_world.h"

#include "zolt/core/object_server/alias_server.h"
#include "zolt/core/object_server/property.h"
#include "zolt/core/object_server/server_object.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/random_generator_server.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_joint_server.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"
#include "zolt/renderer/sprite/sprite_server.h"
#include "zolt/renderer/widget/widget_server.h"
#include "zolt/servers/aura_server.h"

namespace zolt::fuzz {

void add_small_world() {
    core::Placement* const root = core::placement_server.create_placement();
    core::Placement* const child = core::placement_server.create_placement();
    // Ownership is set explicitly, here and for the string below; the array and the dictionary are
    // given no owner.
    core::ServerObject::attach_to_owner(child, root);
    core::String* const name = core::string_server.create_string();
    const char16_t units[] = u"seed";
    // The count is in UTF-16 units and leaves out the terminator: the literal fills five units, of
    // which four are appended.
    name->append_utf16(units, 4);
    core::ServerObject::attach_to_owner(name, root);
    core::ArrayObject* const array = core::array_server.create_array(4);
    array->set_length(3);
    core::dictionary_server.create_dictionary(8);
    core::random_generator_server.create_object_internal(7);
    static_cast<physics::PhysXActor*>(physics::physx_actor_server.create_object_internal(0))
        ->record_contact_partner(0x01300001, 1667);
    // A joint object: its SDK joint comes back with the scenes, not with it.
    core::Property recipient;
    // The same id as the contact partner recorded on the actor above, so joint and actor refer to
    // one value.
    recipient.set_u32(physics::joint_property::recipient, 0x01300001);
    physics::physx_joint_server.create_object_internal(0)->set_property(physics::joint_property::recipient, recipient);
    core::alias_server.set_alias(core::make_alias_handle(3), name->get_handle());
    renderer::debug_draw_server.create_object_internal(0);
    renderer::debug_draw_server.set_mask(1);
    // A sprite on the root placement, halfway through fading out.
    auto* const sprite = static_cast<renderer::Sprite*>(renderer::sprite_server.create_object_internal(0));
    core::Property followed;
    followed.set_u32(renderer::sprite_property::placement, root->get_handle());
    sprite->set_property(renderer::sprite_property::placement, followed);
    // The fade is written straight into the sprite's record, found by its slot, and not through a
    // property.
    renderer::sprite_server.get_record(sprite->get_slot()).occlusion_fade = 0.5f;
    // A sphere on the root placement, already placed in the aura map.
    servers::Aura* const aura = servers::aura_server.create_aura();
    // Reuses the sprite's Property; both its id and its payload are replaced before the aura
    // receives it.
    followed.set_u32(servers::aura_property::placement, root->get_handle());
    aura->set_property(servers::aura_property::placement, followed);
    core::Property shape;
    shape.set_u32(servers::aura_property::shape, servers::aura_shape::sphere);
    aura->set_property(servers::aura_property::shape, shape);
    // A sphere needs one number, yet all three floats are passed, the last two as zero.
    const float radius[3] = {2, 0, 0};
    core::Property size;
    size.set_floats(servers::aura_property::size, radius, 3);
    aura->set_property(servers::aura_property::size, size);
    // Runs last, once placement, shape and size are set, so the aura enters the map with its final
    // values.
    servers::aura_server.update_aurae();
    // A canvas holding a vertical box of two entries, one with a margin.
    renderer::Widget* const canvas = renderer::widget_server.create_widget();
    renderer::Widget* const box = renderer::widget_server.create_widget();
    renderer::Widget* const first = renderer::widget_server.create_widget();
    renderer::Widget* const second = renderer::widget_server.create_widget();
    const auto set_widget_word = [](renderer::Widget* widget, uint32_t id, uint32_t word) {
        core::Property value;
        // The value keeps only the top byte of the id, while set_property gets the whole id:
        // 0x12345678 would leave 0x12000000 in the value.
        value.set_u32(id & 0xFF000000u, word);
        widget->set_property(id, value);
    };
    namespace widget_id = renderer::widget_property;
    set_widget_word(canvas, widget_id::layout_type, 4);
    set_widget_word(box, widget_id::layout_type, 2);
    // Links run from child to parent by handle, so the parent widget must exist first.
    set_widget_word(box, widget_id::parent, canvas->get_handle());
    set_widget_word(first, widget_id::parent, box->get_handle());
    set_widget_word(second, widget_id::parent, box->get_handle());
    set_widget_word(second, widget_id::margin_left, 3);
    set_widget_word(first, widget_id::height, 12);
}

}  // namespace zolt::fuzz
