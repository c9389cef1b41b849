// Texts in a GL world with a fixture font (glyphs 6 wide, space 4, line
// height 10): the layer list and the frame's draw list, the shared rendering
// strings and their limit, properties, builtins 567 and 568, layout brought
// up to date when the string or the font changes, and a saved world loaded
// back.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "libs/utility/message_handler.h"
#include "support/message_collector.h"
#include "support/world_round_trip.h"
#include "zolt/renderer/text/text_builtins.h"
#include "zolt/renderer/text/text_test_support.h"

namespace zolt::renderer {
namespace {

namespace p = text_property;
using test_support::make_number;
using test_support::make_pair;
using test_support::make_word;

// Opens the small fixture font as number 0 and a larger one as number 2. Other numbers stay
// closed, and tests use 7 and 9 to name a font that isn't there.
class TextServerWorld : public test_support::TextWorld {
protected:
    void SetUp() override {
        TextWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        test_support::FixtureFont large;
        large.metrics = {test_support::fixture_glyph_texture_id, 20, 16, 4, 8};
        // Twice the small font's advance, so the same string gets different widths when a text
        // changes its font number.
        large.advance = 12;
        extra_resources_ = {
            test::make_resource(get_font_resource_id(0), test_support::make_fixture_font()),
            test::make_resource(get_font_resource_id(2), test_support::make_fixture_font(large)),
        };
        open_text_world();
        ASSERT_NE(font_server.open_font(0), nullptr);
        ASSERT_NE(font_server.open_font(2), nullptr);
    }

    // Reads a property as a 32-bit word. A property the text doesn't answer is reported with its
    // number, and the test goes on.
    static uint32_t read_word(const Text* text, uint32_t id) {
        core::Property out;
        EXPECT_TRUE(text->get_property(id, out)) << id;
        return out.get_u32();
    }
};

TEST_F(TextServerWorld, TheDrawListRunsUpTheLayersWithEqualLayersInCreationOrder) {
    Text* const first_five = create_text(u"a", 0);
    Text* const low = create_text(u"b", 0);
    Text* const second_five = create_text(u"c", 0);
    Text* const hidden = create_text(u"d", 0);
    Text* const empty = create_text(u"", 0);
    ASSERT_TRUE(first_five->set_property(p::layer, make_word(p::layer, 5)));
    // Layers are signed: the word for -3 must sort below the other texts and not above them as a
    // huge unsigned number.
    ASSERT_TRUE(low->set_property(p::layer, make_word(p::layer, static_cast<uint32_t>(-3))));
    ASSERT_TRUE(second_five->set_property(p::layer, make_word(p::layer, 5)));
    ASSERT_TRUE(hidden->set_property(p::visible, make_word(p::visible, 0)));
    render();
    EXPECT_EQ(draw_order(), (std::vector<uint32_t>{low->get_slot(), first_five->get_slot(), second_five->get_slot()}));
    // A text with an empty string still has a record, but its null string pointer keeps it out of
    // the draw list.
    EXPECT_EQ(text_server.get_record(empty->get_slot()).string, nullptr);
    // One code unit for each of "a", "b" and "c": no terminator is counted.
    EXPECT_EQ(text_server.get_rendering_string_use(), 3u) << "the empty and the hidden text take no room";
    // A layer set again to the same value keeps the place; a change goes last
    // among its new equals.
    ASSERT_TRUE(first_five->set_property(p::layer, make_word(p::layer, 5)));
    ASSERT_TRUE(low->set_property(p::layer, make_word(p::layer, 5)));
    render();
    // The text called low was created between the two others, yet comes last, because its change
    // to layer 5 is the latest.
    EXPECT_EQ(draw_order(), (std::vector<uint32_t>{first_five->get_slot(), second_five->get_slot(), low->get_slot()}));
    // Taking the middle text out checks that its two neighbours are joined up again in the next
    // frame.
    text_server.destroy_object_internal(second_five);
    render();
    EXPECT_EQ(draw_order(), (std::vector<uint32_t>{first_five->get_slot(), low->get_slot()}));
}

TEST_F(TextServerWorld, TheFramesStringsHoldExactlyTheirCapacityAndLeaveOutATextPastIt) {
    test::MessageCollector messages(test::MessageCollector::Kinds::all);
    messages.register_handler();
    // One string object serves two texts and is counted once for each: 25000 + 25000 + 1 = 50001
    // units, which fills the room exactly.
    core::String* const half = make_string(std::u16string(25000, u'x'));
    create_text(half);
    create_text(half);
    Text* const last = create_text(u"y", 0);
    render();
    EXPECT_EQ(text_server.get_rendering_string_use(), rendering_string_capacity);
    EXPECT_EQ(draw_order().size(), 3u);
    // A frame that is exactly full is still within the limit and must not warn.
    EXPECT_TRUE(messages.messages.empty());
    Text* const one_more = create_text(u"z", 0);
    // Layer -1 would put this text first in the draw list, yet it is the one left out, so a low
    // layer gives no claim to room that older texts use.
    ASSERT_TRUE(one_more->set_property(p::layer, make_word(p::layer, static_cast<uint32_t>(-1))));
    render();
    EXPECT_EQ(text_server.get_rendering_string_use(), rendering_string_capacity);
    EXPECT_EQ(draw_order().size(), 3u);
    EXPECT_EQ(text_server.get_record(one_more->get_slot()).string, nullptr);
    // Counted over all the frames so far: the two full ones add no message and the overfull one
    // adds a single message.
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].find("not drawn: the frame's texts hold more than 50001 code units"),
              std::string::npos);
    (void)last;
    messages.unregister_handler();
}

