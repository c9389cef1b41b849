/*
 * Lays out the font resource in two passes over the glyph records. The first gives each high byte
 * in use a page offset and finds the total size; the second copies the records into a zeroed
 * buffer, so slots without a glyph stay all zero.
 */
#include "font_resource_writer.h"

#include <cstring>

namespace zolt::tools {

std::vector<uint8_t> write_font_resource(const renderer::FontMetrics& metrics,
                                         const std::map<uint16_t, renderer::GlyphRecord>& glyphs) {
    using namespace renderer;
    uint32_t page_offsets[font_page_count] = {};
    uint32_t end = font_header_size;
    for (const auto& [unit, record] : glyphs) {
        uint32_t& offset = page_offsets[unit >> 8];
        // Offset 0 means that no page has been assigned yet, which cannot clash with a real page
        // because pages start after the header. The map's ascending order puts the pages in order
        // of high byte.
        if (offset == 0) {
            offset = end;
            end += font_page_size;
        }
    }
    std::vector<uint8_t> bytes(end, 0);
    std::memcpy(bytes.data(), &metrics, sizeof metrics);
    std::memcpy(bytes.data() + font_page_table_offset, page_offsets, sizeof page_offsets);
    for (const auto& [unit, record] : glyphs) {
        // The high byte picks the page and the low byte the slot: unit 0x0141 goes to slot 0x41 of
        // page 1.
        std::memcpy(bytes.data() + page_offsets[unit >> 8] + (unit & 0xFFu) * sizeof record, &record, sizeof record);
    }
    return bytes;
}

}  // namespace zolt::tools
