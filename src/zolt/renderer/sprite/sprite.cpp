/*
 * Holds a sprite's settings and passes changes on to the servers that draw it. Values arrive
 * through set_property or load; set_property marks the sprite dirty, and a new material number or
 * texture also rebuilds its material. The sprite gives up its material and its extra-property
 * dictionary in finalize, while the placement is only linked, with the placement pointing back at
 * the sprite. Whether the sprite was seen, and its occlusion fade, live in the server's render
 * record for the sprite's slot, so save and load go there for them.
 */
#include "zolt/renderer/sprite/sprite.h"

#include <algorithm>
#include <cmath>

#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/script_objects/extra_properties.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/sprite/sprite_server.h"

namespace zolt::renderer {

namespace {}  // namespace

// The sprite stores no slot number; the server works it out, and the same number finds the render
// record.
uint32_t Sprite::get_slot() const {
    return sprite_server.get_slot_of(*this);
}

// Copies nothing itself: the render record keeps its old values until the server works through its
// dirty list.
void Sprite::mark_changed() {
    sprite_server.mark_dirty(*this);
}

// Overwrites placement, material and dictionary without giving up what they held, so it may only
// run on a fresh sprite or after finalize. The record is reset before the sprite is marked, so
// that the defaults set here are copied over the reset record.
void Sprite::initialize(uint32_t) {
    orientation_mode = 0;
    placement = 0;
    size = {};
    near_shrink_distance = roll_rate = 0.0f;
    material = nullptr;
    color = opaque_white;
    material_number = 0;
    textures[0] = textures[1] = 0;
    fade_in_time = fade_out_time = 0;
    near_fade_start = near_fade_end = far_fade_start = far_fade_end = 0.0f;
    occlusion_test_size = occlusion_test_offset = sort_bias = 0.0f;
    visible = 1;
    ignore_sectors = 0;
    dictionary = 0;
    sprite_server.reset_record(get_slot());
    mark_changed();
}

// The placement is let go through set_placement and not by zeroing the field, so that it does not
// keep pointing at a sprite that is gone.
void Sprite::finalize() {
    set_placement(0);
    release_material();
    core::destroy_extra_properties(dictionary);
}

void Sprite::placement_changed() {
    mark_changed();
}

// Keeps the link two-sided: the old placement forgets the sprite and the new one points at it. A
// handle that finds no placement is still stored, and get_property returns it, but then nothing
// points back.
void Sprite::set_placement(core::ObjectHandle handle) {
    if (handle == placement) {
        return;
    }
    if (core::Placement* const old = core::find_placement(placement)) {
        // Another object may have taken the old placement over in the meantime, as the attach step
        // below does without asking. Clearing it unchecked would cut that object's link.
        if (old->get_attached_object() == get_handle()) {
            old->set_attached_object(0);
        }
    }
    placement = handle;
    if (core::Placement* const followed = core::find_placement(handle)) {
        followed->set_attached_object(get_handle());
    }
}

void Sprite::release_material() {
    if (material == nullptr) {
        return;
    }
    // With no registered server there is nobody to give the material back to, so the pointer is
    // simply dropped.
    if (material_server.is_registered()) {
        // The material may still wait in the server's lists, for instance because set_property has
        // just queued it. It has to leave them before the release, or they would go on naming a
        // material this sprite has given up.
        material_server.unlink_selection(*material);
        material_server.unlink_texture_update(*material);
        material_server.unlink_constant_update(*material);
        material_server.release_material(material);
    }
    material = nullptr;
}

// Releases the old material before anything is checked, so a material number of 0, or a shader
// that is not found, leaves the sprite with no material instead of the previous one.
void Sprite::rebuild_material() {
    release_material();
    shader_library::ShaderLibraryContext context;
    // A shader the library cannot serve would end the program: no material.
    if (material_number != 0 && material_server.is_registered() &&
        shader_library::find_fallback(material_number, shader_library::ConditionMode::runtime, context).entry !=
            shader_library::no_entry) {
        MaterialDescription made;
        made.flags = 2;
        made.shader_index = material_number;
        // Both texture handles are handed over, even when one or both are 0.
        made.textures = {textures, 2};
        material = material_server.create_material(made);
        if (material != nullptr) {
            // set_property queues updates only for a material with a source object, so without
            // this call later property changes would not be queued for it.
            material->set_source_object(get_handle());
        }
    }
    mark_changed();
}

// The order and width of these writes are the layout load relies on; a field added or moved here
// must be added or moved there in the same way.
void Sprite::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, orientation_mode);
    core::write_u32(stream, placement);
    core::write_f32(stream, size.x);
    core::write_f32(stream, size.y);
    core::write_f32(stream, near_shrink_distance);
    core::write_f32(stream, roll_rate);
    // A pointer would mean nothing once loaded, so the material's handle is written, with 0 for
    // none.
    core::write_u32(stream, material != nullptr ? material->get_handle() : 0);
    core::write_u32(stream, color);
    core::write_u32(stream, material_number);
    core::write_u32(stream, textures[0]);
    core::write_u32(stream, textures[1]);
    core::write_u32(stream, fade_in_time);
    core::write_u32(stream, fade_out_time);
    // Each fade pair goes out with its end before its start, unlike the order of the fields. As
    // all seven are plain floats, a mismatch with load would swap values without any read failing.
    for (const float value : {near_fade_end, near_fade_start, far_fade_end, far_fade_start, occlusion_test_size,
                              occlusion_test_offset, sort_bias}) {
        core::write_f32(stream, value);
    }
    core::write_u8(stream, visible);
    core::write_u8(stream, ignore_sectors);
    core::write_u32(stream, dictionary);
    // These two values exist only in the render record, which drawing updates, so they are fetched
    // from there.
    const SpriteRender& record = sprite_server.get_record(get_slot());
    core::write_u8(stream, record.seen ? 1 : 0);
    core::write_f32(stream, record.occlusion_fade);
}

