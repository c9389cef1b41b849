/*
 * Keeps the state of one overlay text: it answers property reads and writes, saves and loads
 * itself, and caches the layout of its string. A write marks the text dirty for its server, and if
 * it changes a layout input it also zeroes the cached line count. update_layout() takes that zero,
 * or a new revision of the string, as the sign to lay out again, and reading an extent property
 * triggers it on demand. The text also sits in its server's layer list from initialize() or load()
 * until finalize(), and moves in it when its layer changes.
 */
#include "zolt/renderer/text/text.h"

#include <cmath>

#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/script_objects/extra_properties.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/renderer/font/font_server.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/text/text_server.h"

namespace zolt::renderer {

namespace {

void put_vector(core::Property& out, Vector2 value) {
    const float values[2] = {value.x, value.y};
    out.set_floats(core::type_word::vector2, values, 2);
}

// Stores the low 16 bits; true when the field changed.
template <typename Field>
bool store_word(Field& field, uint32_t value) {
    // The comparison is made after narrowing, so a word that differs only in dropped bits is no
    // change: 65546 written to a 16-bit field holding 10 stores 10 and returns false. The field's
    // type sets the width and sign, so 0xFFFE becomes -2 in a signed 16-bit field, and a byte
    // field such as alignment keeps just 8 bits.
    const auto stored = static_cast<Field>(value);
    const bool changed = stored != field;
    field = stored;
    return changed;
}

}  // namespace

uint32_t Text::get_slot() const {
    return text_server.get_slot_of(*this);
}

void Text::mark_changed() {
    text_server.mark_dirty(*this);
}

// The handle's type is checked before the typed lookup, because set_property() stores whatever
// handle it is given without looking at what it names.
const core::String* Text::find_string() const {
    if (string == 0 || core::get_handle_server_type(string) != core::server_type::string ||
        !core::string_server.is_registered()) {
        return nullptr;
    }
    return core::string_server.get_typed_object(string);
}

// Gathers the inputs of the layout besides the string itself. A field added here also needs to
// mark the layout stale in set_property(), or a change to it would not show until something else
// forces a new layout. Colour, position, clipping and snap are absent, so changing them keeps the
// cached lines.
TextStyle Text::get_style() const {
    TextStyle style;
    style.font_number = font_number;
    style.wrap_width = wrap_width;
    style.line_height = line_height;
    style.line_spacing = line_spacing;
    style.paragraph_spacing = paragraph_spacing;
    style.letter_spacing = letter_spacing;
    style.first_line_indent = first_line_indent;
    style.left_indent = left_indent;
    style.right_indent = right_indent;
    style.alignment = alignment;
    style.fixed_width = fixed_width != 0;
    return style;
}

void Text::update_layout() {
    // A string destroyed under the text reads as an empty one.
    const core::String* const named = find_string();
    // A line count of 0 stands for no valid layout, whatever the revision says. Otherwise the
    // string's revision decides: a layout made at revision 4 is kept until the string reports
    // another number. If a layout comes out with no lines, the next call does the work again.
    if (layout.line_count != 0 && (named == nullptr || named->get_revision() == string_version)) {
        return;
    }
    string_version = named != nullptr ? named->get_revision() : 0;
    const TextUnits units{named != nullptr ? named->get_text() : nullptr, named != nullptr ? named->get_length() : 0};
    lay_out_text(units, get_style(), &layout);
    // The server has to see the text as changed here too, since an edit to the string alone passes
    // through no property write.
    mark_changed();
}

// Sets the layer and clears the list links before the text enters the layer list, because
// insertion depends on them. The record is reset after that, and the text is then marked dirty so
// that its new state gets picked up.
void Text::initialize(uint32_t string_handle) {
    string = string_handle;
    string_version = 0;
    font_number = 0;
    color = opaque_white;
    position = clip_origin = clip_size = {};
    layer = 0;
    wrap_width = line_height = left_indent = right_indent = 0;
    line_spacing = paragraph_spacing = letter_spacing = first_line_indent = 0;
    alignment = fixed_width = 0;
    snap = visible = 1;
    layout = {};
    dictionary = 0;
    material_number = 0;
    next = previous = no_text_slot;
    in_layer_list = false;
    text_server.insert_into_layer_list(*this);
    text_server.reset_record(get_slot());
    mark_changed();
}

// Leaves the layer list first, so that the list no longer refers to this slot once the text is
// gone.
void Text::finalize() {
    text_server.remove_from_layer_list(*this);
    core::destroy_extra_properties(dictionary);
}

// The order and widths written here are the format that load() reads back, so both must change
// together. The layout, the string's revision and the list links are left out, as load() sets them
// afresh.
void Text::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, string);
    core::write_u32(stream, font_number);
    core::write_u32(stream, color);
    for (const Vector2& pair : {position, clip_origin, clip_size}) {
        core::write_f32(stream, pair.x);
        core::write_f32(stream, pair.y);
    }
    // Signed fields are stored as their 16-bit pattern, and load() casts them back: a line spacing
    // of -2 is written as 65534 and returns as -2. The position of each entry matters, since
    // load() picks them by index.
    const uint16_t words[] = {static_cast<uint16_t>(layer),
                              wrap_width,
                              line_height,
                              static_cast<uint16_t>(line_spacing),
                              static_cast<uint16_t>(paragraph_spacing),
                              static_cast<uint16_t>(letter_spacing),
                              static_cast<uint16_t>(first_line_indent),
                              left_indent,
                              right_indent};
    core::write_bytes(stream, words, sizeof words);
    const uint8_t bytes[] = {alignment, fixed_width, snap, visible};
    core::write_bytes(stream, bytes, sizeof bytes);
    core::write_u32(stream, dictionary);
    core::write_u32(stream, material_number);
    // The material instance is held by the server's record and not by the text, so its handle is
    // fetched from there, with 0 for none.
    const Material* const instance = text_server.get_record(get_slot()).material;
    core::write_u32(stream, instance != nullptr ? instance->get_handle() : 0);
}