TEST_F(TextServerWorld, PropertiesAnswerTheirTypesAndChangesLayTheTextOutAgain) {
    Text* const text = create_text(u"aa bb", 0);
    core::Property out;
    ASSERT_TRUE(text->get_property(14, out));
    EXPECT_EQ(out.id, 0x20000000u);
    EXPECT_EQ(out.get_float(0), 28.0f);
    EXPECT_EQ(out.get_float(1), 10.0f);
    EXPECT_EQ(read_word(text, 104), 1u);
    // Wrapped: two lines.
    ASSERT_TRUE(text->set_property(p::wrap_width, make_number(p::wrap_width, 20.9f)));
    // The wrap width of 20.9 reads back as 20, its fraction dropped. At 28 wide the string no
    // longer fits, so it breaks at the space.
    ASSERT_TRUE(text->get_property(135, out));
    EXPECT_EQ(out.get_float(), 20.0f);
    EXPECT_EQ(read_word(text, 104), 2u);
    EXPECT_EQ(read_word(text, 253), 20u);
    // A negative width is refused.
    EXPECT_FALSE(text->set_property(p::wrap_width, make_number(p::wrap_width, -1.0f)));
    // The font's metrics change the breaks: a new font number lays it out again.
    ASSERT_TRUE(text->set_property(p::font_number, make_word(p::font_number, 2)));
    // Each word is now 2 * 12 = 24 wide. That is more than the wrap width of 20, but a lone word
    // is not split.
    EXPECT_EQ(read_word(text, 252), 24u);
    EXPECT_EQ(read_word(text, 94), select_font(2)->get_handle());
    // Setting a number with no open font succeeds; the missing font shows only in what is read
    // afterwards.
    ASSERT_TRUE(text->set_property(p::font_number, make_word(p::font_number, 9)));
    EXPECT_EQ(read_word(text, 94), 0u) << "a number that is not open names no font";
    EXPECT_EQ(read_word(text, 252), 0u) << "and lays out without glyphs";
    // Back to the small font, since the line count below depends on its widths.
    ASSERT_TRUE(text->set_property(p::font_number, make_word(p::font_number, 0)));
    // The string's own change counter is enough.
    core::String* const string = static_cast<core::String*>(core::get_object(text->string));
    string->append_utf16(u" cc", 3);
    // No frame is drawn in this test, so reading the property must itself bring the layout up to
    // date. Two words need 28 and the width is 20, so each word gets its own line.
    EXPECT_EQ(read_word(text, 104), 3u);
    // Values are set under one number and read under another. The rows show what is kept: negative
    // words keep their sign, the indent keeps its low 16 bits (0x10007 gives 7), the alignment its
    // low 8 (0x123 gives 0x23), and a visible of 7 reads as 1.
    const struct {
        uint32_t set_id;
        uint32_t value;
        uint32_t get_id;
        uint32_t type_word;
        uint32_t expected;
    } cases[] = {
        {p::layer, 0xFFFFFFF0u, 31, 0x04000000u, 0xFFFFFFF0u},
        {p::line_spacing, 0xFFFFFFFEu, 96, 0x04000000u, 0xFFFFFFFEu},
        {p::left_indent, 0x10007, 139, 0x04000000u, 7},
        {p::alignment, 0x123, 119, 0x04000000u, 0x23},
        {p::color, 0x80112233u, 90, 0x03000000u, 0x80112233u},
        {p::visible, 7, 91, 0x04000000u, 1},
        {p::snap, 0, 101, 0x04000000u, 0},
        {p::material_number, 0, 412, 0x03000000u, 0},
    };
    for (const auto& row : cases) {
        ASSERT_TRUE(text->set_property(row.set_id, make_word(row.set_id, row.value))) << row.get_id;
        ASSERT_TRUE(text->get_property(row.get_id, out)) << row.get_id;
        // On reading, the id field holds the value's type word and not the number that was asked
        // for.
        EXPECT_EQ(out.id, row.type_word) << row.get_id;
        EXPECT_EQ(out.get_u32(), row.expected) << row.get_id;
    }
    ASSERT_TRUE(text->set_property(p::alpha, make_number(p::alpha, 0.5f)));
    // 0.5 * 255 is 127.5, cut to 127. The colour row above left an alpha of 128, so this also
    // shows that the new alpha took its place.
    EXPECT_EQ(read_word(text, 90) >> 24, 127u);
}

