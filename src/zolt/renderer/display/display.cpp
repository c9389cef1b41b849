/*
 * Keeps the script side of one overlay quad: it answers property reads and writes, picks an image
 * out of an atlas, and saves and restores the fields. Writes land in the element and mark it at
 * the display server, whose update later copies them into the render record of the same slot.
 * Element and record count their references on a shared texture separately, so a texture swapped
 * here stays alive until the record has caught up. The material instance belongs to the record;
 * the element holds just its number. Ids that match no built-in property go to the base class and
 * then to the extra-property dictionary.
 */
#include "zolt/renderer/display/display.h"

#include <cmath>

#include "libs/utility/message_handler.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_object.h"
#include "zolt/core/script_objects/extra_properties.h"
#include "zolt/renderer/display/display_server.h"
#include "zolt/renderer/display/image_atlas_format.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer {

namespace {

// Some properties answer to two ids, and a read accepts either; the setters list both as case
// labels instead.
bool names_either(uint32_t id, uint32_t first, uint32_t second) {
    return core::names_property(id, first) || core::names_property(id, second);
}

}  // namespace

// The type is tested from the handle before the lookup, because the cast is valid for texture
// objects alone. An element can hold a handle that names no texture; it gives null here, so
// sync_record leaves the record without a texture and draw_record skips it.
TextureObject* find_texture_object(core::ObjectHandle handle) {
    if (core::get_handle_server_type(handle) != core::server_type::texture || handle == 0) {
        return nullptr;
    }
    return static_cast<TextureObject*>(core::get_object(handle));
}

uint32_t Display::get_slot() const {
    return display_server.get_slot_of(*this);
}

void Display::mark_changed() {
    display_server.mark_dirty(*this);
}

// Puts every drawing field back to its default, because nothing of an earlier use may show
// through. Without an image the element starts hidden, as a white 32 by 32 quad with no texture.
void Display::initialize(uint32_t image) {
    // Must be zero before set_image runs, since that releases whatever texture the field names.
    texture = 0;
    geometry = OverlayQuad{};
    geometry.texture_extent = {1.0f, 1.0f};
    geometry.size = {32.0f, 32.0f};
    clip_origin = {};
    clip_size = {};
    color = opaque_white;
    layer = 0;
    visible = 0;
    dictionary = 0;
    material_number = 0;
    if (image != 0) {
        // The element becomes visible even if the image is not found; it then has no texture and
        // is skipped when drawn.
        set_image(image);
        visible = 1;
    }
    // The slot's record may still hold a texture and a material from its last use; both are
    // released before the new element is synchronised into it.
    display_server.reset_record(get_slot());
    mark_changed();
}

// A texture that does not own itself was never counted for this element, so it is left alone. The
// handle stays in the field: each caller has to overwrite it afterwards, or the same reference
// would be dropped twice.
void Display::release_texture() {
    TextureObject* const held = find_texture_object(texture);
    if (held != nullptr && held->owns_itself()) {
        texture_server.release_texture(held);
    }
}

// Gives back the element's own reference and its extra properties. The record's texture and
// material are not touched here; sync_record releases them once it sees the dead state.
void Display::finalize() {
    release_texture();
    texture = 0;
    core::destroy_extra_properties(dictionary);
}

// Points the quad at one atlas entry: 0x00030005 is entry 5 of atlas 3. Texture origin, texture
// extent, size and pivot are replaced, while position, scale, angles, colour and clipping stay. On
// a missing image the texture is dropped but the old geometry remains.
void Display::set_image(uint32_t image) {
    const uint32_t atlas_number = get_image_atlas_number(image);
    core::ResourceObject* const atlas = display_server.open_atlas(atlas_number);
    const auto* const data = atlas != nullptr ? atlas->get_data() : nullptr;
    ImageAtlasHeader header{};
    // The header is read again on each call because the entry count and the texture id come from
    // it. An entry index equal to the count is already out of range.
    if (data == nullptr || check_image_atlas(data, atlas->get_info()->unpacked_size, &header) != ImageAtlasFault::ok ||
        get_image_entry_index(image) >= header.entry_count) {
        // Warns on the first request for an image id, so a script that asks every frame does not
        // flood the log.
        if (!display_server.note_missing_image(image)) {
            report_message(MessageKind::Warning, nullptr, nullptr, 0, "image 0x%08x not found in atlas 0x%08x", image,
                           get_image_atlas_id(atlas_number));
        }
        release_texture();
        texture = 0;
        mark_changed();
        return;
    }
    TextureObject* const page = texture_server.create_texture(header.texture_id);
    // The previous texture goes only now, in case it is the same page.
    release_texture();
    if (!page->owns_itself()) {
        // A texture that belongs to another owner is only named.
        texture_server.release_texture(page);
    }
    texture = page->get_handle();
    // The entry is converted with the size of the page, so the page has to be open before the
    // geometry can be filled in.
    ImageAtlasEntry entry = read_image_atlas_entry(data, get_image_entry_index(image));
    convert_entry_to_texels(entry, page->get_width(), page->get_height());
    geometry.texture_origin = {entry.texture_origin[0], entry.texture_origin[1]};
    geometry.texture_extent = {entry.texture_extent[0], entry.texture_extent[1]};
    geometry.size = {entry.size[0], entry.size[1]};
    geometry.pivot = {entry.pivot[0], entry.pivot[1]};
    mark_changed();
}

