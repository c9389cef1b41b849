// The sample's jointed props in the real program (content/joints.zasm): the
// door to room C, pushed both ways, stays between shut and square to the
// wall (entry 2), and the chain hangs until a shot breaks it and its bottom
// link falls while the top one stays (entry 3). The two answers are
// reported through the configuration file when the game quits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/content_script_run.h"

namespace zolt {
namespace {

constexpr const char* joints_task = R"(.code 0 1
.entry quiet
.entry main
quiet:
    end_task
main:
    call code(0, 12, 2)
    push_r0
    call code(0, 12, 3)
    push_r0
    push_r0
    add
    add
    push_byte 27        ; dm_levels: 1 for the door and 2 for the chain
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
    call builtin(188)
    end_task
)";

TEST(SampleJoints, TheDoorStaysWithinItsLimitsAndTheShotChainLinkFalls) {
    const test::ContentScriptRun run = test::run_content_script_under_x(joints_task, "joints.zasm");
    if (run.skipped) {
        GTEST_SKIP() << run.failure;
    }
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    EXPECT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exit_code, ExitCode::normal_end) << run.result.standard_error;
    const std::string& written = run.written;
    EXPECT_NE(written.find("dm_levels = 3\r\n"), std::string::npos) << written;
}

}  // namespace
}  // namespace zolt
