/*
 * Asks SDL for the modes of display 0 and for its desktop mode, and passes both through one
 * conversion, so that they can be compared field by field.
 */
#include "platform/launcher/display_settings.h"

#include <SDL.h>

namespace zolt::platform {
namespace {

LauncherDisplayMode convert_mode(const SDL_DisplayMode& mode) {
    LauncherDisplayMode converted;
    converted.width = mode.w > 0 ? static_cast<uint32_t>(mode.w) : 0;
    converted.height = mode.h > 0 ? static_cast<uint32_t>(mode.h) : 0;
    // Counts storage, not colour depth: 24 colour bits kept in 4 bytes give 32.
    converted.bits_per_pixel = SDL_BYTESPERPIXEL(mode.format) * 8u;
    converted.refresh_rate = mode.refresh_rate > 0 ? static_cast<uint32_t>(mode.refresh_rate) : 0;
    return converted;
}

}  // namespace

bool read_launcher_display(LauncherDisplay* display) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    // An error gives a negative count, which skips the loop; the desktop mode is still asked for.
    const int count = SDL_GetNumDisplayModes(0);
    for (int index = 0; index < count; ++index) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, index, &mode) == 0) {
            display->modes.push_back(convert_mode(mode));
        }
    }
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        display->desktop = convert_mode(desktop);
    }
    // SDL counts the openings of a subsystem, so this undoes only the one above.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

}  // namespace zolt::platform
