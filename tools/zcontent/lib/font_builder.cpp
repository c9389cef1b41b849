/*
 * Builds the font resource and glyph texture for one font entry. The requested code units are
 * rasterised one by one, and their bitmaps are packed on shelves in a page of fixed width. The
 * coverage goes into the page's alpha, a record per code unit goes to the resource writer, and the
 * page goes to the texture builder. Glyphs, packing places and records are tied together by index
 * into the same vector, so that vector must keep its order once packing has begun. A failure sets
 * the error text and returns false, and the output may by then be partly filled.
 */
#include "font_builder.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>

#include "content_manifest.h"
#include "font_resource_writer.h"
#include "texture_builder.h"
#include "zolt/renderer/font/font_format.h"

namespace zolt::tools {

namespace {

using renderer::GlyphRecord;

// A clear texel on every side of a glyph.
constexpr uint32_t glyph_padding = 1;
constexpr uint32_t page_width = 256;
constexpr uint32_t largest_page_height = 4096;

// One glyph's bitmap and metrics, copied out of FreeType's slot. The sizes stay 32 bits wide here
// so that they can be checked before they are narrowed to the record's fields. The coverage holds
// width times rows bytes with no row padding.
struct Rasterised {
    uint16_t unit;
    uint32_t width;
    uint32_t rows;
    int32_t left;
    int32_t top;
    uint32_t advance;
    std::vector<uint8_t> coverage;  // top row first, as FreeType gives it
};

class FreeTypeFace {
public:
    // The face goes first: releasing the library also releases the faces opened from it, which
    // would leave face_ dangling. The null checks cover an open that stopped part way.
    ~FreeTypeFace() {
        if (face_ != nullptr) {
            FT_Done_Face(face_);
        }
        if (library_ != nullptr) {
            FT_Done_FreeType(library_);
        }
    }
    // Each step runs only if the one before it succeeded, and the first FreeType error is
    // returned. Whatever was acquired by then is left to the destructor, so a caller can simply
    // return.
    FT_Error open(const std::string& path, uint32_t pixel_size) {
        FT_Error status = FT_Init_FreeType(&library_);
        if (status == 0) {
            status = FT_New_Face(library_, path.c_str(), 0, &face_);
        }
        if (status == 0) {
            // A width of 0 tells FreeType to use the same size as the height.
            status = FT_Set_Pixel_Sizes(face_, 0, pixel_size);
        }
        return status;
    }
    FT_Face get() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// FreeType's 26.6 values count 64ths of a pixel, so adding 32 before the shift rounds to the
// nearest pixel: 95 gives 1 and 96 (one and a half pixels) gives 2. Negative results become 0
// because the return type is unsigned.
uint32_t round_26_6(FT_Pos value) {
    return static_cast<uint32_t>(std::max<FT_Pos>((value + 32) >> 6, 0));
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

bool build_font(const FontEntry& entry, FontResources* built, std::string* error) {
    const std::string where = entry.source_path + ": " + entry.name + ": ";
    FreeTypeFace face;
    if (const FT_Error status = face.open(entry.source_path, entry.pixel_size); status != 0) {
        *error = where + "FreeType cannot read it as a font at " + std::to_string(entry.pixel_size) +
                 " pixels (error " + std::to_string(status) + ")";
        return false;
    }
    const FT_Face ft = face.get();
    std::vector<Rasterised> glyphs;
    for (const auto& [first, last] : entry.ranges) {
        // Single code units may be missing from the face, but a range that adds nothing at all is
        // an error; the count taken here tells the two apart.
        const size_t before = glyphs.size();
        for (uint32_t unit = first; unit <= last; ++unit) {
            // Index 0 is the face's missing-glyph shape. Such units are skipped and get no record,
            // instead of being packed as boxes.
            if (FT_Get_Char_Index(ft, unit) == 0) {
                continue;
            }
            if (FT_Load_Char(ft, unit, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
                *error = where + "FreeType cannot render " + hex(unit);
                return false;
            }
            // The slot belongs to the face and is overwritten by the next FT_Load_Char, so
            // everything needed later has to be copied out within this pass of the loop.
            const FT_GlyphSlot slot = ft->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            Rasterised glyph{static_cast<uint16_t>(unit),
                             bitmap.width,
                             bitmap.rows,
                             slot->bitmap_left,
                             slot->bitmap_top,
                             round_26_6(slot->advance.x),
                             {}};
            // The record stores width, rows and advance in one byte each and the bearings in 16
            // signed bits. Without this check a width of 256 would be stored as 0.
            if (glyph.width > 255 || glyph.rows > 255 || glyph.advance > 255 || std::abs(glyph.left) > 32767 ||
                std::abs(glyph.top) > 32767) {
                *error = where + hex(unit) + " is too large for a glyph record at this size";
                return false;
            }
            // A glyph that advances nothing would read as absent.
            glyph.advance = std::max<uint32_t>(glyph.advance, 1);
            // A blank glyph such as a space has an empty bitmap. Its coverage is then empty too,
            // but it still gets a place and a record for its advance.
            glyph.coverage.resize(size_t{glyph.width} * glyph.rows);
            // FreeType's rows lie pitch bytes apart, which can be more than the width, so they are
            // copied one at a time into tightly packed rows.
            for (uint32_t row = 0; row < glyph.rows; ++row) {
                std::copy_n(bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch, glyph.width,
                            glyph.coverage.begin() + static_cast<ptrdiff_t>(row) * glyph.width);
            }
            glyphs.push_back(std::move(glyph));
        }
        if (glyphs.size() == before) {
            *error = where + "the range " + hex(first) + " to " + hex(last) + " has no glyphs in this face";
            return false;
        }
    }

    // Shelves of the glyphs' heights, tallest first so the shelves stay tight.
    std::vector<size_t> order(glyphs.size());
    for (size_t index = 0; index < order.size(); ++index) {
        order[index] = index;
    }
    // Indices are sorted, not the glyphs, so places can be filled under the original index. The
    // stable sort keeps glyphs of equal height in range order, which makes the packing repeatable.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return glyphs[a].rows > glyphs[b].rows; });
    std::vector<std::pair<uint32_t, uint32_t>> places(glyphs.size());
    uint32_t x = 0;
    uint32_t shelf_y = 0;
    uint32_t shelf_height = 0;
    for (const size_t index : order) {
        const uint32_t w = glyphs[index].width + 2 * glyph_padding;
        const uint32_t h = glyphs[index].rows + 2 * glyph_padding;
        // A cell may end exactly at the page edge: at x = 244 a cell 12 wide ends at 256 and
        // stays, while at x = 250 it would end at 262 and opens a new shelf above the current one.
        if (x + w > page_width) {
            shelf_y += shelf_height;
            x = 0;
            shelf_height = 0;
        }
        // The place is the corner of the bitmap itself, inside the padding, so the copy and the
        // record below use it without further adjustment.
        places[index] = {x + glyph_padding, shelf_y + glyph_padding};
        x += w;
        shelf_height = std::max(shelf_height, h);
    }
    // An entry without ranges leaves no shelves at all; the floor of 1 keeps a height of zero out
    // of the rounding.
    const uint32_t page_height = round_up_to_power_of_two(std::max<uint32_t>(shelf_y + shelf_height, 1));
    if (page_height > largest_page_height) {
        *error = where + "the glyphs do not fit one glyph texture";
        return false;
    }

    SourceImage& page = built->page;
    page = {};
    page.width = page_width;
    page.height = page_height;
    page.is_grey = true;
    page.has_alpha = true;
    page.texels.assign(size_t{page_width} * page_height * 4, 0);
    for (size_t texel = 0; texel < size_t{page_width} * page_height; ++texel) {
        // Colour is full white in the clear texels too. Filtering across a glyph's edge therefore
        // changes only the alpha and does not darken the colour.
        page.texels[texel * 4 + 0] = page.texels[texel * 4 + 1] = page.texels[texel * 4 + 2] = 0xFFFF;
    }
    std::map<uint16_t, GlyphRecord> records;
    for (size_t index = 0; index < glyphs.size(); ++index) {
        const Rasterised& glyph = glyphs[index];
        const auto [gx, gy] = places[index];
        // Stored rows run bottom up: the bitmap's last row comes first.
        for (uint32_t row = 0; row < glyph.rows; ++row) {
            // With gy = 1 and 10 rows, the bitmap's top row 0 lands on page row 10 and its last
            // row 9 on page row 1.
            const uint32_t page_row = gy + glyph.rows - 1 - row;
            for (uint32_t column = 0; column < glyph.width; ++column) {
                // Multiplying by 257 stretches 8 bits over the full 16-bit range: 0 stays 0 and
                // 255 becomes 65535.
                page.texels[(size_t{page_row} * page_width + gx + column) * 4 + 3] =
                    static_cast<uint16_t>(glyph.coverage[size_t{row} * glyph.width + column] * 257);
            }
        }
        GlyphRecord record{};
        record.advance = static_cast<uint8_t>(glyph.advance);
        record.texture_width = static_cast<uint8_t>(glyph.width);
        record.texture_height = static_cast<uint8_t>(glyph.rows);
        record.texture_x = static_cast<uint16_t>(gx);
        record.texture_y = static_cast<uint16_t>(gy);
        // The pen sits on the baseline: the quad's lower left corner lies
        // left bearing to the right and (rows - top) below it.
        record.pivot_x = static_cast<int16_t>(-glyph.left);
        // A glyph of 12 rows whose top lies 9 above the baseline reaches 3 below it, so its
        // vertical pivot is 3.
        record.pivot_y = static_cast<int16_t>(static_cast<int32_t>(glyph.rows) - glyph.top);
        record.quad_width = static_cast<float>(glyph.width);
        record.quad_height = static_cast<float>(glyph.rows);
        // When ranges overlap, a code unit is rasterised and packed twice, and the record of the
        // later copy is the one kept. The map also hands the units to the writer in ascending
        // order.
        records[glyph.unit] = record;
    }

    renderer::FontMetrics metrics;
    metrics.texture_id = entry.texture_id;
    const FT_Size_Metrics& size = ft->size->metrics;
    metrics.line_height = static_cast<uint8_t>(std::min<uint32_t>(round_26_6(size.height), 255));
    metrics.ascent = static_cast<uint8_t>(std::min<uint32_t>(round_26_6(size.ascender), 255));
    // FreeType gives the descender as a negative number below the baseline, so it is negated
    // before rounding; otherwise it would be cut to 0. Like the other line metrics it is capped at
    // 255, not refused.
    metrics.descent = static_cast<uint8_t>(std::min<uint32_t>(round_26_6(-size.descender), 255));
    // The space is measured even when no range names it. This load reuses the glyph slot, which is
    // harmless here because the bitmaps have already been copied. If it fails, the metrics keep
    // their initial space width.
    if (FT_Load_Char(ft, ' ', FT_LOAD_DEFAULT) == 0) {
        metrics.space_width = static_cast<uint8_t>(std::min<uint32_t>(round_26_6(ft->glyph->advance.x), 255));
    }
    built->font_id = renderer::get_font_resource_id(entry.number);
    built->font = write_font_resource(metrics, records);
    built->texture_id = entry.texture_id;

    TextureEntry texture;
    texture.name = entry.name + " glyph texture";
    texture.id = entry.texture_id;
    texture.source_paths = {entry.source_path};
    texture.texel_format = renderer::TexelFormat::luminance8_alpha8;
    texture.filter = renderer::TextureFilter::bilinear;
    texture.is_wrap_repeat = false;
    texture.level_count = 1;
    texture.is_colour = false;
    ContentManifest manifest;
    manifest.path = entry.source_path;
    return build_texture_from_images(manifest, texture, {page}, &built->texture, error);
}

}  // namespace zolt::tools
