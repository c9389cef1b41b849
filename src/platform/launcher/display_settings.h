#pragma once
// The primary display as the game program's window layer sees it (SDL2), so
// that the launcher offers exactly the modes the game can set. The video
// subsystem is opened for the question and closed again.
#include <cstdint>
#include <vector>

namespace zolt::platform {

struct LauncherDisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits_per_pixel = 0;  // bytes per pixel times 8, as the game counts
    uint32_t refresh_rate = 0;    // 0 when the display does not say
};

struct LauncherDisplay {
    std::vector<LauncherDisplayMode> modes;  // in the display's own order
    LauncherDisplayMode desktop;             // all 0 when unknown
};

// False without a display to ask; nothing is filled then.
bool read_launcher_display(LauncherDisplay* display);

}  // namespace zolt::platform
