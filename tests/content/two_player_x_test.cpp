// The mode two people play, as two people play it: two games, each under an
// X server of its own, the host and a player who joins it over ENet at
// loopback addresses of their own, their keys held and let go by xdotool.
// Each game's watcher reports where its player stands and looks and where
// it draws the other's figure (support/two_player_game.h); each screen is
// read from the file its Xvfb keeps it in, where the test projects the
// figure's place through the player's view. Every wait is on a report, a
// screen or the end of a game.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/sample_x_game.h"
#include "support/two_player_game.h"

namespace zolt::two_player_x {
namespace {

constexpr uint32_t width = test::SampleXGame::screen_width;
constexpr uint32_t height = test::SampleXGame::screen_height;
constexpr double pi = 3.14159265358979;
// Where a wall stops the player's capsule (radius 0.3 m and its skin of
// 0.1 m): 0.4 m from it.
constexpr float wall_stop = 0.4f;

using Check = std::function<bool(const test::PlaySeen&)>;

bool wait_for(const test::SampleXGame& game, const Check& done, test::PlaySeen* seen) {
    test::SampleXGame::Report last;
    return game.wait_for_report(
        [&](const test::SampleXGame::Report& now) {
            *seen = test::make_play_seen(now);
            return done(*seen);
        },
        &last);
}

// The frames drawn from one report to a later one (the count goes round
// at 3600).
uint32_t frames_between(const test::PlaySeen& from, const test::PlaySeen& to) {
    return (to.frames + 3600 - from.frames) % 3600;
}

// Holds the key until this game's report shows what is asked, then waits
// until the player stands: ten frames on, still in the same place.
bool walk_until(const test::SampleXGame& game, const char* key, const Check& done, test::PlaySeen* seen) {
    game.xdotool(std::string("keydown ") + key);
    const bool reached = wait_for(game, done, seen);
    game.xdotool(std::string("keyup ") + key);
    test::PlaySeen still = *seen;
    return reached && wait_for(
                          game,
                          [&](const test::PlaySeen& now) {
                              if (frames_between(still, now) < 10) {
                                  return false;
                              }
                              const bool same = now.x == still.x && now.y == still.y;
                              still = now;
                              return same;
                          },
                          seen);
}

// Waits until the game draws the other's figure standing where the other
// stands.
bool wait_until_seen_at(const test::SampleXGame& game, const test::PlaySeen& other, test::PlaySeen* seen) {
    return wait_for(
        game,
        [&](const test::PlaySeen& now) {
            return now.other_shown && !now.other_walking && std::fabs(now.other_x - other.x) < 0.02f &&
                   std::fabs(now.other_y - other.y) < 0.02f;
        },
        seen);
}

// Turns the player with the mouse, a hundred counts (a 36th of a turn) at
// the most between frames, until it looks at the heading (turns about z
// from +y).
bool turn_to(const test::SampleXGame& game, float heading, test::PlaySeen* seen) {
    for (int move = 0; move < 60; ++move) {
        const float off = std::remainder(seen->look - heading, 1.0f);
        if (std::fabs(off) < 0.002f) {
            return true;
        }
        const int counts = std::clamp(static_cast<int>(std::lround(off * 3600)), -100, 100);
        game.xdotool("mousemove_relative -- " + std::to_string(counts) + " 0");
        const test::PlaySeen before = *seen;
        if (!wait_for(game, [&](const test::PlaySeen& now) { return frames_between(before, now) >= 3; }, seen)) {
            return false;
        }
    }
    return false;
}

// Where a player's view, 60 degrees high and level, puts the body of a
// figure standing at the other's place: the columns 12 cm to each side of
// its middle (a figure seen from the side is not much wider), the rows from the eye, 1.6 m above the floor, to 20 cm above
// the floor.
struct Box {
    uint32_t from = 0, to = 0, top = 0, bottom = 0;
    uint32_t area() const { return (to - from) * (bottom - top); }
};
Box figure_box(const test::PlaySeen& seer) {
    const double turn = 2 * pi * seer.look;
    const double dx = seer.other_x - seer.x, dy = seer.other_y - seer.y;
    const double ahead = -dx * std::sin(turn) + dy * std::cos(turn);
    const double right = dx * std::cos(turn) + dy * std::sin(turn);
    if (ahead < 0.5) {
        return {};
    }
    const double tan_half_height = std::tan(pi / 6);
    const double tan_half_width = tan_half_height * width / height;
    const auto column = [&](double side) {
        const double at = (1 + side / (ahead * tan_half_width)) * width / 2;
        return static_cast<uint32_t>(std::clamp(at, 0.0, double{width}));
    };
    const double below = (1 + 1.4 / (ahead * tan_half_height)) * height / 2;
    return {column(right - 0.12), column(right + 0.12), height / 2,
            static_cast<uint32_t>(std::min(below, double{height}))};
}

// The pixels of the box that differ from the screen before by more than 24
// in a channel: where a figure came or went.
uint32_t count_changed(const test::XwdScreen& now, const test::XwdScreen& before, const Box& box) {
    uint32_t changed = 0;
    for (uint32_t y = box.top; y < box.bottom; ++y) {
        for (uint32_t x = box.from; x < box.to; ++x) {
            const test::XwdScreen::Rgb a = now.at_from_top(x, y);
            const test::XwdScreen::Rgb b = before.at_from_top(x, y);
            for (int channel = 0; channel < 3; ++channel) {
                if (std::abs(int(a[channel]) - int(b[channel])) > 24) {
                    ++changed;
                    break;
                }
            }
        }
    }
    return changed;
}

// A figure covers much of its box.
bool covers(uint32_t changed, const Box& box) {
    return box.area() > 0 && changed * 3 > box.area();
}

// Waits until the box of the game's screen differs from the screen before
// as a figure come or gone makes it; *changed is the count at the last
// screen read.
bool wait_until_covered(const test::SampleXGame& game, const test::XwdScreen& before, const Box& box,
                        uint32_t* changed, test::XwdScreen* screen) {
    return game.wait_for_screen(
        [&](const test::XwdScreen& now) {
            *changed = count_changed(now, before, box);
            return covers(*changed, box);
        },
        screen);
}

std::string describe(const test::PlaySeen& seen) {
    return "at (" + std::to_string(seen.x) + ", " + std::to_string(seen.y) + ") looking " + std::to_string(seen.look) +
           ", the other at (" + std::to_string(seen.other_x) + ", " + std::to_string(seen.other_y) + ")" +
           (seen.other_shown ? " shown" : " hidden") + (seen.other_walking ? " walking" : "") + ", frame " +
           std::to_string(seen.frames);
}

std::string describe(const char* what, uint32_t changed, const Box& box) {
    return std::string(what) + " changed in " + std::to_string(changed) + " of the " + std::to_string(box.area()) +
           " pixels of columns " + std::to_string(box.from) + " to " + std::to_string(box.to) + ", rows " +
           std::to_string(box.top) + " to " + std::to_string(box.bottom);
}

test::XwdScreen read_screen(const test::SampleXGame& game) {
    test::XwdScreen screen;
    EXPECT_TRUE(game.wait_for_screen([](const test::XwdScreen&) { return true; }, &screen));
    return screen;
}

// Both start where the level puts its player, by room A's west wall,
// looking east. The host turns to look south and the player walks right
// till the south wall stops it: the host sees the figure come ahead. The
// player walks back till the west wall stops it, and the figure goes to
// the right on the host's screen. Then the host turns east again and walks
// right to the south wall, into the player's view, a metre ahead of it.
// Walls end every walk: a loaded machine draws a frame a second, and a key
// comes up metres after the report that lets it go. The level's bot stays
// in room A's south-east corner, out of these views, as the players never
// come in its sight.
TEST(TwoPlayerUnderX, EachSeesTheOtherWalkOnTheirScreen) {
    if (const std::string why = test::SampleXGame::why_not_runnable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const uint32_t network = 2 + static_cast<uint32_t>(getpid() + 13) % 250;
    const auto address = [network](int last) { return "127.0." + std::to_string(network) + "." + std::to_string(last); };
    const std::string watcher = test::make_play_watcher(nullptr);

    // Two games on a loaded machine: each far slower than one alone.
    constexpr std::chrono::seconds patience{600};
    test::SampleXGame host(false, patience);
    ASSERT_TRUE(host.is_server_running()) << host.get_server_failure();
    host.add_arguments({"+host", address(1)});
    ASSERT_EQ(host.start(watcher.c_str()), "");
    ASSERT_TRUE(test::wait_until_hosted(network, 150)) << "the host never hosted";
    test::SampleXGame player(false, patience);
    ASSERT_TRUE(player.is_server_running()) << player.get_server_failure();
    player.add_arguments({"+join", address(2), "+connect", address(1) + ":27015"});
    ASSERT_EQ(player.start(watcher.c_str()), "");

    test::PlaySeen host_seen, player_seen;
    const auto at_the_start = [](const test::PlaySeen& seen) { return seen.x > 1.0f; };
    ASSERT_TRUE(wait_for(host, at_the_start, &host_seen)) << describe(host_seen);
    ASSERT_TRUE(wait_for(player, at_the_start, &player_seen)) << describe(player_seen);
    ASSERT_TRUE(wait_until_seen_at(host, player_seen, &host_seen)) << describe(host_seen);
    ASSERT_TRUE(wait_until_seen_at(player, host_seen, &player_seen)) << describe(player_seen);

    ASSERT_TRUE(turn_to(host, 0.5f, &host_seen)) << describe(host_seen);
    const test::XwdScreen host_before = read_screen(host);
    ASSERT_TRUE(walk_until(player, "d", [](const test::PlaySeen& seen) { return seen.y < wall_stop + 0.05f; },
                           &player_seen))
        << describe(player_seen);
    ASSERT_TRUE(wait_until_seen_at(host, player_seen, &host_seen)) << describe(host_seen);
    const Box ahead = figure_box(host_seen);
    test::XwdScreen host_ahead;
    uint32_t changed = 0;
    EXPECT_TRUE(wait_until_covered(host, host_before, ahead, &changed, &host_ahead))
        << describe("where the player's figure came, the host's screen", changed, ahead) << "\n"
        << describe(host_seen);

    ASSERT_TRUE(walk_until(player, "s", [](const test::PlaySeen& seen) { return seen.x < wall_stop + 0.05f; },
                           &player_seen))
        << describe(player_seen);
    ASSERT_TRUE(wait_until_seen_at(host, player_seen, &host_seen)) << describe(host_seen);
    const Box aside = figure_box(host_seen);
    ASSERT_GT(aside.from, ahead.to) << "a step to the west goes right on a screen that looks south";
    uint32_t left = 0;
    test::XwdScreen screen;
    EXPECT_TRUE(host.wait_for_screen(
        [&](const test::XwdScreen& now) {
            changed = count_changed(now, host_ahead, aside);
            left = count_changed(now, host_ahead, ahead);
            return covers(changed, aside) && covers(left, ahead);
        },
        &screen))
        << describe("where the figure went, the host's screen", changed, aside) << "; "
        << describe("where it was", left, ahead) << "\n"
        << describe(host_seen);

    const test::XwdScreen player_before = read_screen(player);
    ASSERT_TRUE(turn_to(host, 0.75f, &host_seen)) << describe(host_seen);
    ASSERT_TRUE(walk_until(host, "d", [](const test::PlaySeen& seen) { return seen.y < wall_stop + 0.05f; },
                           &host_seen))
        << describe(host_seen);
    ASSERT_TRUE(wait_until_seen_at(player, host_seen, &player_seen)) << describe(player_seen);
    const Box host_figure = figure_box(player_seen);
    EXPECT_TRUE(wait_until_covered(player, player_before, host_figure, &changed, &screen))
        << describe("where the host's figure came, the player's screen", changed, host_figure) << "\n"
        << describe(player_seen);

    const test::ChildResult player_result = player.stop();
    const test::ChildResult host_result = host.stop();
    EXPECT_TRUE(player_result.exited) << player_result.standard_error;
    EXPECT_TRUE(host_result.exited) << host_result.standard_error;
}

}  // namespace
}  // namespace zolt::two_player_x
