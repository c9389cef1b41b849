// A font resource as the font server checks it when the font opens: an
// accepted font must keep every page of its table inside its bytes and every
// glyph rectangle inside its texture, so no lookup reads past the resource
// and no glyph samples outside its texture. Input: the glyph texture's width
// and height as two little-endian 16-bit words, then the font resource.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "support/fuzz_entry.h"
#include "zolt/renderer/font/font_format.h"

namespace {

namespace fuzz = zolt::fuzz;
using namespace zolt::renderer;

void check_accepted(const uint8_t* font, uint32_t size, uint32_t width, uint32_t height) {
    const FontMetrics metrics = read_font_metrics(font);
    (void)metrics;
    for (uint32_t page = 0; page < font_page_count; ++page) {
        const uint32_t offset = read_font_page_offset(font, page);
        if (offset == 0) {
            continue;
        }
        fuzz::expect(offset >= font_header_size && uint64_t{offset} + font_page_size <= size,
                     "an accepted font has a page outside its bytes");
        for (uint32_t index = 0; index < font_glyphs_per_page; ++index) {
            GlyphRecord record;
            fuzz::expect(read_glyph_record(font, static_cast<uint16_t>(page << 8 | index), &record),
                         "a present page gives no record");
            fuzz::expect(std::isfinite(record.quad_width) && std::isfinite(record.quad_height),
                         "an accepted glyph has a quad that is not finite");
            fuzz::expect(uint32_t{record.texture_x} + record.texture_width <= width &&
                             uint32_t{record.texture_y} + record.texture_height <= height,
                         "an accepted glyph lies outside its texture");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 1 << 20) {
        return 0;
    }
    uint16_t sides[2];
    std::memcpy(sides, data, sizeof sides);
    const auto font_size = static_cast<uint32_t>(size - 4);
    // An exactly sized copy, so the sanitizer sees any read past the font.
    uint8_t* const font = new uint8_t[font_size == 0 ? 1 : font_size];
    if (font_size != 0) {
        std::memcpy(font, data + 4, font_size);
    }
    if (check_font_resource(font, font_size) == FontFault::ok &&
        check_font_glyphs(font, sides[0], sides[1]) == FontFault::ok) {
        check_accepted(font, font_size, sides[0], sides[1]);
    }
    delete[] font;
    return 0;
}
