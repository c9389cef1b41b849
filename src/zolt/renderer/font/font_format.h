#pragma once
// The font resource (id 0x0F040000 | font number), read in place and written
// by the content builder: the id of the glyph texture, four metric bytes, a
// table of 256 page offsets (one page per high byte of a UTF-16 code unit, 0
// when absent), and pages of 256 glyph records. Little-endian; pages may lie
// at any byte offset, so records are copied out, never cast in place.
#include <cstdint>

namespace zolt::renderer {

constexpr uint32_t font_resource_id_base = 0x0F040000u;
constexpr uint32_t font_number_count = 16;
constexpr uint32_t font_page_count = 256;
constexpr uint32_t font_glyphs_per_page = 256;
constexpr uint32_t font_page_table_offset = 8;
constexpr uint32_t font_header_size = font_page_table_offset + 4 * font_page_count;

constexpr uint32_t get_font_resource_id(uint32_t font_number) {
    return font_resource_id_base | (font_number & 0xFFFFu);
}

struct FontMetrics {
    uint32_t texture_id = 0;
    uint8_t line_height = 0;
    uint8_t ascent = 0;
    uint8_t descent = 0;
    uint8_t space_width = 0;
};
static_assert(sizeof(FontMetrics) == font_page_table_offset);

struct GlyphRecord {
    uint8_t advance;        // 0: the glyph is absent
    int8_t extra_advance;   // added after the glyph, before the next
    uint8_t texture_width;  // texels
    uint8_t texture_height;
    uint16_t texture_x;  // texels, counted from the first stored row
    uint16_t texture_y;
    int16_t pivot_x;  // the point of the quad placed at the pen
    int16_t pivot_y;
    float quad_width;
    float quad_height;
};
static_assert(sizeof(GlyphRecord) == 20);
constexpr uint32_t font_page_size = font_glyphs_per_page * sizeof(GlyphRecord);

enum class FontFault : uint32_t {
    ok,
    missing,
    no_glyph_texture,
    too_short,
    page_outside_resource,
    page_inside_header,
    quad_not_finite,
    rectangle_outside_texture,
};

const char* describe_font_fault(FontFault fault);

FontMetrics read_font_metrics(const void* data);
// The page's offset from the start of the data, 0 when absent.
uint32_t read_font_page_offset(const void* data, uint32_t page);
// The record of the code unit, false when its page is absent; unchecked
// beyond what check_font_resource accepted.
bool read_glyph_record(const void* data, uint16_t code_unit, GlyphRecord* record);

// The header, and every page inside the resource and clear of the header.
FontFault check_font_resource(const void* data, uint32_t size);
// Every record of every present page with a finite quad and its rectangle
// inside a glyph texture of this size; absent glyphs too, since a page's
// record is drawn in place of a missing glyph.
FontFault check_font_glyphs(const void* data, uint32_t texture_width, uint32_t texture_height);

}  // namespace zolt::renderer
