/*
 * Takes a player from the command line to a running game or an exit code. The language comes first
 * so that messages can appear in it, then the paths, the single-instance claim and the
 * installation checks; the configuration is loaded only once these have passed. From there the
 * command line picks one of three routes: the options dialog alone, a silent start, or the main
 * window in a loop. All routes share one configuration object and one session.
 */
#include "launcher/launcher_program.h"

#include <optional>
#include <string>
#include <utility>

#include "launcher/command_line.h"
#include "launcher/language.h"
#include "launcher/language_module.h"
#include "launcher/launcher_config.h"
#include "launcher/launcher_messages.h"
#include "launcher/launcher_paths.h"
#include "launcher/report_buffer.h"
#include "launcher/sound_device_list.h"
#include "launcher/system_report.h"

namespace zolt::launcher {
namespace {

// Lets a failed check write the report and return its code in one statement. The paths have to be
// built by then, since the report goes to the documents folder.
LauncherExitCode end_after_report(const LauncherPaths& paths, SystemReport& report, LauncherExitCode code) {
    write_startup_failure_report(paths.documents_folder, report.get_text());
    return code;
}

// The sentence that names what the file got wrong.
std::string describe_complaint(const LauncherConfig& config) {
    const std::optional<ConfigComplaint>& complaint = config.get_record().complaint;
    if (!complaint) {
        return "Some of the game options (screen resolution or sound device) loaded from the configuration file are "
               "invalid.";
    }
    LauncherString text = LauncherString::option_bad_value;
    switch (complaint->kind) {
    case ConfigComplaint::Kind::bad_value:
        break;
    case ConfigComplaint::Kind::missing:
        text = LauncherString::option_missing;
        break;
    case ConfigComplaint::Kind::unusable_mode:
        text = LauncherString::option_unusable_mode;
        break;
    case ConfigComplaint::Kind::unknown_sound_device:
        text = LauncherString::option_unknown_sound_device;
        break;
    }
    // One argument list serves all four texts, because placeholders go by number: %1 is the
    // option, %2 the line, %3 the file, %4 the value. The text for a missing option uses just %1
    // and %3.
    return format_launcher_string(text, {complaint->key, complaint->line, config.get_path(), complaint->value});
}

}  // namespace

// Takes the gravest problem first: no usable file, then invalid entries, then a bad video mode or
// sound device. A status with several bits set therefore leads to one dialog only.
bool resolve_config_problem(LauncherUi& ui, LauncherConfig& config, const DisplayModeList& modes,
                            const std::function<GraphicsFacts()>& probe_graphics) {
    const uint32_t status = config.get_record().status;
    bool is_confirmed = false;
    if ((status & config_status::no_usable_file) != 0) {
        // An empty function is allowed and gives default facts, as calling it would throw. The
        // result is kept so that mode and quality rest on a single probe.
        const GraphicsFacts graphics = probe_graphics ? probe_graphics() : GraphicsFacts{};
        // The dialog offers the mode chosen here.
        choose_first_run_mode(config.get_record(), modes, graphics);
        // Asked before the very first start however the launcher was
        // started, "+" options too.
        is_confirmed = ui.run_first_run_dialog(config);
        // Quality waits for the player's yes. It is set after the dialog has closed, hence the
        // explicit mark that the record has changed.
        if (is_confirmed) {
            apply_first_run_quality(config.get_record(), graphics);
            config.set_changed();
        }
    } else {
        if ((status & config_status::invalid_entries) != 0) {
            show_message(ui, LauncherString::config_invalid_entries, LauncherString::config_problem_title,
                         MessageStyle::error, {config.get_path()});
        } else {
            // Has to come before the options sheet, which is to open with the new mode. A problem
            // with the sound device alone keeps the player's mode.
            if ((status & config_status::video_invalid) != 0) {
                // Offered as the first run would: a mode the renderer keeps up with.
                choose_first_run_mode(config.get_record(), modes, probe_graphics ? probe_graphics() : GraphicsFacts{});
            }
            show_message(ui, LauncherString::invalid_video_or_sound, LauncherString::warning_title,
                         MessageStyle::warning, {describe_complaint(config)});
        }
        is_confirmed = ui.run_options_sheet(config);
    }
    // A save that fails has shown its message; the game may still run.
    if (is_confirmed) {
        config.save_config();
    }
    return is_confirmed;
}

bool show_options_sheet(LauncherUi& ui, LauncherConfig& config, LauncherSession& session) {
    if (ui.run_options_sheet(config)) {
        config.save_config();
    }
    return !session.is_end_requested;
}

LauncherExitCode run_launcher(LauncherEnvironment& environment, int argument_count, const char* const* arguments) {
    LauncherUi& ui = *environment.ui;
    const LauncherCommandLine command_line = parse_command_line(
        argument_count, arguments, [&environment] { environment.gamma->write_ramp(make_identity_gamma_ramp()); });

    LauncherPaths paths;
    paths.language_name = determine_language(environment.settings_path, environment.locale.c_str());
    install_language_module(
        read_language_module(get_language_module_path(environment.launcher_folder, paths.language_name)));
    InstallationFlags flags;
    build_launcher_paths(paths, flags, environment.launcher_folder, environment.documents_folder);

    // Without an audio layer the options get an empty list, while the report below gets null,
    // which keeps "did not start" apart from "found no device".
    const SoundDeviceList sound_devices(
        environment.sound_devices.value_or(std::vector<platform::LauncherSoundDevice>{}));
    ReportSources sources;
    sources.paths = &paths;
    sources.settings_path = environment.settings_path;
    sources.display_modes = &environment.display_modes;
    sources.display_name = environment.display_name;
    sources.sound_devices = environment.sound_devices ? &*environment.sound_devices : nullptr;
    // The lambda and the sources refer to locals and the environment instead of copying them, so
    // these have to outlive the report and are declared before it.
    SystemReport report([&environment, &sources] {
        return environment.gather_report ? environment.gather_report(sources) : gather_report_facts(sources);
    });
    LauncherSession session;
    session.display_modes = &environment.display_modes;
    session.sound_devices = &sound_devices;
    session.report = &report;
    session.paths = &paths;
    ui.set_session(&session);
    const std::function<GraphicsFacts()> probe_graphics = [&environment, &report] {
        if (environment.probe_graphics) {
            return environment.probe_graphics();
        }
        GraphicsFacts graphics = get_graphics_facts(report.get_facts());
        // Drawing is timed only on a software renderer whose facts came from the report; an
        // environment with its own probe has returned by now.
        if (graphics.renderer && is_software_renderer(*graphics.renderer) && environment.measure_drawing) {
            graphics.seconds_per_pixel_pass = environment.measure_drawing();
        }
        return graphics;
    };

    // Claimed before the folder checks and the configuration, so a second launcher stops before it
    // reaches either. It leaves without the failure report that the checks below write.
    if (!environment.acquire_single_instance()) {
        show_message(ui, LauncherString::already_running, LauncherString::running_problem_title, MessageStyle::error);
        return LauncherExitCode::already_running;
    }
    std::vector<InstallationCause> causes;
    if ((flags.installation & installation_flag::game_program_missing) != 0) {
        causes.push_back({&InstallationFlags::installation,
                          format_launcher_string(LauncherString::game_program_missing, {paths.game_program})});
    }
    check_required_libraries(flags, causes, environment.required_libraries, environment.get_library_load_error);
    if (const LauncherExitCode code = report_installation_problem(ui, flags, causes);
        code != LauncherExitCode::normal_end) {
        return end_after_report(paths, report, code);
    }
    // The first folder that fails ends the launcher. The documents folder is not part of this
    // check, only of the one for free space.
    for (const std::string* folder : {&paths.user_folder, &paths.save_folder}) {
        if (const LauncherExitCode code = check_folder(ui, *folder); code != LauncherExitCode::normal_end) {
            return end_after_report(paths, report, code);
        }
    }
    for (const std::string* folder : {&paths.documents_folder, &paths.user_folder, &paths.save_folder}) {
        if (const LauncherExitCode code = check_free_space(ui, *folder, environment.query_free_space);
            code != LauncherExitCode::normal_end) {
            return end_after_report(paths, report, code);
        }
    }

    ConfigMachine machine;
    machine.save_folder = paths.save_folder;
    machine.language_number = get_language_number(paths.language_name);
    machine.is_video_mode_usable = environment.is_video_mode_usable;
    if (!machine.is_video_mode_usable) {
        machine.is_video_mode_usable = [&environment](uint32_t width, uint32_t height, bool full_screen,
                                                      uint32_t refresh) {
            return environment.display_modes.is_video_mode_usable(width, height, full_screen, refresh);
        };
    }
    machine.sound_device_ids = sound_devices.get_ids();
    LauncherConfig config(ui, std::move(machine), paths.config_file);
    config.load_config();

    // Tested before the silent flag, so it wins when both are set. The result is ignored because
    // the launcher ends either way.
    if ((command_line.launch_mode & launch_mode::options_only) != 0) {
        show_options_sheet(ui, config, session);
        return LauncherExitCode::normal_end;
    }
    GameRunner runner(ui, *environment.gamma, *environment.processes, config, paths,
                      command_line.pass_through_arguments);
    if ((command_line.launch_mode & launch_mode::silent) != 0) {
        // Copied before the dialogs can alter the record, as the test below asks what loading
        // found. A refusal after invalid entries gives game_failed; after an unknown sound device
        // alone it gives normal_end.
        const uint32_t status = config.get_record().status;
        if (status != 0 && !resolve_config_problem(ui, config, environment.display_modes, probe_graphics)) {
            // A file the launcher could not take stays as it is, and so
            // would block every start without a word.
            if ((status & config_status::invalid_entries) != 0) {
                show_message(ui, LauncherString::config_unusable_game_not_started, LauncherString::config_problem_title,
                             MessageStyle::error, {config.get_path(), config_file_size_limit});
                return LauncherExitCode::game_failed;
            }
            return LauncherExitCode::normal_end;
        }
        return runner.run_game(true);
    }
    MainWindowActions actions;
    bool needs_resolution = config.get_record().status != 0;
    actions.resolve_config_problem = [&] {
        if (!needs_resolution) {
            return true;
        }
        // Cleared before the dialog, so the question comes up once per launcher run. If the player
        // refuses, this call returns false and the next one returns true at once.
        needs_resolution = false;
        return resolve_config_problem(ui, config, environment.display_modes, probe_graphics);
    };
    actions.show_options = [&] { return show_options_sheet(ui, config, session); };
    // The window comes back after every run of the game program, until the
    // player closes it; without one, the game runs once.
    for (;;) {
        const MainWindowEnd end = ui.run_main_window(actions);
        if (end == MainWindowEnd::closed || session.is_end_requested) {
            return LauncherExitCode::normal_end;
        }
        if (end == MainWindowEnd::start_game_once) {
            return runner.run_game(true);
        }
        // A start that fails leads back to the window just like a finished run. The run's code is
        // dropped here, since closing the window settles the launcher's own exit code.
        if (runner.start_game()) {
            runner.run_game(false);
        }
    }
}

}  // namespace zolt::launcher
