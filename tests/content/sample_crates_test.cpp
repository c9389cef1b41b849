// The sample's crates in the real program: the level's rooms, pillars and
// table come from the level pack's physics resources, a stack of the crate's
// hulls settles on room A's floor, and the click's ray from the camera's eye
// knocks the crate in sight (content/crates.zasm, entry 4), reported through
// the configuration file when the game quits.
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
    test::XvfbServer server;
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << server.get_failure();
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    const test::TemporaryFolder folder;
    const std::string main_source = folder.write_file("main.zasm", knock_task);
    const std::string pack = folder.get_path("game.pack");
    const std::string crates = std::string(ZOLT_CONTENT_SOURCE_PATH) + "/crates.zasm";
    std::vector<const char*> arguments = {"zasm",       "assemble",          "--key",       "0",
                                          pack.c_str(), main_source.c_str(), crates.c_str()};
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
    EXPECT_NE(written.find("dm_levels = 1\r\n"), std::string::npos) << written;
}

}  // namespace
}  // namespace zolt
