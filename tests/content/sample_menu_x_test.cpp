// The sample's Escape menu in the game program as a player runs it, on the
// built sample packs in an X server of its own, its keys typed by xdotool
// as an X client: they go through X, SDL and the input devices to the
// menu's script. What the game shows is read from the server's screen,
// which Xvfb keeps in a file; every wait is on that screen (or on the end of
// the game), bounded in time.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/sample_x_game.h"

namespace zolt::sample_menu_x {
namespace {

using Game = test::SampleXGame;
using Rgb = test::XwdScreen::Rgb;

constexpr Rgb panel_slate{0x20, 0x28, 0x38};
constexpr Rgb bar_blue{0x2F, 0x6F, 0xD0};

// A hold of fifty screens read at least 150 ms apart: several seconds of the
// game's frames, however fast the screen's file is read.
constexpr uint32_t held_screens = 50;
constexpr auto held_screen_spacing = std::chrono::milliseconds(150);

struct HeldScreens {
    uint32_t count = 0;
    std::chrono::steady_clock::time_point last;

    // Counts a screen read far enough after the last one counted; true at
    // the last of the hold.
    bool count_screen() {
        const auto now = std::chrono::steady_clock::now();
        if (count != 0 && now - last < held_screen_spacing) {
            return false;
        }
        last = now;
        return ++count == held_screens;
    }
};

// Where the menu's script lays it out on a 320 x 240 screen, y upward: the
// panel's left column at x = 68, the first entry's bar from y = 150 up,
// each next entry 28 pixels lower.
constexpr uint32_t panel_left = 68;
constexpr uint32_t entry_left = 80;
constexpr uint32_t first_entry_bottom = 150;
constexpr uint32_t entry_step = 28;

// x from the left, y from the bottom, as the game places things.
bool shows(const test::XwdScreen& screen, uint32_t x, uint32_t y, Rgb expected) {
    const Rgb seen = screen.at_from_top(x, screen.height - 1 - y);
    for (size_t channel = 0; channel < 3; ++channel) {
        if (std::abs(seen[channel] - expected[channel]) > 2) {
            return false;
        }
    }
    return true;
}

// The open menu with the entry of the place (0 to 3 from the top) selected.
bool shows_menu(const test::XwdScreen& screen, uint32_t selected) {
    return shows(screen, panel_left, Game::screen_height / 2, panel_slate) &&
           shows(screen, entry_left, first_entry_bottom + 2 - selected * entry_step, bar_blue);
}

TEST(SampleMenuUnderX, EscapeOpensTheMenuAndDownsThenEnterOnQuitEndTheGame) {
    if (const std::string why = Game::why_not_runnable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Game game;
    ASSERT_TRUE(game.is_server_running()) << game.get_server_failure();
    // Without the movies' pack: the level comes without the intro.
    ASSERT_EQ(game.start_as_shipped({"game.pack", "textures.pack", "sounds.pack", "figure.pack", "level.pack"}), "");
    test::XwdScreen screen;
    ASSERT_TRUE(game.wait_for_screen(test::shows_crosshair, &screen)) << "the HUD never showed";

    // Held until the menu shows: the HUD can come up before the menu's task
    // first looks at the keys, which would miss a tap but sees a held key go
    // down.
    game.xdotool("keydown Escape");
    const bool opened = game.wait_for_screen([](const test::XwdScreen& now) { return shows_menu(now, 0); }, &screen);
    game.xdotool("keyup Escape");
    ASSERT_TRUE(opened) << "Escape did not open the menu on Resume";
    for (uint32_t place = 1; place <= 3; ++place) {
        game.xdotool("key Down");
        ASSERT_TRUE(game.wait_for_screen([place](const test::XwdScreen& now) { return shows_menu(now, place); },
                                         &screen))
            << "Down did not select the entry " << place << " from the top";
    }
    game.xdotool("key Return");

    const test::ChildResult result = game.wait_for_end();
    EXPECT_TRUE(result.exited) << result.standard_error;
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
}

// Two Downs typed faster than a frame (on a machine that draws slowly) both count: the menu goes to "Load",
// holds it with the mouse still, and Enter loads (no save is there, so
// nothing happens) where it used to save.
TEST(SampleMenuUnderX, TwoQuickDownsSelectLoadAndEnterLoadsInsteadOfSaving) {
    if (const std::string why = Game::why_not_runnable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Game game;
    ASSERT_TRUE(game.is_server_running()) << game.get_server_failure();
    ASSERT_EQ(game.start_as_shipped({"game.pack", "textures.pack", "sounds.pack", "figure.pack", "level.pack"}), "");
    test::XwdScreen screen;
    ASSERT_TRUE(game.wait_for_screen(test::shows_crosshair, &screen)) << "the HUD never showed";
    game.xdotool("keydown Escape");
    const bool opened = game.wait_for_screen([](const test::XwdScreen& now) { return shows_menu(now, 0); }, &screen);
    game.xdotool("keyup Escape");
    ASSERT_TRUE(opened) << "Escape did not open the menu on Resume";

    // Two runs of xdotool, a few milliseconds apart as a fast typist's are:
    // one run types both taps at its own pace, and an X server that is slow
    // to take them stamps the first release and the second press with one
    // time, which SDL, like every X client, reads as the key repeating.
    game.xdotool("key Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    game.xdotool("key Down");
    const bool on_load =
        game.wait_for_screen([](const test::XwdScreen& now) { return shows_menu(now, 2); }, &screen);
    game.screenshot("menu_two_quick_downs");
    ASSERT_TRUE(on_load) << "two quick Downs did not select Load";
    // Held for a good many screens: nothing but the keys moves it.
    HeldScreens held;
    EXPECT_FALSE(game.wait_for_screen(
        [&](const test::XwdScreen& now) { return !shows_menu(now, 2) || held.count_screen(); }, &screen) &&
                 held.count < held_screens)
        << "the selection left Load";
    game.xdotool("key Return");
    ASSERT_TRUE(game.wait_for_screen(test::shows_crosshair, &screen)) << "Enter did not close the menu";
    // The frames after the menu closed: a save would be in place by then.
    HeldScreens after;
    game.wait_for_screen([&](const test::XwdScreen&) { return after.count_screen(); }, &screen);
    EXPECT_FALSE(std::filesystem::exists(game.get_game_file("s00000001.zsv"))) << "Enter on Load saved";
    game.stop();
}

}  // namespace
}  // namespace zolt::sample_menu_x
