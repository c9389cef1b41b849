/*
 * Runs the launcher's real entry point, run_launcher, against temporary folders and replaceable
 * hooks. FakeInstallation's constructor points a LauncherEnvironment at its own ui, gamma and
 * process control, and at lambdas that read its fields when called. A test therefore sets fields
 * or writes files first, calls run(), and then reads what was recorded. RecordingUi answers from
 * scripted lists and keeps the texts it was given. The game script takes its orders from
 * exit_codes.txt and game_config.txt beside it and reports back through runs.txt.
 */
#pragma once
// A fake installation for the launcher: a launcher folder with a stand-in
// game program, a documents folder, and a front end that records what it
// would show. The stand-in is a shell script that logs each run and ends with
// the next code of its list ("SEGV" for a crash by signal), and can replace
// the configuration file the way the game program does.
#include <sys/stat.h>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "launcher/game_process.h"
#include "launcher/launcher_config.h"
#include "launcher/launcher_program.h"
#include "launcher/system_environment.h"
#include "libs/io/temporary_folder.h"
#include "platform/launcher/launcher_system.h"

namespace zolt::launcher::test {

// Plain messages, questions and game failures all land in one list of these, so a test can check
// their order against each other.
struct ShownMessage {
    std::string title;
    std::string text;
    MessageStyle style = MessageStyle::error;
};

class RecordingUi : public LauncherUi {
public:
    MessageAnswer show_message(const std::string& title, const std::string& text, MessageStyle style) override {
        // Recorded before the style is looked at, so questions count too; a test can tell from
        // messages.size() how often the player was asked.
        messages.push_back({title, text, style});
        if (style != MessageStyle::question) {
            return MessageAnswer::ok;
        }
        if (question_answers.empty()) {
            return MessageAnswer::no;
        }
        const MessageAnswer answer = question_answers.front();
        question_answers.erase(question_answers.begin());
        return answer;
    }
    // The configuration is not touched, as with a player who accepts what is already chosen; the
    // first-run tests then find the launcher's own choices in the written file.
    bool run_first_run_dialog(LauncherConfig&) override {
        ++first_run_dialogs;
        return accept_dialogs;
    }
    bool run_options_sheet(LauncherConfig& config) override {
        ++options_sheets;
        // With an action set, its return value is the sheet's result and accept_dialogs is not
        // consulted. session_ comes from the base class and is dereferenced here, so it must be
        // set before the sheet opens.
        if (options_action) {
            return options_action(config, *session_);
        }
        return accept_dialogs;
    }
    void show_game_failure(const std::string& title, const std::string& text,
                           const std::string& crash_report_path) override {
        // Filed as an error like any other message. Only this method adds to crash_report_paths,
        // so an index there does not match the index in messages.
        messages.push_back({title, text, MessageStyle::error});
        crash_report_paths.push_back(crash_report_path);
    }
    // Each call takes the next end of the list; closed when it runs out.
    MainWindowEnd run_main_window(const MainWindowActions& actions) override {
        // Counted on entry, so a window that closes early still counts. With two scripted starts
        // the launcher opens three windows: two end in a start and the third finds the list empty
        // and closes.
        ++main_windows;
        // A refusal here, or in the options sheet below, closes the window before an end is taken
        // from main_window_ends, so a scripted start stays unused and no game runs.
        if (!actions.resolve_config_problem()) {
            return MainWindowEnd::closed;
        }
        if (main_window_options && !actions.show_options()) {
            return MainWindowEnd::closed;
        }
        if (main_window_ends.empty()) {
            return MainWindowEnd::closed;
        }
        const MainWindowEnd end = main_window_ends.front();
        main_window_ends.erase(main_window_ends.begin());
        return end;
    }

    std::vector<ShownMessage> messages;
    // Answers to questions in turn; No when they run out.
    std::vector<MessageAnswer> question_answers;
    int first_run_dialogs = 0;
    int options_sheets = 0;
    int main_windows = 0;
    // The answer of both the first-run dialog and the options sheet, the latter only while
    // options_action is empty.
    bool accept_dialogs = true;
    bool main_window_options = false;
    std::vector<MainWindowEnd> main_window_ends;
    std::vector<std::string> crash_report_paths;
    std::function<bool(LauncherConfig&, LauncherSession&)> options_action;
};

// A display whose ramp is the member current: what is written is what the next read returns, so a
// test can compare the ramp before and after a run.
class FakeGamma : public GammaControl {
public:
    bool read_ramp(GammaRamp& ramp) override {
        ++reads;
        // Filled in even when is_readable is false; only the returned flag reports the failure.
        ramp = current;
        return is_readable;
    }
    bool write_ramp(const GammaRamp& ramp) override {
        ++writes;
        current = ramp;
        return true;
    }

    GammaRamp current;
    bool is_readable = true;
    int reads = 0;
    int writes = 0;
};

inline const char* const stand_in_game_script = R"(#!/bin/sh
folder=$(dirname "$0")
printf '%s|%s\n' "$PWD" "$*" >> "$folder/runs.txt"
run=$(wc -l < "$folder/runs.txt")
if [ -f "$folder/game_config.txt" ]; then cp "$folder/game_config.txt" "$2"; fi
code=$(sed -n "${run}p" "$folder/exit_codes.txt")
if [ "$code" = SEGV ]; then kill -SEGV $$; fi
exit "$code"
)";

