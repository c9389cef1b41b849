#pragma once
// What the options pages and the first-run dialog do with the player's
// choices, apart from the windows that show them.
#include <cstdint>
#include <optional>
#include <string>

#include "launcher/display_mode_list.h"
#include "launcher/launcher_config.h"
#include "launcher/report_facts.h"
#include "launcher/sound_device_list.h"

namespace zolt::launcher {

enum class VideoChoice : uint32_t {
    stored,
    // The player kept the page open; the full-screen box is to be checked.
    refused_check_full_screen,
    // The player kept the page open; the first entry is to be selected.
    refused_select_first_entry,
};

// Checks a windowed choice against the desktop, asking the player; stores
// the entry (entry 0 when outside the list) and marks the record changed.
VideoChoice validate_video_choice(LauncherUi& ui, LauncherConfig& config, const DisplayModeList& modes, int32_t entry,
                                  bool full_screen);

// The selected entry's id replaces the configured device ("default" when
// nothing is selected).
void store_sound_choice(LauncherConfig& config, const SoundDeviceList& devices, int32_t entry);

// The Online page: the player's name on the directory (empty: the login
// name) and the directory's address, "a.b.c.d:port" (empty: none), as the
// game program's settings online_name and online_directory hold them.
struct OnlineChoice {
    std::string name;
    std::string directory;
};

OnlineChoice read_online_choice(const ConfigRecord& record);
// Stores the choice and marks the record changed when it differs; else the
// reason the page shows, and nothing changes.
std::optional<std::string> store_online_choice(LauncherConfig& config, const OnlineChoice& choice);

// Asks, deletes the configuration file and says so; true when the launcher
// is to end (the record is not saved then).
bool reset_all_options(LauncherUi& ui, LauncherConfig& config);

// What the machine's graphics look like for the first-run quality choice.
struct GraphicsFacts {
    std::optional<std::string> renderer;  // the GL renderer string, none without a context
    std::optional<uint64_t> memory_kilobytes;
    std::optional<uint32_t> processors;  // the processors the game may run on
    // A software renderer's measured speed on the machine's own drawing
    // probe; none for other renderers or when it could not be measured.
    std::optional<double> seconds_per_pixel_pass;
};

// What the first run judges the graphics by, from the system report.
GraphicsFacts get_graphics_facts(const ReportFacts& facts);

bool is_software_renderer(const std::string& renderer);

// On a software renderer the first run offers the largest listed mode at
// which the sample still holds 30 frames a second on this machine, judged by
// the measured drawing speed or else by the processors, in a window when it
// fits the desktop; other renderers keep the record's mode.
void choose_first_run_mode(ConfigRecord& record, const DisplayModeList& modes, const GraphicsFacts& facts);

// The quality settings the first run writes beside the display mode. Shadow
// maps stay on wherever a GL context was found: a software renderer draws
// them too, with smaller textures beside them.
void apply_first_run_quality(ConfigRecord& record, const GraphicsFacts& facts);

}  // namespace zolt::launcher