// Reads straight into the fields: when it returns false, everything read up to that point has
// already been overwritten.
bool Sprite::load(storage::LoadStream& stream) {
    uint32_t instance = 0;
    uint8_t seen = 0;
    float fade = 1.0f;
    // The chain of || stops at the first failed read and so keeps the order of save. The mode is
    // tested last and refuses the same values as set_property does.
    if (!ServerObject::load(stream) || !core::read_u32(stream, orientation_mode) ||
        !core::read_u32(stream, placement) || !core::read_f32(stream, size.x) || !core::read_f32(stream, size.y) ||
        !core::read_f32(stream, near_shrink_distance) || !core::read_f32(stream, roll_rate) ||
        !core::read_u32(stream, instance) || !core::read_u32(stream, color) ||
        !core::read_u32(stream, material_number) || !core::read_u32(stream, textures[0]) ||
        !core::read_u32(stream, textures[1]) || !core::read_u32(stream, fade_in_time) ||
        !core::read_u32(stream, fade_out_time) || orientation_mode > 2) {
        return false;
    }
    for (float* value : {&near_fade_end, &near_fade_start, &far_fade_end, &far_fade_start, &occlusion_test_size,
                         &occlusion_test_offset, &sort_bias}) {
        if (!core::read_f32(stream, *value)) {
            return false;
        }
    }
    if (!core::read_u8(stream, visible) || !core::read_u8(stream, ignore_sectors) ||
        !core::read_u32(stream, dictionary) || !core::read_u8(stream, seen) || !core::read_f32(stream, fade)) {
        return false;
    }
    // The saved handle is looked up at once, so the material server must already know that
    // material; otherwise the sprite is left without one until a rebuild.
    material = instance != 0 && material_server.is_registered() ? material_server.find_material(instance) : nullptr;
    is_dirty = false;
    // A corrupt fade value must not make the sprite brighter than opaque.
    sprite_server.restore_record(*this, seen != 0, std::isfinite(fade) ? std::clamp(fade, 0.0f, 1.0f) : 1.0f);
    return true;
}

