#pragma once
// The system report's probes on this machine: the kernel's files and
// calls, the display and sound devices the launcher already read, and a
// throw-away OpenGL context.
#include <string>
#include <vector>

#include "launcher/display_mode_list.h"
#include "launcher/launcher_paths.h"
#include "launcher/report_facts.h"
#include "platform/launcher/sound_devices.h"

namespace zolt::launcher {

struct ReportSources {
    const LauncherPaths* paths = nullptr;
    std::string settings_path;
    const DisplayModeList* display_modes = nullptr;
    std::string display_name;                                                   // empty when no display answered
    const std::vector<platform::LauncherSoundDevice>* sound_devices = nullptr;  // null: audio layer did not start
    // Root of the kernel's files ("/" on a real machine).
    std::string system_root = "/";
};

ReportFacts gather_report_facts(const ReportSources& sources);

// Each probe on its own, for the tests of what they read.
std::optional<MemoryFacts> read_memory_facts(const std::string& meminfo_path);
std::optional<ProcessorFacts> read_processor_facts(const std::string& cpuinfo_path);
std::optional<std::string> get_library_version(const std::string& resolved_path);

}  // namespace zolt::launcher
