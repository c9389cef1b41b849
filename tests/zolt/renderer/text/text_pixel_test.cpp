// Texts drawn on llvmpipe with the sample font (DejaVu Sans at 16 pixels,
// built by the content builder): every glyph's ink lies in the rectangle
// computed here from the font's own records (pen advance, pivot, baseline
// from the line height), alignment and wrapping put the lines where a greedy
// breaker written here puts them, a colour code changes only the glyphs after
// it, and display elements cover texts below their layer only.
#include <gtest/gtest.h>

#include <filesystem>

#include "zcontent/lib/font_builder.h"
#include "zolt/renderer/display/display.h"
#include "zolt/renderer/display/display_server.h"
#include "zolt/renderer/text/text_test_support.h"

namespace zolt::renderer {
namespace {

namespace p = text_property;
using test_support::make_number;
using test_support::make_pair;
using test_support::make_word;
using test_support::Pixel;

constexpr uint32_t sample_font = 0;
constexpr uint32_t sample_glyph_texture_id = 0x20009000;
constexpr const char* sample_font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The upper bounds are excluded, so a glyph 3 wide at x0 = 10 owns the columns 10, 11 and 12, and
// one that starts at 13 shares none of them. A rectangle of no width or height contains nothing.
struct Rectangle {
    int32_t x0, y0, x1, y1;  // inclusive-exclusive pixels

