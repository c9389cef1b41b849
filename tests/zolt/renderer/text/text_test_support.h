/*
 * Gives text tests a fixture that opens the font world first and registers the text server over
 * it. A test makes texts from strings, sets properties built by the free helpers and issues the
 * frame command; draw_order then follows the chain which that frame left in the server's records.
 */
#pragma once
// The GL world of texts: the font world with the text server registered over
// it, strings made from UTF-16 literals and texts made over them.
#include <string>

#include "zolt/core/script_objects/string_object.h"
#include "zolt/renderer/font/font_test_support.h"
#include "zolt/renderer/text/text_server.h"

namespace zolt::renderer::test_support {

class TextWorld : public FontWorld {
protected:
    void open_text_world() {
        open_font_world();
        text_server.register_server();
    }
    void unregister_above_fonts() override {
        // A test may be skipped or fail before open_text_world, and then there is no text server
        // to unregister.
        if (text_server.is_registered()) {
            text_server.unregister_server();
        }
    }

    static core::String* make_string(const std::u16string& units) {
        core::String* const string = core::string_server.create_string();
        string->append_utf16(units.data(), static_cast<uint32_t>(units.size()));
        return string;
    }
    static Text* create_text(core::String* string) {
        // A null string becomes handle 0, which makes a text without a string.
        return static_cast<Text*>(text_server.create_object_internal(string != nullptr ? string->get_handle() : 0));
    }
    static Text* create_text(const std::u16string& units, uint32_t font_number) {
        Text* const text = create_text(make_string(units));
        text->font_number = font_number;
        // The font number is written straight into the field, so the text has to be told that its
        // layout is out of date.
        text->mark_stale();
        return text;
    }
    static void render() { issue_rendering_command(render_frame_command); }

    // The slots of the frame's draw list, in drawing order.
    static std::vector<uint32_t> draw_order() {
        std::vector<uint32_t> order;
        // The chain describes the last frame, so changes made since the last render don't show in
        // it.
        for (uint16_t slot = text_server.get_first_drawn(); slot != no_text_slot;
             slot = text_server.get_record(slot).next_drawn) {
            order.push_back(slot);
        }
        return order;
    }
};

inline core::Property make_word(uint32_t id, uint32_t value) {
    core::Property property;
    property.set_u32(id, value);
    return property;
}

inline core::Property make_number(uint32_t id, float value) {
    core::Property property;
    property.set_float(id, value);
    return property;
}

inline core::Property make_pair(uint32_t id, float x, float y) {
    core::Property property;
    // Both numbers travel in one property, x first.
    const float values[2] = {x, y};
    property.set_floats(id, values, 2);
    return property;
}

}  // namespace zolt::renderer::test_support
