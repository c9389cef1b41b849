#pragma once
// The real program under an Xvfb of its own on the built textures and level,
// with a main task of the test's beside one of the sample's script files; the
// task reports its answers through the configuration file it saves.
#include <filesystem>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/display/xvfb_server.h"
#include "support/child_process.h"
#include "zasm/lib/zasm_command.h"

namespace zolt::test {

struct ContentScriptRun {
    // Set when Xvfb is missing: the test skips.
    bool skipped = false;
    // Why the run could not start, empty when it ran.
    std::string failure;
    ChildResult result;
    // The configuration file as the game wrote it.
    std::string written;
};

inline ContentScriptRun run_content_script_under_x(const char* main_task, const char* content_script) {
    ContentScriptRun run_result;
    XvfbServer server;
    if (!XvfbServer::is_installed()) {
        run_result.skipped = true;
        run_result.failure = server.get_failure();
        return run_result;
    }
    if (!server.is_running()) {
        run_result.failure = server.get_failure();
        return run_result;
    }
    const TemporaryFolder folder;
    const std::string main_source = folder.write_file("main.zasm", main_task);
    const std::string pack = folder.get_path("game.pack");
    const std::string script = std::string(ZOLT_CONTENT_SOURCE_PATH) + "/" + content_script;
    std::vector<const char*> arguments = {"zasm",       "assemble",          "--key",       "0",
                                          pack.c_str(), main_source.c_str(), script.c_str()};
    if (tools::run_zasm(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data())) != 0) {
        run_result.failure = "zasm refused the scripts";
        return run_result;
    }
    for (const char* name : {"textures.pack", "level.pack"}) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder.get_path(name));
    }
    folder.write_file("pack.list", "game.pack\ntextures.pack\nlevel.pack\n");
    folder.write_file("result.txt", "");

    ProgramRun run;
    run.arguments = {"config", "result.txt", "window_width", "160", "window_height", "120"};
    run.environment_overrides = {"DISPLAY=" + server.get_display()};
    run.working_folder = folder.get_folder().string();
    run.timeout_milliseconds = 90000;
    run_result.result = run_program(ZOLT_BINARY_PATH, run);
    run_result.written = read_file_bytes(folder.get_path("result.txt"));
    return run_result;
}

}  // namespace zolt::test