// A failed read returns false at once, with the fields read so far already overwritten but the
// text not yet put into the layer list.
bool Text::load(storage::LoadStream& stream) {
    if (!ServerObject::load(stream) || !core::read_u32(stream, string) || !core::read_u32(stream, font_number) ||
        !core::read_u32(stream, color)) {
        return false;
    }
    for (Vector2* pair : {&position, &clip_origin, &clip_size}) {
        if (!core::read_f32(stream, pair->x) || !core::read_f32(stream, pair->y)) {
            return false;
        }
    }
    // The array sizes must match the nine words and four bytes that save() writes, or each later
    // value would be read from the wrong place.
    uint16_t words[9];
    uint8_t bytes[4];
    uint32_t instance = 0;
    if (!core::read_bytes(stream, words, sizeof words) || !core::read_bytes(stream, bytes, sizeof bytes) ||
        !core::read_u32(stream, dictionary) || !core::read_u32(stream, material_number) ||
        !core::read_u32(stream, instance)) {
        return false;
    }
    layer = static_cast<int16_t>(words[0]);
    wrap_width = words[1];
    line_height = words[2];
    line_spacing = static_cast<int16_t>(words[3]);
    paragraph_spacing = static_cast<int16_t>(words[4]);
    letter_spacing = static_cast<int16_t>(words[5]);
    first_line_indent = static_cast<int16_t>(words[6]);
    left_indent = words[7];
    right_indent = words[8];
    alignment = bytes[0];
    fixed_width = bytes[1];
    snap = bytes[2];
    visible = bytes[3];
    // Drops the cached layout, so the text is laid out from the loaded string and style when next
    // needed.
    string_version = 0;
    layout = {};
    next = previous = no_text_slot;
    in_layer_list = false;
    is_dirty = false;
    // Insertion waits until the layer has been read and the links are cleared. The saved material
    // handle then goes to the server, whose record holds the instance.
    text_server.insert_into_layer_list(*this);
    text_server.restore_record(*this, instance);
    return true;
}

