/*
 * Runs the game program and turns its end into a result for the launcher. run_game loops over
 * start_game and wait_for_game until the game ends without asking for a restart. start_game saves
 * the gamma ramp and the start time, which wait_for_game later uses to put the display back and to
 * pick out this run's crash report. An end that is neither normal nor a restart is shown to the
 * user, with the cause from the report when there is one.
 */
#include "launcher/game_process.h"

#include <cstdlib>
#include <ctime>

#include "launcher/crash_cause.h"
#include "launcher/error_codes.h"
#include "launcher/launcher_messages.h"
#include "libs/system/exit_code.h"

namespace zolt::launcher {
namespace {

struct ExitCodeMessage {
    uint32_t exit_code;
    LauncherString message;
};

constexpr ExitCodeMessage exit_code_messages[] = {
    {get_exit_code_number(ExitCode::pixel_format), LauncherString::display_mode_failed},
    {get_exit_code_number(ExitCode::desktop_depth), LauncherString::desktop_depth_too_low},
    {get_exit_code_number(ExitCode::opengl_initialization), LauncherString::rendering_initialization_failed},
    {get_exit_code_number(ExitCode::vertex_buffer_memory), LauncherString::rendering_error},
    {get_exit_code_number(ExitCode::sound_initialization), LauncherString::sound_initialization_failed},
    {get_exit_code_number(ExitCode::sound_subsystem), LauncherString::sound_error},
    {get_exit_code_number(ExitCode::input), LauncherString::input_initialization_failed},
    {get_exit_code_number(ExitCode::thread_or_window_class), LauncherString::out_of_resources},
    {get_exit_code_number(ExitCode::file_input_output), LauncherString::file_error},
    {get_exit_code_number(ExitCode::save_folder), LauncherString::save_folder_problem},
    {get_exit_code_number(ExitCode::graphics_below_minimum), LauncherString::graphics_below_minimum},
    {get_exit_code_number(ExitCode::system_too_old), LauncherString::system_too_old},
    {get_exit_code_number(ExitCode::physx), LauncherString::physx_failed},
};

}  // namespace

GammaRamp make_identity_gamma_ramp() {
    GammaRamp ramp;
    for (uint32_t index = 0; index < 256; ++index) {
        // The factor spreads 0 to 255 over the full 16-bit range: 0 stays 0, 128 becomes 32896 and
        // 255 becomes 65535.
        const auto level = static_cast<uint16_t>(index * 257);
        ramp.red[index] = level;
        ramp.green[index] = level;
        ramp.blue[index] = level;
    }
    return ramp;
}

std::string join_arguments(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const std::string& argument : arguments) {
        // The address test keeps the blank after an empty first argument: "" and "a" join to " a".
        // It needs the loop to go by reference, since a copy would never have the address of the
        // front element.
        if (!joined.empty() || &argument != &arguments.front()) {
            joined += ' ';
        }
        joined += argument;
    }
    return joined;
}

std::string build_game_command_line(const LauncherPaths& paths, const std::vector<std::string>& arguments) {
    // With no arguments the line still ends in the blank that follows the quoted configuration
    // path.
    return "\"" + paths.game_program + "\" config \"" + paths.config_file + "\" " + join_arguments(arguments);
}

std::vector<std::string> build_game_arguments(const LauncherPaths& paths, const std::vector<std::string>& arguments) {
    std::vector<std::string> game_arguments = {"config", paths.config_file};
    game_arguments.insert(game_arguments.end(), arguments.begin(), arguments.end());
    return game_arguments;
}

LauncherString get_exit_code_message(uint32_t exit_code) {
    for (const ExitCodeMessage& row : exit_code_messages) {
        if (row.exit_code == exit_code) {
            return row.message;
        }
    }
    return LauncherString::game_failed;
}

// All six parameters are kept as references, so the paths and the argument list must outlive the
// runner too, not only the services.
GameRunner::GameRunner(LauncherUi& ui, GammaControl& gamma, ProcessControl& processes, LauncherConfig& config,
                       const LauncherPaths& paths, const std::vector<std::string>& arguments)
    : ui_(ui), gamma_(gamma), processes_(processes), config_(config), paths_(paths), arguments_(arguments) {}

