// The sample's jointed props in the real program (content/joints.zasm): the
// door to room C, pushed both ways, stays between shut and square to the
// wall (entry 2), and the chain hangs until a shot breaks it and its bottom
// link falls while the top one stays (entry 3). The two answers are
// reported through the configuration file when the game quits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/display/xvfb_server.h"
#include "support/child_process.h"
#include "zasm/lib/zasm_command.h"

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
    test::XvfbServer server;
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << server.get_failure();
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    const test::TemporaryFolder folder;
    const std::string main_source = folder.write_file("main.zasm", joints_task);
    const std::string pack = folder.get_path("game.pack");
    const std::string joints = std::string(ZOLT_CONTENT_SOURCE_PATH) + "/joints.zasm";
    std::vector<const char*> arguments = {"zasm",       "assemble",          "--key",       "0",
                                          pack.c_str(), main_source.c_str(), joints.c_str()};
    ASSERT_EQ(tools::run_zasm(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data())), 0);
    for (const char* name : {"textures.pack", "level.pack"}) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder.get_path(name));
    }
    folder.write_file("pack.list", "game.pack\ntextures.pack\nlevel.pack\n");
    folder.write_file("result.txt", "");

    test::ProgramRun run;
    run.arguments = {"config", "result.txt", "window_width", "160", "window_height", "120"};
    run.environment_overrides = {"DISPLAY=" + server.get_display()};
    run.working_folder = folder.get_folder().string();
    run.timeout_milliseconds = 90000;
    const test::ChildResult result = test::run_program(ZOLT_BINARY_PATH, run);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, ExitCode::normal_end) << result.standard_error;
    const std::string written = test::read_file_bytes(folder.get_path("result.txt"));
    EXPECT_NE(written.find("dm_levels = 3\r\n"), std::string::npos) << written;
}

}  // namespace
}  // namespace zolt
