#pragma once
// The text server (type 36, "TextServer", 300 texts). Beside the pool it
// keeps one render record per slot, synchronised once per frame for the
// texts on the dirty list; the texts in a list ordered by layer; the draw
// list of the frame (visible texts with something to draw, ascending
// layers); and the frame's rendering strings, one array of 50001 code units
// shared by every text drawn. Records are released only on the rendering
// side. Main (rendering) thread only.
#include <cstdint>

#include "zolt/core/object_server/slot_lifecycle_server.h"
#include "zolt/renderer/text/text.h"

namespace zolt::renderer {

class Material;

constexpr uint32_t text_capacity = 300;
constexpr uint32_t rendering_string_capacity = 50001;
// The layer the overlay walk is told when no text is left to draw.
constexpr int32_t no_text_layer = 0x7FFFFFFF;

struct TextRender {
    uint32_t font_number = 0;
    PackedColor color = 0xFF000000u;
    Vector2 clip_origin;
    Vector2 clip_size;
    Vector2 position;
    int16_t layer = 0;
    int16_t letter_spacing = 0;
    uint8_t snap = 0;
    uint16_t line_count = 0;
    TextLineRecord lines[text_line_capacity];
    Material* material = nullptr;
    const char16_t* string = nullptr;
    uint32_t string_length = 0;
    uint16_t next_drawn = no_text_slot;

    // Draws the record's lines through the overlay batch.
    void render_self() const;
};

// Where the overlay walk stands in the frame's draw list.
struct TextCursor {
    bool started = false;
    uint16_t slot = no_text_slot;
};

class TextServer final : public core::SlotLifecycleServer<Text, TextRender, text_capacity> {
public:
    TextServer() : SlotLifecycleServer(core::server_type::text) {}

    const char* get_name() const override { return "TextServer"; }
    void register_server() override;
    void unregister_server() override;
    // The frame's draw list and rendering strings, then the records of the
    // changed texts.
    void update() override;

    void reset_record(uint32_t slot) override;
    // After a load: the record points at the saved material instance when
    // that is still a live material.
    void restore_record(Text& text, core::ObjectHandle material_instance);
    void insert_into_layer_list(Text& text);
    void remove_from_layer_list(Text& text);
    uint16_t get_layer_head() const { return layer_head_; }
    uint16_t get_first_drawn() const { return first_drawn_; }
    uint32_t get_rendering_string_use() const { return rendering_string_use_; }

    // Draws the records of the draw list from the cursor (from the first
    // when it has not started) while their layer is below the given one;
    // answers the layer of the next record waiting, or no_text_layer.
    int32_t render_texts_below_layer(TextCursor& cursor, int32_t layer);

private:
    void sync_record(Text& text, TextRender& record);
    bool create_rendering_string(const Text& text, TextRender& record);

    uint16_t layer_head_ = no_text_slot;
    uint16_t first_drawn_ = no_text_slot;
    char16_t rendering_strings_[rendering_string_capacity] = {};
    uint32_t rendering_string_use_ = 0;
    bool reported_full_ = false;
};

extern TextServer text_server;

}  // namespace zolt::renderer
