// The sample's crates in the real program: the level's rooms, pillars and
// table come from the level pack's physics resources, a stack of the crate's
// hulls settles on room A's floor, and the click's ray from the camera's eye
// knocks the crate in sight (content/crates.zasm, entry 4), reported through
// the configuration file when the game quits. A frame that comes seconds
// late slows the crates' world instead of piling up its steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/content_script_run.h"

namespace zolt {
namespace {

constexpr const char* knock_task = R"(.code 0 1
.entry quiet
.entry main
quiet:
    end_task
main:
    call code(0, 3, 4)
    push_r0
    push_byte 27        ; dm_levels
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
    call builtin(188)
    end_task
)";

TEST(SampleCrates, TheLevelHoldsTheHullStackAndAClickKnocksTheCrateInSight) {
    const test::ContentScriptRun run = test::run_content_script_under_x(knock_task, "crates.zasm");
    if (run.skipped) {
        GTEST_SKIP() << run.failure;
    }
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    EXPECT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exit_code, ExitCode::normal_end) << run.result.standard_error;
    const std::string& written = run.written;
    EXPECT_NE(written.find("dm_levels = 1\r\n"), std::string::npos) << written;
}

// The crates' task as the game runs it, with a later clock enabled as the
// level's drawing clocks are, so that the steps' messages wait there until
// clock 0's run ends. Once the stack has stood for 150 steps the task
// stalls the main thread for two seconds of real time; in the late frame
// that follows the crates may take only a bounded number of steps.
// Reported: the steps taken from the stall to the start of the frame after
// the late one, the most messages and events ever live, and where the top
// crate (the one a ray along +X at 2.5 m meets) stands, in centimetres plus
// one (0: no crate there), ten frames later.
constexpr const char* stall_task = R"(.code 0 1
.entry quiet
.entry main
.entry quiet
.entry quiet
.entry quiet            ; 4: a crate's contact: no sound here
quiet:
    end_task
main:
    reserve 3           ; 0: the physics time before the stall; 1: when it began; 2: frames left
    push_word 0x2000000 ; clock 20
    call builtin(enable_clocks)
    drop1
    push_zero
    push_word code(0, 3, 1)
    start_task          ; the crates
settle:
    set_r0 0xFFFFD498
    wait
    call builtin(physx_get_simulation_time)
    push_r0
    push_word 250050    ; 150 steps
    compare_unsigned
    jump_if_negative settle
    call builtin(physx_get_simulation_time)
    push_r0
    pop_local1 0
    call builtin(get_time)
    push_r0
    pop_local1 1
stall:
    call builtin(get_time)
    push_r0
    push_local1 1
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
    push_local1 0
    subtract
    push_word 1667
    divide_unsigned
    push_byte 27        ; dm_levels: the steps
    call builtin(set_config_unsigned)
    drop2
    push_byte 10
    pop_local1 2
later:
    set_r0 0xFFFFD498
    wait
    push_local1 2
    decrement
    dup1
    pop_local1 2
    jump_if_not_zero later
    push_byte 10        ; messages
    call builtin(get_server_high_water_count)
    drop1
    push_r0
    push_byte 28        ; tdm_levels
    call builtin(set_config_unsigned)
    drop2
    push_byte 14        ; events
    call builtin(get_server_high_water_count)
    drop1
    push_r0
    push_byte 29        ; ctf_levels
    call builtin(set_config_unsigned)
    drop2
    call_local top_crate_height
    push_r0
    push_byte 30        ; conquest_levels
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
    call builtin(188)
    end_task

top_crate_height:
    reserve 1           ; local 0: the ray's result
    set_r0 16
    set_r2 0
    create_object
    push_r0
    pop_local1 0
    push_one            ; exact shapes
    push_byte 3         ; the shape and the impact point
    push_byte 4         ; the crates' group
    push_byte 3         ; static and dynamic shapes
    push_word 20.0
    push_words3 0.0, 0.0, 1.0   ; along +X
    push_words3 2.5, 4.0, 2.0   ; from (2, 4, 2.5)
    push_zero           ; the main scene
    push_local1 0
    call builtin(physx_raycast_closest_shape)
    release 13
    push_r0
    jump_if_zero top_crate_none
    push_local1 0
    pop_r0
    set_r2 0x01000172   ; the actor hit
    get_property
    set_r2 0x3000000B   ; its position
    get_property
    push_r4
    push_word 100.0
    multiply_float
    push_word 1.5
    add_float
    float_to_unsigned
    pop_r0
    return_to_caller
top_crate_none:
    set_r0 0
    return_to_caller
)";

TEST(SampleCrates, AFrameSecondsLateSlowsTheCratesWorldInsteadOfPilingUpItsSteps) {
    test::ContentScriptSetup setup;
    setup.scripts = {"crates.zasm"};
    const test::ContentScriptRun run = test::run_content_scripts_under_x(stall_task, setup);
    if (run.skipped) {
        GTEST_SKIP() << run.failure;
    }
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    ASSERT_TRUE(run.result.exited);
    ASSERT_EQ(run.result.exit_code, ExitCode::normal_end) << run.result.standard_error;
    const auto read = [&](const char* name) -> int64_t {
        const std::string key = std::string(name) + " = ";
        const size_t at = run.written.find(key);
        return at == std::string::npos ? -1 : std::stoll(run.written.substr(at + key.size()));
    };
    // Two seconds are 120 steps; the late frame, the one it stalled and at
    // most one more take at most eight each.
    const int64_t steps = read("dm_levels");
    EXPECT_GE(steps, 1) << run.written;
    EXPECT_LE(steps, 24) << run.written;
    // A step's two messages each wait on clock 20 with one event: a
    // frame's steps leave a handful, not hundreds.
    EXPECT_GE(read("tdm_levels"), 0) << run.written;
    EXPECT_LT(read("tdm_levels"), 60) << run.written;
    EXPECT_GE(read("ctf_levels"), 0) << run.written;
    EXPECT_LT(read("ctf_levels"), 80) << run.written;
    // The stack stands as it settled: the top crate's bottom face at 2 m.
    EXPECT_NEAR(static_cast<double>(read("conquest_levels") - 1), 202.0, 5.0) << run.written;
}

}  // namespace
}  // namespace zolt