TEST_F(TextServerWorld, LineOffsetAndLengthBuiltinsCountCodeUnits) {
    // Lines of 5 and 7 units, the breaking space between them.
    Text* const text = create_text(u"aaaaa bbbbbbb", 0);
    // The first word is 5 * 6 = 30 wide and fits. The second is 42, wider than 40, and stays whole
    // on its own line.
    ASSERT_TRUE(text->set_property(p::wrap_width, make_number(p::wrap_width, 40.0f)));
    Text* const without_string = create_text(nullptr);
    const TextHandle handle{text->get_handle()};
    const struct {
        TextHandle text;
        uint32_t line;
        uint32_t offset;
        uint32_t length;
    } cases[] = {
        {handle, 0, 0, 5},
        {handle, 1, 6, 7},
        {handle, 2, 13, 0},
        {handle, 9, 13, 0},
        {TextHandle{without_string->get_handle()}, 0, 0, 0},
        {TextHandle{text->string}, 0, 0, 0},
        {TextHandle{0}, 0, 0, 0},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(get_text_line_offset(row.text, row.line), row.offset) << row.text.value << " " << row.line;
        EXPECT_EQ(get_text_line_length(row.text, row.line), row.length) << row.text.value << " " << row.line;
    }
}

TEST_F(TextServerWorld, ASavedWorldLoadsBackWithItsTextsInLayerOrder) {
    Text* const upper = create_text(u"upper", 0);
    Text* const lower = create_text(u"lower text", 2);
    // The text created first gets the higher layer, so a draw list rebuilt in creation order would
    // fail the last check.
    ASSERT_TRUE(upper->set_property(p::layer, make_word(p::layer, 4)));
    ASSERT_TRUE(upper->set_property(p::position, make_pair(p::position, 10.5f, 20.0f)));
    // As a signed 16-bit value 0xFFFF is -1, which is what the loaded field must hold.
    ASSERT_TRUE(lower->set_property(p::letter_spacing, make_word(p::letter_spacing, 0xFFFF)));
    ASSERT_TRUE(lower->set_property(p::alignment, make_word(p::alignment, 0x21)));
    ASSERT_TRUE(lower->set_property(p::wrap_width, make_number(p::wrap_width, 70.0f)));
    ASSERT_TRUE(lower->set_property(p::snap, make_word(p::snap, 0)));
    render();
    const core::ObjectHandle upper_handle = upper->get_handle();
    const core::ObjectHandle lower_handle = lower->get_handle();
    const uint32_t lower_lines = read_word(lower, 104);
    ASSERT_TRUE(test::save_and_load_world(3));
    // The objects are looked up again by handle after the load, and the pointers from before it
    // are not used any more.
    auto* const loaded_upper = static_cast<Text*>(core::get_object(upper_handle));
    auto* const loaded_lower = static_cast<Text*>(core::get_object(lower_handle));
    ASSERT_NE(loaded_upper, nullptr);
    ASSERT_NE(loaded_lower, nullptr);
    EXPECT_EQ(loaded_upper->position.x, 10.5f);
    EXPECT_EQ(loaded_lower->letter_spacing, -1);
    EXPECT_EQ(loaded_lower->alignment, 0x21);
    EXPECT_EQ(loaded_lower->snap, 0);
    EXPECT_EQ(loaded_lower->font_number, 2u);
    EXPECT_EQ(read_word(loaded_lower, 104), lower_lines);
    render();
    EXPECT_EQ(draw_order(), (std::vector<uint32_t>{loaded_lower->get_slot(), loaded_upper->get_slot()}));
}

