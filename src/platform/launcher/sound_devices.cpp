#include "platform/launcher/sound_devices.h"

#include <FAudio.h>

namespace zolt::platform {
namespace {

std::string convert_to_utf8(const int16_t* text) {
    std::string out;
    for (uint32_t index = 0; index < 256 && text[index] != 0; ++index) {
        const uint32_t code = static_cast<uint16_t>(text[index]);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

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
        device.id = convert_to_utf8(details.DeviceID);
        device.name = convert_to_utf8(details.DisplayName);
        device.role = static_cast<uint32_t>(details.Role);
        device.channels = details.OutputFormat.Format.nChannels;
        devices->push_back(std::move(device));
    }
    FAudio_Release(audio);
    return true;
}

}  // namespace zolt::platform
