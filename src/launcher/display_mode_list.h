#pragma once
// The display modes the launcher offers: the common sizes first (only
// 640 x 480 always offered), then every mode of at least 640 x 480 the
// display reports, folded by size and refresh rate. The same list decides
// whether the configuration's mode can be used.
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::launcher {

struct ReportedDisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits_per_pixel = 32;
    uint32_t refresh_rate = 0;  // below 2 counts as unspecified
};

struct DesktopMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits_per_pixel = 0;
};

struct DisplayModeEntry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refresh = 0;  // 0: unspecified
    bool available = false;
    std::string label;  // "W x H" or "W x H RHz"
};

class DisplayModeList {
public:
    // The game program sets only modes of 32 bits per pixel; others are
    // not offered.
    explicit DisplayModeList(const std::vector<ReportedDisplayMode>& reported = {}, DesktopMode desktop = {});

    const std::vector<DisplayModeEntry>& get_entries() const { return entries_; }
    const DesktopMode& get_desktop() const { return desktop_; }
    // The entries a dialog lists, in list order: entry 0 and the available.
    std::vector<uint32_t> get_listed_entries() const;

    // An available entry of that size: the exact refresh rate, else the
    // highest one up to the requested rate (60 when unspecified), where an
    // unspecified entry gives way only to one above 60. -1 when none.
    int32_t find_mode_entry(uint32_t width, uint32_t height, uint32_t refresh) const;
    // What a dialog selects for the configured mode: its entry, else 800 x 600
    // when available, else the desktop's size when available, else 640 x 480.
    uint32_t select_current_entry(uint32_t width, uint32_t height, uint32_t refresh) const;

    bool is_window_deep_enough() const { return desktop_.bits_per_pixel >= 24; }
    bool fits_desktop(const DisplayModeEntry& entry) const {
        return entry.width <= desktop_.width && entry.height <= desktop_.height;
    }
    // Windowed modes need a true-colour desktop they fit on; any mode needs
    // an available entry with exactly these values.
    bool is_video_mode_usable(uint32_t width, uint32_t height, bool full_screen, uint32_t refresh) const;

private:
    uint32_t find_or_add(uint32_t width, uint32_t height, uint32_t refresh);

    std::vector<DisplayModeEntry> entries_;
    DesktopMode desktop_;
};

}  // namespace zolt::launcher
