#pragma once
// The launcher's front end on the desktop: its GTK windows laid out from the
// UI files beside the launcher, message boxes in the desktop's style, or the
// standard error stream when there is no desktop to show them.
#include "launcher/launcher_ui.h"

namespace zolt::launcher {

class DesktopUi : public LauncherUi {
public:
    MessageAnswer show_message(const std::string& title, const std::string& text, MessageStyle style) override;
    void show_game_failure(const std::string& title, const std::string& text,
                           const std::string& crash_report_path) override;
    bool run_first_run_dialog(LauncherConfig& config) override;
    bool run_options_sheet(LauncherConfig& config) override;
    MainWindowEnd run_main_window(const MainWindowActions& actions) override;

private:
    // What the first-run dialog would offer, taken when nobody can be
    // asked; true when it was stored.
    bool take_first_run_choice(LauncherConfig& config);
};

}  // namespace zolt::launcher
