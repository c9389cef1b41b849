// The sample's crates and chain in the game program under an X server of
// its own, played as a player plays: xdotool clicks the left button (the
// shot along the view, at the crosshair), moves the mouse and holds keys,
// through X and SDL to the level's scripts. The level, its physics, its
// jointed props and its sounds run from the sample's own scripts; the
// test's main task stands in for the sample's (no intro, no self-check, no
// HUD over the view), finds the actors by rays once and writes where they
// are into the configuration file every frame. The tests read the screen at
// the points where those actors project, and what the disk audio driver
// wrote. Every wait is on that file or the screen, bounded in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/display/xwd_screen.h"
#include "support/child_process.h"
#include "support/sample_x_game.h"
#include "support/watcher_lines.h"

namespace zolt::sample_crates_x {
namespace {

constexpr uint32_t screen_width = 320;
constexpr uint32_t screen_height = 240;
constexpr double pi = 3.14159265358979;

// The watcher: it starts the sample's tasks as its main task does (less the
// self-check, the HUD and the menu), then once a drawn frame (next_frame)
// finds the top, middle and wall crates and the player and writes each
// packed, the main steps taken and the frames drawn.
const std::string watcher_body =
    R"(
    reserve 9           ; 0 the player; 1 a ray's result; 2 to 4 the crates; 5, 6 spare;
                        ; 7 clock 0's target at the last report; 8 the frames drawn
)" +
    test::start_level_tasks({test::LevelTask::pack, test::LevelTask::sounds, test::LevelTask::statics_and_crates,
                             test::LevelTask::door_and_chain, test::LevelTask::rooms}) +
    test::clear_locals({0, 2, 3, 4, 5, 6, 7, 8}) + test::make_ray_result(1) + R"(
frame:
)" + test::count_next_frame(7, 8) +
    R"(
    push_local1 0
    jump_if_not_zero player_found
    push_local1 1
    call_local find_player
    drop1
    push_r0
    pop_local1 0
    push_local1 0
    jump_if_zero frame
player_found:
    push_local1 2
    jump_if_not_zero crates_found
    push_word 20.0
    push_byte 3         ; static and dynamic shapes
    push_byte 4         ; the crates' group
    push_words3 0.0, 0.0, 1.0
    push_words3 2.5, 4.0, 2.0
    push_local1 1
    call_local find_actor
    release 10
    push_r0
    pop_local1 2
    push_word 20.0
    push_byte 3
    push_byte 4
    push_words3 0.0, 0.0, 1.0
    push_words3 1.5, 4.0, 2.0
    push_local1 1
    call_local find_actor
    release 10
    push_r0
    pop_local1 3
    push_word 20.0
    push_byte 3
    push_byte 4
    push_words3 0.0, 0.0, 1.0
    push_words3 0.5, 2.6, 2.0
    push_local1 1
    call_local find_actor
    release 10
    push_r0
    pop_local1 4
    push_local1 2
    jump_if_zero crates_lost
    push_local1 3
    jump_if_zero crates_lost
    push_local1 4
    jump_if_not_zero crates_found
crates_lost:
    push_zero
    pop_local1 2
    jump frame
crates_found:
    push_local1 2
    push_byte 27
    call_local write_position
    drop2
    push_local1 3
    push_byte 28
    call_local write_position
    drop2
    push_local1 4
    push_byte 29
    call_local write_position
    drop2
    push_local1 0
    push_byte 30
    call_local write_position
    drop2
    call builtin(physx_get_simulation_time)
    push_r0
    push_word 1667
    divide_unsigned
    push_word 3600
    modulo_unsigned
    push_byte 20        ; tdm_time_limit: the main steps taken, modulo 3600
    call builtin(set_config_unsigned)
    drop2
    push_local1 8
    push_word 1000000
    modulo_unsigned
    increment
    push_byte 19        ; dm_time_limit: 1 + the frames drawn
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
    jump frame
)";

using Position = test::ReportedPosition;

// What the watcher last wrote: four positions (27 to 30), the frames drawn
// (19) and the main steps taken, modulo 3600 (20).
struct Seen {
    bool found = false;
    std::array<Position, 4> positions;
    uint32_t number = 0;
    uint32_t steps = 0;
};

constexpr uint32_t steps_modulus = 3600;

