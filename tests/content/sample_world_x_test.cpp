// The sample's level as a player plays it under X (support/sample_x_game.h):
// the Escape menu holds the world still (the physics, the bot, the level's
// frame clock) and takes the mouse, the keys and the click from the player
// while it is open; and the bot waits for the player to come in its sight,
// keeps off the crates the player shoves about and searches again round the
// crate the player shoves into its way. A main task of the
// test's stands in for the game's: it starts the level's tasks as the game
// does and reports once a frame what it sees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/sample_x_game.h"
#include "support/watcher_lines.h"

namespace zolt::sample_world_x {
namespace {

using test::SampleXGame;
using Report = SampleXGame::Report;
using Rgb = test::XwdScreen::Rgb;

// The watcher's report, once a drawn frame (next_frame; places packed as
// unpack_place reads them):
//   dm_time_limit        1 + the frames drawn, modulo 3600
//   tdm_time_limit       the main physics steps, modulo 3600
//   ctf_time_limit       bits: 1 W held, 2 the world held by the menu, 4 the
//                        left button held, 8 the bot once stood on a crate
//                        of the stack, 16 Escape held, 32 the bot searched
//                        again on its way (from neither its start nor the
//                        spot by the door), 64 D held
//   conquest_time_limit  the bot's searches from a new place (its path's
//                        first point moved), modulo 3600
//   dm_levels            the bot's place
//   tdm_levels           the player's place
//   ctf_levels           the middle crate of the stack's place
//   conquest_levels      the level's frame clock (clock 11's target)
//   conquest_score_limit the x of the crate by the wall, in centimetres
const std::string watcher_body =
    R"(
    reserve 13          ; 0 frames; 1 a ray's result; 2 to 4 the crates from the bottom; 5 flags;
                        ; 6 searches; 7 the path's first point; 8, 9 the bot's place; 10 scratch;
                        ; 11 clock 0's target at the last report; 12 the crate by the wall
    push_word 450000    ; the level's frame clock where the bot comes in (4.5 s)
    push_byte 11
    call builtin(set_clock_time)
    drop2
)" +
    test::start_level_tasks({test::LevelTask::pack, test::LevelTask::statics_and_crates, test::LevelTask::sounds,
                             test::LevelTask::fire, test::LevelTask::shots_at_the_wall, test::LevelTask::rooms,
                             test::LevelTask::hud, test::LevelTask::menu, test::LevelTask::door_and_chain}) +
    test::clear_locals({0, 4, 5, 6, 7, 11, 12}) + test::make_ray_result(1) + R"(
frame:
)" + test::count_next_frame(11, 0) +
    R"(
    push_local1 4
    jump_if_not_zero crates_found
    push_word 0.5
    push_local1 1
    call_local crate_at
    drop2
    push_r0
    pop_local1 2
    push_word 1.5
    push_local1 1
    call_local crate_at
    drop2
    push_r0
    pop_local1 3
    push_word 2.5
    push_local1 1
    call_local crate_at
    drop2
    push_r0
    pop_local1 4
    push_local1 2       ; all three or none
    push_local1 3
    logical_and
    jump_if_not_zero crates_found
    push_zero
    pop_local1 4
crates_found:
    push_local1 12
    jump_if_not_zero wall_crate_found
    push_local1 1
    call_local wall_crate_at
    drop1
    push_r0
    pop_local1 12
    push_r0
    jump_if_zero wall_crate_reported
wall_crate_found:
    push_local1 12
    pop_r0
    set_r2 0x3000000B
    get_property
    push_r0
    call_local centimetres
    drop1
    push_r0
    push_byte 26        ; conquest_score_limit
    call_local report
    drop2
