// Text layout against fixture fonts whose every glyph is 6 wide (font 1:
// space 4, line height 10, ascent 8, descent 2; font 2: glyphs 12 wide,
// space 8, line height 20, ascent 16, descent 4): the line-breaking rules,
// control codes, measures, alignment and the text's extent, as tables, and
// plain wrapped text compared with a greedy breaker written here.
#include <gtest/gtest.h>

#include <string>

#include "zolt/renderer/font/font_test_support.h"
#include "zolt/renderer/text/text_layout.h"

namespace zolt::renderer {
namespace {

// Runs UTF-16 strings through lay_out_text and checks line lengths, x positions, extents and
// baselines against values worked out by hand from the fonts' round numbers. The fixture opens
// both fonts first, because styles and control codes name a font by number. style_of builds the
// input, lay_out runs it, and lengths_of and xs_of reduce the result to vectors that compare whole
// with a table row. The wrapped-text test works out its expected breaks itself, and the measure
// test needs no font, so it runs without the fixture.
constexpr uint32_t small_font = 1;
constexpr uint32_t large_font = 2;

// Fonts 1 and 2 are open before a test body runs, so a switch to font 2 takes effect while the
// table's switch to font 9 is ignored.
class TextLayoutWorld : public test_support::FontWorld {
protected:
    void SetUp() override {
        FontWorld::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked again here before any font is touched.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        test_support::FixtureFont large;
        // Line height 20, ascent 16, descent 4 and space 8 are each twice font 1's, so an expected
        // value shows which font a line was measured with.
        large.metrics = {test_support::fixture_glyph_texture_id, 20, 16, 4, 8};
        large.advance = 12;
        extra_resources_ = {
            test::make_resource(get_font_resource_id(small_font), test_support::make_fixture_font()),
            test::make_resource(get_font_resource_id(large_font), test_support::make_fixture_font(large)),
        };
        open_font_world();
        ASSERT_NE(font_server.open_font(small_font), nullptr);
        ASSERT_NE(font_server.open_font(large_font), nullptr);
    }

