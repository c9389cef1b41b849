#pragma once
// The launcher from its command line to its exit code: language, paths, one
// instance at a time, the installation checks, the configuration, and then
// the options dialog or the game program.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/config_record.h"
#include "launcher/display_mode_list.h"
#include "launcher/game_process.h"
#include "launcher/installation_checks.h"
#include "launcher/launcher_ui.h"
#include "launcher/options_logic.h"
#include "launcher/report_facts.h"
#include "launcher/report_probes.h"
#include "platform/launcher/sound_devices.h"

namespace zolt::launcher {

// Everything the launcher takes from the machine, so that tests can give a
// fake installation.
struct LauncherEnvironment {
    LauncherUi* ui = nullptr;
    GammaControl* gamma = nullptr;
    ProcessControl* processes = nullptr;
    std::string launcher_folder;
    std::optional<std::string> documents_folder;
    std::string settings_path;  // the game's machine-wide settings ("Language=")
    std::string locale;
    std::vector<RequiredLibrary> required_libraries;
    LibraryLoadError get_library_load_error;
    FreeSpaceQuery query_free_space;
    // False when another launcher holds the instance; the hold lasts until
    // the process ends.
    std::function<bool()> acquire_single_instance;
    // The display as the game program's window layer reports it.
    DisplayModeList display_modes;
    std::string display_name;  // empty without a display
    // Null when the audio layer did not start.
    std::optional<std::vector<platform::LauncherSoundDevice>> sound_devices;
    // Overrides the display-mode list's judgement when set.
    std::function<bool(uint32_t, uint32_t, bool, uint32_t)> is_video_mode_usable;
    // The system report's probes; the machine's own when not set.
    std::function<ReportFacts(const ReportSources&)> gather_report;
    // What the first run judges the graphics by; the report's facts when not set.
    std::function<GraphicsFacts()> probe_graphics;
    // Times the machine's drawing probe on a software renderer: seconds per
    // pixel of one pass, none when it could not draw.
    std::function<std::optional<double>()> measure_drawing;
};

LauncherExitCode run_launcher(LauncherEnvironment& environment, int argument_count, const char* const* arguments);

// For a configuration problem found at start-up; true when the player may go
// on. A first run offers the mode the graphics can draw (modes: the display's
// list), and once confirmed also chooses the quality settings.
bool resolve_config_problem(LauncherUi& ui, LauncherConfig& config, const DisplayModeList& modes,
                            const std::function<GraphicsFacts()>& probe_graphics = {});

// The options dialog; its choices are saved when the player confirms. False
// when the launcher is to end (the options were reset).
bool show_options_sheet(LauncherUi& ui, LauncherConfig& config, LauncherSession& session);

}  // namespace zolt::launcher