wall_crate_reported:
    push_local1 0
    push_word 3600
    modulo_unsigned
    increment
    push_byte 19        ; dm_time_limit
    call_local report
    drop2
    call builtin(physx_get_simulation_time)
    push_r0
    push_word 1667
    divide_unsigned
    push_word 3600
    modulo_unsigned
    push_byte 20        ; tdm_time_limit
    call_local report
    drop2
    push_word 0x00100202    ; the player
    call_local place_of
    drop1
    push_r0
    push_byte 28        ; tdm_levels
    call_local report
    drop2
    push_local1 3
    call_local place_of
    drop1
    push_r0
    push_byte 29        ; ctf_levels
    call_local report
    drop2
    push_byte 11
    call builtin(get_clock_target)
    drop1
    push_r0
    push_byte 30        ; conquest_levels
    call_local report
    drop2
    push_word 0x00100200    ; the bot
    pop_r0
    resolve_object
    push_r0
    jump_if_zero flags
    set_r2 0x3000000B
    get_property
    push_r0
    pop_local1 8
    push_r2
    pop_local1 9
    push_local1 8
    push_local1 9
    call_local pack_place
    drop2
    push_r0
    push_byte 27        ; dm_levels
    call_local report
    drop2
    push_local1 8
    push_local1 9
    push_local1 2
    call_local bot_on_crate
    drop3
    push_r0
    push_local1 5
    bitwise_or
    pop_local1 5
    push_local1 8
    push_local1 9
    push_local1 3
    call_local bot_on_crate
    drop3
    push_r0
    push_local1 5
    bitwise_or
    pop_local1 5
    push_local1 8
    push_local1 9
    push_local1 4
    call_local bot_on_crate
    drop3
    push_r0
    push_local1 5
    bitwise_or
    pop_local1 5
; A search from a new place: the path's first point is where the bot stood.
    push_word 0x00100201
    pop_r0
    resolve_object
    push_r0
    pop_local1 10
    push_local1 10
    jump_if_zero flags
    push_local1 10
    pop_r0
    set_r2 0x0300023F   ; point count
    get_property
    push_r0
    push_byte 2
    compare_unsigned
    jump_if_negative flags
    push_local1 10
    push_zero
    call_local point_of
    drop2
    push_r0
    dup1
    push_local1 7
    compare_unsigned
    jump_if_zero same_search
    pop_local1 7
    push_local1 8       ; from neither its start nor the spot by the door
    push_local1 9
    call_local mid_way
    drop2
    push_r0
    push_local1 5
    bitwise_or
    pop_local1 5
    push_local1 6
    increment
    pop_local1 6
    push_local1 6
    push_word 3600
    modulo_unsigned
    push_byte 22        ; conquest_time_limit
    call_local report
    drop2
    jump flags
same_search:
    drop1
flags:
    push_byte 138       ; W
    call_local held
    drop1
    push_r0
    push_byte 101       ; the left button
    call_local held
    drop1
    push_r0
    push_byte 2
    shift_left
    bitwise_or
    push_byte 157       ; Escape
    call_local held
    drop1
    push_r0
    push_byte 4
    shift_left
    bitwise_or
    push_byte 119       ; D
    call_local held
    drop1
    push_r0
    push_byte 6
    shift_left
    bitwise_or
    call builtin(get_time_scale_1_mask)
    push_r0
    push_word 0x10000
    bitwise_and
    jump_if_zero flags_running
    push_byte 2
    bitwise_or
flags_running:
    push_local1 5
    bitwise_or
    push_byte 21        ; ctf_time_limit
    call_local report
    drop2
    call builtin(save_config_file)
    jump frame

; r0 = 1 while the input code (argument 0) is down.
held:
    push_word 0xFFFFFFFF
    push_argument1 0
    call builtin(is_input_active)
    drop2
    return_to_caller

; r0 = the packed place of the object or alias (argument 0), 0 when none.
place_of:
    push_argument1 0
    pop_r0
    resolve_object
    push_r0
    jump_if_zero place_of_none
    set_r2 0x3000000B
    get_property
    push_r0
    push_r2
    call_local pack_place
    drop2
    return_to_caller
place_of_none:
    set_r0 0
    return_to_caller

; r0 = the packed point (argument 0) of the path (argument 1), whose
; current index is left as it was.
point_of:
    reserve 2           ; 0 the index before; 1 the point
    push_argument1 1
    pop_r0
    set_r2 0x03000240   ; current index
    get_property
    push_r0
    pop_local1 0
    push_argument1 0
    push_argument1 1
    pop_r0
    set_r2 0x03000240
    set_property
    push_argument1 1
    pop_r0
    set_r2 0x3000000B
    get_property
    push_r0
    push_r2
    call_local pack_place
    drop2
    push_r0
    pop_local1 1
    push_local1 0
    push_argument1 1
    pop_r0
    set_r2 0x03000240
    set_property
    push_local1 1
    pop_r0
    return_to_caller

