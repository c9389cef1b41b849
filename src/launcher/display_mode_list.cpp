/*
 * Builds one list of display modes and answers from it which modes to show, which to preselect and
 * whether a configured one can be used. The constructor seeds the common sizes without a rate,
 * then marks or adds what the display reports. The queries only read the list, so the indexes they
 * return stay valid as long as it is kept.
 */
#include "launcher/display_mode_list.h"

namespace zolt::launcher {
namespace {

struct CommonSize {
    uint32_t width;
    uint32_t height;
};

// The order matters: 640 x 480 must stay at index 0 and 800 x 600 at index 1, because the code
// below uses those numbers directly.
constexpr CommonSize common_sizes[] = {
    {640, 480},  {800, 600},   {1024, 768},  {1280, 960},  {1280, 1024}, {1366, 768},
    {1440, 900}, {1600, 1200}, {1680, 1050}, {1920, 1200}, {2560, 1600},
};

constexpr uint32_t unspecified_rate_limit = 60;

std::string make_label(uint32_t width, uint32_t height, uint32_t refresh) {
    std::string label = std::to_string(width) + " x " + std::to_string(height);
    if (refresh != 0) {
        label += " " + std::to_string(refresh) + "Hz";
    }
    return label;
}

}  // namespace

DisplayModeList::DisplayModeList(const std::vector<ReportedDisplayMode>& reported, DesktopMode desktop)
    : desktop_(desktop) {
    for (const CommonSize& size : common_sizes) {
        find_or_add(size.width, size.height, 0);
    }
    entries_[0].available = true;
    for (const ReportedDisplayMode& mode : reported) {
        // A rate of 0 or 1 is stored as 0, so 1024 x 768 at 1 Hz marks the seeded entry 2, while
        // 75 Hz gets an entry of its own.
        if (mode.bits_per_pixel == 32 && mode.width >= 640 && mode.height >= 480) {
            entries_[find_or_add(mode.width, mode.height, mode.refresh_rate >= 2 ? mode.refresh_rate : 0)].available =
                true;
        }
    }
}

// Returns an index and not a reference, since push_back may move the entries. A new entry starts
// unavailable, and the caller marks it.
uint32_t DisplayModeList::find_or_add(uint32_t width, uint32_t height, uint32_t refresh) {
    for (uint32_t index = 0; index < entries_.size(); ++index) {
        const DisplayModeEntry& entry = entries_[index];
        if (entry.width == width && entry.height == height && entry.refresh == refresh) {
            return index;
        }
    }
    entries_.push_back({width, height, refresh, false, make_label(width, height, refresh)});
    return static_cast<uint32_t>(entries_.size() - 1);
}

std::vector<uint32_t> DisplayModeList::get_listed_entries() const {
    std::vector<uint32_t> listed;
    for (uint32_t index = 0; index < entries_.size(); ++index) {
        if (index == 0 || entries_[index].available) {
            listed.push_back(index);
        }
    }
    return listed;
}

int32_t DisplayModeList::find_mode_entry(uint32_t width, uint32_t height, uint32_t refresh) const {
    // A request for 100 Hz among 60, 75 and 120 gives 75, as 120 is above the limit.
    const uint32_t limit = refresh != 0 ? refresh : unspecified_rate_limit;
    int32_t best = -1;
    for (uint32_t index = 0; index < entries_.size(); ++index) {
        const DisplayModeEntry& entry = entries_[index];
        if (!entry.available || entry.width != width || entry.height != height) {
            continue;
        }
        if (entry.refresh == refresh) {
            return static_cast<int32_t>(index);
        }
        if (entry.refresh > limit) {
            continue;
        }
        if (best < 0) {
            best = static_cast<int32_t>(index);
            continue;
        }
        const uint32_t taken = entries_[best].refresh;
        // An unspecified entry counts as 60 here: for a request of 75 it holds against 60 but
        // yields to 70.
        if (taken == 0 ? entry.refresh > unspecified_rate_limit : entry.refresh > taken) {
            best = static_cast<int32_t>(index);
        }
    }
    return best;
}

uint32_t DisplayModeList::select_current_entry(uint32_t width, uint32_t height, uint32_t refresh) const {
    const int32_t found = find_mode_entry(width, height, refresh);
    if (found >= 0) {
        return static_cast<uint32_t>(found);
    }
    if (entries_[1].available) {
        return 1;
    }
    // 640 x 480 is offered whatever the display says, so before falling to
    // it the desktop's own size is taken, which the display surely shows.
    const int32_t desktop = find_mode_entry(desktop_.width, desktop_.height, 0);
    return desktop >= 0 ? static_cast<uint32_t>(desktop) : 0;
}

bool DisplayModeList::is_video_mode_usable(uint32_t width, uint32_t height, bool full_screen, uint32_t refresh) const {
    // With a default DesktopMode, whose depth is 0, every windowed mode is refused.
    if (!full_screen && (!is_window_deep_enough() || width > desktop_.width || height > desktop_.height)) {
        return false;
    }
    for (const DisplayModeEntry& entry : entries_) {
        if (entry.available && entry.width == width && entry.height == height && entry.refresh == refresh) {
            return true;
        }
    }
    return false;
}

}  // namespace zolt::launcher
