// The sample's bot (content/bot.zasm) in the real program under an X server
// of its own. Its searches: a box moved into its way is seen ahead and
// searched around; the shut door leaves only the way to the door, and the
// door swung open the way on (entries 2 and 3). And the level as the game
// starts it, the figure walking as the bot once the player stands in its
// sight: it comes in by room A's south wall, goes through the doorway
// (pushing the door open) and round room C's pillar to its goal, the path it
// followed clear of the pillar; a crate put just ahead of it, its box over
// the bot, is stepped away from and searched around. The
// answers come back through the configuration file the test's main task
// saves when the bot is done or the level's frame clock runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/content_script_run.h"
#include "support/watcher_lines.h"

namespace zolt {
namespace {

// The configuration's value of a variable, or -1 when it is not written.
int64_t written_value(const std::string& written, const std::string& name) {
    const std::string key = name + " = ";
    for (size_t at = written.find(key); at != std::string::npos; at = written.find(key, at + 1)) {
        if (at == 0 || written[at - 1] == '\n') {
            return std::stoll(written.substr(at + key.size()));
        }
    }
    return -1;
}

float as_float(int64_t bits) {
    const uint32_t word = static_cast<uint32_t>(bits);
    float value = 0;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

constexpr const char* searches_task = R"(.code 0 1
.entry quiet
.entry main
quiet:
    end_task
main:
    call code(0, 20, 2)
    push_r0
    push_byte 27        ; dm_levels: the re-search around a box
    call builtin(set_config_unsigned)
    drop2
    call code(0, 20, 3)
    push_r0
    push_byte 28        ; tdm_levels: the door
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
    call builtin(188)
    end_task
)";

TEST(SampleBot, ABoxMovedIntoTheWayIsSearchedAroundAndAShutDoorLeavesOnlyTheWayToIt) {
    const test::ContentScriptRun run = test::run_content_script_under_x(searches_task, "bot.zasm");
    if (run.skipped) {
        GTEST_SKIP() << run.failure;
    }
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    EXPECT_EQ(run.result.exit_code, ExitCode::normal_end) << run.result.standard_error;
    // 1 a way from room A to room C; 2 the box put on it is seen ahead; 4 a
    // new search goes around it, 8 clear ahead, 16 to the same goal.
    EXPECT_EQ(written_value(run.written, "dm_levels"), 31) << run.written;
    // 1 no way past the shut door; 2 the way to the spot in front of it; 4
    // a way once it swung open.
    EXPECT_EQ(written_value(run.written, "tdm_levels"), 7) << run.written;
}

// The head of a level task's frame: it waits for the next frame, goes on to
// done once the level's frame clock passes 90 seconds, back to frame while
// the bot is not there, and else has its place in locals 1 and 2 (x, y).
constexpr const char* next_bot_place = R"(    set_r0 1667
    wait
    push_byte 11
    call builtin(get_clock_target)
    drop1
    push_r0
    push_word 9000000   ; 90 s of the level's frame clock
    compare_unsigned
    jump_if_positive done
    push_word 0x00100200
    pop_r0
    resolve_object
    push_r0
    jump_if_zero frame
    set_r2 0x3000000B
    get_property
    push_r0
    pop_local1 1
    push_r2
    pop_local1 2
)";

// Local 3 raised and the player put where the bot sees it, once a level
// task's frame finds local 3 zero.
constexpr const char* put_player_in_sight = R"(    push_one
    pop_local1 3
    push_words3 0.9, 7.5, 1.5   ; the player, put where the bot sees it
    push_word 0x00100202
    pop_r0
    resolve_object
    set_r2 0x3000000B
    set_property
)";

// The end of a level task: the bot's last place (locals 1 and 2, x and y)
// into ctf_levels and conquest_levels, the configuration saved, and the game
// told to quit.
constexpr const char* report_place_and_end = R"(    push_local1 1
    push_byte 29        ; ctf_levels
    call builtin(set_config_unsigned)
    drop2
    push_local1 2
    push_byte 30        ; conquest_levels
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
    call builtin(188)
    end_task
)";

