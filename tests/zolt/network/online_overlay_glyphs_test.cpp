// The overlay's lines are UTF-8 (names typed, stored and sent as such): each
// code point is drawn as one glyph of the font, or as '?' where the font has
// none, never as a glyph per byte.
#include <gtest/gtest.h>

#include <string>

#include "zolt/network/online_overlay.h"
#include "zolt/renderer/font/font_test_support.h"

namespace zolt::network {
namespace {

class OverlayGlyphs : public renderer::test_support::FontWorld {
protected:
    void SetUp() override {
        FontWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Printable ASCII and, of the letters beyond it, only U+0141.
        extra_resources_ = {test::make_resource(renderer::get_font_resource_id(overlay_font_number),
                                                renderer::test_support::make_fixture_font())};
        open_font_world();
        font_ = renderer::font_server.open_font(overlay_font_number);
        ASSERT_NE(font_, nullptr);
    }
    void TearDown() override {
        if (font_ != nullptr) {
            renderer::font_server.close_font(font_);
        }
        FontWorld::TearDown();
    }

    renderer::Font* font_ = nullptr;
};

TEST_F(OverlayGlyphs, EachCodePointIsOneGlyphAndOneTheFontLacksIsAQuestionMark) {
    const struct {
        const char* name;
        std::string text;
        std::u16string units;
    } rows[] = {
        {"ASCII with a space", "Bo Cy", u"Bo Cy"},
        {"a letter the font has", "\xC5\x81ukasz", u"\u0141ukasz"},
        {"a letter it lacks", "Zo\xC3\xAB", u"Zo?"},
        {"beyond the basic plane", "\xF0\x9F\x98\x80!", u"?!"},
        {"a cut sequence", "Zo\xC3", u"Zo?"},
        {"a stray continuation byte",
         "a\x80"
         "b",
         u"a?b"},
        {"the text system's control codes", "\xEE\x80\x80x\xEF\x80\x81", u"?x?"},
        {"a control character", "a\nb", u"a?b"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(get_overlay_glyph_units(row.text, *font_), row.units) << row.name;
    }
}

}  // namespace
}  // namespace zolt::network