bool read_seen(const test::SampleXGame::Report& values, Seen* seen) {
    const char* const names[4] = {"dm_levels", "tdm_levels", "ctf_levels", "conquest_levels"};
    for (uint32_t index = 0; index < 4; ++index) {
        // Zero is never written for a position: z + 1 m is above 0.
        const auto found = values.find(names[index]);
        if (found == values.end()) {
            return false;
        }
        seen->positions[index] = test::unpack_position(found->second);
    }
    const auto number = values.find("dm_time_limit");
    seen->number = number != values.end() ? number->second : 0;
    const auto steps = values.find("tdm_time_limit");
    seen->steps = steps != values.end() ? steps->second : 0;
    seen->found = true;
    return true;
}

using Rgb = test::XwdScreen::Rgb;

// The level's camera as the view shows it: at the eye, turned by the
// heading (turns about Z from +Y, the start's -0.25 looking along +X) and
// the pitch (turns up), 60 degrees high. Pixels from the top left.
struct View {
    Position eye;
    double heading = -0.25;
    double pitch = 0.0;

    // False behind the eye.
    bool project(const Position& point, uint32_t* column, uint32_t* row) const {
        const double turn = heading * 2 * pi, up_turn = pitch * 2 * pi;
        const double forward_x = -std::sin(turn), forward_y = std::cos(turn);
        const double right_x = std::cos(turn), right_y = std::sin(turn);
        const double dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
        const double level_ahead = dx * forward_x + dy * forward_y;
        const double right = dx * right_x + dy * right_y;
        const double ahead = level_ahead * std::cos(up_turn) + dz * std::sin(up_turn);
        const double up = dz * std::cos(up_turn) - level_ahead * std::sin(up_turn);
        if (ahead <= 0.1) {
            return false;
        }
        const double tan_half_height = std::tan(pi / 6);
        const double tan_half_width = tan_half_height * screen_width / screen_height;
        *column = static_cast<uint32_t>((1 + right / (ahead * tan_half_width)) * screen_width / 2);
        *row = static_cast<uint32_t>((1 - up / (ahead * tan_half_height)) * screen_height / 2);
        return *column < screen_width && *row < screen_height;
    }
};

// A left click where the pointer is: the game holds it at the crosshair.
void shoot(const test::SampleXGame& game) {
    game.xdotool("click 1");
}

// Waits until the watcher's report shows what is asked; *seen is the last
// one read.
bool wait_for(const test::SampleXGame& game, const std::function<bool(const Seen&)>& done, Seen* seen) {
    test::SampleXGame::Report last;
    return game.wait_for_report(
        [&](const test::SampleXGame::Report& report) {
            Seen now;
            if (!read_seen(report, &now)) {
                return false;
            }
            *seen = now;
            return done(now);
        },
        &last);
}

// Waits until the report shows the positions unchanged (within a
// centimetre) over half a second of the world's time, 30 main steps: what
// moved has settled. A loaded machine slows the world, so real time would
// take a slow fall for a standstill.
bool wait_until_still(const test::SampleXGame& game, Seen* seen) {
    Seen last;
    if (!wait_for(
            game, [](const Seen&) { return true; }, &last)) {
        return false;
    }
    return wait_for(
        game,
        [&](const Seen& now) {
            for (uint32_t index = 0; index < 4; ++index) {
                const Position& a = now.positions[index];
                const Position& b = last.positions[index];
                if (std::fabs(a.x - b.x) > 0.015f || std::fabs(a.y - b.y) > 0.015f || std::fabs(a.z - b.z) > 0.015f) {
                    last = now;
                    return false;
                }
            }
            return (now.steps + steps_modulus - last.steps) % steps_modulus >= 30;
        },
        seen);
}

// The crate's planks and frame under the level's warm lights: reddish
// brown, greener than the walls' bricks and less blue than the floor.
// The wood's hue by channel ratios, each bound widened by one 8-bit step
// and blue's by two: a crate turned into shade is dark enough that rounding
// and the planks' grain move a channel across a bound (55, 40, 26 and
// 55, 41, 27 are wood).
bool shows_crate(const Rgb& seen) {
    const double red = seen[0];
    return red > 25 && seen[1] + 1 >= 0.6 * red && seen[1] <= 0.8 * red + 1 && seen[2] < 0.47 * red + 2;
}