// Bits in dm_levels: 1 the bot stood at its goal in room C; 2 it never
// stood in the pillar's footprint; 4 it crossed the line between rooms A
// and C only in the doorway; 8 it came in by room A's south wall; 16 every
// leg of the path it last followed keeps out of the pillar's footprint.
// tdm_levels: the level's frame clock at the end; ctf_levels and
// conquest_levels: where the bot stood (float bits of x and y).
const std::string level_task = R"(.code 0 1
.entry quiet
.entry main
quiet:
    end_task
main:
    reserve 4           ; 0 bits, 1 x, 2 y, 3 seen
)" +
                               test::start_level_tasks({test::LevelTask::pack, test::LevelTask::statics_and_crates,
                                                        test::LevelTask::door_and_chain, test::LevelTask::rooms}) +
                               R"(
    push_byte 6
    pop_local1 0
    push_zero
    pop_local1 3
frame:
)" + std::string(next_bot_place) +
                               R"(    push_local1 3
    jump_if_not_zero seen
)" + std::string(put_player_in_sight) +
                               R"(    push_local1 2
    push_word 2.0
    compare_float
    jump_if_not_negative seen
    push_byte 8
    push_local1 0
    bitwise_or
    pop_local1 0
seen:
    push_local1 1
    push_local1 2
    call_local in_pillar
    drop2
    push_r0
    jump_if_zero pillar_clear
    push_word 0xFFFFFFFD
    push_local1 0
    bitwise_and
    pop_local1 0
pillar_clear:
    push_local1 2
    push_word 8.0
    subtract_float
    absolute_float
    push_word 0.3
    compare_float
    jump_if_not_negative wall_clear
    push_local1 1
    push_word 4.0
    subtract_float
    absolute_float
    push_word 1.0
    compare_float
    jump_if_not_positive wall_clear
    push_word 0xFFFFFFFB
    push_local1 0
    bitwise_and
    pop_local1 0
wall_clear:
    push_local1 1
    push_local1 2
    push_words2 1.5, 14.0
    subtract_vector2
    length_vector2
    push_word 0.05
    compare_float
    jump_if_positive frame
    push_one
    push_local1 0
    bitwise_or
    pop_local1 0
done:
    push_word 0x00100201
    call_local legs_clear
    drop1
    push_r0
    jump_if_zero report
    push_byte 16
    push_local1 0
    bitwise_or
    pop_local1 0
report:
    push_local1 0
    push_byte 27        ; dm_levels
    call builtin(set_config_unsigned)
    drop2
    push_byte 11
    call builtin(get_clock_target)
    drop1
    push_r0
    push_byte 28        ; tdm_levels
    call builtin(set_config_unsigned)
    drop2
)" + std::string(report_place_and_end) +
                               R"(
; r0 = 1 when (arguments 1, 0: x, y) lies within 0.1 of room C's pillar,
; a unit square round (2.5, 10.5).
in_pillar:
    push_argument1 1
    push_word 2.5
    subtract_float
    absolute_float
    push_word 0.6
    compare_float
    jump_if_not_negative in_pillar_no
    push_argument1 0
    push_word 10.5
    subtract_float
    absolute_float
    push_word 0.6
    compare_float
    jump_if_not_negative in_pillar_no
    set_r0 1
    return_to_caller
in_pillar_no:
    set_r0 0
    return_to_caller

; r0 = x, r2 = y of the point (argument 0) of the path (argument 1).
point_at:
    push_argument1 0
    push_argument1 1
    pop_r0
    set_r2 0x03000240   ; current index
    set_property
    push_argument1 1
    pop_r0
    set_r2 0x3000000B
    get_property
    return_to_caller

; r0 = 1 when the path (argument 0) has two points or more and each leg
; between them, tried at 33 points, keeps out of the pillar's footprint.
legs_clear:
    reserve 7           ; 0 leg, 1 count, 2 ax, 3 ay, 4 bx, 5 by, 6 step
    push_argument1 0
    pop_r0
    resolve_object
    push_r0
    jump_if_zero legs_fail
    set_r2 0x0300023F   ; point count
    get_property
    push_r0
    pop_local1 1
    push_local1 1
    push_byte 2
    compare_unsigned
    jump_if_negative legs_fail
    push_zero
    pop_local1 0