// Finds the field first and writes the result in one place. False means that the id is no built-in
// vector, and get_property goes on with the single values.
bool Display::get_vector_property(uint32_t id, core::Property& out) const {
    const Vector2* value = nullptr;
    if (names_either(id, display_property::position, display_property::position_other)) {
        value = &geometry.position;
    } else if (names_either(id, display_property::size, display_property::size_other)) {
        value = &geometry.size;
    } else if (core::names_property(id, display_property::texture_extent)) {
        value = &geometry.texture_extent;
    } else if (core::names_property(id, display_property::texture_origin)) {
        value = &geometry.texture_origin;
    } else if (names_either(id, display_property::pivot, display_property::pivot_other)) {
        value = &geometry.pivot;
    } else if (names_either(id, display_property::scale, display_property::scale_other)) {
        value = &geometry.scale;
    } else if (core::names_property(id, display_property::texture_scale)) {
        value = &geometry.texture_scale;
    } else if (core::names_property(id, display_property::clip_origin)) {
        value = &clip_origin;
    } else if (core::names_property(id, display_property::clip_size)) {
        value = &clip_size;
    } else {
        return false;
    }
    const float values[2] = {value->x, value->y};
    out.set_floats(core::type_word::vector2, values, 2);
    return true;
}

// The base class is asked after the built-in ids and the dictionary last, so an extra property
// cannot hide a built-in one.
bool Display::get_property(uint32_t id, core::Property& out) const {
    if (get_vector_property(id, out)) {
        return true;
    }
    if (core::names_property(id, display_property::layer)) {
        // The layer is widened with its sign before it becomes a word: -2 is returned as
        // 0xFFFFFFFE, not as 0x0000FFFE.
        out.set_u32(core::type_word::signed_integer, static_cast<uint32_t>(static_cast<int32_t>(layer)));
    } else if (names_either(id, display_property::texture, display_property::texture_other)) {
        out.set_u32(core::type_word::object_link, texture);
    } else if (core::names_property(id, display_property::texture_extent_x)) {
        out.set_float(core::type_word::floating, geometry.texture_extent.x);
    } else if (core::names_property(id, display_property::texture_extent_y)) {
        out.set_float(core::type_word::floating, geometry.texture_extent.y);
    } else if (names_either(id, display_property::size_x, display_property::size_x_other)) {
        out.set_float(core::type_word::floating, geometry.size.x);
    } else if (names_either(id, display_property::size_y, display_property::size_y_other)) {
        out.set_float(core::type_word::floating, geometry.size.y);
    } else if (names_either(id, display_property::angle, display_property::angle_other)) {
        out.set_float(core::type_word::floating, geometry.angle);
    } else if (core::names_property(id, display_property::texture_angle)) {
        out.set_float(core::type_word::floating, geometry.texture_angle);
    } else if (core::names_property(id, display_property::alpha)) {
        // Alpha is the top byte of the packed colour: 0x80FFFFFF gives the byte 0x80, which is
        // then converted to a float.
        out.set_float(core::type_word::floating, color_byte_to_float(static_cast<uint8_t>(color >> 24)));
    } else if (core::names_property(id, display_property::color)) {
        out.set_u32(core::type_word::unsigned_integer, color);
    } else if (core::names_property(id, display_property::visible)) {
        out.set_u32(core::type_word::signed_integer, visible != 0 ? 1 : 0);
    } else if (core::names_property(id, display_property::material_number)) {
        out.set_u32(core::type_word::unsigned_integer, material_number);
    } else if (ServerObject::get_property(id, out)) {
        return true;
    } else {
        return core::get_extra_property(dictionary, id, out);
    }
    return true;
}