; r0 = 8 when the bot at (arguments 2, 1: x, y) stands on the crate
; (argument 0): its middle, half a metre up, within 0.15 of the crate (a
; unit cube on its bottom's middle) in the crate's own frame, however the
; crate lies, where its body would be in the crate; else 0.
bot_on_crate:
    reserve 2           ; 0 a placement in the crate's frame; 1 the answer
    push_zero
    pop_local1 1
    push_argument1 0
    jump_if_zero bot_on_crate_done
    push_argument1 0
    pop_r0
    set_r2 0x0100000A   ; the crate's placement
    get_property
    push_r0
    set_r0 17
    set_r2 0
    create_object
    push_r0
    pop_local1 0
    set_r2 0x01000009   ; its parent: the crate's placement
    set_property
    push_word 0.5
    push_argument1 1
    push_argument1 2
    push_local1 0
    pop_r0
    set_r2 0x30000036   ; its world position: the bot's middle
    set_property
    push_local1 0
    pop_r0
    set_r2 0x30000037
    get_property        ; r0, r2, r4: the bot's middle in the crate's frame
    push_r4
    push_r2
    push_r0
    absolute_float
    push_word 0.65
    compare_float
    jump_if_not_negative bot_on_crate_off_xy
    absolute_float
    push_word 0.65
    compare_float
    jump_if_not_negative bot_on_crate_off_z
    push_word 0.5
    subtract_float
    absolute_float
    push_word 0.65
    compare_float
    jump_if_not_negative bot_on_crate_off
    push_byte 8
    pop_local1 1
    jump bot_on_crate_off
bot_on_crate_off_xy:
    drop1
bot_on_crate_off_z:
    drop1
bot_on_crate_off:
    push_local1 0
    pop_r0
    destroy_object
bot_on_crate_done:
    push_local1 1
    pop_r0
    return_to_caller

; r0 = 32 when (arguments 1, 0: x, y) lies 30 cm or more from both the
; bot's start (6.5, 1.2) and the spot by the door (4, 7), else 0.
mid_way:
    push_argument1 1
    push_argument1 0
    push_words2 6.5, 1.2
    subtract_vector2
    length_vector2
    push_word 0.3
    compare_float
    jump_if_negative mid_way_no
    push_argument1 1
    push_argument1 0
    push_words2 4.0, 7.0
    subtract_vector2
    length_vector2
    push_word 0.3
    compare_float
    jump_if_negative mid_way_no
    set_r0 32
    return_to_caller
mid_way_no:
    set_r0 0
    return_to_caller

; r0 = the crate met by a ray along +x from (3, 4) at the height (argument
; 1), its result in the object (argument 0); 0 when none.
crate_at:
    push_word 3.0
    push_byte 2         ; moving shapes
    push_byte 4         ; the crates' group
    push_words3 0.0, 0.0, 1.0
    push_argument1 1
    push_words2 4.0, 3.0
    push_argument1 0
    call_local find_actor
    release 10
    return_to_caller

; r0 = the crate met by a ray along -x from (7.6, 2.6) half a metre up, its
; result in the object (argument 0): the crate by the wall, before anybody
; moves it; 0 when none.
wall_crate_at:
    push_word 3.0
    push_byte 2         ; moving shapes
    push_byte 4         ; the crates' group
    push_words3 0.0, 0.0, -1.0
    push_word 0.5
    push_words2 2.6, 7.6
    push_argument1 0
    call_local find_actor
    release 10
    return_to_caller
)";