// Asks the sprite's own fields first, then the base class, then the dictionary, so an extra
// property can never hide a built-in one.
bool Sprite::get_property(uint32_t id, core::Property& out) const {
    const auto real = [&](uint32_t typed, float value) { out.set_float(typed, value); };
    const auto word = [&](uint32_t typed, uint32_t value) { out.set_u32(typed, value); };
    if (core::names_property(id, sprite_property::placement)) {
        word(core::type_word::unsigned_integer, placement);
    } else if (core::names_property(id, sprite_property::size)) {
        const float values[2] = {size.x, size.y};
        out.set_floats(core::type_word::vector2, values, 2);
    } else if (core::names_property(id, sprite_property::ignore_sectors)) {
        word(core::type_word::signed_integer, ignore_sectors);
    } else if (core::names_property(id, sprite_property::first_texture)) {
        word(core::type_word::unsigned_integer, textures[0]);
    } else if (core::names_property(id, sprite_property::second_texture)) {
        word(core::type_word::unsigned_integer, textures[1]);
    } else if (core::names_property(id, sprite_property::alpha)) {
        // Alpha has no field of its own but is the top byte of color: 0x80FFFFFF gives the byte
        // 0x80.
        real(core::type_word::floating, color_byte_to_float(static_cast<uint8_t>(color >> 24)));
    } else if (core::names_property(id, sprite_property::colour)) {
        word(core::type_word::unsigned_integer, color);
    } else if (core::names_property(id, sprite_property::visible)) {
        word(core::type_word::signed_integer, visible);
    } else if (core::names_property(id, sprite_property::width)) {
        real(core::type_word::floating, size.x);
    } else if (core::names_property(id, sprite_property::height)) {
        real(core::type_word::floating, size.y);
    } else if (core::names_property(id, sprite_property::roll_rate)) {
        real(core::type_word::floating, roll_rate);
    } else if (core::names_property(id, sprite_property::fade_in_time)) {
        word(core::type_word::unsigned_integer, fade_in_time);
    } else if (core::names_property(id, sprite_property::fade_out_time)) {
        word(core::type_word::unsigned_integer, fade_out_time);
    } else if (core::names_property(id, sprite_property::occlusion_test_size)) {
        real(core::type_word::floating, occlusion_test_size);
    } else if (core::names_property(id, sprite_property::occlusion_test_offset)) {
        real(core::type_word::floating, occlusion_test_offset);
    } else if (core::names_property(id, sprite_property::orientation_mode)) {
        word(core::type_word::unsigned_integer, orientation_mode);
    } else if (core::names_property(id, sprite_property::material_number)) {
        word(core::type_word::unsigned_integer, material_number);
    } else if (core::names_property(id, sprite_property::near_fade_start)) {
        real(core::type_word::floating, near_fade_start);
    } else if (core::names_property(id, sprite_property::near_fade_end)) {
        real(core::type_word::floating, near_fade_end);
    } else if (core::names_property(id, sprite_property::far_fade_start)) {
        real(core::type_word::floating, far_fade_start);
    } else if (core::names_property(id, sprite_property::far_fade_end)) {
        real(core::type_word::floating, far_fade_end);
    } else if (core::names_property(id, sprite_property::near_shrink_distance)) {
        real(core::type_word::floating, near_shrink_distance);
    } else if (core::names_property(id, sprite_property::sort_bias)) {
        real(core::type_word::floating, sort_bias);
    } else if (ServerObject::get_property(id, out)) {
        return true;
    } else {
        return core::get_extra_property(dictionary, id, out);
    }
    return true;
}

