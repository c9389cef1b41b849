#include "launcher/options_logic.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>

#include "launcher/launcher_messages.h"
#include "online_service/protocol/directory_protocol.h"
#include "online_service/protocol/service_identity.h"

namespace zolt::launcher {
namespace {

void set_pair(ConfigRecord& record, const std::string& key, const std::string& value) {
    for (ConfigPair& pair : record.unknown_pairs) {
        if (!pair.is_unreadable_line && pair.key == key) {
            pair.written_value = value;
            pair.line.clear();
            return;
        }
    }
    ConfigPair pair;
    pair.key = key;
    pair.written_key = key;
    pair.written_value = value;
    record.unknown_pairs.push_back(std::move(pair));
}

// A value as the file had it, without its quotes; empty when missing.
std::string get_pair(const ConfigRecord& record, const std::string& key) {
    for (const ConfigPair& pair : record.unknown_pairs) {
        if (!pair.is_unreadable_line && pair.key == key) {
            const std::string& value = pair.written_value;
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                return value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return "";
}

// "a.b.c.d:port", then optionally the service's fingerprint or "plain".
bool is_service_address(const std::string& text) {
    online_protocol::DirectoryChoice choice;
    return online_protocol::parse_directory_choice(text, &choice);
}

std::string to_lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return text;
}

}  // namespace

OnlineChoice read_online_choice(const ConfigRecord& record) {
    return {get_pair(record, "online_name"), get_pair(record, "online_directory")};
}

std::optional<std::string> store_online_choice(LauncherConfig& config, const OnlineChoice& choice) {
    if (!choice.name.empty()) {
        const uint8_t refusal = online_protocol::check_user_name(choice.name);
        if (refusal != online_protocol::name_accepted) {
            return std::string("Online name: ") + online_protocol::describe_name_refusal(refusal) + ".";
        }
        // The file quotes it; a quote inside would end it early.
        if (choice.name.find_first_of("\"\r\n") != std::string::npos) {
            return std::string("Online name: the name may not hold double quotes or line breaks.");
        }
    }
    if (!choice.directory.empty() && !is_service_address(choice.directory)) {
        return std::string(
            "Directory service: give its address as a.b.c.d:port, optionally followed by its fingerprint "
            "(sha256:...) or plain, or leave it empty.");
    }
    ConfigRecord& record = config.get_record();
    const OnlineChoice stored = read_online_choice(record);
    if (stored.name != choice.name) {
        set_pair(record, "online_name", "\"" + choice.name + "\"");
        config.set_changed();
    }
    if (stored.directory != choice.directory) {
        set_pair(record, "online_directory", "\"" + choice.directory + "\"");
        config.set_changed();
    }
    return std::nullopt;
}

VideoChoice validate_video_choice(LauncherUi& ui, LauncherConfig& config, const DisplayModeList& modes, int32_t entry,
                                  bool full_screen) {
    const std::vector<DisplayModeEntry>& entries = modes.get_entries();
    const DisplayModeEntry& chosen =
        entry >= 0 && static_cast<uint32_t>(entry) < entries.size() ? entries[entry] : entries[0];
    if (!full_screen) {
        if (!modes.is_window_deep_enough() &&
            show_message(ui, LauncherString::windowed_on_low_depth, LauncherString::warning_title,
                         MessageStyle::question) != MessageAnswer::yes) {
            return VideoChoice::refused_check_full_screen;
        }
        if (!modes.fits_desktop(chosen) &&
            show_message(ui, LauncherString::window_larger_than_desktop, LauncherString::warning_title,
                         MessageStyle::question) != MessageAnswer::yes) {
            return VideoChoice::refused_select_first_entry;
        }
    }
    ConfigRecord& record = config.get_record();
    record.window_width = chosen.width;
    record.window_height = chosen.height;
    record.fullscreen_refresh_rate = chosen.refresh;
    record.use_fullscreen = full_screen;
    config.set_changed();
    return VideoChoice::stored;
}

void store_sound_choice(LauncherConfig& config, const SoundDeviceList& devices, int32_t entry) {
    config.get_record().xaudio_device_name = devices.get_id(entry);
}

bool reset_all_options(LauncherUi& ui, LauncherConfig& config) {
    if (show_message(ui, LauncherString::reset_question, LauncherString::options_caption, MessageStyle::question) !=
        MessageAnswer::yes) {
        return false;
    }
    if (!config.delete_config()) {
        return false;
    }
    show_message(ui, LauncherString::reset_done, LauncherString::options_caption, MessageStyle::information);
    return true;
}

GraphicsFacts get_graphics_facts(const ReportFacts& facts) {
    GraphicsFacts graphics;
    graphics.renderer = facts.opengl.renderer;
    if (facts.memory) {
        graphics.memory_kilobytes = facts.memory->total_kilobytes;
    }
    if (facts.processor) {
        // The game inherits the launcher's processor mask.
        const int usable = std::popcount(facts.processor->active_mask);
        graphics.processors = usable > 0 ? static_cast<uint32_t>(usable) : facts.processor->count;
    }
    return graphics;
}

bool is_software_renderer(const std::string& renderer) {
    const std::string lower = to_lower(renderer);
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe"}) {
        if (lower.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

namespace {

struct SoftwareModeLimit {
    const char* renderer;   // found in the GL renderer string, in any case
    uint64_t pixels;        // the largest screen the sample holds 30 frames a second on...
    uint32_t processors;    // ...with this many processors drawing
    uint32_t most_threads;  // the renderer draws on no more threads than this
    // A frame of the sample costs as much as this many of the drawing
    // probe's passes over each of its pixels, and over this many pixels
    // more for what does not grow with the screen.
    double probe_passes_per_pixel;
    double fixed_pixels;
};

constexpr double frames_per_second = 30;
constexpr double largest_budget = 1e12;

// A software renderer shares each frame's pixels among its threads, so the
// screen it holds its rate at depends on its processors and on their speed;
// a renderer not named here gets the smallest mode. The probe's passes were
// set against the sample level as a player sees it, the walking figure in
// and its shadows drawn every frame, on one 8-processor machine: over five
// rounds the probe took 16 to 22 ns a pass over a pixel and the sample drew
// 640 x 480 in 16 to 21 ms, 1280 x 720 in 30 to 37, 1280 x 1024 in 40 to 47
// and 1920 x 1080 in 52 to 64, each round's frames taken between two probe
// readings. A straight line through those frame times over the probe's
// gives the passes and the fixed pixels; it meets 19 of the 20 frame
// times within a tenth. The probe and the sample slow down together on a busy
// machine, so the choice follows what the machine can draw when the first
// run measures it. Without a measurement the processors alone decide, by
// the screen that machine held 30 frames a second on.
constexpr SoftwareModeLimit software_mode_limits[] = {
    {"llvmpipe", 1024 * 768, 8, 16, 1.17, 620000},
};

uint64_t get_software_pixel_budget(const std::string& renderer, const GraphicsFacts& facts) {
    for (const SoftwareModeLimit& limit : software_mode_limits) {
        if (renderer.find(limit.renderer) == std::string::npos) {
            continue;
        }
        if (facts.seconds_per_pixel_pass && *facts.seconds_per_pixel_pass > 0) {
            const double frame_pixels =
                1.0 / (frames_per_second * *facts.seconds_per_pixel_pass * limit.probe_passes_per_pixel);
            // No screen comes near the cap; it keeps the conversion defined.
            return static_cast<uint64_t>(std::clamp(frame_pixels - limit.fixed_pixels, 0.0, largest_budget));
        }
        const uint64_t threads = std::clamp<uint32_t>(facts.processors.value_or(1), 1, limit.most_threads);
        return limit.pixels * threads / limit.processors;
    }
    return 0;
}

}  // namespace

void choose_first_run_mode(ConfigRecord& record, const DisplayModeList& modes, const GraphicsFacts& facts) {
    if (!facts.renderer || !is_software_renderer(*facts.renderer)) {
        return;
    }
    const uint64_t budget = get_software_pixel_budget(to_lower(*facts.renderer), facts);
    const std::vector<DisplayModeEntry>& entries = modes.get_entries();
    // The first entry, 640 x 480, is listed whatever the budget.
    uint32_t chosen = 0;
    for (const uint32_t index : modes.get_listed_entries()) {
        const DisplayModeEntry& entry = entries[index];
        const uint64_t area = uint64_t{entry.width} * entry.height;
        if (area <= budget && area > uint64_t{entries[chosen].width} * entries[chosen].height) {
            chosen = index;
        }
    }
    const DisplayModeEntry& entry = entries[chosen];
    record.window_width = entry.width;
    record.window_height = entry.height;
    record.fullscreen_refresh_rate = entry.refresh;
    // A window spares the display a change of mode the renderer gains
    // nothing from.
    record.use_fullscreen = !modes.is_window_deep_enough() || !modes.fits_desktop(entry);
}

void apply_first_run_quality(ConfigRecord& record, const GraphicsFacts& facts) {
    if (!facts.renderer) {
        // Without a context to judge by, the game program chooses for itself.
        std::erase_if(record.unknown_pairs, [](const ConfigPair& pair) {
            return !pair.is_unreadable_line && pair.key == "shadowmaps_enabled";
        });
        return;
    }
    if (is_software_renderer(*facts.renderer)) {
        // On, without the automatic choice, and as many maps as the game's
        // own default, so every shadow the levels have still shows.
        set_pair(record, "shadowmaps_enabled", "1");
        set_pair(record, "texture_quality", "1");
        return;
    }
    set_pair(record, "shadowmaps_enabled", "2");
    const bool has_much_memory = facts.memory_kilobytes && *facts.memory_kilobytes >= 4ull * 1024 * 1024;
    set_pair(record, "texture_quality", has_much_memory ? "2" : "1");
}

}  // namespace zolt::launcher