// Reading the watcher's report.
uint32_t value(const Report& report, const char* name) {
    const auto found = report.find(name);
    return found == report.end() ? 0 : found->second;
}
constexpr uint32_t w_held = 1;
constexpr uint32_t world_held = 2;
constexpr uint32_t left_held = 4;
constexpr uint32_t bot_stood_on_a_crate = 8;
constexpr uint32_t escape_held = 16;
constexpr uint32_t searched_on_its_way = 32;
constexpr uint32_t d_held = 64;
uint32_t flags(const Report& report) {
    return value(report, "ctf_time_limit");
}
// The frames the watcher ran since an earlier report (fewer than 3600).
uint32_t frames_since(const Report& now, const Report& then) {
    return (value(now, "dm_time_limit") + 3600 - value(then, "dm_time_limit")) % 3600;
}
uint32_t physics_steps(const Report& report) {
    return value(report, "tdm_time_limit");
}
uint32_t bot_searches(const Report& report) {
    return value(report, "conquest_time_limit");
}
uint32_t frame_clock(const Report& report) {
    return value(report, "conquest_levels");
}
test::ReportedPlace bot(const Report& report) {
    return test::unpack_place(value(report, "dm_levels"));
}
test::ReportedPlace player(const Report& report) {
    return test::unpack_place(value(report, "tdm_levels"));
}
test::ReportedPlace middle_crate(const Report& report) {
    return test::unpack_place(value(report, "ctf_levels"));
}
// 0 until the watcher finds the crate.
float wall_crate_x(const Report& report) {
    return static_cast<float>(value(report, "conquest_score_limit")) / 100.0f;
}
float distance(const test::ReportedPlace& a, const test::ReportedPlace& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}
std::string describe(const Report& report) {
    std::string text;
    for (const auto& [name, number] : report) {
        text += name + " = " + std::to_string(number) + "\n";
    }
    const auto place = [](const test::ReportedPlace& p) {
        return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
    };
    return text + "bot " + place(bot(report)) + ", player " + place(player(report)) + ", middle crate " +
           place(middle_crate(report));
}

// The menu where its script lays it out on the 320 x 240 screen, y upward:
// the panel's left column at x = 68, the first entry's bar from y = 150 up,
// each next entry 28 pixels lower; the panel 12 pixels round the entries.
constexpr Rgb panel_slate{0x20, 0x28, 0x38};
constexpr Rgb bar_blue{0x2F, 0x6F, 0xD0};
constexpr uint32_t panel_left = 68;
constexpr uint32_t panel_right = 252;
constexpr uint32_t panel_bottom = 54;
constexpr uint32_t panel_top = 186;
constexpr uint32_t entry_left = 80;
constexpr uint32_t first_entry_bottom = 150;
constexpr uint32_t entry_step = 28;
constexpr uint32_t resume = 0;
constexpr uint32_t load = 2;

Rgb at(const test::XwdScreen& screen, uint32_t x, uint32_t y) {
    return screen.at_from_top(x, screen.height - 1 - y);
}
bool near(const Rgb& seen, const Rgb& expected) {
    for (size_t channel = 0; channel < 3; ++channel) {
        if (std::abs(seen[channel] - expected[channel]) > 2) {
            return false;
        }
    }
    return true;
}
bool shows_menu(const test::XwdScreen& screen, uint32_t selected) {
    return near(at(screen, panel_left, SampleXGame::screen_height / 2), panel_slate) &&
           near(at(screen, entry_left, first_entry_bottom + 2 - selected * entry_step), bar_blue);
}
bool shows_no_menu(const test::XwdScreen& screen) {
    return !near(at(screen, panel_left, SampleXGame::screen_height / 2), panel_slate);
}
// Pixels of the two screens that differ, outside the menu's panel.
uint32_t differing_outside_the_menu(const test::XwdScreen& a, const test::XwdScreen& b) {
    uint32_t count = 0;
    for (uint32_t y = 0; y < SampleXGame::screen_height; ++y) {
        for (uint32_t x = 0; x < SampleXGame::screen_width; ++x) {
            const bool in_panel =
                x + 2 >= panel_left && x <= panel_right + 2 && y + 2 >= panel_bottom && y <= panel_top + 2;
            if (!in_panel && !near(at(a, x, y), at(b, x, y))) {
                ++count;
            }
        }
    }
    return count;
}

