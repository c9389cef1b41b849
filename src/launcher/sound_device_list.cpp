/*
 * Builds the list of sound devices a dialog can show and maps between its positions and the
 * configured ids. The constructor fixes the order, and the other methods only read it. Lookups
 * that fail fall back to the default entry, which is present even when no device was read.
 */
#include "launcher/sound_device_list.h"

#include "launcher/launcher_strings.h"

namespace zolt::launcher {

// The two fixed entries go in first, at positions 0 and 1. A device with the id "default" or
// "none" is therefore dropped as a duplicate, and find("default") in select_entry cannot fail.
SoundDeviceList::SoundDeviceList(const std::vector<platform::LauncherSoundDevice>& devices) {
    entries_.push_back({get_launcher_string(LauncherString::default_sound_device), "default"});
    entries_.push_back({get_launcher_string(LauncherString::no_sound_device), "none"});
    for (const platform::LauncherSoundDevice& device : devices) {
        if (device.channels > maximum_sound_device_channels || find(device.id) >= 0) {
            continue;
        }
        if (device.is_default_stand_in) {
            default_stand_ins_.push_back(device.id);
        } else {
            entries_.push_back({device.name.empty() ? device.id : device.name, device.id});
        }
    }
}

std::vector<std::string> SoundDeviceList::get_ids() const {
    std::vector<std::string> ids;
    for (const SoundDeviceEntry& entry : entries_) {
        ids.push_back(entry.id);
    }
    ids.insert(ids.end(), default_stand_ins_.begin(), default_stand_ins_.end());
    return ids;
}

int32_t SoundDeviceList::find(const std::string& id) const {
    for (uint32_t index = 0; index < entries_.size(); ++index) {
        if (entries_[index].id == id) {
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}

std::string SoundDeviceList::get_id(int32_t index) const {
    return index >= 0 && static_cast<uint32_t>(index) < entries_.size() ? entries_[index].id : "default";
}

uint32_t SoundDeviceList::select_entry(const std::string* configured) const {
    const int32_t found = configured != nullptr ? find(*configured) : -1;
    return found >= 0 ? static_cast<uint32_t>(found) : static_cast<uint32_t>(find("default"));
}

}  // namespace zolt::launcher
