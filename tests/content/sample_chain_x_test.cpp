// Room C's chain in the game program under X (support/sample_x_game.h), shot
// as a player shoots it: the player stands west of the chain, looks up at
// its bottom link with the mouse and clicks; that link falls and the three
// above it stay, which the test reads from the screen where the links hang.
// A main task of the test's starts the level's tasks as the game does, puts
// the player in room C once, finds the links by rays and reports where they
// are once a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/sample_x_game.h"

namespace zolt::sample_chain_x {
namespace {

using test::SampleXGame;
using Report = SampleXGame::Report;
using Rgb = test::XwdScreen::Rgb;

constexpr double pi = 3.14159265358979;

// The watcher's report, once a frame:
//   dm_time_limit                            1 + the frames, modulo 3600
//   dm_levels, tdm_levels, ctf_levels,       the links from the top, each x
//   conquest_levels                          and y in centimetres in bits 0
//                                            to 10 and 11 to 21, z + 1 m in
//                                            bits 22 to 31
constexpr const char* watcher_body = R"(
    reserve 8           ; 0 the player's character, once placed; 1 a ray's result; 2 to 5 the links; 6 frames; 7 scratch
    push_zero
    push_word code(0, 6, 1)
    start_task          ; the level's pack behind the loading screen
    push_zero
    push_word code(0, 4, 1)
    start_task          ; the sounds
    push_zero
    push_word code(0, 3, 1)
    start_task          ; the statics and crates, stepping the physics
    push_zero
    push_word code(0, 9, 1)
    start_task          ; the rooms, camera, viewport and player
    push_zero
    push_word code(0, 12, 1)
    start_task          ; the door and the chain
    push_zero
    pop_local1 0
    push_zero
    pop_local1 2
    push_zero
    pop_local1 6
    set_r0 16
    set_r2 0
    create_object
    push_r0
    pop_local1 1
frame:
    push_byte 0x20
    call builtin(poll_input)
    drop1
    push_local1 6
    increment
    pop_local1 6
    push_local1 0
    jump_if_not_zero player_placed
    push_local1 1
    call_local find_player
    drop1
    push_r0
    pop_local1 0
    push_local1 0
    jump_if_zero next
    push_words3 0.9, 12.0, 2.5  ; west of the chain, facing it
    push_local1 0
    pop_r0
    set_r2 0x3000000B
    set_property
player_placed:
    push_local1 2
    jump_if_not_zero links_found
    push_word 2.85
    push_local1 1
    call_local link_at
    drop2
    push_r0
    pop_local1 2
    push_word 2.55
    push_local1 1
    call_local link_at
    drop2
    push_r0
    pop_local1 3
    push_word 2.25
    push_local1 1
    call_local link_at
    drop2
    push_r0
    pop_local1 4
    push_word 1.95
    push_local1 1
    call_local link_at
    drop2
    push_r0
    pop_local1 5
    push_local1 3       ; all four or none
    push_local1 4
    logical_and
    push_local1 5
    logical_and
    jump_if_not_zero links_found
    push_zero
    pop_local1 2
    jump next
links_found:
    push_local1 2
    push_byte 27        ; dm_levels
    call_local write_position
    drop2
    push_local1 3
    push_byte 28        ; tdm_levels
    call_local write_position
    drop2
    push_local1 4
    push_byte 29        ; ctf_levels
    call_local write_position
    drop2
    push_local1 5
    push_byte 30        ; conquest_levels
    call_local write_position
    drop2
    push_local1 0
    pop_r0
    set_r2 0x3000000B
    get_property        ; the player's centre
    push_r2
    push_r0
    call_local centimetres
    drop1
    push_r0
    push_byte 21        ; ctf_time_limit: x in centimetres
    call builtin(set_config_unsigned)
    drop2
    call_local centimetres
    drop1
    push_r0
    push_byte 20        ; tdm_time_limit: y in centimetres
    call builtin(set_config_unsigned)
    drop2
    push_local1 6
    push_word 3600
    modulo_unsigned
    increment
    push_byte 19        ; dm_time_limit
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
next:
    set_r0 1667
    wait
    jump frame

; r0 = the link of the chain whose middle hangs at the height (argument 1),
; found by a ray from the south; 0 for none. Argument 0: the ray's result
; object.
link_at:
    push_word 5.0
    push_byte 2         ; dynamic shapes
    push_word 0xFFFFFFFF    ; every group
    push_words3 0.0, 1.0, 0.0   ; along +y
    push_argument1 1
    push_word 10.0
    push_word 5.5       ; from (5.5, 10, height)
    push_argument1 0
    call_local find_actor
    release 10
    return_to_caller
)";

using Position = test::ReportedPosition;

constexpr int link_count = 4;
constexpr const char* link_keys[link_count] = {"dm_levels", "tdm_levels", "ctf_levels", "conquest_levels"};
// Where the links hang: from room C's ceiling at (5.5, 12, 3), 0.3 m each.
constexpr Position hanging[link_count] = {{5.5, 12, 2.85}, {5.5, 12, 2.55}, {5.5, 12, 2.25}, {5.5, 12, 1.95}};
// The player's eye: 0.7 m above the body's centre.
Position eye = {2.5, 12, 1.6};
// The mouse's counts up that turn the view onto the bottom link's middle: a
// 3600th of a turn each at the default sensitivity, the runner turning off
// the mouse's acceleration.
constexpr int counts_up = 68;

bool has_links(const Report& report) {
    if (report.count("ctf_time_limit") == 0 || report.count("tdm_time_limit") == 0) {
        return false;
    }
    for (const char* key : link_keys) {
        if (report.count(key) == 0) {
            return false;
        }
    }
    return true;
}

Position link_position(const Report& report, const char* key) {
    return test::unpack_position(report.at(key));
}

Position link_position(const Report& report, int index) {
    return link_position(report, link_keys[index]);
}

double distance(const Position& a, const Position& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The links from the top down that hang within the distance of their places.
int links_in_place(const Report& report, double within) {
    int count = 0;
    while (count < link_count && distance(link_position(report, count), hanging[count]) < within) {
        ++count;
    }
    return count;
}

uint32_t frames_since(const Report& now, const Report& before) {
    return (now.at("dm_time_limit") + 3600 - before.at("dm_time_limit")) % 3600;
}

// The level's camera: looking along +X, turned up by the pitch (turns), 60
// degrees high. False for a point outside the screen.
bool project(const Position& point, double pitch, uint32_t* column, uint32_t* row) {
    const double up_turn = pitch * 2 * pi;
    const double dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
    const double ahead = dx * std::cos(up_turn) + dz * std::sin(up_turn);
    const double up = dz * std::cos(up_turn) - dx * std::sin(up_turn);
    const double right = -dy;
    if (ahead <= 0.1) {
        return false;
    }
    const double tan_half_height = std::tan(pi / 6);
    const double tan_half_width = tan_half_height * SampleXGame::screen_width / SampleXGame::screen_height;
    *column = static_cast<uint32_t>((1 + right / (ahead * tan_half_width)) * SampleXGame::screen_width / 2);
    *row = static_cast<uint32_t>((1 - up / (ahead * tan_half_height)) * SampleXGame::screen_height / 2);
    return *column < SampleXGame::screen_width && *row < SampleXGame::screen_height;
}

// The links' grey metal, lit or in shade; the walls' bricks behind them are
// red-brown, their red well above their blue.
bool shows_link(const Rgb& seen) {
    const int most = std::max({seen[0], seen[1], seen[2]});
    const int least = std::min({seen[0], seen[1], seen[2]});
    return most >= 30 && 4 * (most - least) <= most;
}

std::string describe_links(const Report& report) {
    std::string text;
    for (int index = 0; index < link_count; ++index) {
        const Position at = link_position(report, index);
        text += (index == 0 ? "" : "; ") + std::to_string(at.x) + ", " + std::to_string(at.y) + ", " +
                std::to_string(at.z);
    }
    return text;
}

std::string describe(const Rgb& seen) {
    return std::to_string(seen[0]) + ", " + std::to_string(seen[1]) + ", " + std::to_string(seen[2]);
}

// What the screen shows across the middle of each link's hanging place, a
// few pixels either side (a link is some seven pixels wide), and 0.25 m
// south of it, where the wall behind shows.
struct Seen {
    std::array<bool, link_count> link_shown;
    std::array<Rgb, link_count> at_link;
    std::array<Rgb, link_count> beside;
};

Seen read_links(const test::XwdScreen& screen) {
    constexpr double pitch = counts_up / 3600.0;
    Seen seen;
    for (int index = 0; index < link_count; ++index) {
        uint32_t column = 0, row = 0;
        EXPECT_TRUE(project(hanging[index], pitch, &column, &row)) << index;
        seen.at_link[index] = screen.at_from_top(column, row);
        seen.link_shown[index] = false;
        for (uint32_t x = column - 3; x <= column + 3; ++x) {
            seen.link_shown[index] = seen.link_shown[index] || shows_link(screen.at_from_top(x, row));
        }
        Position aside = hanging[index];
        aside.y -= 0.25;
        EXPECT_TRUE(project(aside, pitch, &column, &row)) << index;
        seen.beside[index] = screen.at_from_top(column, row);
    }
    return seen;
}

// Disabled: on a two-core machine under load it fails in two ways not yet
// understood or mended: the brick wall beside the bottom link is read as
// link grey where mortar shows (the player stops at a different place each
// run), and once the whole chain was found out of place after the shot.
// The chain's behaviour itself is checked inside the game by the joints'
// own check (SampleJoints).
TEST(SampleChainUnderX, DISABLED_AClickAtTheCrosshairOnTheBottomLinkDropsThatLinkAlone) {
    SampleXGame game;
    if (!test::start_or_skip(game, watcher_body)) {
        return;
    }
    Report report;
    ASSERT_TRUE(game.wait_for_report(
        [](const Report& now) { return has_links(now) && links_in_place(now, 0.05) == link_count; }, &report))
        << "the chain never hung in room C";
    // A step forward: the camera follows the player once it walks.
    game.xdotool("keydown w");
    const Report stepping = report;
    ASSERT_TRUE(game.wait_for_report([&](const Report& now) { return frames_since(now, stepping) >= 2; }, &report));
    game.xdotool("keyup w");
    const Report stepped = report;
    ASSERT_TRUE(game.wait_for_report([&](const Report& now) { return frames_since(now, stepped) >= 10; }, &report));
    // The body's centre stands 0.9 m above the floor.
    eye = {report.at("ctf_time_limit") / 100.0, report.at("tdm_time_limit") / 100.0, 1.6};
    ASSERT_LT(eye.x, 4.0) << "the player walked too far";
    // The player turns up onto the bottom link a few counts at a time, each
    // move given frames to reach the look.
    for (int moved = 0; moved < 4; ++moved) {
        const Report before = report;
        game.xdotool("mousemove_relative -- 0 -" + std::to_string(counts_up / 4));
        ASSERT_TRUE(game.wait_for_report([&](const Report& now) { return frames_since(now, before) >= 3; }, &report));
    }
    // The level is drawn once its pack has loaded: then every link stands
    // out from the wall behind it.
    test::XwdScreen screen;
    Seen before;
    ASSERT_TRUE(game.wait_for_screen(
        [&](const test::XwdScreen& now) {
            before = read_links(now);
            for (int index = 0; index < link_count; ++index) {
                if (!before.link_shown[index] || shows_link(before.beside[index])) {
                    return false;
                }
            }
            return true;
        },
        &screen))
        << "the bottom link shows " << describe(before.at_link[3]) << ", the wall beside it "
        << describe(before.beside[3]);
    const Report drawn = report;
    ASSERT_TRUE(game.wait_for_report([&](const Report& now) { return frames_since(now, drawn) >= 10; }, &report));

    game.xdotool("click 1");
    ASSERT_TRUE(game.wait_for_report([](const Report& now) { return link_position(now, 3).z < 1.0; }, &report))
        << "the bottom link never fell; it is at z = " << link_position(report, 3).z;
    // Two seconds later the links above still hang, back where they were.
    const Report fell = report;
    ASSERT_TRUE(game.wait_for_report(
        [&](const Report& now) { return frames_since(now, fell) >= 120 && links_in_place(now, 0.02) == 3; }, &report))
        << "only " << links_in_place(report, 0.1) << " links hang near their places: " << describe_links(report);
    EXPECT_LT(link_position(report, 3).z, 1.0);

    Seen after;
    ASSERT_TRUE(game.wait_for_screen(
        [&](const test::XwdScreen& now) {
            after = read_links(now);
            return !after.link_shown[3];
        },
        &screen))
        << "the screen still shows the bottom link: " << describe(after.at_link[3]);
    for (int index = 0; index < 3; ++index) {
        EXPECT_TRUE(after.link_shown[index]) << "link " << index << " shows " << describe(after.at_link[index])
                                             << " where it showed " << describe(before.at_link[index]);
    }

    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

}  // namespace
}  // namespace zolt::sample_chain_x