// Keeps "not one of mine" apart from "bad value": after not_a_vector the caller goes on to the
// other handlers, while refused ends the call, so a bad value for a built-in vector never lands in
// the dictionary.
Display::VectorSet Display::set_vector_property(uint32_t id, const core::Property& value) {
    Vector2* target = nullptr;
    switch (id) {
    case display_property::position:
    case display_property::position_other:
        target = &geometry.position;
        break;
    case display_property::size:
    case display_property::size_other:
        target = &geometry.size;
        break;
    case display_property::texture_extent:
        target = &geometry.texture_extent;
        break;
    case display_property::texture_origin:
        target = &geometry.texture_origin;
        break;
    case display_property::pivot:
    case display_property::pivot_other:
        target = &geometry.pivot;
        break;
    case display_property::scale:
    case display_property::scale_other:
        target = &geometry.scale;
        break;
    case display_property::texture_scale:
        target = &geometry.texture_scale;
        break;
    case display_property::clip_origin:
        target = &clip_origin;
        break;
    case display_property::clip_size:
        target = &clip_size;
        break;
    default:
        return VectorSet::not_a_vector;
    }
    const Vector2 given{value.get_float(0), value.get_float(1)};
    // Only the size has a sign rule: (-1, 5) is refused as a size but stored as a position or a
    // scale.
    const bool is_size = target == &geometry.size;
    // Out of range: not a finite number, or a negative size.
    if (!std::isfinite(given.x) || !std::isfinite(given.y) || (is_size && (given.x < 0.0f || given.y < 0.0f))) {
        return VectorSet::refused;
    }
    *target = given;
    mark_changed();
    return VectorSet::stored;
}

// Returns true when the value was accepted, even if it equals the old one. Built-in vectors are
// handled first; single floats are only selected in the switch and share the check and the store
// below it.
bool Display::set_property(uint32_t id, const core::Property& value) {
    if (core::get_property_value_type(id) == core::property_type::vector2) {
        const VectorSet result = set_vector_property(id, value);
        // A vector id that is not built in falls through the switch to the base class and the
        // dictionary.
        if (result != VectorSet::not_a_vector) {
            return result == VectorSet::stored;
        }
    }
    float* scalar = nullptr;
    switch (id) {
    case display_property::layer: {
        const int32_t given = value.get_s32();
        // Checked before narrowing to 16 bits: 40000 would otherwise wrap to -25536 and sort below
        // layer 0.
        if (given < INT16_MIN || given > INT16_MAX) {
            return false;
        }
        if (given != layer) {
            layer = static_cast<int16_t>(given);
            mark_changed();
        }
        return true;
    }
    case display_property::texture:
    case display_property::texture_other: {
        const core::ObjectHandle handle = value.get_u32();
        core::ServerObject* const named = core::get_object(handle);
        TextureObject* acquired = nullptr;
        // An object that owns itself must be a texture and gets a reference of its own through its
        // id. Anything else, including 0 to clear the texture, is stored as a bare handle without
        // a reference.
        if (named != nullptr && named->owns_itself()) {
            if (core::get_handle_server_type(handle) != core::server_type::texture) {
                return false;
            }
            acquired = texture_server.create_texture(static_cast<TextureObject*>(named)->get_id());
        }
        // Released after the new reference is taken, so assigning the texture already held does
        // not drop its last reference in between.
        release_texture();
        texture = acquired != nullptr ? acquired->get_handle() : handle;
        mark_changed();
        return true;
    }
    case display_property::texture_extent_x:
        scalar = &geometry.texture_extent.x;
        break;
    case display_property::texture_extent_y:
        scalar = &geometry.texture_extent.y;
        break;
    case display_property::size_x:
    case display_property::size_x_other:
        scalar = &geometry.size.x;
        break;
    case display_property::size_y:
    case display_property::size_y_other:
        scalar = &geometry.size.y;
        break;
    case display_property::angle:
    case display_property::angle_other:
        scalar = &geometry.angle;
        break;
    case display_property::texture_angle:
        scalar = &geometry.texture_angle;
        break;
    case display_property::alpha:
        // Only the alpha part of the colour changes here, and a value that is not a number is
        // refused before it reaches the conversion.
        if (std::isnan(value.get_float())) {
            return false;
        }
        color = set_color_alpha(color, value.get_float());
        mark_changed();
        return true;
    case display_property::color:
        color = value.get_u32();
        mark_changed();
        return true;
    case display_property::visible:
        visible = value.get_u32() != 0 ? 1 : 0;
        mark_changed();
        return true;
    case display_property::material_number:
        // An equal number does not mark the element, which spares a synchronisation and the
        // material updates it would queue.
        if (value.get_u32() != material_number) {
            material_number = value.get_u32();
            mark_changed();
        }
        return true;
    default:
        break;
    }
    if (scalar != nullptr) {
        const float given = value.get_float();
        // The single components obey the same rule as the whole vector: finite, and not negative
        // for a size.
        const bool is_size = scalar == &geometry.size.x || scalar == &geometry.size.y;
        if (!std::isfinite(given) || (is_size && given < 0.0f)) {
            return false;
        }
        *scalar = given;
        mark_changed();
        return true;
    }
    if (ServerObject::set_property(id, value)) {
        return true;
    }
    if (!core::set_extra_property(dictionary, id, value)) {
        return false;
    }
    // A material instance has this element as its source object, and its texture and constant
    // updates are queued when a marked element is synchronised. Without a material the extra
    // property has no bearing on the drawing, so no mark is needed.
    if (material_number != 0) {
        mark_changed();
    }
    return true;
}