    bool contains(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Builds the sample font in memory and opens a world over it, while keeping the font's bytes. The
// helpers read their records from those bytes and never ask the text server for a position, so a
// layout mistake in the server can't leak into the expected rectangles.
class TextPixelWorld : public test_support::TextWorld {
protected:
    void SetUp() override {
        TextWorld::SetUp();
        // A skip or a fatal failure in the base only returns from the base's SetUp, so it has to
        // be looked for here before anything is built on that world.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!std::filesystem::exists(sample_font_path)) {
            GTEST_SKIP() << sample_font_path << " is missing: scripts/install-deps.sh installs fonts-dejavu-core";
        }
        tools::FontEntry entry;
        entry.name = "font 0";
        entry.texture_id = sample_glyph_texture_id;
        entry.source_path = sample_font_path;
        entry.pixel_size = 16;
        // Printable ASCII, which holds the letters, digit and mark that these tests draw.
        entry.ranges = {{0x20, 0x7F}};
        tools::FontResources built;
        std::string error;
        ASSERT_TRUE(tools::build_font(entry, &built, &error)) << error;
        font_bytes_ = built.font;
        // Filled before open_text_world, so that the font and both parts of its glyph texture are
        // there when open_font asks for them.
        extra_resources_ = {
            test::make_resource(get_font_resource_id(sample_font), built.font),
            test::make_resource(get_texture_header_id(sample_glyph_texture_id), built.texture.header),
            test::make_resource(get_resident_levels_id(sample_glyph_texture_id), built.texture.resident, 4),
        };
        open_text_world();
        font_ = font_server.open_font(sample_font);
        ASSERT_NE(font_, nullptr);
    }

    GlyphRecord glyph(char16_t unit) const {
        GlyphRecord record{};
        // A unit the font does not hold is reported here, and the caller still goes on with the
        // record as it stands.
        EXPECT_TRUE(read_glyph_record(font_bytes_.data(), unit, &record));
        return record;
    }
    // The baseline of a one-line text above its box's bottom, from the
    // font's line height, ascent and descent.
    int32_t single_line_baseline() const {
        const FontMetrics metrics = read_font_metrics(font_bytes_.data());
        // A line height smaller than ascent plus descent is raised to their sum, so the spare room
        // split below is never negative.
        const int32_t total = std::max<int32_t>(metrics.line_height, metrics.ascent + metrics.descent);
        // Spare room is halved around the glyphs and an odd pixel goes above them. With line
        // height 20, ascent 12 and descent 5, the spare 3 gives 5 + 1 = 6 below the baseline and
        // 14 above it.
        return metrics.descent + (total - metrics.ascent - metrics.descent) / 2;
    }
    // The quads of a run of plain glyphs drawn from the pen at (x, y).
    std::vector<Rectangle> glyph_rectangles(const std::u16string& run, int32_t x, int32_t y) const {
        std::vector<Rectangle> rectangles;
        for (const char16_t unit : run) {
            // A space moves the pen but adds no rectangle, since expect_ink_only_inside wants ink
            // in each one it is given.
            if (unit == u' ') {
                x += read_font_metrics(font_bytes_.data()).space_width;
                continue;
            }
            const GlyphRecord record = glyph(unit);
            // The pivot is the pen's place inside the glyph's picture, so taking it from the pen
            // gives the picture's lower left corner.
            const int32_t left = x - record.pivot_x;
            const int32_t bottom = y - record.pivot_y;
            rectangles.push_back({left, bottom, left + record.texture_width, bottom + record.texture_height});
            // The pen moves by the advances and not by the picture's width, so neighbouring
            // rectangles may overlap or leave a gap.
            x += record.advance + record.extra_advance;
        }
        return rectangles;
    }
    // Measures up to the last glyph's advance. Spaces and extra advance wait in pending and count
    // only when another glyph follows, so trailing ones add nothing. With advance 6, extra advance
    // 1 and space 4, "ab" is 6 + 1 + 6 = 13 and "a b" is 6 + 5 + 6 = 17.
    int32_t run_width(const std::u16string& run) const {
        int32_t width = 0;
        int32_t pending = 0;
        for (const char16_t unit : run) {
            if (unit == u' ') {
                pending += read_font_metrics(font_bytes_.data()).space_width;
                continue;
            }
            width += pending + glyph(unit).advance;
            // Assigned, not added: the spaces before this glyph have just gone into the width.
            pending = glyph(unit).extra_advance;
        }
        return width;
    }
    // Alpha is ignored, and a channel of 40 or less counts as dark, so the faintest edge pixels of
    // a glyph are not taken for ink.
    static bool is_lit(const Pixel& pixel) { return pixel[0] > 40 || pixel[1] > 40 || pixel[2] > 40; }

    // Every lit pixel lies in one of the rectangles, and each rectangle with
    // ink in its glyph has some.
    void expect_ink_only_inside(const std::vector<Rectangle>& rectangles) {
        const std::vector<uint8_t> colors = read_colors();
        std::vector<uint32_t> lit_in(rectangles.size(), 0);
        for (int32_t y = 0; y < int32_t(height); ++y) {
            for (int32_t x = 0; x < int32_t(width); ++x) {
                const uint8_t* const c = &colors[(size_t(y) * width + x) * 4];
                if (!is_lit({c[0], c[1], c[2], c[3]})) {
                    continue;
                }
                bool inside = false;
                // The search goes on after a hit because rectangles may overlap, and the pixel
                // then counts as ink for each glyph that holds it.
                for (size_t index = 0; index < rectangles.size(); ++index) {
                    if (rectangles[index].contains(x, y)) {
                        inside = true;
                        ++lit_in[index];
                    }
                }
                EXPECT_TRUE(inside) << "ink outside every glyph at " << x << ", " << y;
            }
        }
        // Without this second check an empty frame would pass, as it has no ink outside the
        // rectangles.
        for (size_t index = 0; index < rectangles.size(); ++index) {
            EXPECT_GT(lit_in[index], 0u) << "glyph " << index << " has no ink";
        }
    }

    Font* font_ = nullptr;
    std::vector<uint8_t> font_bytes_;
};

// The run mixes a capital, a letter that reaches below the baseline, a digit and a narrow mark, so
// both pivot and advance matter to the result.
TEST_F(TextPixelWorld, EachGlyphsInkLiesInTheRectangleItsRecordGives) {
    Text* const text = create_text(u"Hg4!", sample_font);
    ASSERT_TRUE(text->set_property(p::position, make_pair(p::position, 3.0f, 20.0f)));
    render();
    // The text's position is the lower left corner of its box, so the pen starts at x 3 and the
    // baseline is added to y 20.
    expect_ink_only_inside(glyph_rectangles(u"Hg4!", 3, 20 + single_line_baseline()));
}

TEST_F(TextPixelWorld, LeftCentreAndRightLinesLandWhereTheBoxLeavesThem) {
    const std::u16string run = u"Tim";
    const int32_t box = 56;
    const int32_t ink_width = run_width(run);
    // Each x is the run's offset from the box's left edge. For a run 31 wide the spare 25 pixels
    // give 0, 25 and, halved and rounded down, 12.
    const struct {
        const char* name;
        uint32_t alignment;
        int32_t x;
    } cases[] = {
        {"left", 0x00, 0},
        {"right", 0x10, box - ink_width},
        {"centre", 0x20, (box - ink_width) / 2},
    };
    for (const auto& row : cases) {
        Text* const text = create_text(run, sample_font);
        ASSERT_TRUE(text->set_property(p::position, make_pair(p::position, 4.0f, 30.0f)));
        ASSERT_TRUE(text->set_property(p::wrap_width, make_number(p::wrap_width, float(box))));
        // The right and centre offsets are counted from the whole 56 pixels, so the box has to
        // keep that width although the run is narrower.
        ASSERT_TRUE(text->set_property(p::fixed_width, make_word(p::fixed_width, 1)));
        ASSERT_TRUE(text->set_property(p::alignment, make_word(p::alignment, row.alignment)));
        render();
        SCOPED_TRACE(row.name);
        expect_ink_only_inside(glyph_rectangles(run, 4 + row.x, 30 + single_line_baseline()));
        // The next case must start without this text, or its ink would be found outside the next
        // case's rectangles.
        text_server.destroy_object_internal(text);
    }
}

TEST_F(TextPixelWorld, AWrappedParagraphBreaksWhereAGreedyBreakerDoes) {
    const std::vector<std::u16string> words = {u"ox", u"in", u"mud", u"of", u"hay"};
    const int32_t wrap = 40;
    // The test's own breaker: words while they fit the wrap width.
    std::vector<std::u16string> lines(1);
    for (const std::u16string& word : words) {
        const std::u16string longer = lines.back().empty() ? word : lines.back() + u" " + word;
        // An empty line takes its word whatever the width, so no blank line is made ahead of a
        // word wider than the wrap width.
        if (!lines.back().empty() && run_width(longer) > wrap) {
            lines.push_back(word);
        } else {
            lines.back() = longer;
        }
    }
    // If the words fitted on one line the rest would still pass and prove nothing about breaking.
    ASSERT_GE(lines.size(), 2u);
    std::u16string text_units;
    for (const std::u16string& word : words) {
        text_units += (text_units.empty() ? u"" : u" ") + word;
    }
    Text* const text = create_text(text_units, sample_font);
    ASSERT_TRUE(text->set_property(p::position, make_pair(p::position, 2.0f, 2.0f)));
    ASSERT_TRUE(text->set_property(p::wrap_width, make_number(p::wrap_width, float(wrap))));
    render();
    const FontMetrics metrics = read_font_metrics(font_bytes_.data());
    const int32_t total = std::max<int32_t>(metrics.line_height, metrics.ascent + metrics.descent);
    const int32_t below = metrics.descent + (total - metrics.ascent - metrics.descent) / 2;
    const int32_t above = total - below;
    const int32_t step = std::max<int32_t>(metrics.line_height, metrics.ascent + metrics.descent);
    const auto count = static_cast<int32_t>(lines.size());
    // As above + below equals step, the box is count lines high: three lines of 19 make 57.
    const int32_t box_height = above + (count - 1) * step + below;
    std::vector<Rectangle> rectangles;
    for (int32_t index = 0; index < count; ++index) {
        // Lines are numbered from the top while y grows upwards, so each baseline is measured down
        // from the box's top. The last one comes out at below.
        const int32_t baseline = box_height - (above + index * step);
        const std::vector<Rectangle> line = glyph_rectangles(lines[size_t(index)], 2, 2 + baseline);
        rectangles.insert(rectangles.end(), line.begin(), line.end());
    }
    expect_ink_only_inside(rectangles);
}

TEST_F(TextPixelWorld, AColourCodeChangesOnlyTheGlyphsAfterIt) {
    // The length is given because the two zero units would otherwise end the string early. The
    // three units after the code, 255, 0 and 0, make the later glyphs red.
    Text* const text = create_text(std::u16string(u"HH\uE001\u00FF\u0000\u0000HH", 8), sample_font);
    ASSERT_TRUE(text->set_property(p::position, make_pair(p::position, 2.0f, 20.0f)));
    render();
    // The expected run leaves out the code and its units, so it also checks that they take no
    // width.
    const std::vector<Rectangle> glyphs = glyph_rectangles(u"HHHH", 2, 20 + single_line_baseline());
    const std::vector<uint8_t> colors = read_colors();
    for (size_t index = 0; index < glyphs.size(); ++index) {
        uint32_t white = 0;
        uint32_t red = 0;
        for (int32_t y = glyphs[index].y0; y < glyphs[index].y1; ++y) {
            for (int32_t x = glyphs[index].x0; x < glyphs[index].x1; ++x) {
                const uint8_t* const c = &colors[(size_t(y) * width + x) * 4];
                // Only strong pixels are counted, so blended edges are neither white nor red.
                white += c[0] > 200 && c[1] > 200 && c[2] > 200 ? 1 : 0;
                red += c[0] > 200 && c[1] < 20 && c[2] < 20 ? 1 : 0;
            }
        }
        if (index < 2) {
            EXPECT_GT(white, 0u) << index;
            EXPECT_EQ(red, 0u) << index;
        } else {
            EXPECT_GT(red, 0u) << index;
            EXPECT_EQ(white, 0u) << index;
        }
    }
}

TEST_F(TextPixelWorld, AnElementAboveATextCoversItAndOneBelowItDoesNot) {
    TextureObject* const white_page = texture_server.create_texture(test_support::fixture_glyph_texture_id);
    auto* const element = static_cast<Display*>(display_server.create_object_internal(0));
    namespace d = display_property;
    ASSERT_TRUE(element->set_property(d::texture, make_word(d::texture, white_page->get_handle())));
    ASSERT_TRUE(element->set_property(d::size, make_pair(d::size, float(width), float(height))));
    // The colour word holds alpha, red, green and blue from the top byte down: this is opaque
    // blue, and the text's word below is opaque red.
    ASSERT_TRUE(element->set_property(d::color, make_word(d::color, 0xFF0000FFu)));
    ASSERT_TRUE(element->set_property(d::visible, make_word(d::visible, 1)));
    Text* const text = create_text(u"HH", sample_font);
    ASSERT_TRUE(text->set_property(p::position, make_pair(p::position, 10.0f, 20.0f)));
    ASSERT_TRUE(text->set_property(p::color, make_word(p::color, 0xFFFF0000u)));
    const Rectangle h = glyph_rectangles(u"H", 10, 20 + single_line_baseline())[0];
    // The middle of the H's left stem.
    const int32_t x = h.x0 + 1;
    const int32_t y = (h.y0 + h.y1) / 2;
    const struct {
        const char* name;
        int32_t element_layer;
        int32_t text_layer;
        Pixel expected;
    } cases[] = {
        {"element above", 6, 5, {0, 0, 255, 255}},
        {"element below", 4, 5, {255, 0, 0, 255}},
        {"equal layers: the element first", 5, 5, {255, 0, 0, 255}},
    };
    for (const auto& row : cases) {
        ASSERT_TRUE(element->set_property(d::layer, make_word(d::layer, uint32_t(row.element_layer))));
        ASSERT_TRUE(text->set_property(p::layer, make_word(p::layer, uint32_t(row.text_layer))));
        render();
        EXPECT_EQ(read_pixel(x, y), row.expected) << row.name;
        // This pixel lies away from the text and must be blue in each case, which shows the
        // element was drawn even where the text is seen over it.
        EXPECT_EQ(read_pixel(1, 1), (Pixel{0, 0, 255, 255})) << row.name;
    }
    // Released after the last frame, since the element draws with this texture in each case.
    texture_server.release_texture(white_page);
}

}  // namespace
}  // namespace zolt::renderer