// The environment holds pointers to sibling members and lambdas that capture this, so an
// installation must stay where it was built: the environment of a copy would still refer to the
// first object.
class FakeInstallation {
public:
    FakeInstallation() {
        // The user folder below Documents is not made here, so a test that never calls
        // write_config begins without a configuration file, which is a first run.
        std::filesystem::create_directories(get_launcher_folder());
        std::filesystem::create_directories(get_documents_folder());
        const std::string game = folder_.write_file("game/zolt", stand_in_game_script);
        // The script can be started by its path only with the execute bit set.
        chmod(game.c_str(), 0755);
        set_exit_codes({"0"});
        // The process id keeps test programs running side by side apart, and the counter does so
        // for installations within one process, as in tests that build one per table row. With a
        // shared name they could take each other for a launcher already running.
        static std::atomic<int> instance_count{0};
        instance_name_ = "zolt-launcher-test-" + std::to_string(getpid()) + "-" + std::to_string(++instance_count);

        environment.ui = &ui;
        environment.gamma = &gamma;
        environment.processes = &processes;
        environment.launcher_folder = get_launcher_folder();
        environment.documents_folder = get_documents_folder();
        environment.settings_path = folder_.get_path("launcher.ini");
        environment.locale = "en_GB.UTF-8";
        environment.required_libraries = get_required_libraries();
        // An empty string means that the library loads. The set is read at each call, so a test
        // makes a library fail by adding its name to missing_libraries before run().
        environment.get_library_load_error = [this](const char* name) {
            return missing_libraries.count(name) == 0 ? std::string()
                                                      : std::string(
                                                            "cannot open shared object file: No such file or "
                                                            "directory");
        };
        // The folder asked about is ignored. The byte count is written even when an error is
        // returned, and both are read at call time, so set_free_space takes effect after
        // construction.
        environment.query_free_space = [this](const std::string&, uint64_t* free_bytes) {
            *free_bytes = free_bytes_;
            return free_space_error_;
        };
        environment.acquire_single_instance = [this] {
            return platform::acquire_single_instance(instance_name_, {folder_.get_folder().string()});
        };
        // Full screen, rate and upper size are ignored: any size from 640 x 480 up passes. Tests
        // about display modes empty this function and set display_modes instead.
        environment.is_video_mode_usable = [](uint32_t width, uint32_t height, bool, uint32_t) {
            return width >= 640 && height >= 480;
        };
        environment.sound_devices = std::vector<platform::LauncherSoundDevice>{};
        // A quiet machine: the report's probes are not run.
        environment.gather_report = [](const ReportSources& sources) {
            ReportFacts facts;
            facts.config_file = sources.paths->config_file;
            facts.error_file = sources.paths->error_file;
            return facts;
        };
        environment.probe_graphics = [this] { return graphics; };
    }

    std::string get_launcher_folder() const { return folder_.get_path("game"); }
    std::string get_documents_folder() const { return folder_.get_path("Documents"); }
    std::string get_user_folder() const { return get_documents_folder() + "/Harlune/Quorvane"; }
    std::string get_config_path() const { return get_user_folder() + "/Config.txt"; }
    std::string get_save_folder() const { return get_user_folder() + "/Saves"; }
    const zolt::test::TemporaryFolder& get_folder() const { return folder_; }

    // Replaces the whole list, one code to a line because the script picks by line number: {"0",
    // "43"} makes the first run end with 0 and the second with 43.
    void set_exit_codes(const std::vector<std::string>& codes) {
        std::string text;
        for (const std::string& code : codes) {
            text += code + "\n";
        }
        folder_.write_file("game/exit_codes.txt", text);
    }
    // What the stand-in writes over the configuration file on every run.
    void set_game_config(const std::string& text) { folder_.write_file("game/game_config.txt", text); }
    void write_config(const std::string& text) {
        std::filesystem::create_directories(get_user_folder());
        // This relative path has to stay in step with get_user_folder() and get_config_path(),
        // which build the same place from the documents folder.
        folder_.write_file("Documents/Harlune/Quorvane/Config.txt", text);
    }
    std::vector<std::string> read_runs() const {
        std::vector<std::string> runs;
        std::string text = zolt::test::read_file_bytes(folder_.get_path("game/runs.txt"));
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            // For a last line without a newline, end is npos and the length becomes huge; substr
            // cuts it to what is left of the text.
            runs.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return runs;
    }
    // Leaving out the error also clears one set by an earlier call.
    void set_free_space(uint64_t bytes, uint32_t error = 0) {
        free_bytes_ = bytes;
        free_space_error_ = error;
    }

    // The pointers borrow from the strings in arguments, which live until the call returns, also
    // when the default is used. The program name is counted, so "-silent" alone gives a count of
    // 2. Tests of the main window pass an empty list.
    LauncherExitCode run(const std::vector<std::string>& arguments = {"-silent"}) {
        std::vector<const char*> pointers = {"launcher"};
        for (const std::string& argument : arguments) {
            pointers.push_back(argument.c_str());
        }
        return run_launcher(environment, static_cast<int>(pointers.size()), pointers.data());
    }

    RecordingUi ui;
    FakeGamma gamma;
    SystemProcessControl processes;
    std::set<std::string> missing_libraries;
    GraphicsFacts graphics;
    LauncherEnvironment environment;

private:
    zolt::test::TemporaryFolder folder_;
    std::string instance_name_;
    // 2 to the power of 40 bytes, plenty of room unless a test says otherwise. The shift needs the
    // 64-bit type, since it would overflow an int.
    uint64_t free_bytes_ = uint64_t{1} << 40;
    uint32_t free_space_error_ = 0;
};

}  // namespace zolt::launcher::test
