#pragma once
// The sound devices of the audio layer the game program plays through
// (FAudio), with the ids the game program matches its configured device
// against.
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::platform {

struct LauncherSoundDevice {
    std::string id;    // UTF-8
    std::string name;  // UTF-8, the device's display name
    uint32_t role = 0;
    uint32_t channels = 0;
    // The audio layer's own name for "whatever the system plays on": its
    // global default device, or the one device of a driver that lists none.
    bool is_default_stand_in = false;
};

// False when the audio layer cannot start; the list is then empty. A device
// whose details cannot be read is skipped.
bool read_launcher_sound_devices(std::vector<LauncherSoundDevice>* devices);

}  // namespace zolt::platform
