#pragma once
// What the launcher shows the player, behind one interface: the desktop's
// front end implements it, tests record what would be shown. Every call is
// modal and returns when the player has answered.
#include <cstdint>
#include <functional>
#include <string>

namespace zolt::launcher {

class LauncherConfig;
class DisplayModeList;
class SoundDeviceList;
class SystemReport;
struct LauncherPaths;

enum class MessageStyle : uint32_t {
    error,        // OK with the error icon
    warning,      // OK with the warning icon
    information,  // OK with the information icon
    question,     // Yes and No with the question icon, No the default
};

enum class MessageAnswer : uint32_t { ok, yes, no };

// What the dialogs offer and report on, for the run.
struct LauncherSession {
    const DisplayModeList* display_modes = nullptr;
    const SoundDeviceList* sound_devices = nullptr;
    SystemReport* report = nullptr;
    const LauncherPaths* paths = nullptr;
    // Set when the options reset deleted the configuration: the launcher
    // ends without saving.
    bool is_end_requested = false;
};

// start_game_once: no window could show, so the game runs once and the
// launcher ends with it.
enum class MainWindowEnd : uint32_t { closed, start_game, start_game_once };

struct MainWindowActions {
    // Run once the window shows when the configuration has a problem;
    // false closes the window.
    std::function<bool()> resolve_config_problem;
    // The options dialog; false when the launcher is to end.
    std::function<bool()> show_options;
};

class LauncherUi {
public:
    virtual ~LauncherUi() = default;

    virtual void set_session(LauncherSession* session) { session_ = session; }

    // A message box; title and text are final.
    virtual MessageAnswer show_message(const std::string& title, const std::string& text, MessageStyle style) = 0;
    // A failing game program's message with the first lines of its crash
    // report, which the player may open.
    virtual void show_game_failure(const std::string& title, const std::string& text,
                                   const std::string& crash_report_path) {
        show_message(title, text, MessageStyle::error);
    }
    // The first-run dialog and the options sheet may change the display and
    // sound settings of the record (marking it changed); true when the player
    // confirmed.
    virtual bool run_first_run_dialog(LauncherConfig& config) = 0;
    virtual bool run_options_sheet(LauncherConfig& config) = 0;
    virtual MainWindowEnd run_main_window(const MainWindowActions& actions) = 0;

protected:
    LauncherSession* session_ = nullptr;
};

}  // namespace zolt::launcher
