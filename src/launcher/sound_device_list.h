#pragma once
// The sound devices the launcher offers: the default device, no sound, and
// every other device of the audio layer with at most 16 channels, each id
// once. The audio layer's own entries for its default are not offered again
// beside "default": their ids stay valid and select the default entry. The
// same list decides whether the configured device still exists.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/launcher/sound_devices.h"

namespace zolt::launcher {

struct SoundDeviceEntry {
    std::string name;  // shown
    std::string id;    // written as xaudio_device_name
};

constexpr uint32_t maximum_sound_device_channels = 16;

class SoundDeviceList {
public:
    explicit SoundDeviceList(const std::vector<platform::LauncherSoundDevice>& devices = {});

    const std::vector<SoundDeviceEntry>& get_entries() const { return entries_; }
    // Every id a configuration may name, the default's stand-ins too.
    std::vector<std::string> get_ids() const;
    // Exact, case-sensitive; -1 when absent.
    int32_t find(const std::string& id) const;
    // The id of an entry, "default" outside the list.
    std::string get_id(int32_t index) const;
    // The entry a dialog selects for the configured id: its own, else the default.
    uint32_t select_entry(const std::string* configured) const;

private:
    std::vector<SoundDeviceEntry> entries_;
    std::vector<std::string> default_stand_ins_;
};

}  // namespace zolt::launcher