legs_next:
    push_argument1 0
    push_local1 0
    call_local point_at
    drop2
    push_r0
    pop_local1 2
    push_r2
    pop_local1 3
    push_argument1 0
    push_local1 0
    increment
    call_local point_at
    drop2
    push_r0
    pop_local1 4
    push_r2
    pop_local1 5
    push_zero
    pop_local1 6
legs_step:
    push_local1 6
    unsigned_to_float
    push_word 0.03125
    multiply_float      ; t
    dup1
    push_local1 4
    push_local1 2
    subtract_float
    multiply_float
    push_local1 2
    add_float           ; t x
    swap1
    push_local1 5
    push_local1 3
    subtract_float
    multiply_float
    push_local1 3
    add_float           ; x y
    call_local in_pillar
    drop2
    push_r0
    jump_if_not_zero legs_fail
    push_local1 6
    increment
    dup1
    pop_local1 6
    push_byte 33
    compare_unsigned
    jump_if_negative legs_step
    push_local1 0
    increment
    dup1
    pop_local1 0
    push_local1 1
    decrement
    compare_unsigned
    jump_if_negative legs_next
    set_r0 1
    return_to_caller
legs_fail:
    set_r0 0
    return_to_caller
)";

// The level's scripts as the game runs them, with the task in place of the
// game's own main task.
test::ContentScriptRun run_level(const std::string& task) {
    test::ContentScriptSetup setup;
    // The sample's scripts the level runs, all but the game's own main task.
    setup.scripts = {"bot.zasm",        "crates.zasm",     "figure.zasm",      "fire.zasm", "hud.zasm",
                     "joints.zasm",     "level.zasm",      "level_debug.zasm", "menu.zasm", "records.zasm",
                     "self_check.zasm", "sound_demo.zasm", "two_player.zasm"};
    setup.packs = {"textures.pack", "sounds.pack", "figure.pack", "level.pack"};
    // The level's frame clock moves by one frame period a frame, however
    // slowly the frames come.
    setup.settings = {"frame_rate_update_period", "0", "frame_drop_limit", "0"};
    // The sound thread's thread-local blocks, which the sanitizer's runtime
    // keeps, are not the program's leaks (as for the intro under X).
    setup.environment = {"ASAN_OPTIONS=intercept_tls_get_addr=0:detect_leaks=0"};
    setup.timeout_milliseconds = 300000;
    return test::run_content_scripts_under_x(task.c_str(), setup);
}

// Runs the level task to its end and expects the bits it writes, saying
// where the bot stood when they differ.
void expect_level_bits(const std::string& task, int64_t bits) {
    const test::ContentScriptRun run = run_level(task);
    if (run.skipped) {
        GTEST_SKIP() << run.failure;
    }
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    EXPECT_EQ(run.result.exit_code, ExitCode::normal_end) << run.result.standard_error;
    EXPECT_EQ(written_value(run.written, "dm_levels"), bits)
        << "the bot stood at (" << as_float(written_value(run.written, "ctf_levels")) << ", "
        << as_float(written_value(run.written, "conquest_levels")) << ")\n"
        << run.written;
}

TEST(SampleBot, TheBotWalksFromRoomAThroughTheDoorRoundThePillarToItsGoalInRoomC) {
    expect_level_bits(level_task, 31);
}

// A crate put on the bot's way 0.78 ahead of it, once it has walked a metre:
// the bot stands in the crate's box (0.8 round its middle), not in the
// crate, and a frame's walk (0.24 at the most) cannot take it into the
// crate. Bits in dm_levels: 1 the bot came to room C; 2 its middle never
// stood in the crate (a unit cube that stays as it was put); 4 the crate was
// put. ctf_levels and conquest_levels: where the bot stood, as above.
const std::string crate_put_task = R"(.code 0 1
.entry quiet
.entry main
quiet:
    end_task
main:
    reserve 9           ; 0 bits, 1 x, 2 y, 3 the player put, 4 the crate by the wall, 5, 6 the bot's place a frame
                        ; before, then its step, then the crate's place, 7 the crate put, 8 a ray's result
)" +
                                   test::start_level_tasks({test::LevelTask::pack, test::LevelTask::statics_and_crates,
                                                            test::LevelTask::door_and_chain, test::LevelTask::rooms}) +
                                   test::clear_locals({1, 2, 3, 4, 7}) + test::make_ray_result(8) + R"(
    push_byte 2
    pop_local1 0
