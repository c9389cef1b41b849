#pragma once
// The real program under an Xvfb of its own on the built textures and level
// (or more of the sample's packs), with a main task of the test's beside one
// or more of the sample's script files; the task reports its answers
// through the configuration file it saves.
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

// The sample's packs a run copies beside the game pack the test assembles.
struct ContentScriptSetup {
    // Script files of content/ assembled beside the test's main task.
    std::vector<std::string> scripts;
    std::vector<std::string> packs = {"textures.pack", "level.pack"};
    // More configuration variables for the command line, name then value.
    std::vector<std::string> settings;
    // More of the program's environment, NAME=value.
    std::vector<std::string> environment;
    int timeout_milliseconds = 90000;
};

inline ContentScriptRun run_content_scripts_under_x(const char* main_task, const ContentScriptSetup& setup) {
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
    std::vector<std::string> sources;
    for (const std::string& script : setup.scripts) {
        sources.push_back(std::string(ZOLT_CONTENT_SOURCE_PATH) + "/" + script);
    }
    std::vector<const char*> arguments = {"zasm", "assemble", "--key", "0", pack.c_str(), main_source.c_str()};
    for (const std::string& source : sources) {
        arguments.push_back(source.c_str());
    }
    if (tools::run_zasm(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data())) != 0) {
        run_result.failure = "zasm refused the scripts";
        return run_result;
    }
    std::string list = "game.pack\n";
    for (const std::string& name : setup.packs) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder.get_path(name));
        list += name + "\n";
    }
    folder.write_file("pack.list", list);
    folder.write_file("result.txt", "");

    ProgramRun run;
    run.arguments = {"config", "result.txt", "window_width", "160", "window_height", "120"};
    run.arguments.insert(run.arguments.end(), setup.settings.begin(), setup.settings.end());
    run.environment_overrides = {"DISPLAY=" + server.get_display()};
    run.environment_overrides.insert(run.environment_overrides.end(), setup.environment.begin(),
                                     setup.environment.end());
    run.working_folder = folder.get_folder().string();
    run.timeout_milliseconds = setup.timeout_milliseconds;
    run_result.result = run_program(ZOLT_BINARY_PATH, run);
    run_result.written = read_file_bytes(folder.get_path("result.txt"));
    return run_result;
}

inline ContentScriptRun run_content_script_under_x(const char* main_task, const char* content_script) {
    ContentScriptSetup setup;
    setup.scripts = {content_script};
    return run_content_scripts_under_x(main_task, setup);
}

}  // namespace zolt::test