// Marks the sprite before the value is checked, so a refused value costs at most a needless copy
// while no accepted one is missed. A refused value leaves its field as it was.
bool Sprite::set_property(uint32_t id, const core::Property& value) {
    mark_changed();
    // Queued before the new value is stored. If the change then rebuilds the material,
    // release_material takes the old one off these lists again.
    if (material != nullptr && material->source_object != 0) {
        material_server.queue_texture_update(*material);
        material_server.queue_constant_update(*material);
    }
    // Both readings are taken whatever type the value has; each case below uses the one that fits
    // its field.
    const uint32_t word = value.get_u32();
    const float real = value.get_float();
    // Distances, sizes and rates that are not numbers would poison every
    // quad the sprite draws.
    const auto store = [&](float& field) {
        if (!std::isfinite(real)) {
            return false;
        }
        field = real;
        return true;
    };
    switch (id) {
    case sprite_property::placement:
        set_placement(word);
        return true;
    case sprite_property::size: {
        const Vector2 given{value.get_float(0), value.get_float(1)};
        // Both components are tested before either is stored, so a pair such as (5, NaN) leaves
        // the old size whole.
        if (!std::isfinite(given.x) || !std::isfinite(given.y)) {
            return false;
        }
        size = given;
        return true;
    }
    case sprite_property::ignore_sectors:
        ignore_sectors = word != 0 ? 1 : 0;
        return true;
    case sprite_property::first_texture:
    case sprite_property::second_texture: {
        core::ObjectHandle& texture = textures[id == sprite_property::first_texture ? 0 : 1];
        // Setting the same handle again must not reach the rebuild, which would throw away a
        // material only to create an equal one.
        if (texture != word) {
            texture = word;
            rebuild_material();
        }
        return true;
    }
    case sprite_property::alpha:
        if (std::isnan(real)) {
            return false;
        }
        // Alpha and colour share one word, so setting the colour afterwards replaces this alpha
        // too.
        color = set_color_alpha(color, real);
        return true;
    case sprite_property::colour:
        color = word;
        return true;
    case sprite_property::visible:
        visible = word != 0 ? 1 : 0;
        return true;
    case sprite_property::width:
        // Zero and negative sizes are accepted; queue_requests then draws nothing, since the half
        // extent falls below its smallest size.
        return store(size.x);
    case sprite_property::height:
        return store(size.y);
    case sprite_property::roll_rate:
        return store(roll_rate);
    case sprite_property::fade_in_time:
        fade_in_time = word;
        return true;
    case sprite_property::fade_out_time:
        fade_out_time = word;
        return true;
    case sprite_property::occlusion_test_size:
        return store(occlusion_test_size);
    case sprite_property::occlusion_test_offset:
        return store(occlusion_test_offset);
    case sprite_property::orientation_mode:
        // The three modes are all there are; another would end the program
        // when the sprite is drawn.
        if (word > 2) {
            return false;
        }
        orientation_mode = word;
        return true;
    case sprite_property::material_number:
        if (word != material_number) {
            material_number = word;
            rebuild_material();
        }
        return true;
    case sprite_property::near_fade_start:
        return store(near_fade_start);
    case sprite_property::near_fade_end:
        return store(near_fade_end);
    case sprite_property::far_fade_start:
        return store(far_fade_start);
    case sprite_property::far_fade_end:
        return store(far_fade_end);
    case sprite_property::near_shrink_distance:
        return store(near_shrink_distance);
    case sprite_property::sort_bias:
        return store(sort_bias);
    default: {
        // The dictionary comes last, as in get_property, so an id the base class accepts is not
        // stored as an extra property.
        if (ServerObject::set_property(id, value)) {
            return true;
        }
        return core::set_extra_property(dictionary, id, value);
    }
    }
}

// Only extra properties can be removed. The id of a built-in field is looked for in the dictionary
// too, and the field keeps its value.
bool Sprite::remove_property(uint32_t id) {
    mark_changed();
    return core::remove_extra_property(dictionary, id);
}

}  // namespace zolt::renderer
