// Fonts opened by number from a real pack: shared by reference count,
// glyph lookups, refusal of resources that do not hold together (with the
// font number in the message), the data pointer after the loader moves
// resources, and a saved world loaded back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "libs/utility/message_handler.h"
#include "support/message_collector.h"
#include "support/world_round_trip.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_object.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/font/font_builtins.h"
#include "zolt/renderer/font/font_test_support.h"

namespace zolt::renderer {
namespace {

using test_support::FixtureFont;

// Fixture bytes with one thing broken.
test_support::Bytes break_font(std::function<void(test_support::Bytes&)> change) {
    test_support::Bytes bytes = test_support::make_fixture_font();
    change(bytes);
    return bytes;
}

void put_u32(test_support::Bytes& bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// The offset of the record of a unit in the fixture (page 0 comes first).
size_t record_offset(uint16_t unit) {
    // Good for units of page 0 only: the high byte is masked off, so 0x0141 would give the offset
    // of 'A', 65 records past the header.
    return font_header_size + (unit & 0xFFu) * sizeof(GlyphRecord);
}

class FontServerWorld : public test_support::FontWorld {
protected:
    void SetUp() override {
        FontWorld::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns only from that function, so it has
        // to be checked again here before the world is opened.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        FixtureFont large;
        large.metrics = {test_support::fixture_glyph_texture_id, 20, 16, 4, 8};
        // Fonts 1 and 3 are whole; 5 to 10 each break one rule, and 12 has no resource here. Font
        // 5 stops one byte short of its header. Fonts 6 and 7 overwrite the second page table
        // entry, once with 1048576, far past the end, and once with 100, still inside the header
        // and table. The list must be filled before open_font_world.
        extra_resources_ = {
            test::make_resource(get_font_resource_id(1), test_support::make_fixture_font()),
            test::make_resource(get_font_resource_id(3), test_support::make_fixture_font(large)),
            test::make_resource(get_font_resource_id(5), test_support::Bytes(font_header_size - 1, 0)),
            test::make_resource(get_font_resource_id(6), break_font([](auto& b) { put_u32(b, 8 + 4 * 1, 1u << 20); })),
            test::make_resource(get_font_resource_id(7), break_font([](auto& b) { put_u32(b, 8 + 4 * 1, 100); })),
            test::make_resource(get_font_resource_id(8), break_font([](auto& b) {
                                    // 64 - 3 = 61, and the glyph is 4 texels wide, so it ends at
                                    // 65, one texel past the right edge of the texture.
                                    const uint16_t x = test_support::fixture_glyph_texture_width - 3;
                                    std::memcpy(b.data() + record_offset('A') + 4, &x, sizeof x);
                                })),
            test::make_resource(get_font_resource_id(9), break_font([](auto& b) {
                                    // NaN makes every ordered comparison false, so a check such as
                                    // size < 0 would let it through; refusing it takes a test for
                                    // finite numbers.
                                    const float not_a_number = NAN;
                                    std::memcpy(b.data() + record_offset('B') + 12, &not_a_number, 4);
                                })),
            test::make_resource(get_font_resource_id(10), break_font([](auto& b) { put_u32(b, 0, 0x20007900); })),
        };
        open_font_world();
        // Registered once the world is open, so messages from the opening are not counted as a
        // test's own.
        messages_.register_handler();
    }
    void TearDown() override {
        // TearDown runs even when SetUp returned early, and then the handler was not registered.
        if (messages_.is_registered()) {
            messages_.unregister_handler();
        }
        FontWorld::TearDown();
    }

    test::MessageCollector messages_{test::MessageCollector::Kinds::all};
};

TEST_F(FontServerWorld, ANumberOpenedTwiceIsSharedUntilItsLastUserClosesIt) {
    Font* const first = font_server.open_font(3);
    ASSERT_NE(first, nullptr);
    Font* const second = font_server.open_font(3);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->get_reference_count(), 2u);
    EXPECT_EQ(select_font(3), first);
    EXPECT_TRUE(first->owns_itself());
    // The pointer must not be followed after the last close, while the handle can still be looked
    // up and then gives null.
    const core::ObjectHandle handle = first->get_handle();
    // Two opens need two closes: this one takes the count from 2 to 1, so the object and its table
    // entry stay.
    font_server.close_font(first);
    EXPECT_EQ(core::get_object(handle), first);
    EXPECT_EQ(select_font(3), first);
    font_server.close_font(first);
    EXPECT_EQ(core::get_object(handle), nullptr);
    EXPECT_EQ(select_font(3), nullptr);
    EXPECT_EQ(select_font(static_cast<uint32_t>(-1)), nullptr);
    EXPECT_EQ(font_server.open_font(16), nullptr) << "numbers past 15 have no table entry";
}

TEST_F(FontServerWorld, PropertiesReadTheResourcesMetrics) {
    Font* const font = font_server.open_font(3);
    ASSERT_NE(font, nullptr);
    // 95 is 0x5f, so the first two rows read the same property, without and with 0x03 in the top
    // byte. The 3 expected for 105 is not among the fixture's metrics; it matches the number the
    // font was opened under.
    const struct {
        uint32_t id;
        uint32_t expected;
    } cases[] = {{95, 20}, {0x0300005f, 20}, {102, 16}, {103, 4}, {105, 3}, {106, 8}};
    for (const auto& row : cases) {
        core::Property out;
        ASSERT_TRUE(font->get_property(row.id, out)) << row.id;
        EXPECT_EQ(out.get_u32(), row.expected) << row.id;
    }
    core::Property value;
    value.set_u32(0x03000000, 50);
    // Writing is refused and leaves the metrics alone: the line height is still 20, not 50.
    EXPECT_FALSE(font->set_property(0x0300005f, value));
    EXPECT_EQ(font->get_metrics().line_height, 20);
}

TEST_F(FontServerWorld, HasCharacterAnswersOnlyForALiveFontWithTheGlyph) {
    Font* const font = font_server.open_font(1);
    ASSERT_NE(font, nullptr);
    const FontHandle handle{font->get_handle()};
    EXPECT_TRUE(font_has_character(handle, 'A'));
    EXPECT_TRUE(font_has_character(handle, 0x0141));
    EXPECT_FALSE(font_has_character(handle, 0x0080)) << "present page, advance 0";
    // 0x0241 shares its low byte 0x41 with 'A', so a lookup that ignored the page would find a
    // glyph here.
    EXPECT_FALSE(font_has_character(handle, 0x0241)) << "absent page";
    EXPECT_FALSE(font_has_character(handle, ' ')) << "spaces have no glyph record";
    EXPECT_FALSE(font_has_character(FontHandle{font->get_glyph_texture()->get_handle()}, 'A')) << "another type";
    font_server.close_font(font);
    EXPECT_FALSE(font_has_character(handle, 'A')) << "stale";
}

TEST_F(FontServerWorld, AFontThatDoesNotHoldTogetherIsRefusedNamingItsNumber) {
    const struct {
        uint32_t number;
        const char* expected;
    } cases[] = {
        {5, "font 5 refused: resource 0x0f040005 is shorter than its header and page table"},
        {6, "font 6 refused: resource 0x0f040006 has a page outside the resource"},
        {7, "font 7 refused: resource 0x0f040007 has a page overlapping the header and page table"},
        {8, "font 8 refused: resource 0x0f040008 has a glyph whose rectangle lies outside the glyph texture"},
        {9, "font 9 refused: resource 0x0f040009 has a glyph whose quad size is not a finite number"},
        {10, "font 10 refused: resource 0x0f04000a names a glyph texture that is not in any pack"},
        {12, "font 12 refused: resource 0x0f04000c is not in any pack"},
    };
    for (const auto& row : cases) {
        // Cleared for each row, so that the count of 1 below means one message from this refusal
        // alone.
        messages_.messages.clear();
        EXPECT_EQ(font_server.open_font(row.number), nullptr) << row.number;
        ASSERT_EQ(messages_.messages.size(), 1u) << row.number;
        EXPECT_EQ(messages_.messages[0], row.expected);
        EXPECT_EQ(select_font(row.number), nullptr);
    }
    EXPECT_EQ(font_server.get_live_count(), 0u);
}

TEST_F(FontServerWorld, GlyphLookupsFollowTheResourceWhenTheLoaderMovesIt) {
    Font* const font = font_server.open_font(1);
    ASSERT_NE(font, nullptr);
    core::ResourceObject* const resource =
        core::resource_server.get_loader().find_resource(get_font_resource_id(1))->data.object;
    // Kept so that the resource can point at its own data again before the local copy goes out of
    // scope.
    void* const old_data = resource->get_data();
    // The "moved" copy differs in one advance, so a lookup shows which copy it read.
    test_support::Bytes moved(static_cast<const uint8_t*>(old_data),
                              static_cast<const uint8_t*>(old_data) + resource->get_info()->unpacked_size);
    // The advance is the first byte of a glyph record, so this turns the 6 of 'A' into 9.
    moved[record_offset('A')] = 9;
    resource->set_data(moved.data());
    // The notice has to follow set_data, so that a font fetching its data pointer again gets the
    // new address.
    core::notify_all_resources_moved();
    GlyphRecord record;
    ASSERT_TRUE(font->find_glyph('A', &record));
    EXPECT_EQ(record.advance, 9);
    resource->set_data(old_data);
    core::notify_all_resources_moved();
    ASSERT_TRUE(font->find_glyph('A', &record));
    EXPECT_EQ(record.advance, 6);
}

TEST_F(FontServerWorld, ASavedWorldLoadsBackWithTheTableRebuilt) {
    Font* const one = font_server.open_font(1);
    Font* const three = font_server.open_font(3);
    // Font 3 is now open twice and font 1 once; the count of 2 has to survive the save.
    ASSERT_NE(font_server.open_font(3), nullptr);
    ASSERT_NE(one, nullptr);
    // Noted before the load because the loaded fonts are compared by handle; the old pointers may
    // no longer point at live objects.
    const core::ObjectHandle one_handle = one->get_handle();
    const core::ObjectHandle three_handle = three->get_handle();
    ASSERT_TRUE(test::save_and_load_world(3)) << (messages_.messages.empty() ? "" : messages_.messages.back());
    Font* const loaded = select_font(3);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->get_handle(), three_handle);
    EXPECT_EQ(loaded->get_reference_count(), 2u);
    EXPECT_EQ(loaded->get_metrics().line_height, 20);
    ASSERT_NE(select_font(1), nullptr);
    EXPECT_EQ(select_font(1)->get_handle(), one_handle);
    EXPECT_TRUE(loaded->has_glyph('Z'));
    EXPECT_NE(loaded->get_glyph_texture(), nullptr);
    // The loaded count works like the saved one: two closes, matching the two opens before the
    // save, free the font and empty its table entry.
    font_server.close_font(loaded);
    font_server.close_font(loaded);
    EXPECT_EQ(select_font(3), nullptr);
}

}  // namespace
}  // namespace zolt::renderer