std::string describe(const Rgb& seen) {
    return std::to_string(seen[0]) + ", " + std::to_string(seen[1]) + ", " + std::to_string(seen[2]);
}

// The view from the player (found at *seen's position 3) as the level's
// camera shows it: the eye 0.7 m above the body's centre.
View view_from_player(const Seen& seen) {
    View view;
    view.eye = seen.positions[3];
    view.eye.z += 0.7f;
    return view;
}

// The screen shows the crate whose bottom face's middle is at the place:
// the point half a metre up its middle projects onto crate colours.
bool shows_crate_at(const test::XwdScreen& screen, const View& view, Position place, Rgb* seen) {
    place.z += 0.5f;
    uint32_t column = 0, row = 0;
    if (!view.project(place, &column, &row)) {
        return false;
    }
    *seen = screen.at_from_top(column, row);
    return shows_crate(*seen);
}

TEST(SampleCratesUnderX, TheCratesAreDrawnWhereTheyStandAndOneShotAtTheCrosshairKnocksTheStackOver) {
    test::SampleXGame game;
    if (!test::start_or_skip(game, watcher_body)) {
        return;
    }

    // The stack has settled in front of the start's view, the crate by the
    // wall to its right: each is drawn where its actor stands.
    Seen start;
    ASSERT_TRUE(wait_until_still(game, &start)) << "the crates and the player were never found still";
    const Position top = start.positions[0], middle = start.positions[1], by_wall = start.positions[2];
    EXPECT_NEAR(top.z, 2.0f, 0.05f);
    EXPECT_NEAR(middle.z, 1.0f, 0.05f);
    EXPECT_NEAR(by_wall.x, 6.2f, 0.05f);
    const View view = view_from_player(start);
    test::XwdScreen screen;
    Rgb top_seen{}, middle_seen{}, by_wall_seen{};
    EXPECT_TRUE(game.wait_for_screen(
        [&](const test::XwdScreen& shown) {
            return shows_crate_at(shown, view, top, &top_seen) && shows_crate_at(shown, view, middle, &middle_seen) &&
                   shows_crate_at(shown, view, by_wall, &by_wall_seen);
        },
        &screen))
        << "top " << describe(top_seen) << ", middle " << describe(middle_seen) << ", by the wall "
        << describe(by_wall_seen);

    // One click: the middle crate slides out and the top one falls; where
    // it stood the room behind shows.
    shoot(game);
    Seen after;
    ASSERT_TRUE(wait_for(
        game, [](const Seen& seen) { return seen.positions[0].z < 1.5f; }, &after))
        << "the top crate stays at " << after.positions[0].z << " m";
    ASSERT_TRUE(wait_until_still(game, &after));
    EXPECT_LT(after.positions[0].z, 1.1f);
    EXPECT_GT(after.positions[1].x, middle.x + 1.0f);
    EXPECT_TRUE(game.wait_for_screen(
        [&](const test::XwdScreen& shown) { return !shows_crate_at(shown, view, top, &top_seen); }, &screen))
        << describe(top_seen);

    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

// Holds the key until the watcher's file shows what is asked.
bool hold_until(const test::SampleXGame& game, const char* key, const std::function<bool(const Seen&)>& done,
                Seen* seen) {
    game.xdotool(std::string("keydown ") + key);
    const bool reached = wait_for(game, done, seen);
    game.xdotool(std::string("keyup ") + key);
    return reached;
}

// Waits until the watcher has reported the given number of frames more than
// in its next report; *frame_seconds becomes the real time a frame took
// meanwhile, when it could be seen.
bool wait_frames(const test::SampleXGame& game, uint32_t count, Seen* seen, double* frame_seconds) {
    using Clock = std::chrono::steady_clock;
    constexpr uint32_t frame_modulus = 1000000;
    uint32_t first = 0, last = 0;
    Clock::time_point first_seen, last_seen;
    bool started = false;
    const bool reached = wait_for(
        game,
        [&](const Seen& now) {
            if (!started) {
                started = true;
                first = last = now.number;
                first_seen = last_seen = Clock::now();
            } else if (now.number != last) {
                last = now.number;
                last_seen = Clock::now();
            }
            return (last + frame_modulus - first) % frame_modulus >= count;
        },
        seen);
    const uint32_t frames = (last + frame_modulus - first) % frame_modulus;
    if (frames >= 2) {
        // The first change may have come at any time after the first look.
        *frame_seconds = std::chrono::duration<double>(last_seen - first_seen).count() / frames;
    }
    return reached;
}

// The player walks three metres a second of real time while a key is held,
// and the first frame that sees the key walks for the whole time since the
// frame before, a tenth of a second at most. The game sees a key's release
// a frame or more after the test sends it, and a loaded machine may start
// the sending program late: a key held until the report shows the goal
// walks on by a metre or more. So a walk to a goal within a window is made
// of taps, each a key pressed and released by one xdotool, which X times: a
// tap of t seconds walks at most 3 (t + 0.1) metres. A long way takes one
// long tap that stops short of the window's far side; then taps about a
// frame long, each shorter than the window, which a frame sees or misses.
constexpr double walk_speed = 3.0;
constexpr double first_frame_walk = 0.1;
constexpr double goal_half_width = 0.3;

struct Walk {
    const char* ahead;  // the key while the way left is positive
    const char* back;   // and while it is negative
    std::function<double(const Seen&)> way_left;
    std::function<bool(const Seen&)> done;
};

bool walk_by_taps(const test::SampleXGame& game, const Walk& walk, Seen* seen) {
    double frame_seconds = first_frame_walk;
    const double longest_short_tap = (2 * goal_half_width - 0.05) / walk_speed - first_frame_walk;
    for (int taps = 0; taps < 40 && !walk.done(*seen); ++taps) {
        const double left = walk.way_left(*seen);
        const double seconds =
            std::max(std::min(frame_seconds, longest_short_tap), (std::abs(left) - goal_half_width) / walk_speed);
        const char* const key = left >= 0 ? walk.ahead : walk.back;
        char tap[96];
        std::snprintf(tap, sizeof tap, "keydown %s sleep %.3f keyup %s", key, seconds, key);
        game.xdotool(tap);
        // A frame that polled after the release, its walk, and its report.
        if (!wait_frames(game, 3, seen, &frame_seconds)) {
            return false;
        }
    }
    return walk.done(*seen);
}

TEST(SampleCratesUnderX, WalkingIntoTheCrateByTheWallShovesItAndItIsDrawnWhereItWent) {
    test::SampleXGame game;
    if (!test::start_or_skip(game, watcher_body)) {
        return;
    }
    Seen seen;
    ASSERT_TRUE(wait_until_still(game, &seen));
    const Position start = seen.positions[2];

    // To the right (-Y) into the crate's lane, then ahead into it: it goes
    // ahead of the player (aside too, when the player meets it off its
    // middle), the stack beside them untouched.
    // The lane: the crate's y within the goal's window. To the right is -Y.
    const Walk into_lane = {"d", "a", [&](const Seen& now) { return now.positions[3].y - start.y; },
                            [&](const Seen& now) { return std::abs(now.positions[3].y - start.y) < goal_half_width; }};
    ASSERT_TRUE(walk_by_taps(game, into_lane, &seen))
        << "the player ends at y = " << seen.positions[3].y << ", the crate at " << start.y;
    // The crate 0.6 to 1.2 m on, short of the east wall, which would stop
    // it and tip it up against the player: until they meet, the player's
    // centre is 0.8 m behind the crate's.
    constexpr double crate_to_player = 0.8;
    const Walk push = {"w", "w",
                       [&](const Seen& now) {
                           return start.x + 0.9 - std::max(now.positions[2].x, now.positions[3].x + crate_to_player);
                       },
                       [&](const Seen& now) { return now.positions[2].x > start.x + 0.6f; }};
    ASSERT_TRUE(walk_by_taps(game, push, &seen))
        << "the crate stays at x = " << seen.positions[2].x << ", the player at x = " << seen.positions[3].x;
    ASSERT_TRUE(wait_until_still(game, &seen));
    const Position pushed = seen.positions[2];
    EXPECT_NEAR(pushed.z, 0.0f, 0.05f) << "the crate at x = " << pushed.x << ", y = " << pushed.y;
    EXPECT_NEAR(seen.positions[0].z, 2.0f, 0.05f) << "the stack fell";

    // Back off until the crate is well within the view's height, then look.
    ASSERT_TRUE(hold_until(
        game, "s", [&](const Seen& now) { return now.positions[3].x < pushed.x - 3.0f; }, &seen))
        << "the player stays at x = " << seen.positions[3].x;
    ASSERT_TRUE(wait_until_still(game, &seen));
    const View view = view_from_player(seen);
    test::XwdScreen screen;
    Rgb pushed_seen{};
    EXPECT_TRUE(game.wait_for_screen(
        [&](const test::XwdScreen& shown) { return shows_crate_at(shown, view, pushed, &pushed_seen); }, &screen))
        << describe(pushed_seen);

    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

// The whole sample (the level with its player, bot, auras and sounds, the
// crates, the door and the chain) once its stack stands: the watcher stalls
// the main thread for two seconds of real time, then counts ten frames and
// reports the most messages (27) and events (28) ever live, the main steps
// of the stall's frames (29) and the top crate's place (30). A late frame
// slows the world: the crates take at most eight steps in it and the level
// passes its auras once, so their messages, which wait for the drawing
// clocks, stay few.
const std::string stall_watcher_body =
    R"(
    reserve 6           ; 0: a ray's result; 1: the top crate; 2: when the stall began;
                        ; 3: the physics time then; 4: frames left; 5: the steps
)" +
    test::start_level_tasks({test::LevelTask::pack, test::LevelTask::sounds, test::LevelTask::statics_and_crates,
                             test::LevelTask::door_and_chain, test::LevelTask::rooms}) +
    test::make_ray_result(0) +
    R"(
    push_zero
    pop_local1 1
; Until the top crate is found and the physics has run five seconds since.
find:
    set_r0 0xFFFFD498
    wait
    push_local1 1
    jump_if_not_zero settle
    push_word 20.0
    push_byte 3
    push_byte 4         ; the crates' group
    push_words3 0.0, 0.0, 1.0
    push_words3 2.5, 4.0, 2.0
    push_local1 0
    call_local find_actor
    release 10
    push_r0
    pop_local1 1
    call builtin(physx_get_simulation_time)
    push_r0
    pop_local1 3
    jump find
settle:
    call builtin(physx_get_simulation_time)
    push_r0
    push_local1 3
    subtract
    push_word 500000
    compare_unsigned
    jump_if_negative find
    call builtin(physx_get_simulation_time)
    push_r0
    pop_local1 3
    call builtin(get_time)
    push_r0
    pop_local1 2
stall:
    call builtin(get_time)
    push_r0
    push_local1 2
    subtract
    push_word 200000    ; two seconds
    compare_unsigned
    jump_if_negative stall
    set_r0 0xFFFFD498   ; the late frame
    wait
    set_r0 0xFFFFD498   ; the one after it
    wait
    call builtin(physx_get_simulation_time)
    push_r0
    push_local1 3
    subtract
    push_word 1667
    divide_unsigned
    pop_local1 5
    push_byte 10
    pop_local1 4
later:
    set_r0 0xFFFFD498
    wait
    push_local1 4
    decrement
    dup1
    pop_local1 4
    jump_if_not_zero later
    push_byte 10        ; messages
    call builtin(get_server_high_water_count)
    drop1
    push_r0
    push_byte 27
    call builtin(set_config_unsigned)
    drop2
    push_byte 14        ; events
    call builtin(get_server_high_water_count)
    drop1
    push_r0
    push_byte 28
    call builtin(set_config_unsigned)
    drop2
    push_local1 5
    push_byte 29
    call builtin(set_config_unsigned)
    drop2
    push_local1 1
    push_byte 30
    call_local write_position
    drop2
    push_byte 11        ; 1 + 10: the report is complete
    push_byte 19
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
idle:
    set_r0 100000
    wait
    jump idle
)";