    static TextLayoutResult lay_out(const std::u16string& text, TextStyle style) {
        TextLayoutResult result;
        lay_out_text({text.data(), static_cast<uint32_t>(text.size())}, style, &result);
        return result;
    }
};

// A wrap width of 0 means no wrapping. The alignment byte holds two nibbles: the low one for lines
// that end by wrapping, the high one for a paragraph's last line, with 0 left, 1 right, 2 centred
// and 3 justified. With fixed_width the result reports the wrap width instead of the widest
// line's.
TextStyle style_of(uint16_t wrap_width, uint8_t alignment = 0, bool fixed_width = false) {
    TextStyle style;
    style.font_number = small_font;
    style.wrap_width = wrap_width;
    style.alignment = alignment;
    style.fixed_width = fixed_width;
    return style;
}

// Lengths are in UTF-16 units and include control codes and their operands, but not the space or
// line feed that ended the line.
std::vector<uint32_t> lengths_of(const TextLayoutResult& result) {
    std::vector<uint32_t> lengths;
    for (uint32_t index = 0; index < result.line_count; ++index) {
        lengths.push_back(result.lines[index].length);
    }
    return lengths;
}

std::vector<int32_t> xs_of(const TextLayoutResult& result) {
    std::vector<int32_t> xs;
    for (uint32_t index = 0; index < result.line_count; ++index) {
        xs.push_back(result.lines[index].x);
    }
    return xs;
}

// A measure operand: two units, the high byte first.
std::u16string measure(uint16_t value) {
    // 0x4000 | 2000 is 0x47D0 and gives the units 0x47 and 0xD0.
    return {static_cast<char16_t>(value >> 8), static_cast<char16_t>(value & 0xFF)};
}

TEST_F(TextLayoutWorld, BreaksWidthsAndAlignmentFollowTheRules) {
    const std::u16string E006 = u"\uE006";
    const struct {
        const char* name;
        std::u16string text;
        TextStyle style;
        std::vector<uint32_t> lengths;
        std::vector<int32_t> xs;
        uint16_t width;
        uint16_t height;
    } cases[] = {
        {"empty: one empty line with the font's metrics", u"", style_of(0), {0}, {0}, 0, 10},
        {"a one-letter word moves to the next line with the word after it",
         u"I am a cat",
         style_of(40),
         {4, 5},
         {0, 0},
         28,
         20},
        {"a single digit is not a one-letter word", u"Room 5 is free", style_of(40), {6, 7}, {0, 0}, 40, 20},
        {"a word longer than the wrap width stays whole", u"abcdefghij", style_of(30), {10}, {0}, 60, 10},
        {"trailing spaces do not count in the width", u"ab   ", style_of(0), {5}, {0}, 12, 10},
        {"a line feed ends the line, the last line may be empty", u"ab\n", style_of(0), {2, 0}, {0, 0}, 12, 20},
        {"a no-break space is never a break", u"aa\u00A0bb cc", style_of(30), {5, 2}, {0, 0}, 28, 20},
        {"a zero-width space after a glyph is a break", u"aaaa\u200Bbbbb", style_of(30), {4, 4}, {0, 0}, 24, 20},
        {"right alignment of wrapped lines", u"aa bbbb", style_of(30, 0x01, true), {2, 4}, {18, 0}, 30, 20},
        {"centre rounds down", u"ab", style_of(31, 0x20, true), {2}, {9}, 31, 10},
        {"justified: the last line of the paragraph is left-aligned",
         u"aa bb cc dd",
         style_of(30, 0x03, true),
         {5, 5},
         {0, 0},
         30,
         20},
        {"a tab with left alignment anchors at the left margin", u"ab\tcd", style_of(0), {5}, {-12}, 24, 10},
        {"a tab with right alignment: the text before it ends at the right margin",
         u"ab\tcd",
         style_of(100, 0x10, true),
         {5},
         {88},
         100,
         10},
        {"a tab centred anchors at the middle", u"ab\tcd", style_of(100, 0x20, true), {5}, {38}, 100, 10},
        {"a larger font on the line raises its metrics", u"a\uE000\u0002b\uE00Dc", style_of(0), {6}, {0}, 24, 20},
        {"a switch to a font that is not open is ignored", u"a\uE000\u0009b", style_of(0), {4}, {0}, 12, 10},
        {"line height as per mille of the font's", E006 + measure(0x4000 | 2000) + u"x", style_of(0), {4}, {0}, 6, 20},
        {"a line height of 0x8000 means the font's", E006 + measure(0x8000 | 77) + u"x", style_of(0), {4}, {0}, 6, 10},
        {"a horizontal offset joins the width", u"a\uE004\u0005b", style_of(0), {4}, {0}, 17, 10},
        {"a negative offset byte pulls back", u"a\uE004\u00FBb", style_of(0), {4}, {0}, 7, 10},
        {"left indent with a first-line indent on a paragraph's first line",
         u"aa bb",
         [] {
             // The first line starts at 5 + 3 = 8 and its 12 units of text end at 20, exactly the
             // wrap width. The second starts at 5 and ends at 17, so the reported width is 20,
             // indents included.
             TextStyle style = style_of(20);
             style.left_indent = 5;
             style.first_line_indent = 3;
             return style;
         }(),
         {2, 2},
         {8, 5},
         20,
         20},
        {"letter spacing of a measure of the space width",
         u"\uE009" + measure(0x4000 | 500) + u"ab",
         style_of(0),
         {5},
         {0},
         14,
         10},
        {"an alignment nibble past 3 is taken as justified, not fatal",
         u"\uE003\u00F0ab",
         style_of(0),
         {4},
         {0},
         12,
         10},
        {"operands past the end read as paragraph separators", u"ab\uE00A", style_of(0), {3}, {0}, 12, 10},
    };
    // Letter spacing of 500 per mille of the space width is 2 and goes between glyphs only: 6 + 2
    // + 6 = 14. An offset byte is signed, so 0xFB is -5 and gives 6 - 5 + 6 = 7.
    for (const auto& row : cases) {
        const TextLayoutResult result = lay_out(row.text, row.style);
        EXPECT_EQ(lengths_of(result), row.lengths) << row.name;
        EXPECT_EQ(xs_of(result), row.xs) << row.name;
        EXPECT_EQ(result.width, row.width) << row.name;
        EXPECT_EQ(result.height, row.height) << row.name;
    }
}

TEST_F(TextLayoutWorld, JustifiedLinesSpreadTheirExtraWidthOverTheirSpaces) {
    const TextLayoutResult result = lay_out(u"aa bb cc dd", style_of(30, 0x03, true));
    ASSERT_EQ(result.line_count, 2);
    EXPECT_EQ(result.lines[0].natural_space_width, 4);
    // "aa bb" is 12 + 4 + 12 = 28 wide, so its single space takes the 2 left over from 30 and
    // becomes 6.
    EXPECT_EQ(result.lines[0].distributed_space_width, 6) << "the line fills the wrap width";
    EXPECT_EQ(result.lines[1].distributed_space_width, 4) << "the paragraph's last line keeps its spaces";
}

TEST_F(TextLayoutWorld, BaselinesStackFromTheTopWithSpacingAndTheLargerFont) {
    TextStyle style = style_of(0);
    style.line_spacing = 3;
    style.paragraph_spacing = 5;
    // Line 0 (font 1) ends by a line feed, line 1 (font 2) by a paragraph
    // separator, line 2 (font 1 again) ends the text.
    const TextLayoutResult result = lay_out(u"a\n\uE000\u0002b\u2029\uE00Dc", style);
    // Each baseline lies below the last by the line spacing plus the larger of the line height and
    // the previous descent with the new ascent. Paragraph spacing is added only after the
    // paragraph separator, not after the line feed.
    ASSERT_EQ(result.line_count, 3);
    // Tops down: 8; 8 + 3 + max(20, 2 + 16) = 31; 31 + 3 + 5 + max(10, 4 + 8) = 51; height 51 + 2.
    EXPECT_EQ(result.height, 53);
    // baseline_y counts up from the bottom of the text, so the distances from the top are taken
    // from the height: 45, 22 and 2, the last being the final line's descent.
    EXPECT_EQ(result.lines[0].baseline_y, 53 - 8);
    EXPECT_EQ(result.lines[1].baseline_y, 53 - 31);
    EXPECT_EQ(result.lines[2].baseline_y, 53 - 51);
    EXPECT_EQ(result.first_line_ascent, 8);
    EXPECT_EQ(result.last_line_descent, 2);
}

TEST_F(TextLayoutWorld, AVerticalOffsetRaisesTheLinesUntilALineFeed) {
    // At a wrap width of 14 "aa" (12) fills a line, so "bb" wraps and the line feed then starts
    // "cc": three lines, 30 high.
    const TextLayoutResult result = lay_out(u"\uE005\u0004aa bb\ncc", style_of(14));
    ASSERT_EQ(result.line_count, 3);
    EXPECT_EQ(result.lines[0].baseline_y, 30 - 8 + 0) << "the offset counts from the next line's start";
    EXPECT_EQ(result.lines[1].baseline_y, 30 - 18 + 4) << "carried over a wrap";
    EXPECT_EQ(result.lines[2].baseline_y, 30 - 28) << "a line feed puts it back to 0";
}

TEST_F(TextLayoutWorld, TextPastThirtyTwoLinesIsNotLaidOut) {
    // Forty line feeds would make 41 lines; the result stops at 32, and the height covers only
    // those, 32 * 10.
    const TextLayoutResult result = lay_out(std::u16string(40, u'\n'), style_of(0));
    EXPECT_EQ(result.line_count, 32);
    EXPECT_EQ(result.height, 320);
}

TEST_F(TextLayoutWorld, PlainWrappedTextBreaksWhereAGreedyBreakerDoes) {
    // Words of two or more letters only, so the one-letter rule never
    // applies: each line takes words while they fit.
    const std::vector<std::u16string> words = {u"the",  u"quick", u"brown", u"fox",   u"jumps", u"over", u"lazy",
                                               u"dogs", u"at",    u"dawn",  u"while", u"owls",  u"hoot", u"softly"};
    for (uint16_t wrap_width = 30; wrap_width <= 120; wrap_width += 7) {
        std::u16string text;
        for (uint32_t index = 0; index < 40; ++index) {
            text += (index != 0 ? u" " : u"") + words[(index * 7 + wrap_width) % words.size()];
        }
        std::vector<uint32_t> expected;
        uint32_t line_units = 0;
        int32_t line_width = 0;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find(u' ', start);
            end = end == std::u16string::npos ? text.size() : end;
            const auto word = static_cast<int32_t>(end - start) * 6;
            // The line_units test lets a line's first word in whatever its width. At width 30
            // "brown" takes 5 * 6 = 30 and "dawn" would bring it to 30 + 4 + 24 = 58, so a line of
            // 5 units is closed.
            if (line_units != 0 && line_width + 4 + word > wrap_width) {
                expected.push_back(line_units);
                line_units = 0;
                line_width = 0;
            }
            // A space counts, as one unit and 4 of width, only between two words of the same line;
            // the one at a break belongs to neither line.
            line_units += (line_units != 0 ? 1 : 0) + static_cast<uint32_t>(end - start);
            line_width += (line_width != 0 ? 4 : 0) + word;
            // Steps over the space; after the last word this passes text.size() and ends the loop,
            // leaving the open line to be added below.
            start = end + 1;
        }
        expected.push_back(line_units);
        // The layout drops lines past its capacity, so the expected list is cut to match.
        if (expected.size() > text_line_capacity) {
            expected.resize(text_line_capacity);
        }
        EXPECT_EQ(lengths_of(lay_out(text, style_of(wrap_width))), expected) << wrap_width;
    }
}

TEST(TextMeasures, UnsignedAndSignedMeasuresOfAReference) {
    // Bit 0x4000 makes the low bits per mille of the reference: 1500 of 20 is 30. Without it the
    // value stands as given, even for a reference of 0. Bit 0x8000 reads as 0 unsigned and as a
    // minus sign signed, so 0x8000 | 0x4000 | 500 of 10 is 0 or -5.
    const struct {
        uint32_t value;
        int32_t reference;
        int32_t unsigned_result;
        int32_t signed_result;
    } cases[] = {
        {12, 50, 12, 12},        {0x4000 | 500, 10, 5, 5},           {0x4000 | 1500, 20, 30, 30},
        {0x8000 | 7, 10, 0, -7}, {0x8000 | 0x4000 | 500, 10, 0, -5}, {0x3FFF, 0, 0x3FFF, 0x3FFF},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(decode_text_measure(row.value, row.reference), row.unsigned_result) << row.value;
        EXPECT_EQ(decode_signed_text_measure(row.value, row.reference), row.signed_result) << row.value;
    }
}

}  // namespace
}  // namespace zolt::renderer