// Only extra properties can be removed; for a built-in id the dictionary alone decides the result.
bool Display::remove_property(uint32_t id) {
    if (!core::remove_extra_property(dictionary, id)) {
        return false;
    }
    mark_changed();
    return true;
}

// Writes the fields in the exact order load reads them, with no tags or padding: 103 bytes after
// the base class's part. A field added here has to be added at the same place in load.
void Display::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, texture);
    const Vector2 pairs_before[] = {geometry.texture_origin, geometry.position, geometry.pivot, geometry.texture_extent,
                                    geometry.size};
    for (const Vector2& pair : pairs_before) {
        core::write_f32(stream, pair.x);
        core::write_f32(stream, pair.y);
    }
    core::write_f32(stream, geometry.texture_angle);
    core::write_f32(stream, geometry.angle);
    const Vector2 pairs_after[] = {geometry.texture_scale, geometry.scale, clip_origin, clip_size};
    for (const Vector2& pair : pairs_after) {
        core::write_f32(stream, pair.x);
        core::write_f32(stream, pair.y);
    }
    core::write_u32(stream, color);
    // The layer goes out as its raw 16 bits; load casts them back, so a negative layer survives
    // the trip.
    const uint16_t layer_word = static_cast<uint16_t>(layer);
    core::write_bytes(stream, &layer_word, sizeof layer_word);
    core::write_u8(stream, visible);
    core::write_u32(stream, dictionary);
    core::write_u32(stream, material_number);
    // The instance handle comes from the render record, which owns the material, so that load can
    // join the two again.
    const Material* const instance = display_server.get_record(get_slot()).material;
    core::write_u32(stream, instance != nullptr ? instance->get_handle() : 0);
}

// Reads straight into the fields, so a stream that ends early leaves those already read changed
// and returns false. The record is restored only after everything has been read.
bool Display::load(storage::LoadStream& stream) {
    if (!ServerObject::load(stream) || !core::read_u32(stream, texture)) {
        return false;
    }
    // Same order as the array of this name in save, but with pointers, since the values are read
    // into the fields.
    Vector2* const pairs_before[] = {&geometry.texture_origin, &geometry.position, &geometry.pivot,
                                     &geometry.texture_extent, &geometry.size};
    for (Vector2* pair : pairs_before) {
        if (!core::read_f32(stream, pair->x) || !core::read_f32(stream, pair->y)) {
            return false;
        }
    }
    if (!core::read_f32(stream, geometry.texture_angle) || !core::read_f32(stream, geometry.angle)) {
        return false;
    }
    Vector2* const pairs_after[] = {&geometry.texture_scale, &geometry.scale, &clip_origin, &clip_size};
    for (Vector2* pair : pairs_after) {
        if (!core::read_f32(stream, pair->x) || !core::read_f32(stream, pair->y)) {
            return false;
        }
    }
    uint16_t layer_word = 0;
    uint32_t instance = 0;
    if (!core::read_u32(stream, color) || !core::read_bytes(stream, &layer_word, sizeof layer_word) ||
        !core::read_u8(stream, visible) || !core::read_u32(stream, dictionary) ||
        !core::read_u32(stream, material_number) || !core::read_u32(stream, instance)) {
        return false;
    }
    layer = static_cast<int16_t>(layer_word);
    // Runs last because it looks up the texture handle just read and marks the element for the
    // next update.
    display_server.restore_record(*this, instance);
    return true;
}

}  // namespace zolt::renderer