frame:
    push_local1 1
    pop_local1 5
    push_local1 2
    pop_local1 6
)" + std::string(next_bot_place) + R"(    push_local1 3
    jump_if_not_zero player_put
)" + std::string(put_player_in_sight) +
                                   R"(    jump frame
player_put:
    push_local1 4
    jump_if_not_zero crate_found
    push_one            ; exact shapes
    push_byte 3         ; the shape and the impact point
    push_byte 4         ; the crates' group
    push_byte 2         ; moving shapes
    push_word 3.0
    push_words3 0.0, 0.0, -1.0  ; along -x
    push_words3 0.5, 2.6, 7.6   ; from (7.6, 2.6), half a metre up
    push_zero           ; the main scene
    push_local1 8
    call builtin(physx_raycast_closest_shape)
    release 13
    push_r0
    jump_if_zero frame
    push_local1 8
    pop_r0
    set_r2 0x01000172   ; the actor hit
    get_property
    push_r0
    pop_local1 4
    jump frame
crate_found:
    push_local1 7
    jump_if_not_zero crate_put
    push_local1 1
    push_local1 2
    push_words2 6.5, 1.2
    subtract_vector2
    length_vector2
    push_word 1.0
    compare_float
    jump_if_negative frame
    push_local1 1       ; its step: along the larger of its x and y, the crate goes 0.78 ahead
    push_local1 5
    subtract_float
    pop_local1 5
    push_local1 2
    push_local1 6
    subtract_float
    pop_local1 6
    push_zero           ; z
    push_local1 5
    absolute_float
    push_local1 6
    absolute_float
    compare_float
    jump_if_negative put_along_y
    push_local1 2
    push_local1 5
    call_local ahead
    drop1
    push_r0
    push_local1 1
    add_float
    jump put
put_along_y:
    push_local1 6
    call_local ahead
    drop1
    push_r0
    push_local1 2
    add_float
    push_local1 1
put:
    pop_local1 5        ; x
    pop_local1 6        ; y
    drop1
    push_zero
    push_local1 6
    push_local1 5
    push_local1 4
    pop_r0
    set_r2 0x3000000B
    set_property
    ; Its placement, which the crate's box follows, goes there at once too:
    ; the world steps by real time and this task's frames by the level's
    ; frame clock, so the step that would take it there may come frames
    ; later, with the bot walking on meanwhile.
    push_zero
    push_local1 6
    push_local1 5
    push_local1 4
    pop_r0
    set_r2 0x0100000A
    get_property
    set_r2 0x3000000B
    set_property
    push_one
    pop_local1 7
    push_byte 4
    push_local1 0
    bitwise_or
    pop_local1 0
    jump frame
crate_put:
    push_local1 4
    pop_r0
    set_r2 0x3000000B
    get_property
    push_r0
    push_local1 1
    subtract_float
    absolute_float
    push_r2
    push_local1 2
    subtract_float
    absolute_float
    maximum_float
    push_word 0.5
    compare_float
    jump_if_not_negative crate_clear
    push_word 0xFFFFFFFD
    push_local1 0
    bitwise_and
    pop_local1 0
crate_clear:
    push_local1 2
    push_word 9.0
    compare_float
    jump_if_negative frame
    push_one
    push_local1 0
    bitwise_or
    pop_local1 0
done:
    push_local1 0
    push_byte 27        ; dm_levels
    call builtin(set_config_unsigned)
    drop2
)" + std::string(report_place_and_end) +
                                   R"(
; r0 = 0.78 with the sign of (argument 0).
ahead:
    push_argument1 0
    push_zero
    compare_float
    jump_if_negative ahead_back
    push_word 0.78
    pop_r0
    return_to_caller
ahead_back:
    push_word -0.78
    pop_r0
    return_to_caller
)";

TEST(SampleBot, ACratePutOnItsWayWhereItStandsInTheCratesBoxIsSearchedAroundNotWalkedThrough) {
    expect_level_bits(crate_put_task, 7);
}

}  // namespace
}  // namespace zolt