TEST(SampleCratesUnderX, AFrameSecondsLateSlowsTheWholeSampleInsteadOfPilingUpItsPasses) {
    test::SampleXGame game;
    if (!test::start_or_skip(game, stall_watcher_body)) {
        return;
    }
    test::SampleXGame::Report report;
    ASSERT_TRUE(game.wait_for_report([](const test::SampleXGame::Report& now) { return now.at("dm_time_limit") == 11; },
                                     &report))
        << "the game never drew ten frames after the stall";
    // The crates' two step messages and the level's two aura messages of
    // each pass wait for the drawing clocks: two seconds of aura passes at
    // 60 a second left over a thousand of each.
    EXPECT_LT(report["dm_levels"], 200u);
    EXPECT_LT(report["tdm_levels"], 500u);
    // Two seconds are 120 steps; the late frame, the one it stalled and at
    // most one more take at most eight each.
    EXPECT_GE(report["ctf_levels"], 1u);
    EXPECT_LE(report["ctf_levels"], 24u);
    // The stack stands as it settled.
    EXPECT_NEAR(test::unpack_position(report["conquest_levels"]).z, 2.0, 0.05);

    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

// What the disk driver wrote between two byte offsets: each channel's
// energy, the largest sample and the samples at full scale or beyond.
struct Heard {
    double left = 0, right = 0;
    float peak = 0;
    size_t at_full_scale = 0;
};

// The mix's ceiling, a decibel below full scale: impacts that sum past it
// are limited, never clipped flat.
constexpr float mix_ceiling = 0.8911f;

Heard hear(const std::string& path, size_t from, size_t to) {
    const std::string bytes = test::read_file_bytes(path);
    to = std::min(to, bytes.size());
    Heard heard;
    for (size_t at = from & ~size_t{7}; at + 8 <= to; at += 8) {
        float pair[2];
        std::memcpy(pair, bytes.data() + at, sizeof pair);
        heard.left += double{pair[0]} * pair[0];
        heard.right += double{pair[1]} * pair[1];
        for (const float sample : pair) {
            heard.peak = std::max(heard.peak, std::fabs(sample));
            heard.at_full_scale += std::fabs(sample) >= 1.0f ? 1 : 0;
        }
    }
    return heard;
}

size_t get_size(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<size_t>(size);
}

// A shot knocks the stack over, and at once the player turns a quarter
// (the mouse moved across by the given counts): the crates' impacts, placed
// where the crates are, come from the side they are now on. Only the
// impacts are positional; the rooms' loops and the steps play alike in both
// channels, so what one channel hears more than the other is theirs.
void expect_impacts_heard_on_the_side(int counts, bool on_the_left) {
    test::SampleXGame game(true);
    if (!test::start_or_skip(game, watcher_body)) {
        return;
    }
    Seen seen;
    ASSERT_TRUE(wait_until_still(game, &seen));
    // Past the level's first frames, which are slow to draw, so that the
    // turn reaches the listener within a frame or two.
    const uint32_t settled = seen.number;
    ASSERT_TRUE(wait_for(
        game, [&](const Seen& now) { return now.number >= settled + 10; }, &seen));
    const double middle_x = seen.positions[1].x;
    const size_t shot = get_size(game.get_audio_path());
    std::string shot_and_turn = "click 1";
    for (int moved = 0; moved < 9; ++moved) {
        shot_and_turn += " sleep 0.02 mousemove_relative -- " + std::to_string(counts / 9) + " 0";
    }
    game.xdotool(shot_and_turn);
    ASSERT_TRUE(wait_for(
        game, [&](const Seen& now) { return now.positions[1].x > middle_x + 0.05f; }, &seen))
        << "the shot never moved the middle crate";
    ASSERT_TRUE(wait_until_still(game, &seen));
    EXPECT_LT(seen.positions[0].z, 1.5f) << "the stack still stands";
    const Heard heard = hear(game.get_audio_path(), shot, get_size(game.get_audio_path()));
    const double near = on_the_left ? heard.left : heard.right, far = on_the_left ? heard.right : heard.left;
    EXPECT_GT(near - far, 0.5) << "left " << heard.left << ", right " << heard.right;
    // The fall's impacts keep their peaks below full scale.
    std::fprintf(stderr, "the fall: peak %.4f, %zu samples at full scale\n", heard.peak, heard.at_full_scale);
    EXPECT_EQ(heard.at_full_scale, 0u);
    EXPECT_LE(heard.peak, mix_ceiling);

    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

TEST(SampleCratesUnderX, TurnedRightAfterTheShotThePlayerHearsTheFallingCratesOnTheLeft) {
    expect_impacts_heard_on_the_side(900, true);
}

TEST(SampleCratesUnderX, TurnedLeftAfterTheShotThePlayerHearsTheFallingCratesOnTheRight) {
    expect_impacts_heard_on_the_side(-900, false);
}

}  // namespace
}  // namespace zolt::sample_crates_x
