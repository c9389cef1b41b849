#include "support/two_player_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/sample_x_game.h"
#include "zasm/lib/zasm_command.h"

namespace zolt::test {
namespace {

// The first task starts only the two-player mode and waits.
constexpr const char* two_player_main_body = R"(
    push_zero
    push_word code(0, 8, 1)
    start_task
idle:
    set_r0 100000
    wait
    jump idle
)";

}  // namespace

void make_two_player_folder(const TemporaryFolder& folder) {
    const std::string main_source = folder.write_file("main.zasm", std::string(main_task_head) + two_player_main_body);
    const std::string pack = folder.get_path("game.pack");
    const std::string two_player = std::string(ZOLT_CONTENT_SOURCE_PATH) + "/two_player.zasm";
    const std::string figure = std::string(ZOLT_CONTENT_SOURCE_PATH) + "/figure.zasm";
    std::vector<const char*> arguments = {
        "zasm", "assemble", "--key", "0", pack.c_str(), main_source.c_str(), two_player.c_str(), figure.c_str()};
    ASSERT_EQ(tools::run_zasm(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data())), 0);
    for (const char* name : {"textures.pack", "figure.pack"}) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder.get_path(name));
    }
    folder.write_file("pack.list", "game.pack\ntextures.pack\nfigure.pack\n");
    folder.write_file("result.txt", "");
}

ProgramRun make_two_player_run(const TemporaryFolder& folder, const std::vector<std::string>& online_arguments) {
    ProgramRun run;
    run.working_folder = folder.get_folder().string();
    run.arguments = {"config", "result.txt", "window_width", "160", "window_height", "120"};
    run.arguments.insert(run.arguments.end(), online_arguments.begin(), online_arguments.end());
    // No display and no sound: the game runs offscreen.
    run.environment_overrides = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy"};
    run.timeout_milliseconds = 150000;
    return run;
}

long read_report(const TemporaryFolder& folder, const std::string& name) {
    const std::string text = read_file_bytes(folder.get_path("result.txt"));
    const size_t found = text.find(name + " = ");
    return found == std::string::npos ? -1 : std::stol(text.substr(found + name.size() + 3));
}

void expect_figure_followed_the_other(const TemporaryFolder& folder, const char* who) {
    const long step = read_report(folder, "tdm_levels");
    EXPECT_GT(step, 300) << who;
    EXPECT_NEAR(read_report(folder, "dm_levels"), 2000 + 5 * step, 2) << who;
}

}  // namespace zolt::test
