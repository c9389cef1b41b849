#include "platform/launcher/sound_devices.h"

#include <FAudio.h>

#include <string_view>

#include "platform/audio/device_text.h"

namespace zolt::platform {
namespace {

// SDL's name for the single device of an audio driver that cannot list its
// devices (the dummy and disk drivers, a bare ALSA or OSS): it plays on the
// system's default.
constexpr std::string_view sdl_default_device_name = "System audio output device";

}  // namespace

bool read_launcher_sound_devices(std::vector<LauncherSoundDevice>* devices) {
    FAudio* audio = nullptr;
    if (FAudioCreate(&audio, 0, FAUDIO_DEFAULT_PROCESSOR) != 0 || audio == nullptr) {
        return false;
    }
    uint32_t count = 0;
    if (FAudio_GetDeviceCount(audio, &count) != 0) {
        FAudio_Release(audio);
        return false;
    }
    for (uint32_t index = 0; index < count; ++index) {
        FAudioDeviceDetails details{};
        if (FAudio_GetDeviceDetails(audio, index, &details) != 0) {
            continue;
        }
        LauncherSoundDevice device;
        device.id = convert_device_text(details.DeviceID);
        device.name = convert_device_text(details.DisplayName);
        device.role = static_cast<uint32_t>(details.Role);
        device.channels = details.OutputFormat.Format.nChannels;
        device.is_default_stand_in =
            details.Role == FAudioGlobalDefaultDevice || device.name == sdl_default_device_name;
        devices->push_back(std::move(device));
    }
    FAudio_Release(audio);
    return true;
}

}  // namespace zolt::platform
