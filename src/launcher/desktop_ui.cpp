/*
 * Shows the launcher's questions, failures and windows through the platform layer, and falls back
 * to the standard error stream or a default answer when a box or window cannot be shown. Each
 * window method fills a description with labels, starting values and callbacks, hands it to a
 * platform call and turns the result into the launcher's own type. Choices are checked and stored
 * through the callbacks, not from the returned value. The callbacks work on the configuration
 * passed in and on the mode list, device list and report of session_, which may be null.
 */
#include "launcher/desktop_ui.h"

#include <sys/stat.h>
#include <cstdio>

#include "launcher/display_mode_list.h"
#include "launcher/error_codes.h"
#include "launcher/language_module.h"
#include "launcher/launcher_config.h"
#include "launcher/launcher_messages.h"
#include "launcher/launcher_paths.h"
#include "launcher/options_logic.h"
#include "launcher/report_buffer.h"
#include "launcher/sound_device_list.h"
#include "launcher/system_report.h"
#include "libs/utility/utf8.h"
#include "platform/launcher_ui/launcher_windows.h"
#include "platform/launcher_ui/message_box.h"

namespace zolt::launcher {
namespace {

// The window layouts lie beside the launcher: a language's own layouts
// ("launcher_ui_german") when it has them, else the English ones.
std::string get_ui_folder(const LauncherSession& session) {
    const LauncherPaths& paths = *session.paths;
    const std::string module = get_language_module_path(paths.launcher_folder, paths.language_name);
    // An empty module path skips the search, so a translated layout folder without its language
    // module is not used.
    if (!module.empty()) {
        const std::string translated = paths.launcher_folder + "/launcher_ui_" + paths.language_name;
        struct stat status = {};
        // A plain file of that name does not count, and a failed stat falls through to the English
        // folder.
        if (stat(translated.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return translated;
        }
    }
    return paths.launcher_folder + "/launcher_ui";
}

std::string get_text(LauncherString id) {
    return format_launcher_string(id);
}

// The video controls of a dialog: the listed modes with the configured
// one selected, and the apply that checks and stores the choice.
platform::VideoControls make_video_controls(LauncherUi& ui, LauncherConfig& config, const DisplayModeList& modes) {
    platform::VideoControls video;
    // Rows of the dialog and entries of the mode list are different numbers, and listed maps one
    // to the other. With entries 0, 2 and 11 listed, row 1 stands for entry 2.
    const std::vector<uint32_t> listed = modes.get_listed_entries();
    const ConfigRecord& record = config.get_record();
    const uint32_t current =
        modes.select_current_entry(record.window_width, record.window_height, record.fullscreen_refresh_rate);
    for (uint32_t position = 0; position < listed.size(); ++position) {
        video.labels.push_back(modes.get_entries()[listed[position]].label);
        // select_current_entry returns an available entry or 0, and both kinds are listed, so one
        // row always matches.
        if (listed[position] == current) {
            video.selected = static_cast<int32_t>(position);
        }
    }
    video.full_screen = record.use_fullscreen;
    // listed is copied because it is a local that is gone when the dialog calls back. ui, config
    // and modes are held by reference and must outlive the returned controls.
    video.apply = [&ui, &config, &modes, listed](int32_t position, bool full_screen) {
        // A negative row or one past the end becomes entry 0, 640 x 480, so the lookup never
        // leaves the list.
        const int32_t entry = position >= 0 && static_cast<uint32_t>(position) < listed.size()
                                  ? static_cast<int32_t>(listed[position])
                                  : 0;
        switch (validate_video_choice(ui, config, modes, entry, full_screen)) {
        case VideoChoice::stored:
            return platform::VideoApplyResult::stored;
        case VideoChoice::refused_check_full_screen:
            return platform::VideoApplyResult::check_full_screen;
        case VideoChoice::refused_select_first_entry:
            return platform::VideoApplyResult::select_first;
        }
        return platform::VideoApplyResult::stored;
    };
    return video;
}

// Both callbacks keep the report pointer and ask for the text when they are called, so they show
// and save what the report holds at that moment. The session's report must therefore outlive the
// window.
platform::ReportWindow make_report_window(LauncherUi& ui, LauncherSession& session) {
    platform::ReportWindow report;
    report.ui_folder = get_ui_folder(session);
    SystemReport* system_report = session.report;
    report.get_text = [system_report] { return convert_utf16_to_utf8(system_report->get_text()); };
    report.save_title = get_text(LauncherString::save_report_title);
    report.default_name = get_text(LauncherString::report_default_name);
    const std::string filter = get_text(LauncherString::report_file_filter);
    // The first and third fields between the '|' signs are names: "Text|*.txt|All|*.*" gives
    // "Text" and "All". Without any '|' the whole string becomes the first name, since substr then
    // takes everything.
    report.filter_text_name = filter.substr(0, filter.find('|'));
    // When there is no first '|', npos + 1 wraps to 0 and the search from the start again finds
    // nothing.
    const size_t second = filter.find('|', filter.find('|') + 1);
    // The name ends at the third '|', or at the end of the string when there is none, because
    // substr cuts the huge count that results.
    report.filter_all_name =
        second != std::string::npos ? filter.substr(second + 1, filter.find('|', second + 1) - second - 1) : "";
    // The file gets the report's UTF-16 text as it is, while the window is given UTF-8. The
    // callback returns nothing, so a failed write is told to the user here.
    report.save = [&ui, system_report](const std::string& path) {
        const uint32_t error = write_utf16_file(path, system_report->get_text());
        if (error != 0) {
            show_message(ui, LauncherString::report_save_error, LauncherString::report_save_error_title,
                         MessageStyle::error, {path, error, describe_error_code(error)});
        }
    };
    return report;
}

}  // namespace

MessageAnswer DesktopUi::show_message(const std::string& title, const std::string& text, MessageStyle style) {
    const platform::MessageBoxKind kind = style == MessageStyle::error      ? platform::MessageBoxKind::error
                                          : style == MessageStyle::warning  ? platform::MessageBoxKind::warning
                                          : style == MessageStyle::question ? platform::MessageBoxKind::question
                                                                            : platform::MessageBoxKind::information;
    platform::MessageBoxAnswer answer = platform::MessageBoxAnswer::ok;
    // Without a box a question counts as answered no, so nothing is agreed to on the user's
    // behalf.
    if (!platform::show_message_box(title, text, kind, &answer)) {
        std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
        return style == MessageStyle::question ? MessageAnswer::no : MessageAnswer::ok;
    }
    return answer == platform::MessageBoxAnswer::yes  ? MessageAnswer::yes
           : answer == platform::MessageBoxAnswer::no ? MessageAnswer::no
                                                      : MessageAnswer::ok;
}

void DesktopUi::show_game_failure(const std::string& title, const std::string& text,
                                  const std::string& crash_report_path) {
    // The fallback prints the report's path, so the report can still be found when there is no box
    // to open it from.
    if (!platform::show_failure_box(title, text, crash_report_path, get_text(LauncherString::open_crash_report),
                                    get_text(LauncherString::crash_report_title))) {
        std::fprintf(stderr, "%s\n%s\nCrash report: %s\n", title.c_str(), text.c_str(), crash_report_path.c_str());
    }
}

bool DesktopUi::run_first_run_dialog(LauncherConfig& config) {
    // Without a session there are no modes to offer, so the first run counts as done and nothing
    // is saved.
    if (session_ == nullptr) {
        return true;
    }
    platform::FirstRunWindow window;
    window.ui_folder = get_ui_folder(*session_);
    window.title = "Quorvane - first run";
    window.video = make_video_controls(*this, config, *session_->display_modes);
    window.save = [&config] { return config.save_config(); };
    if (!platform::can_show_launcher_windows()) {
        // Nobody to ask: the choice the dialog would offer is taken.
        return take_first_run_choice(config);
    }
    return platform::run_first_run_window(window);
}

// Runs the same apply callback as the dialog, with the preselected row and the configured
// full-screen flag, so the choice passes the same check. When that check refuses it, the && skips
// the save and the result is false.
bool DesktopUi::take_first_run_choice(LauncherConfig& config) {
    if (session_ == nullptr) {
        return true;
    }
    platform::VideoControls video = make_video_controls(*this, config, *session_->display_modes);
    return video.apply(video.selected, video.full_screen) == platform::VideoApplyResult::stored && config.save_config();
}

bool DesktopUi::run_options_sheet(LauncherConfig& config) {
    if (session_ == nullptr) {
        return false;
    }
    LauncherSession& session = *session_;
    platform::OptionsWindow window;
    window.ui_folder = get_ui_folder(session);
    window.title = get_text(LauncherString::options_caption);
    window.video = make_video_controls(*this, config, *session.display_modes);
    const SoundDeviceList& devices = *session.sound_devices;
    for (const SoundDeviceEntry& entry : devices.get_entries()) {
        window.sound_names.push_back(entry.name);
    }
    const std::optional<std::string>& configured = config.get_record().xaudio_device_name;
    // A null pointer stands for no configured device, while a name that is set but empty is still
    // passed on as a name.
    window.sound_selected = static_cast<int32_t>(devices.select_entry(configured ? &*configured : nullptr));
    window.sound_default = devices.find("default");
    window.sound_none = devices.find("none");
    window.apply_sound = [&config, &devices](int32_t entry) { store_sound_choice(config, devices, entry); };
    const OnlineChoice online = read_online_choice(config.get_record());
    window.online_name = online.name;
    window.online_directory = online.directory;
    window.apply_online = [&config](const std::string& name, const std::string& directory) {
        return store_online_choice(config, {name, directory});
    };
    // The request to end is kept in the session as well as returned to the window, because this
    // method itself only reports whether the sheet was confirmed.
    window.reset = [this, &config, &session] {
        session.is_end_requested = reset_all_options(*this, config);
        return session.is_end_requested;
    };
    window.report = make_report_window(*this, session);
    return platform::run_options_window(window) == platform::OptionsEnd::confirmed;
}

MainWindowEnd DesktopUi::run_main_window(const MainWindowActions& actions) {
    platform::MainWindow window;
    // Unlike the dialogs, the main window runs without a session too, but then with an empty
    // layout folder.
    window.ui_folder = session_ != nullptr ? get_ui_folder(*session_) : std::string();
    window.title = get_text(LauncherString::main_window_title);
    window.start_label = get_text(LauncherString::start_button);
    window.options_label = get_text(LauncherString::options_button);
    window.close_label = get_text(LauncherString::close_button);
    window.on_shown = actions.resolve_config_problem;
    window.on_options = actions.show_options;
    // start_without_window becomes start_game_once, so the caller can tell it from a start chosen
    // in the window.
    switch (platform::run_main_window_gtk(window)) {
    case platform::MainWindowChoice::start_game:
        return MainWindowEnd::start_game;
    case platform::MainWindowChoice::start_without_window:
        return MainWindowEnd::start_game_once;
    case platform::MainWindowChoice::closed:
        break;
    }
    return MainWindowEnd::closed;
}

}  // namespace zolt::launcher
