// The content builder's fonts, checked against FreeType itself: for every
// code unit of the ranges, the glyph record and the texels of the built
// glyph texture agree with the bitmap and metrics FreeType gives for the
// same face and size; the engine's checks accept the font; and files or
// ranges it cannot use are refused naming the file.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <filesystem>
#include <fstream>

#include "zcontent/lib/content_manifest.h"
#include "zcontent/lib/font_builder.h"
#include "zolt/renderer/font/font_format.h"
#include "zolt/renderer/texture/texture_resource_format.h"

namespace zolt::tools {
namespace {

// A font of the system and not of the source tree, so the tests that need it check that it exists
// and skip when it does not.
constexpr const char* sample_font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Both ends of a range are included: 0x20 to 0x7E is 95 code units and 0xA0 to 0x17F is 224,
// together 319. The gap between the ranges is not asked for.
FontEntry make_sample_entry(uint32_t pixel_size) {
    FontEntry entry;
    entry.name = "font 0";
    entry.number = 0;
    entry.texture_id = 0x20009000;
    entry.source_path = sample_font_path;
    entry.pixel_size = pixel_size;
    entry.ranges = {{0x20, 0x7E}, {0xA0, 0x17F}};
    return entry;
}

// FreeType gives these metrics in 26.6 fixed point, 64 units to a pixel. Adding 32 before the
// shift rounds to the nearest pixel: 95 gives 127 >> 6 = 1, and 96, which is one and a half
// pixels, gives 128 >> 6 = 2.
int32_t round_26_6(FT_Pos value) {
    return static_cast<int32_t>((value + 32) >> 6);
}

// Holds a FreeType face opened separately from the builder's, so the expected values do not pass
// through the code under test. It owns the library and the face, and the face pointer it hands out
// is valid as long as the object lives.
class FontOracle {
public:
    FontOracle(uint32_t pixel_size) {
        // The chain stops at the first call that fails, which leaves ok_ false. A width of 0 tells
        // FreeType to use the height for both.
        ok_ = FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, sample_font_path, 0, &face_) == 0 &&
              FT_Set_Pixel_Sizes(face_, 0, pixel_size) == 0;
    }
    ~FontOracle() {
        // The constructor may have stopped half way, so both handles are checked. The face goes
        // first because it belongs to the library, and FT_Done_FreeType would destroy it too.
        if (face_ != nullptr) {
            FT_Done_Face(face_);
        }
        if (library_ != nullptr) {
            FT_Done_FreeType(library_);
        }
    }
    bool ok() const { return ok_; }
    FT_Face face() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    bool ok_ = false;
};

TEST(ZcontentFont, EveryGlyphOfTheRangesAgreesWithFreeTypesBitmapAndMetrics) {
    if (!std::filesystem::exists(sample_font_path)) {
        GTEST_SKIP() << sample_font_path << " is missing: scripts/install-deps.sh installs fonts-dejavu-core";
    }
    for (const uint32_t pixel_size : {11u, 16u}) {
        SCOPED_TRACE(pixel_size);
        FontResources built;
        std::string error;
        ASSERT_TRUE(build_font(make_sample_entry(pixel_size), &built, &error)) << error;
        EXPECT_EQ(built.font_id, 0x0F040000u);

        // The texture as the engine reads it: one level of luminance and alpha.
        renderer::TextureHeader header;
        // The size is checked before the copy, which would otherwise read past a short header.
        // Copying the bytes also avoids assuming that the vector's data is aligned for the
        // structure.
        ASSERT_GE(built.texture.header.size(), sizeof header);
        std::memcpy(&header, built.texture.header.data(), sizeof header);
        EXPECT_EQ(renderer::get_texel_format_bits(header.format),
                  static_cast<uint32_t>(renderer::TexelFormat::luminance8_alpha8));
        EXPECT_EQ(renderer::get_texture_level_count(header.format), 1u);
        const uint32_t width = header.width;
        const uint32_t height = header.height;
        // Two bytes per texel, one of luminance and one of alpha. This bound is what lets alpha_at
        // index without a check for coordinates inside the texture.
        ASSERT_GE(built.texture.resident.size(), size_t{width} * height * 2);
        // Alpha is the second byte of each pair. With a width of 256, texel (3, 1) is at (256 + 3)
        // * 2 + 1 = 519.
        const auto alpha_at = [&](uint32_t x, uint32_t y) {
            return built.texture.resident[(size_t{y} * width + x) * 2 + 1];
        };

        const auto* const font = built.font.data();
        // The engine's checks run before any metric or glyph is read. The glyph check also gets
        // the texture's size, which the rectangles have to fit.
        ASSERT_EQ(renderer::check_font_resource(font, static_cast<uint32_t>(built.font.size())),
                  renderer::FontFault::ok);
        ASSERT_EQ(renderer::check_font_glyphs(font, width, height), renderer::FontFault::ok);

        FontOracle oracle(pixel_size);
        ASSERT_TRUE(oracle.ok());
        const FT_Face face = oracle.face();
        const renderer::FontMetrics metrics = renderer::read_font_metrics(font);
        EXPECT_EQ(metrics.texture_id, 0x20009000u);
        EXPECT_EQ(metrics.line_height, round_26_6(face->size->metrics.height));
        EXPECT_EQ(metrics.ascent, round_26_6(face->size->metrics.ascender));
        // FreeType's descender is negative below the baseline, while the font stores a positive
        // distance. The sign is turned before rounding: -240 becomes 240, and (240 + 32) >> 6 is
        // 4.
        EXPECT_EQ(metrics.descent, round_26_6(-face->size->metrics.descender));
        ASSERT_EQ(FT_Load_Char(face, ' ', FT_LOAD_DEFAULT), 0);
        EXPECT_EQ(metrics.space_width, round_26_6(face->glyph->advance.x));

        uint32_t compared = 0;
        // The ranges are a member of the temporary entry, so the loop's reference keeps that entry
        // alive. An accessor returning a reference would not do so before C++23.
        for (const auto& [first, last] : make_sample_entry(pixel_size).ranges) {
            for (uint32_t unit = first; unit <= last; ++unit) {
                SCOPED_TRACE(unit);
                renderer::GlyphRecord record{};
                const bool has_page = renderer::read_glyph_record(font, static_cast<uint16_t>(unit), &record);
                // Glyph index 0 is FreeType's answer for a character the face lacks. The font may
                // show that in two ways: no page for the code unit, or a record whose advance is
                // 0.
                if (FT_Get_Char_Index(face, unit) == 0) {
                    EXPECT_TRUE(!has_page || record.advance == 0);
                    continue;
                }
                ASSERT_TRUE(has_page);
                // FreeType reuses one glyph slot per face, so the slot and the bitmap read below
                // hold this character until the next load.
                ASSERT_EQ(FT_Load_Char(face, unit, FT_LOAD_RENDER), 0);
                const FT_GlyphSlot slot = face->glyph;
                const FT_Bitmap& bitmap = slot->bitmap;
                // An advance of 0 marks a missing glyph, so a glyph the face does have is stored
                // with at least 1, even when its advance rounds to 0.
                EXPECT_EQ(record.advance, std::max(round_26_6(slot->advance.x), 1));
                EXPECT_EQ(record.extra_advance, 0);
                // The size checks are fatal because the texel loop uses the bitmap's size to index
                // the record's rectangle.
                ASSERT_EQ(record.texture_width, bitmap.width);
                ASSERT_EQ(record.texture_height, bitmap.rows);
                EXPECT_EQ(record.quad_width, static_cast<float>(bitmap.width));
                EXPECT_EQ(record.quad_height, static_cast<float>(bitmap.rows));
                // The pen on the baseline: the quad's lower left corner is at
                // (left bearing, top - rows) from it.
                EXPECT_EQ(-record.pivot_x, slot->bitmap_left);
                // For example, a bitmap with left 1, top 9 and 12 rows reaches 3 pixels below the
                // baseline: the corner is at (1, -3) and the stored pivot is (-1, 3).
                EXPECT_EQ(-record.pivot_y, slot->bitmap_top - static_cast<int32_t>(bitmap.rows));
                // Every texel: the bitmap's top row is the rectangle's last stored row.
                for (uint32_t row = 0; row < bitmap.rows; ++row) {
                    // Rows of the bitmap are stepped by its pitch and not its width, since
                    // FreeType may pad them. With 10 rows, bitmap row 0 is compared with the
                    // stored row texture_y + 9.
                    for (uint32_t column = 0; column < bitmap.width; ++column) {
                        ASSERT_EQ(alpha_at(record.texture_x + column, record.texture_y + bitmap.rows - 1 - row),
                                  bitmap.buffer[static_cast<ptrdiff_t>(row) * bitmap.pitch + column])
                            << column << ", " << row;
                    }
                }
                // A clear texel all round, so bilinear sampling at the edge
                // brings in nothing of a neighbour.
                if (bitmap.width != 0 && bitmap.rows != 0) {
                    // Signed, because a rectangle at column or row 0 gives -1 here. The far sides
                    // are the first texels outside: texture_x = 5 and a width of 7 cover columns 5
                    // to 11, so x0 is 4 and x1 is 12.
                    const int32_t x0 = record.texture_x - 1;
                    const int32_t y0 = record.texture_y - 1;
                    const int32_t x1 = record.texture_x + record.texture_width;
                    const int32_t y1 = record.texture_y + record.texture_height;
                    // This loop covers the rows below and above with the corners, the next one the
                    // columns on both sides. Positions off the page are passed over, as there is
                    // no texel to check.
                    for (int32_t x = x0; x <= x1; ++x) {
                        for (const int32_t y : {y0, y1}) {
                            if (x >= 0 && y >= 0 && x < int32_t(width) && y < int32_t(height)) {
                                EXPECT_EQ(alpha_at(x, y), 0) << x << ", " << y;
                            }
                        }
                    }
                    for (int32_t y = y0; y <= y1; ++y) {
                        for (const int32_t x : {x0, x1}) {
                            if (x >= 0 && y >= 0 && x < int32_t(width) && y < int32_t(height)) {
                                EXPECT_EQ(alpha_at(x, y), 0) << x << ", " << y;
                            }
                        }
                    }
                }
                ++compared;
            }
        }
        // Guards against a run that passes because nearly all units were skipped as missing. Of
        // the 319 units asked for, at most 18 may be absent from the face.
        EXPECT_GT(compared, 300u);
    }
}

TEST(ZcontentFont, FilesAndRangesItCannotUseAreRefusedNamingTheFile) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zolt_zcontent_font_test";
    std::filesystem::create_directories(folder);
    const std::string not_a_font = (folder / "notes.ttf").string();
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before build_font opens it.
    std::ofstream(not_a_font) << "these are not the glyphs you are looking for\n";
    FontEntry entry = make_sample_entry(16);
    // The last case pairs a range that has glyphs with one that has none, to show that a single
    // empty range is enough for a refusal and that the message gives that range.
    const struct {
        const char* name;
        std::string source;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        std::string expected;
    } cases[] = {
        {"not a font", not_a_font, {{0x20, 0x7E}}, not_a_font + ": font 0: FreeType cannot read it as a font"},
        {"missing",
         (folder / "gone.ttf").string(),
         {{0x20, 0x7E}},
         (folder / "gone.ttf").string() + ": font 0: FreeType cannot read it as a font"},
        {"empty range",
         sample_font_path,
         {{0x20, 0x7E}, {0xFFF0, 0xFFF8}},
         std::string(sample_font_path) + ": font 0: the range 0xFFF0 to 0xFFF8 has no glyphs in this face"},
    };
    for (const auto& row : cases) {
        // Leaves out just the row that needs the system's font; the other two work with paths in
        // the test's own folder and run everywhere.
        if (row.source == sample_font_path && !std::filesystem::exists(sample_font_path)) {
            continue;
        }
        // The entry is shared between the rows, and the two fields that vary are both set anew, so
        // nothing carries over from the row before.
        entry.source_path = row.source;
        entry.ranges = row.ranges;
        FontResources built;
        std::string error;
        EXPECT_FALSE(build_font(entry, &built, &error)) << row.name;
        // Compares the start of the message and leaves open what follows it. A message shorter
        // than expected is taken whole and so fails the comparison.
        EXPECT_EQ(error.substr(0, row.expected.size()), row.expected) << row.name;
    }
    std::filesystem::remove_all(folder);
}