bool GameRunner::start_game() {
    // The ramp is read before the game starts, so it is the one from before any change the game
    // makes. If reading fails, nothing is written back later.
    is_ramp_saved_ = gamma_.read_ramp(saved_ramp_);
    // A crash report older than this run is not this run's.
    started_at_ = static_cast<int64_t>(std::time(nullptr)) - 1;
    // One trailing slash is dropped, but a folder that is just "/" stays, as it would otherwise
    // become empty.
    std::string folder = paths_.launcher_folder;
    if (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const uint32_t error = processes_.start(paths_.game_program, build_game_arguments(paths_, arguments_), folder);
    if (error != 0) {
        show_message(ui_, LauncherString::game_start_failed, LauncherString::running_problem_title, MessageStyle::error,
                     {error, describe_error_code(error)});
        return false;
    }
    return true;
}

void GameRunner::restore_gamma_ramp() {
    if (is_ramp_saved_) {
        // Clearing the flag makes a second call do nothing, so a saved ramp is written back at
        // most once for each start.
        is_ramp_saved_ = false;
        gamma_.write_ramp(saved_ramp_);
    }
}

GameEnd GameRunner::wait_for_game() {
    uint32_t exit_code = 0;
    if (!processes_.wait(&exit_code)) {
        // Nothing sensible is left to do, but the display is not left dark.
        restore_gamma_ramp();
        // std::exit does not return or unwind the stack, so the ramp has to be restored before it.
        std::exit(get_launcher_exit_number(LauncherExitCode::system_failure));
    }
    // The reload and the ramp come before the exit code is looked at, so they happen for a restart
    // and a failure as well as for a normal end.
    config_.reload_config();
    restore_gamma_ramp();
    if (exit_code == get_exit_code_number(ExitCode::normal_end)) {
        return GameEnd::normal_end;
    }
    if (exit_code == get_exit_code_number(ExitCode::restart)) {
        return GameEnd::restart;
    }
    const LauncherString message = get_exit_code_message(exit_code);
    // Without a report from this run, only the exit code decides the message.
    const std::optional<std::string> report = read_crash_report(paths_.error_file, started_at_);
    if (!report) {
        show_message(ui_, message, LauncherString::running_problem_title, MessageStyle::error, {exit_code});
    } else {
        // The cause first, then the advice for that kind of end.
        const std::string cause = find_crash_cause(*report);
        // The exit code's message is the starting point, and only a signal replaces it. A fault
        // reported with the pixel_format code thus shows game_fault, not display_mode_failed.
        LauncherString advice = message;
        switch (classify_crash(*report)) {
        case CrashKind::fault:
            advice = LauncherString::game_fault;
            break;
        case CrashKind::ended_from_outside:
            advice = LauncherString::game_ended_from_outside;
            break;
        case CrashKind::unknown:
        case CrashKind::fatal_error:
            break;
        }
        // The advice still carries the exit code. A report that names no cause gives the advice
        // alone, without leading blank lines.
        const std::string text = format_launcher_string(advice, {exit_code});
        ui_.show_game_failure(format_launcher_string(LauncherString::running_problem_title),
                              cause.empty() ? text : cause + "\n\n" + text, paths_.error_file);
    }
    return GameEnd::message_shown;
}

LauncherExitCode GameRunner::run_game(bool start_first) {
    for (;;) {
        if (start_first && !start_game()) {
            return LauncherExitCode::game_failed;
        }
        switch (wait_for_game()) {
        case GameEnd::normal_end:
            return LauncherExitCode::normal_end;
        case GameEnd::restart:
            // A run entered with start_first false only waits on its first pass, so the flag must
            // be set here for the next pass to start the game again.
            start_first = true;
            break;
        case GameEnd::message_shown:
            return LauncherExitCode::game_failed;
        }
    }
}

}  // namespace zolt::launcher
