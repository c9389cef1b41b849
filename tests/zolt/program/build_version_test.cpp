// The build the scripts see: a first task asks builtin 226 and hands the
// answer back through the configuration file, in the real program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "support/child_process.h"
#include "support/game_folder.h"
#include "zasm/lib/zasm_command.h"

namespace zolt {
namespace {

// Writes builtin 226's answer to ctf_levels, saves the configuration file and
// quits.
constexpr const char* build_version_task = R"(.code 0 1
.entry quiet
.entry main
quiet:
    end_task
main:
    call builtin(get_build_version)
    push_r0
    push_byte 29        ; ctf_levels
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
    call builtin(quit)
    end_task
)";

// The value of a line "name = value" of the file; -1 when there is none.
long read_setting(const test::TemporaryFolder& folder, const std::string& name) {
    const std::string text = test::read_file_bytes(folder.get_path("result.txt"));
    const size_t found = text.find(name + " = ");
    return found == std::string::npos ? -1 : std::stol(text.substr(found + name.size() + 3));
}

TEST(ZoltProgram, BuiltinTwoTwentySixAnswersTheBuildVersionVariable) {
    const struct {
        std::vector<std::string> arguments;
        long expected;
    } cases[] = {
        {{}, 10071},
        {{"build_version", "4242"}, 4242},
    };
    for (const auto& c : cases) {
        const test::TemporaryFolder folder;
        const std::string source = folder.write_file("main.zasm", build_version_task);
        const std::string pack = folder.get_path("game.pack");
        std::vector<const char*> zasm = {"zasm", "assemble", "--key", "0", pack.c_str(), source.c_str()};
        ASSERT_EQ(tools::run_zasm(static_cast<int>(zasm.size()), const_cast<char**>(zasm.data())), 0);
        test::copy_sample_textures_pack(folder.get_folder().string());
        folder.write_file("pack.list", "game.pack\ntextures.pack\n");
        folder.write_file("result.txt", "");

        test::ProgramRun run;
        run.working_folder = folder.get_folder().string();
        run.arguments = {"config", "result.txt", "window_width", "160", "window_height", "120"};
        run.arguments.insert(run.arguments.end(), c.arguments.begin(), c.arguments.end());
        run.environment_overrides = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy"};
        run.timeout_milliseconds = 60000;
        const test::ChildResult result = test::run_program(ZOLT_BINARY_PATH, run);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exit_code, ExitCode::normal_end) << result.standard_error;
        EXPECT_EQ(read_setting(folder, "ctf_levels"), c.expected) << result.standard_error;
    }
}

}  // namespace
}  // namespace zolt