// Returns false and leaves the output alone for any other property. Testing the name first keeps a
// read of, say, the colour from causing a layout.
bool Text::get_layout_property(uint32_t id, core::Property& out) const {
    const bool asks_layout =
        core::names_property(id, text_property::size) || core::names_property(id, text_property::first_line_ascent) ||
        core::names_property(id, text_property::last_line_descent) ||
        core::names_property(id, text_property::line_count) || core::names_property(id, text_property::width) ||
        core::names_property(id, text_property::height);
    if (!asks_layout) {
        return false;
    }
    // Reading the extent lays the text out first: the layout is a cache.
    const_cast<Text*>(this)->update_layout();
    if (core::names_property(id, text_property::size)) {
        put_vector(out, {static_cast<float>(layout.width), static_cast<float>(layout.height)});
    } else if (core::names_property(id, text_property::first_line_ascent)) {
        out.set_u32(core::type_word::signed_integer, layout.first_line_ascent);
    } else if (core::names_property(id, text_property::last_line_descent)) {
        out.set_u32(core::type_word::signed_integer, layout.last_line_descent);
    } else if (core::names_property(id, text_property::line_count)) {
        out.set_u32(core::type_word::signed_integer, layout.line_count);
    } else if (core::names_property(id, text_property::width)) {
        out.set_u32(core::type_word::signed_integer, layout.width);
    } else {
        out.set_u32(core::type_word::signed_integer, layout.height);
    }
    return true;
}

// Asks in turn the layout extents, the text's own fields, the base class and last the dictionary
// of extra properties. A name known to an earlier stage therefore hides an extra property of the
// same name.
bool Text::get_property(uint32_t id, core::Property& out) const {
    if (get_layout_property(id, out)) {
        return true;
    }
    const auto signed_word = [&](int32_t value) {
        out.set_u32(core::type_word::signed_integer, static_cast<uint32_t>(value));
    };
    if (core::names_property(id, text_property::position)) {
        put_vector(out, position);
    } else if (core::names_property(id, text_property::layer)) {
        signed_word(layer);
    } else if (core::names_property(id, text_property::clip_origin)) {
        put_vector(out, clip_origin);
    } else if (core::names_property(id, text_property::clip_size)) {
        put_vector(out, clip_size);
    } else if (core::names_property(id, text_property::alpha)) {
        // Alpha has no field of its own: it is the top byte of the packed colour, so 0x80FFFFFF
        // gives byte 128 for the conversion.
        out.set_float(core::type_word::floating, color_byte_to_float(static_cast<uint8_t>(color >> 24)));
    } else if (core::names_property(id, text_property::color)) {
        out.set_u32(core::type_word::unsigned_integer, color);
    } else if (core::names_property(id, text_property::visible)) {
        signed_word(visible != 0 ? 1 : 0);
    } else if (core::names_property(id, text_property::string)) {
        out.set_u32(core::type_word::unsigned_integer, string);
    } else if (core::names_property(id, text_property::font_number)) {
        out.set_u32(core::type_word::unsigned_integer, font_number);
    } else if (core::names_property(id, text_property::font)) {
        // Reports the font that the number currently selects, which is looked up on each read, or
        // 0 when there is none.
        const Font* const font = select_font(font_number);
        out.set_u32(core::type_word::unsigned_integer, font != nullptr ? font->get_handle() : 0);
    } else if (core::names_property(id, text_property::line_height)) {
        signed_word(line_height);
    } else if (core::names_property(id, text_property::line_spacing)) {
        signed_word(line_spacing);
    } else if (core::names_property(id, text_property::paragraph_spacing)) {
        signed_word(paragraph_spacing);
    } else if (core::names_property(id, text_property::letter_spacing)) {
        signed_word(letter_spacing);
    } else if (core::names_property(id, text_property::first_line_indent)) {
        signed_word(first_line_indent);
    } else if (core::names_property(id, text_property::fixed_width)) {
        signed_word(fixed_width);
    } else if (core::names_property(id, text_property::snap)) {
        signed_word(snap);
    } else if (core::names_property(id, text_property::alignment)) {
        signed_word(alignment);
    } else if (core::names_property(id, text_property::wrap_width)) {
        // The width is kept as a whole number but exchanged as a float in both directions, so a
        // written 120.9 reads back as 120.
        out.set_float(core::type_word::floating, static_cast<float>(wrap_width));
    } else if (core::names_property(id, text_property::left_indent)) {
        signed_word(left_indent);
    } else if (core::names_property(id, text_property::right_indent)) {
        signed_word(right_indent);
    } else if (core::names_property(id, text_property::material_number)) {
        out.set_u32(core::type_word::unsigned_integer, material_number);
    } else if (ServerObject::get_property(id, out)) {
        return true;
    } else {
        return core::get_extra_property(dictionary, id, out);
    }
    return true;
}

