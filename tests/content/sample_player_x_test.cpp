// The sample's player in the game program under an X server of its own,
// its keys held and let go by xdotool as an X client: they go through X,
// SDL and the input devices to the level's script. The level, its physics
// and its jointed props run from the sample's own scripts; the test's main
// task stands in for the sample's (no intro, no self-check), polls the
// input once a frame as the sample's does, and writes what it sees of the
// player into the configuration file every frame: its position, how long
// W and S have been held in the time the world stepped (which the level's
// walk keeps pace with, a slow frame dropping some of both) and the longest
// step of it among them. Every wait is on that file (or on the end of the
// game), bounded in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "support/child_process.h"
#include "support/sample_x_game.h"
#include "support/watcher_lines.h"

namespace zolt::sample_player_x {
namespace {

constexpr float walking_speed = 3.0f;
constexpr uint32_t ticks_per_second = 100000;
// The player's capsule (radius 0.3 and its skin of 0.1) against room A's
// west wall at x = 0.
constexpr float stop_at_west_wall = 0.3f + 0.1f;
// Room A's east wall at x = 8 beside the doorway, as near as the player
// comes to it.
constexpr float stop_at_east_wall = 8.0f - stop_at_west_wall;
// A walk east with the player's middle south of this line keeps its body
// off the crate by the wall (Y 2.1 to 3.1), south of the stack.
constexpr float clear_of_the_crates = 2.1f - stop_at_west_wall;
constexpr float clear_line_mark = 1.5f;
constexpr uint32_t held_bit = 0x80000000u;

// Finds the player by its body under the start (group 1), then once a frame
// writes dm_levels = x, tdm_levels = y (float bits), ctf_levels and
// conquest_levels = the ticks the world stepped while W and S were held
// (top bit: held now) and dm_time_limit = 1 + the longest of those steps
// in tenths of a millisecond.
const std::string watcher_main_body =
    R"(
    reserve 7           ; 0 the player; 1 W ticks; 2 S ticks; 3 longest; 4 ray result; 5 step;
                        ; 6 the time of the last run
)" +
    test::start_level_tasks({test::LevelTask::pack, test::LevelTask::sounds, test::LevelTask::statics_and_crates,
                             test::LevelTask::door_and_chain, test::LevelTask::rooms}) +
    test::clear_locals({0, 1, 2, 3}) +
    R"(
    call builtin(physx_get_simulation_time)
    push_r0
    pop_local1 6
)" + test::make_ray_result(4) +
    R"(
frame:
    push_byte 0x20
    call builtin(poll_input)
    drop1
    push_local1 0
    jump_if_not_zero found
    push_one
    push_byte 3
    push_byte 2         ; the player's group only
    push_byte 3
    push_word 5.0
    push_words3 -1.0, 0.0, 0.0
    push_words3 2.8, 4.0, 1.5
    push_zero
    push_local1 4
    call builtin(physx_raycast_closest_shape)
    release 13
    push_r0
    jump_if_zero next
    push_local1 4
    pop_r0
    set_r2 0x01000172
    get_property        ; the body
    set_r2 0x0100012C
    get_property        ; its controller
    push_r0
    pop_local1 0
    push_local1 0
    jump_if_zero next
found:
    call builtin(physx_get_simulation_time)
    push_r0
    push_local1 6
    subtract
    pop_local1 5
    push_r0
    pop_local1 6
    push_word 0xFFFFFFFF
    push_byte 138       ; W
    call builtin(is_input_active)
    drop2
    push_local1 1
    push_word 0x7FFFFFFF
    bitwise_and
    push_r0
    jump_if_zero w_up
    push_local1 5
    add
    push_word 0x80000000
    bitwise_or
    push_local1 3
    push_local1 5
    maximum_unsigned
    pop_local1 3
w_up:
    pop_local1 1
    push_word 0xFFFFFFFF
    push_byte 134       ; S
    call builtin(is_input_active)
    drop2
    push_local1 2
    push_word 0x7FFFFFFF
    bitwise_and
    push_r0
    jump_if_zero s_up
    push_local1 5
    add
    push_word 0x80000000
    bitwise_or
    push_local1 3
    push_local1 5
    maximum_unsigned
    pop_local1 3
s_up:
    pop_local1 2
    push_local1 0
    pop_r0
    set_r2 0x3000000B
    get_property
    push_r2
    push_r0
    push_byte 27
    call_local report
    drop2
    push_byte 28
    call_local report
    drop2
    push_local1 1
    push_byte 29
    call_local report
    drop2
    push_local1 2
    push_byte 30
    call_local report
    drop2
    push_local1 3
    call_local save_report
    drop1
next:
    set_r0 1667
    wait
    jump frame
)";

struct Seen {
    bool found = false;
    float x = 0, y = 0;
    uint32_t forward_ticks = 0, back_ticks = 0;
    bool forward_held = false, back_held = false;
    // Seconds.
    float longest_frame = 0;
};