// Pixels of the two screens that differ in the view's left third, where
// room A's north wall and the door to room C stand still (the bot, the
// stack and the props stand to the right), the HUD's bars below it left out.
uint32_t differing_in_the_view(const test::XwdScreen& a, const test::XwdScreen& b) {
    uint32_t count = 0;
    for (uint32_t y = 90; y < 210; ++y) {
        for (uint32_t x = 0; x < SampleXGame::screen_width / 3; ++x) {
            if (!near(at(a, x, y), at(b, x, y))) {
                ++count;
            }
        }
    }
    return count;
}

// Moves the mouse by (dx, dy) screen pixels a few at a time, each move
// given frames to reach the menu, until the screen shows the entry selected.
bool point_at_entry(const SampleXGame& game, int dx, int dy, uint32_t entry) {
    for (int move = 0; move < 40; ++move) {
        Report before;
        if (!game.wait_for_report([](const Report&) { return true; }, &before)) {
            return false;
        }
        game.xdotool("mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy));
        Report after;
        if (!game.wait_for_report([&](const Report& now) { return frames_since(now, before) >= 3; }, &after)) {
            return false;
        }
        test::XwdScreen screen;
        if (!game.wait_for_screen([](const test::XwdScreen&) { return true; }, &screen)) {
            return false;
        }
        if (shows_menu(screen, entry)) {
            return true;
        }
    }
    return false;
}

// The player strafes left (north, as it starts) until room A's north wall
// stops it, where the bot in the room's south-east corner has it in sight.
bool strafe_to_the_north_wall(const SampleXGame& game, Report* seen) {
    game.xdotool("keydown a");
    const bool there = game.wait_for_report([](const Report& now) { return player(now).y >= 7.55f; }, seen);
    game.xdotool("keyup a");
    const Report stopped = *seen;
    return there && game.wait_for_report([&](const Report& now) { return frames_since(now, stopped) >= 5; }, seen);
}

// Ready: the player, the stack and the bot are in the level, the stack
// settled.
bool wait_for_the_level(const SampleXGame& game, Report* seen) {
    if (!game.wait_for_report(
            [](const Report& now) {
                return value(now, "tdm_levels") != 0 && value(now, "ctf_levels") != 0 && value(now, "dm_levels") != 0 &&
                       physics_steps(now) > 120;
            },
            seen)) {
        return false;
    }
    const Report start = *seen;
    return game.wait_for_report([&](const Report& now) { return frames_since(now, start) >= 10; }, seen) &&
           distance(middle_crate(*seen), middle_crate(start)) < 0.001f;
}

// Presses a key or a button (xdotool's "key" or "mouse") and lets it go once
// the game has seen it held (the flag), so that no loaded X server or slow
// frame can make the game miss a tap.
bool press_and_let_go(const SampleXGame& game, const std::string& kind, const std::string& which, uint32_t flag) {
    game.xdotool(kind + "down " + which);
    Report seen;
    const bool held = game.wait_for_report([flag](const Report& now) { return (flags(now) & flag) != 0; }, &seen);
    game.xdotool(kind + "up " + which);
    return held && game.wait_for_report([flag](const Report& now) { return (flags(now) & flag) == 0; }, &seen);
}

// Escape pressed and let go; *seen is the first report after with the world
// held (or going on, when not to hold).
bool type_escape(const SampleXGame& game, bool to_hold, Report* seen) {
    return press_and_let_go(game, "key", "Escape", escape_held) &&
           game.wait_for_report([to_hold](const Report& now) { return ((flags(now) & world_held) != 0) == to_hold; },
                                seen);
}

// Opens the menu with Escape; *held is the first report with the world held.
bool open_menu(const SampleXGame& game, test::XwdScreen* screen, Report* held) {
    return type_escape(game, true, held) &&
           game.wait_for_screen([](const test::XwdScreen& s) { return shows_menu(s, resume); }, screen);
}

// The world as the watcher reports it stands as it stood: the physics
// steps, the level's frame clock and the bot.
void expect_world_as(const Report& now, const Report& then) {
    EXPECT_EQ(physics_steps(now), physics_steps(then)) << "the physics stepped";
    EXPECT_EQ(frame_clock(now), frame_clock(then)) << "the level's frame clock moved";
    EXPECT_EQ(value(now, "dm_levels"), value(then, "dm_levels")) << "the bot moved";
}

TEST(SampleMenuUnderX, WhileOpenTheWorldHoldsAndTheMouseTheKeysAndTheClickMoveNothing) {
    SampleXGame game;
    if (!test::start_or_skip(game, watcher_body)) {
        return;
    }
    Report start;
    ASSERT_TRUE(wait_for_the_level(game, &start)) << describe(start);
    test::XwdScreen screen_before;
    ASSERT_TRUE(game.wait_for_screen([](const test::XwdScreen&) { return true; }, &screen_before));

    // Open: the physics and the level's frame clock stand still while
    // frames go by.
    test::XwdScreen screen_open;
    Report held;
    ASSERT_TRUE(open_menu(game, &screen_open, &held)) << "Escape did not open the menu\n" << describe(held);
    Report seen;
    ASSERT_TRUE(game.wait_for_report([&](const Report& now) { return frames_since(now, held) >= 30; }, &seen));
    expect_world_as(seen, held);
    ASSERT_TRUE(game.wait_for_screen([](const test::XwdScreen& s) { return shows_menu(s, resume); }, &screen_open));

    // W held and the mouse moved across and down onto "Load": the menu's
    // pointer moves, the player neither walks nor looks.
    game.xdotool("keydown w");
    Report walking_key;
    ASSERT_TRUE(game.wait_for_report([](const Report& now) { return (flags(now) & w_held) != 0; }, &walking_key));
    game.xdotool("mousemove_relative -- 16 0");
    EXPECT_TRUE(point_at_entry(game, 0, 3, load)) << "the pointer never came onto Load";
    ASSERT_TRUE(game.wait_for_report(
        [&](const Report& now) { return frames_since(now, walking_key) >= 30 && (flags(now) & w_held) != 0; }, &seen));
    game.xdotool("keyup w");
    ASSERT_TRUE(game.wait_for_report([](const Report& now) { return (flags(now) & w_held) == 0; }, &seen));
    EXPECT_EQ(value(seen, "tdm_levels"), value(held, "tdm_levels")) << "the player walked\n" << describe(seen);
    expect_world_as(seen, held);
    test::XwdScreen screen_moved;
    ASSERT_TRUE(game.wait_for_screen([](const test::XwdScreen& s) { return shows_menu(s, load); }, &screen_moved));
    EXPECT_EQ(differing_outside_the_menu(screen_open, screen_moved), 0u) << "the view moved behind the menu";

    // A click on "Resume": the menu closes and the world goes on, without
    // a shot at the stack in front of the player and with the view where it
    // was.
    ASSERT_TRUE(point_at_entry(game, 0, -3, resume)) << "the pointer never came onto Resume";
    ASSERT_TRUE(press_and_let_go(game, "mouse", "1", left_held));
    test::XwdScreen screen_after;
    ASSERT_TRUE(game.wait_for_screen(shows_no_menu, &screen_after)) << "the click did not close the menu";
    ASSERT_TRUE(game.wait_for_report(
        [&](const Report& now) {
            return (flags(now) & world_held) == 0 && physics_steps(now) != physics_steps(held) &&
                   frame_clock(now) - frame_clock(held) >= 30000;
        },
        &seen))
        << describe(seen);
    EXPECT_EQ(value(seen, "tdm_levels"), value(held, "tdm_levels")) << "the player walked\n" << describe(seen);
    EXPECT_LT(distance(middle_crate(seen), middle_crate(start)), 0.001f) << "the click shot\n" << describe(seen);
    ASSERT_TRUE(game.wait_for_screen([](const test::XwdScreen&) { return true; }, &screen_after));
    EXPECT_EQ(differing_in_the_view(screen_before, screen_after), 0u) << "the view turned";

    // With the menu closed a click shoots: the crate in sight takes it.
    ASSERT_TRUE(press_and_let_go(game, "mouse", "1", left_held));
    EXPECT_TRUE(game.wait_for_report(
        [&](const Report& now) { return distance(middle_crate(now), middle_crate(start)) > 0.005f; }, &seen))
        << "a click with the menu closed did not shoot\n"
        << describe(seen);

    // The bot walking, the menu holds it too, and lets it go on when it
    // closes.
    ASSERT_TRUE(strafe_to_the_north_wall(game, &seen)) << describe(seen);
    const test::ReportedPlace bot_waiting = bot(seen);
    ASSERT_TRUE(game.wait_for_report([&](const Report& now) { return distance(bot(now), bot_waiting) > 0.05f; }, &seen))
        << "the bot never set off\n"
        << describe(seen);
    ASSERT_TRUE(open_menu(game, &screen_open, &held)) << describe(held);
    ASSERT_TRUE(game.wait_for_report([&](const Report& now) { return frames_since(now, held) >= 30; }, &seen));
    expect_world_as(seen, held);
    ASSERT_TRUE(type_escape(game, false, &seen)) << describe(seen);
    ASSERT_TRUE(game.wait_for_screen(shows_no_menu, &screen_after)) << "Escape did not close the menu";
    EXPECT_TRUE(game.wait_for_report([&](const Report& now) { return distance(bot(now), bot(held)) > 0.05f; }, &seen))
        << "the bot did not walk on\n"
        << describe(seen);

    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

// Holds W (walking east along y = 4, as the player starts) until done.
bool walk_until(const SampleXGame& game, const std::function<bool(const Report&)>& done, Report* seen) {
    game.xdotool("keydown w");
    const bool reached = game.wait_for_report(done, seen);
    game.xdotool("keyup w");
    return reached && game.wait_for_report([](const Report& now) { return (flags(now) & w_held) == 0; }, seen);
}

TEST(SampleBotUnderX, ItWaitsForThePlayerInSightAndKeepsOffTheCratesThePlayerShoves) {
    SampleXGame game;
    if (!test::start_or_skip(game, watcher_body)) {
        return;
    }
    Report waiting;
    ASSERT_TRUE(wait_for_the_level(game, &waiting)) << describe(waiting);

    // The player at its start, out of the bot's sight: the bot waits.
    Report seen;
    ASSERT_TRUE(game.wait_for_report([&](const Report& now) { return frames_since(now, waiting) >= 60; }, &seen));
    EXPECT_EQ(value(seen, "dm_levels"), value(waiting, "dm_levels")) << "the bot set off\n" << describe(seen);
    EXPECT_EQ(bot_searches(seen), 0u);

    // Walking east towards the stack, the player comes in its sight: it
    // searches its way and sets off, round the stack's west side (the crate
    // by the wall leaves no room east of it for the bot).
    ASSERT_TRUE(walk_until(
        game, [](const Report& now) { return bot_searches(now) >= 1; }, &seen))
        << "the bot never saw the player\n"
        << describe(seen);
    // On into the stack, shoving its crates east, some of them flat.
    const test::ReportedPlace stack = middle_crate(waiting);
    ASSERT_TRUE(walk_until(
        game, [&](const Report& now) { return middle_crate(now).x >= stack.x + 1.3f; }, &seen))
        << describe(seen);

    // The bot goes on to room C through the door, never walking into a
    // crate however it lies.
    EXPECT_TRUE(game.wait_for_report([](const Report& now) { return bot(now).y > 9.0f; }, &seen))
        << "the bot never came to room C\n"
        << describe(seen);
    EXPECT_EQ(flags(seen) & bot_stood_on_a_crate, 0u) << describe(seen);

    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

// Holds the key until a wall stops the player: the player's place the same
// over ten frames, within the bounds of where that wall stops it.
bool hold_to_the_wall(const SampleXGame& game, const char* key, const std::function<bool(const Report&)>& at_wall,
                      Report* seen) {
    game.xdotool(std::string("keydown ") + key);
    Report last;
    bool first = true;
    const bool stopped = game.wait_for_report(
        [&](const Report& now) {
            if (first || value(now, "tdm_levels") != value(last, "tdm_levels")) {
                first = false;
                last = now;
                return false;
            }
            return frames_since(now, last) >= 10 && at_wall(now);
        },
        seen);
    game.xdotool(std::string("keyup ") + key);
    return stopped;
}

// Taps the key, each tap held until the game has seen it, until the player
// is where it should be: a held key a loaded machine lets go of frames late
// would carry it metres on.
bool tap_until(const SampleXGame& game, const char* key, uint32_t flag, const std::function<bool(const Report&)>& done,
               Report* seen) {
    for (int tap = 0; tap < 60; ++tap) {
        if (!game.wait_for_report([](const Report&) { return true; }, seen)) {
            return false;
        }
        if (done(*seen)) {
            return true;
        }
        if (!press_and_let_go(game, "key", key, flag)) {
            return false;
        }
    }
    return false;
}

// Turns the player half a turn with the mouse (3600 counts a turn at the
// default sensitivity, the runner turning off the mouse's acceleration), a
// hundred counts between frames.
bool turn_around(const SampleXGame& game, Report* seen) {
    for (int move = 0; move < 18; ++move) {
        const Report before = *seen;
        game.xdotool("mousemove_relative -- 100 0");
        if (!game.wait_for_report([&](const Report& now) { return frames_since(now, before) >= 3; }, seen)) {
            return false;
        }
    }
    return true;
}

TEST(SampleBotUnderX, ItSearchesAgainAroundTheCrateThePlayerShovesIntoItsWayAndStillArrives) {
    SampleXGame game;
    if (!test::start_or_skip(game, watcher_body)) {
        return;
    }
    Report start;
    ASSERT_TRUE(wait_for_the_level(game, &start)) << describe(start);
    Report seen;
    ASSERT_TRUE(game.wait_for_report([](const Report& now) { return wall_crate_x(now) > 6.0f; }, &seen))
        << "the crate by the wall was not found\n"
        << describe(seen);
    const float crate_at_the_wall = wall_crate_x(seen);

    // Behind the bot, out of its sight: along the south wall to the east
    // wall, past the bot's back.
    ASSERT_TRUE(hold_to_the_wall(
        game, "d", [](const Report& now) { return player(now).y < 1.0f; }, &seen))
        << describe(seen);
    ASSERT_TRUE(hold_to_the_wall(
        game, "w", [](const Report& now) { return player(now).x > 7.0f; }, &seen))
        << describe(seen);
    EXPECT_EQ(bot_searches(seen), 0u) << "the bot saw the player behind it\n" << describe(seen);

    // Turned round to look west over the crate by the wall, where the bot
    // will go; north (now to the right) by taps along the east wall, into
    // the bot's sight and the crate's lane: the bot sets off round the
    // crate's west side.
    ASSERT_TRUE(turn_around(game, &seen)) << describe(seen);
    ASSERT_TRUE(tap_until(
        game, "d", d_held, [](const Report& now) { return player(now).y >= 2.3f; }, &seen))
        << describe(seen);
    ASSERT_LT(player(seen).y, 3.0f) << "the player passed the crate\n" << describe(seen);
    ASSERT_TRUE(game.wait_for_report([](const Report& now) { return bot_searches(now) >= 1; }, &seen))
        << "the bot never saw the player\n"
        << describe(seen);
    const uint32_t searches_before = bot_searches(seen);

    // On west into the crate, shoving it across the bot's way ahead of it
    // until the bot searches again or the crate has gone a metre.
    game.xdotool("keydown w");
    const bool shoved = game.wait_for_report(
        [&](const Report& now) {
            return (flags(now) & searched_on_its_way) != 0 || wall_crate_x(now) <= crate_at_the_wall - 1.0f;
        },
        &seen);
    game.xdotool("keyup w");
    ASSERT_TRUE(shoved) << describe(seen);
    ASSERT_TRUE(game.wait_for_report([](const Report& now) { return (flags(now) & w_held) == 0; }, &seen));

    // It searches again from where the crate met its way, walks round it and
    // on through the door to room C, never inside a crate.
    EXPECT_TRUE(game.wait_for_report([](const Report& now) { return (flags(now) & searched_on_its_way) != 0; }, &seen))
        << "the bot never searched again on its way\n"
        << describe(seen);
    EXPECT_GT(bot_searches(seen), searches_before);
    EXPECT_TRUE(game.wait_for_report([](const Report& now) { return bot(now).y > 9.0f; }, &seen))
        << "the bot never came to room C\n"
        << describe(seen);
    EXPECT_EQ(flags(seen) & bot_stood_on_a_crate, 0u) << describe(seen);

    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

}  // namespace
}  // namespace zolt::sample_world_x