bool Text::set_property(uint32_t id, const core::Property& value) {
    // Runs before the value is checked, so a refused or unchanged write also leaves the text on
    // the dirty list.
    mark_changed();
    const uint32_t word = value.get_u32();
    bool stale = false;
    switch (id) {
    case text_property::position:
    case text_property::clip_origin:
    case text_property::clip_size: {
        const Vector2 given{value.get_float(0), value.get_float(1)};
        // Refuses the whole pair if either part is infinite or not a number, so the old vector
        // stays intact.
        if (!std::isfinite(given.x) || !std::isfinite(given.y)) {
            return false;
        }
        (id == text_property::position ? position : id == text_property::clip_origin ? clip_origin : clip_size) = given;
        return true;
    }
    case text_property::layer:
        // Compares the narrowed value, so writing the current layer again does not move the text
        // within the list. On a real change the text is taken out and inserted again to find its
        // new place.
        if (static_cast<int16_t>(word) != layer) {
            layer = static_cast<int16_t>(word);
            text_server.remove_from_layer_list(*this);
            text_server.insert_into_layer_list(*this);
        }
        return true;
    case text_property::alpha:
        if (std::isnan(value.get_float())) {
            return false;
        }
        color = set_color_alpha(color, value.get_float());
        return true;
    case text_property::color:
        color = word;
        return true;
    case text_property::visible:
        visible = word != 0 ? 1 : 0;
        return true;
    case text_property::string:
        // Writing the handle already in use must do nothing, or an owned string would be destroyed
        // while the text still names it. An old string is destroyed only if this text owns it; one
        // that belongs to something else is left alone.
        if (word != string) {
            core::ServerObject* const old = core::get_object(string);
            if (old != nullptr && old->get_owner() == this) {
                core::destroy_object(old);
            }
            string = word;
            // The revision check alone could miss the swap: if the old and new strings are both at
            // revision 3, the cached lines would be taken as current.
            mark_stale();
        }
        return true;
    case text_property::font_number:
        // The line breaks follow the font's metrics.
        stale = word != font_number;
        font_number = word;
        break;
    case text_property::line_height:
        stale = store_word(line_height, word);
        break;
    case text_property::line_spacing:
        stale = store_word(line_spacing, word);
        break;
    case text_property::paragraph_spacing:
        stale = store_word(paragraph_spacing, word);
        break;
    case text_property::letter_spacing:
        stale = store_word(letter_spacing, word);
        break;
    case text_property::first_line_indent:
        stale = store_word(first_line_indent, word);
        break;
    case text_property::fixed_width:
        // Reduced to 0 or 1 before the comparison, so going from 1 to 5 does not count as a
        // change.
        stale = store_word(fixed_width, word != 0 ? 1u : 0u);
        break;
    case text_property::snap:
        snap = word != 0 ? 1 : 0;
        return true;
    case text_property::alignment:
        stale = store_word(alignment, word);
        break;
    case text_property::wrap_width: {
        const float given = value.get_float();
        // The negated test also catches a NaN, which fails every comparison. The upper bound keeps
        // the result within 16 bits: 65535.5 is accepted and stored as 65535, while 65536 is
        // refused.
        if (!(given >= 0.0f) || given >= 65536.0f) {
            return false;
        }
        stale = store_word(wrap_width, static_cast<uint32_t>(given));
        break;
    }
    case text_property::left_indent:
        stale = store_word(left_indent, word);
        break;
    case text_property::right_indent:
        stale = store_word(right_indent, word);
        break;
    // Not a layout input, so the new number is stored without making the lines stale.
    case text_property::material_number:
        material_number = word;
        return true;
    default: {
        // The base class gets the first chance, and only what it turns down goes to the
        // dictionary, matching the order in which get_property() looks.
        if (ServerObject::set_property(id, value)) {
            return true;
        }
        return core::set_extra_property(dictionary, id, value);
    }
    }
    // Only marks the layout, so several writes in a row cost a single new layout the next time one
    // is needed.
    if (stale) {
        mark_stale();
    }
    return true;
}

// Only extra properties can be removed. The text's own fields are not looked at here, so they keep
// their values.
bool Text::remove_property(uint32_t id) {
    return core::remove_extra_property(dictionary, id);
}

}  // namespace zolt::renderer
