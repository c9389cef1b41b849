// The sample's crates in the real program: the level's rooms, pillars and
// table come from the level pack's physics resources, a stack of the crate's
// hulls settles on room A's floor, and the click's ray from the camera's eye
// knocks the crate in sight (content/crates.zasm, entry 4), reported through
// the configuration file when the game quits.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zolt
