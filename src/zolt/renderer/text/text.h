#pragma once
// A text (server type 36): the contents of a script string shown as lines of
// glyphs in the 2D overlay. Every property change puts it on its server's
// dirty list; the layout is brought up to date lazily, when the string's
// change counter or an input of the layout changed. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_object.h"
#include "zolt/renderer/display/overlay_quad.h"
#include "zolt/renderer/display/packed_color.h"
#include "zolt/renderer/text/text_layout.h"

namespace zolt::core {
class String;
}

namespace zolt::renderer {

namespace text_property = core::property_id::text;

// Life of a text's slot as the render side sees it.
enum class TextState : uint8_t { free = 0, live = 1, dead = 2 };
constexpr uint16_t no_text_slot = 0xFFFF;

class Text final : public core::ServerObject {
public:
    void initialize(uint32_t string) override;
    void finalize() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    bool get_property(uint32_t id, core::Property& out) const override;
    bool set_property(uint32_t id, const core::Property& value) override;
    bool remove_property(uint32_t id) override;

    uint32_t get_slot() const;
    // The string object, or null (none, stale, or not a string).
    const core::String* find_string() const;
    // Lays the text out again when its string or a layout input changed.
    void update_layout();
    void mark_stale() { layout.line_count = 0; }
    TextStyle get_style() const;

    core::ObjectHandle string = 0;
    uint32_t string_version = 0;
    uint32_t font_number = 0;
    PackedColor color = opaque_white;
    Vector2 position;
    Vector2 clip_origin;
    Vector2 clip_size;
    int16_t layer = 0;
    uint16_t wrap_width = 0;
    uint16_t line_height = 0;
    int16_t line_spacing = 0;
    int16_t paragraph_spacing = 0;
    int16_t letter_spacing = 0;
    int16_t first_line_indent = 0;
    uint16_t left_indent = 0;
    uint16_t right_indent = 0;
    uint8_t alignment = 0;
    uint8_t fixed_width = 0;
    uint8_t snap = 1;
    uint8_t visible = 1;
    TextLayoutResult layout;
    // The layer list, by slot.
    uint16_t next = no_text_slot;
    uint16_t previous = no_text_slot;
    bool in_layer_list = false;
    core::ObjectHandle dictionary = 0;
    uint32_t material_number = 0;
    TextState state = TextState::free;
    bool is_dirty = false;

private:
    void mark_changed();
    bool get_layout_property(uint32_t id, core::Property& out) const;
};

}  // namespace zolt::renderer
