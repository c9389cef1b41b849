// The sample's HUD as a player sees it: the game program on the built sample
// packs in an X server of its own at display modes the launcher lists, T
// typed by xdotool. What the game shows is read from the server's screen;
// every wait is on that screen, bounded in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "support/sample_x_game.h"

namespace zolt::sample_hud_x {
namespace {

using Game = test::SampleXGame;

// The counter's line: its baseline box 36 pixels down from the top, one
// line of the HUD's font; the rows above and below it hold other HUD texts
// only at the left.
constexpr uint32_t counter_top_row = 14;
constexpr uint32_t counter_bottom_row = 38;
constexpr uint32_t edge_margin = 8;
// "N.N ms N fps" in the HUD's font is wider than this at any frame rate;
// the counter that started 48 pixels from the edge never showed more.
constexpr uint32_t whole_counter_width = 70;

bool is_ink(const test::XwdScreen& screen, uint32_t x, uint32_t y) {
    const test::XwdScreen::Rgb seen = screen.at_from_top(x, y);
    return seen[0] > 200 && seen[1] > 200 && seen[2] > 200;
}

struct InkSpan {
    uint32_t left = 0;
    uint32_t right = 0;  // one past the last column
    bool any() const { return right > left; }
};

// White ink on the counter's line that the screen before T did not show,
// in the right half of the screen.
InkSpan counter_ink(const test::XwdScreen& screen, const test::XwdScreen& before) {
    InkSpan span{screen.width, 0};
    for (uint32_t y = counter_top_row; y < counter_bottom_row; ++y) {
        for (uint32_t x = screen.width / 2; x < screen.width; ++x) {
            if (is_ink(screen, x, y) && !is_ink(before, x, y)) {
                span.left = std::min(span.left, x);
                span.right = std::max(span.right, x + 1);
            }
        }
    }
    return span;
}

// Ink counted once the counter has been over its first half second: its
// string is then whole.
bool shows_whole_counter(const InkSpan& span) {
    return span.any() && span.right - span.left >= whole_counter_width;
}

class SampleHudUnderX : public ::testing::TestWithParam<Game::ScreenSize> {};

TEST_P(SampleHudUnderX, TheFrameCounterFitsInsideTheRightEdge) {
    if (const std::string why = Game::why_not_runnable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const Game::ScreenSize size = GetParam();
    Game game(false, Game::default_patience, size);
    ASSERT_TRUE(game.is_server_running()) << game.get_server_failure();
    ASSERT_EQ(game.start_as_shipped({"game.pack", "textures.pack", "sounds.pack", "figure.pack", "level.pack"}), "");
    test::XwdScreen before;
    ASSERT_TRUE(game.wait_for_screen(test::shows_crosshair, &before)) << "the HUD never showed";

    // Held until the counter shows: a tap between two slow frames is not
    // seen going down.
    game.xdotool("keydown t");
    test::XwdScreen screen;
    const bool shown =
        game.wait_for_screen([&](const test::XwdScreen& now) { return counter_ink(now, before).any(); }, &screen);
    game.xdotool("keyup t");
    ASSERT_TRUE(shown) << "T did not show the frame counter";
    ASSERT_TRUE(game.wait_for_screen(
        [&](const test::XwdScreen& now) { return shows_whole_counter(counter_ink(now, before)); }, &screen))
        << "the counter never showed wider than " << counter_ink(screen, before).right - counter_ink(screen, before).left
        << " pixels";
    game.screenshot("hud_counter_" + std::to_string(size.width) + "x" + std::to_string(size.height));

    const InkSpan span = counter_ink(screen, before);
    EXPECT_LE(span.right, size.width - edge_margin) << "the counter runs into the right edge";
    // Ends at the margin, give or take a glyph's side bearing.
    EXPECT_GE(span.right + 4, size.width - edge_margin) << "the counter stops short of its place at the edge";
    game.stop();
}

// The smallest mode the launcher lists and a large one.
INSTANTIATE_TEST_SUITE_P(ListedModes, SampleHudUnderX,
                         ::testing::Values(Game::ScreenSize{640, 480}, Game::ScreenSize{1280, 1024}),
                         [](const ::testing::TestParamInfo<Game::ScreenSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace zolt::sample_hud_x
