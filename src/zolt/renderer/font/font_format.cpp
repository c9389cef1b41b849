/*
 * Reads font resources by copying bytes out at computed offsets, and checks a resource before
 * those reads are relied upon. The readers do no bounds checks of their own. A caller therefore
 * runs check_font_resource first, which proves that the pages lie inside the data, and then
 * check_font_glyphs, which walks the records in them.
 */
#include "zolt/renderer/font/font_format.h"

#include <cmath>
#include <cstring>

namespace zolt::renderer {

// Each fault text is a predicate, so that it can follow the name of the resource in a message.
const char* describe_font_fault(FontFault fault) {
    switch (fault) {
    case FontFault::ok:
        return "ok";
    case FontFault::missing:
        return "is not in any pack";
    case FontFault::no_glyph_texture:
        return "names a glyph texture that is not in any pack";
    case FontFault::too_short:
        return "is shorter than its header and page table";
    case FontFault::page_outside_resource:
        return "has a page outside the resource";
    case FontFault::page_inside_header:
        return "has a page overlapping the header and page table";
    case FontFault::quad_not_finite:
        return "has a glyph whose quad size is not a finite number";
    case FontFault::rectangle_outside_texture:
        return "has a glyph whose rectangle lies outside the glyph texture";
    }
    return "unknown fault";
}

FontMetrics read_font_metrics(const void* data) {
    FontMetrics metrics;
    std::memcpy(&metrics, data, sizeof metrics);
    return metrics;
}

// Page 1, for example, has its entry at byte 8 + 4 * 1 = 12. The page must be below 256.
uint32_t read_font_page_offset(const void* data, uint32_t page) {
    uint32_t offset = 0;
    std::memcpy(&offset, static_cast<const uint8_t*>(data) + font_page_table_offset + 4 * page, sizeof offset);
    return offset;
}

// The high byte picks the page and the low byte the record: 0x0416 is record 22 of page 4, 440
// bytes into that page. The output is left untouched when the page is absent.
bool read_glyph_record(const void* data, uint16_t code_unit, GlyphRecord* record) {
    const uint32_t page = read_font_page_offset(data, code_unit >> 8);
    if (page == 0) {
        return false;
    }
    std::memcpy(record, static_cast<const uint8_t*>(data) + page + (code_unit & 0xFFu) * sizeof(GlyphRecord),
                sizeof *record);
    return true;
}

FontFault check_font_resource(const void* data, uint32_t size) {
    if (data == nullptr || size < font_header_size) {
        return FontFault::too_short;
    }
    for (uint32_t page = 0; page < font_page_count; ++page) {
        const uint32_t offset = read_font_page_offset(data, page);
        if (offset == 0) {
            continue;
        }
        if (offset < font_header_size) {
            return FontFault::page_inside_header;
        }
        // Added in 64 bits, since an offset near the top of the 32-bit range would wrap and seem
        // to fit. A page takes 256 * 20 = 5120 bytes, so one placed right after the 1032-byte
        // header needs a resource of at least 6152.
        if (uint64_t{offset} + font_page_size > size) {
            return FontFault::page_outside_resource;
        }
    }
    return FontFault::ok;
}

FontFault check_font_glyphs(const void* data, uint32_t texture_width, uint32_t texture_height) {
    for (uint32_t page = 0; page < font_page_count; ++page) {
        if (read_font_page_offset(data, page) == 0) {
            continue;
        }
        for (uint32_t index = 0; index < font_glyphs_per_page; ++index) {
            GlyphRecord record;
            read_glyph_record(data, static_cast<uint16_t>(page << 8 | index), &record);
            if (!std::isfinite(record.quad_width) || !std::isfinite(record.quad_height)) {
                return FontFault::quad_not_finite;
            }
            // A rectangle may end exactly at the edge: x 250 with width 6 fits a texture 256 wide,
            // width 7 does not.
            if (uint32_t{record.texture_x} + record.texture_width > texture_width ||
                uint32_t{record.texture_y} + record.texture_height > texture_height) {
                return FontFault::rectangle_outside_texture;
            }
        }
    }
    return FontFault::ok;
}

}  // namespace zolt::renderer