float float_of(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The watcher's report as what it saw; false before it found the player.
bool read_seen(const test::SampleXGame::Report& values, Seen* seen) {
    // Values at their defaults (0) are not written; the player's x never is 0.
    if (values.count("dm_levels") == 0) {
        return false;
    }
    const auto value = [&values](const char* key) { return values.count(key) != 0 ? values.at(key) : 0; };
    seen->found = true;
    seen->x = float_of(value("dm_levels"));
    seen->y = float_of(value("tdm_levels"));
    seen->forward_ticks = value("ctf_levels") & ~held_bit;
    seen->forward_held = (value("ctf_levels") & held_bit) != 0;
    seen->back_ticks = value("conquest_levels") & ~held_bit;
    seen->back_held = (value("conquest_levels") & held_bit) != 0;
    seen->longest_frame = static_cast<float>(value("dm_time_limit") - 1) * 0.0001f;
    return true;
}

// Waits until the watcher's report shows what is asked; *seen is the last
// report read in which the player was found.
bool wait_for(const test::SampleXGame& game, const std::function<bool(const Seen&)>& done, Seen* seen) {
    test::SampleXGame::Report last;
    return game.wait_for_report(
        [&](const test::SampleXGame::Report& now) {
            Seen read;
            if (!read_seen(now, &read)) {
                return false;
            }
            *seen = read;
            return done(read);
        },
        &last);
}

TEST(SamplePlayerUnderX, SHeldStopsAtTheWallAndWHeldTwoSecondsWalksAtTheWalkingSpeed) {
    test::SampleXGame game;
    if (!test::start_or_skip(game, watcher_main_body)) {
        return;
    }

    Seen start;
    ASSERT_TRUE(wait_for(
        game, [](const Seen& seen) { return seen.found; }, &start))
        << "the player was never found";
    EXPECT_NEAR(start.x, 1.5f, 0.05f);
    EXPECT_NEAR(start.y, 4.0f, 0.05f);

    // The crate stack stands on the straight way east from the start, and
    // the crates a walk shoves tumble against the player one way or another.
    // So D first steps it right (-Y) off that line: however late X and the
    // machine let the key go, it ends between the mark and the south wall,
    // where a walk east passes south of the crate by the wall.
    game.xdotool("keydown d");
    Seen aside;
    const bool stepped_aside = wait_for(
        game, [](const Seen& seen) { return seen.y < clear_line_mark; }, &aside);
    game.xdotool("keyup d");
    ASSERT_TRUE(stepped_aside) << "D never walked the player aside";

    // S for longer, by the game's own time, than the way back to the west
    // wall takes, and until the player is seen at the wall (on a loaded
    // machine the walk may take longer than its time): it stops there and
    // stands against it. The level has seen D let go before the watcher
    // sees S held.
    const float way_back = aside.x - stop_at_west_wall + 0.3f;
    game.xdotool("keydown s");
    Seen back;
    ASSERT_TRUE(wait_for(
        game,
        [way_back](const Seen& seen) {
            return seen.back_held && walking_speed * seen.back_ticks / ticks_per_second > way_back &&
                   seen.x < stop_at_west_wall + 0.03f;
        },
        &back))
        << "S never walked the player back to the wall: " << back.x;
    game.xdotool("keyup s");
    ASSERT_TRUE(wait_for(
        game, [](const Seen& seen) { return seen.back_ticks > 0 && !seen.back_held; }, &back))
        << "S was never seen let go";
    EXPECT_NEAR(back.x, stop_at_west_wall, 0.03f);
    ASSERT_LT(back.y, clear_of_the_crates) << "the player walks back on the crates' line";

    // W for two seconds of the game's time: along its heading (+X), at the
    // walking speed for the time W was seen held; the level may see the key
    // a step earlier or later than the watcher at either end.
    game.xdotool("keydown w");
    Seen forward;
    ASSERT_TRUE(wait_for(
        game, [](const Seen& seen) { return seen.forward_held && seen.forward_ticks >= 2 * ticks_per_second; },
        &forward))
        << "W was never seen held";
    game.xdotool("keyup w");
    ASSERT_TRUE(wait_for(
        game, [](const Seen& seen) { return seen.forward_ticks > 0 && !seen.forward_held; }, &forward))
        << "W was never seen let go";
    const float held_seconds = static_cast<float>(forward.forward_ticks) / ticks_per_second;
    // The game's own time for the hold, which X and a loaded machine may
    // stretch or shorten; a walk that long goes on to room A's east wall.
    EXPECT_GT(held_seconds, 0.5f);
    const float clear_way = stop_at_east_wall - back.x;
    const float tolerance = 2 * walking_speed * forward.longest_frame + 0.15f;
    EXPECT_NEAR(forward.x - back.x, std::min(walking_speed * held_seconds, clear_way), tolerance)
        << held_seconds << " s held, the longest step " << forward.longest_frame << " s";
    EXPECT_NEAR(forward.y, back.y, 0.05f);

    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

}  // namespace
}  // namespace zolt::sample_player_x