// The quads one record queues, read from the overlay batch before it is drawn.
struct QueuedGlyph {
    float x;
    float y;
    uint32_t color_bytes;
};

// Fills a record by hand and lets it queue its quads, so glyph placement is tested without the
// server's layout. The last two arguments are the width the line's spaces have and the width they
// are spread to; 0 for both means no spreading.
std::vector<QueuedGlyph> queue_record(const std::u16string& units, PackedColor color, Vector2 position, bool snap,
                                      uint16_t natural, uint16_t distributed) {
    TextRender record;
    record.font_number = 0;
    record.color = color;
    record.position = position;
    record.snap = snap ? 1 : 0;
    record.line_count = 1;
    record.lines[0] = {static_cast<uint16_t>(units.size()), 0, 0, natural, distributed};
    // The record only points at the units, which live as long as this call.
    record.string = units.data();
    record.string_length = static_cast<uint32_t>(units.size());
    // Quads left by earlier work are flushed first, so the count below is this record's alone.
    display_server.flush_quads();
    record.render_self();
    std::vector<QueuedGlyph> glyphs;
    for (uint32_t quad = 0; quad < display_server.get_queued_quad_count(); ++quad) {
        // Each quad has four vertices in a row, so quad * 4 is its first corner.
        const OverlayVertex& corner = display_server.get_vertices()[quad * 4];
        glyphs.push_back({corner.x, corner.y, corner.color_bytes});
    }
    display_server.flush_quads();
    return glyphs;
}

std::vector<float> xs_of(const std::vector<QueuedGlyph>& glyphs) {
    std::vector<float> xs;
    for (const QueuedGlyph& glyph : glyphs) {
        xs.push_back(glyph.x);
    }
    return xs;
}

TEST_F(TextServerWorld, GlyphsAreQueuedAtTheirPensWithSpacesSpreadAndColoursApplied) {
    // The fixture's pivot is (0, 2): a quad's first corner lies 2 below the pen.
    const struct {
        const char* name;
        std::u16string units;
        PackedColor color;
        Vector2 position;
        bool snap;
        uint16_t natural;
        uint16_t distributed;
        // Pen positions worked out by hand. In the justified row 20 over three spaces is 6 each
        // with 2 left, which go to the later spaces: 0, then 0 + 6 + 6 = 12, 12 + 6 + 7 = 25 and
        // 25 + 6 + 7 = 38. In the alpha row the undrawn b still moves the pen from 6 to 12.
        std::vector<float> xs;
    } cases[] = {
        {"justified: three spaces of 4 spread to 20 as 6, 7, 7",
         u"a b c d",
         0xFFFFFFFFu,
         {},
         true,
         12,
         20,
         {0, 12, 25, 38}},
        {"alpha 0 draws nothing but advances",
         std::u16string(u"a\uE002\u0000b\uE00Fc", 6),
         0xFFFFFFFFu,
         {},
         true,
         0,
         0,
         {0, 12}},
        {"snap rounds down", u"ab", 0xFFFFFFFFu, {10.5f, 3.75f}, true, 0, 0, {10, 16}},
        {"without snap the half pixel stays", u"ab", 0xFFFFFFFFu, {10.5f, 3.75f}, false, 0, 0, {10.5f, 16.5f}},
        {"a font of no space width still advances", u"a\uE004\u0003b", 0xFFFFFFFFu, {}, true, 0, 0, {0, 9}},
        {"a switch to a font that is not open is ignored", u"a\uE000\u0007b", 0xFFFFFFFFu, {}, true, 0, 0, {0, 6}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(xs_of(queue_record(row.units, row.color, row.position, row.snap, row.natural, row.distributed)),
                  row.xs)
            << row.name;
    }
    const std::vector<QueuedGlyph> glyphs = queue_record(u"A\uF005A", 0xC0FF0000u, {}, true, 0, 0);
    ASSERT_EQ(glyphs.size(), 3u);
    // Bytes red, green, blue, alpha in memory order.
    EXPECT_EQ(glyphs[0].color_bytes, 0xC00000FFu) << "red";
    // The middle glyph gets white in place of the text's red, so its picture's colours are not
    // tinted, while the text's alpha 0xC0 still applies.
    EXPECT_EQ(glyphs[1].color_bytes, 0xC0FFFFFFu) << "its own colours, the alpha kept";
    EXPECT_EQ(glyphs[2].color_bytes, 0xC00000FFu) << "red again";
    EXPECT_EQ(glyphs[0].y, -2.0f);
}

}  // namespace
}  // namespace zolt::renderer