TEST(ZcontentFont, TheManifestNamesFontsByNumberWithTheirSizeAndRanges) {
    // Each row gives the value of "fonts" alone. The accepted one mixes plain numbers with
    // hexadecimal strings in its ranges, and both forms have to be read.
    const struct {
        const char* name;
        const char* fonts;
        std::string expected_error;
    } cases[] = {
        {"accepted",
         R"([{"number": 2, "texture": "0x20009000", "source": "/fonts/a.ttf", "size": 14, "ranges": [[32, 126], ["0xA0", "0xFF"]]}])",
         ""},
        {"number past 15",
         R"([{"number": 16, "texture": "0x20009000", "source": "a.ttf", "size": 14, "ranges": [[32, 126]]}])",
         "m.json: fonts[0]: \"number\": expected a font number from 0 to 15"},
        {"range backwards",
         R"([{"number": 1, "texture": "0x20009000", "source": "a.ttf", "size": 14, "ranges": [[126, 32]]}])",
         "m.json: font 1: \"ranges\": expected [first, last] code units from 0 to 0xFFFF, first not after last"},
        {"no ranges", R"([{"number": 1, "texture": "0x20009000", "source": "a.ttf", "size": 14, "ranges": []}])",
         "m.json: font 1: \"ranges\": expected an array of [first, last] code units"},
        {"unknown key",
         R"([{"number": 1, "texture": "0x20009000", "source": "a.ttf", "size": 14, "ranges": [[32, 33]], "kerning": 1}])",
         "m.json: font 1: \"kerning\": unknown key"},
        {"two of one number",
         R"([{"number": 1, "texture": "0x20009000", "source": "a.ttf", "size": 14, "ranges": [[32, 33]]},
             {"number": 1, "texture": "0x20009100", "source": "a.ttf", "size": 14, "ranges": [[32, 33]]}])",
         "m.json: font 1: \"number\": the number is given to two fonts"},
    };
    for (const auto& row : cases) {
        // Wraps the row in a manifest with the smallest pack entry used here, so a refusal can
        // come from the fonts alone.
        const std::string text = std::string(R"({"pack": {"file": "p.pack"}, "fonts": )") + row.fonts + "}";
        ContentManifest manifest;
        std::string error;
        const bool parsed = parse_content_manifest(text, "m.json", &manifest, &error);
        EXPECT_EQ(parsed, row.expected_error.empty()) << row.name << ": " << error;
        // The whole message is compared, not its start. For the accepted row this also demands
        // that the error stays empty.
        EXPECT_EQ(error, row.expected_error) << row.name;
        if (parsed) {
            ASSERT_EQ(manifest.fonts.size(), 1u);
            // The expected values are those of the accepted row, the single one that gets here.
            // The size check before it guards the indexing.
            EXPECT_EQ(manifest.fonts[0].number, 2u);
            EXPECT_EQ(manifest.fonts[0].source_path, "/fonts/a.ttf");
            EXPECT_EQ(manifest.fonts[0].pixel_size, 14u);
            EXPECT_EQ(manifest.fonts[0].ranges, (std::vector<std::pair<uint32_t, uint32_t>>{{32, 126}, {0xA0, 0xFF}}));
        }
    }
}

}  // namespace
}  // namespace zolt::tools
