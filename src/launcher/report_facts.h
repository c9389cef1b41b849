#pragma once
// What the system report says about the machine, as its probes found it. A
// fact a probe could not learn is absent, and the report writes its
// placeholder instead; tests give a fake machine by filling this directly.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/display_mode_list.h"

namespace zolt::launcher {

struct ReportTime {
    uint32_t day = 1, month = 1, year = 1970, hour = 0, minute = 0, second = 0, millisecond = 0;
    std::string zone;  // empty when unknown
};

struct OperatingSystemFacts {
    std::string platform;  // "Linux"
    std::string release;
    std::string build;
    std::string machine;
    std::string distribution;  // empty when unknown
};

struct MemoryFacts {
    uint64_t total_kilobytes = 0;
    uint64_t available_kilobytes = 0;
    uint64_t swap_kilobytes = 0;
    uint64_t swap_free_kilobytes = 0;
};

enum class OpenGlProbeResult : uint32_t { read, no_library, no_context };

struct OpenGlFacts {
    OpenGlProbeResult result = OpenGlProbeResult::no_library;
    std::optional<std::string> vendor, renderer, version, shading_language, extensions;
};

struct ProcessorFacts {
    uint32_t count = 0;
    uint64_t active_mask = 0;
    std::string name;
    std::string architecture;
    bool mmx = false, sse = false, sse2 = false, three_d_now = false, cmpxchg8b = false, fp_emulated = false,
         pae = false, rdtsc = false;
};

struct NamedValue {
    std::string name;
    std::string value;
};

struct DisplayAdapterFacts {
    std::string name;
    // Name, description, memory, device id, driver version, driver date:
    // each absent when it could not be read.
    std::vector<std::pair<std::string, std::optional<std::string>>> properties;
};

struct SoundDeviceFacts {
    std::string name;
    std::string id;
    uint32_t role = 0;
    uint32_t channels = 0;
};

struct MouseFacts {
    bool present = false;
    uint32_t buttons = 0;
    bool wheel = false;
    bool swapped_buttons = false;
};

struct UserFacts {
    std::optional<std::string> computer_name;
    std::optional<std::string> user_name;
    bool administrator = false;
    bool power_user = false;
    std::string personal_folder;
};

struct FileVersionFacts {
    std::string name;
    bool found = false;
    std::optional<std::string> version;  // "a.b.c.d"
};

struct FreeSpaceFacts {
    std::string folder;
    std::optional<uint64_t> free_bytes;
};

struct DataFileFacts {
    std::string name;
    uint64_t size = 0;
    uint32_t attributes = 0;
};

struct ReportFacts {
    std::optional<ReportTime> time;
    std::optional<OperatingSystemFacts> operating_system;
    std::optional<MemoryFacts> memory;
    OpenGlFacts opengl;
    std::optional<ProcessorFacts> processor;
    std::vector<NamedValue> locale;
    std::string display_name;  // empty when no display could be asked
    std::vector<DisplayModeEntry> display_modes;
    std::optional<std::vector<DisplayAdapterFacts>> adapters;    // absent: no adapter list
    std::optional<std::vector<SoundDeviceFacts>> sound_devices;  // absent: audio layer did not start
    std::optional<MouseFacts> mouse;
    DesktopMode desktop;
    UserFacts user;
    std::string settings_path;
    bool settings_exist = false;
    std::optional<std::string> settings_language;
    std::optional<std::string> running_executable;
    std::optional<std::string> running_version;
    std::vector<FileVersionFacts> executables;
    std::vector<FreeSpaceFacts> free_space;
    std::vector<FileVersionFacts> modules;
    std::vector<DataFileFacts> data_files;
    std::string config_file;
    std::string error_file;
};

// File attribute bits of the data-file lines.
namespace file_attribute {
constexpr uint32_t read_only = 0x1;
constexpr uint32_t hidden = 0x2;
constexpr uint32_t directory = 0x10;
constexpr uint32_t archive = 0x20;
constexpr uint32_t reparse_point = 0x400;
}  // namespace file_attribute

}  // namespace zolt::launcher
