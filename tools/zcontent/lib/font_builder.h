#pragma once
// Fonts of the content builder: a TrueType or OpenType file rasterised by
// FreeType at one pixel size over the code-unit ranges a manifest entry
// names. Glyphs are anti-aliased, packed into one glyph texture (luminance
// and alpha, no mipmaps) with a clear texel around each so bilinear
// sampling never bleeds, and described by the font resource's records:
// advance from the face's advance, quad size from the bitmap, pivot from
// the bitmap's bearings.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "png_reader.h"
#include "texture_layout.h"

namespace zolt::tools {

struct FontEntry {
    std::string name;  // how messages name it: "font 0"
    uint32_t number = 0;
    uint32_t texture_id = 0;
    std::string source_path;
    uint32_t pixel_size = 0;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // first and last code unit, inclusive
};

struct FontResources {
    uint32_t font_id = 0;
    std::vector<uint8_t> font;
    uint32_t texture_id = 0;
    SourceImage page;  // rows bottom up, as the texture stores them
    TextureResources texture;
};

// False, with a message naming the font file, for a file FreeType cannot
// read, a range with no glyph in the face, or a glyph too large for the
// records.
bool build_font(const FontEntry& entry, FontResources* built, std::string* error);

}  // namespace zolt::tools
