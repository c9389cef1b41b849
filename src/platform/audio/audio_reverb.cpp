/*
 * Builds the reverb submix voice and converts environment presets into the parameters its effect
 * takes. A preset index selects an I3DL2 entry, which FAudio converts to its native form; the
 * result travels as a ReverbParameters so that callers need no FAudio types.
 * create_reverb_submix_voice puts the effect into a voice, and set_reverb_parameters then writes
 * the parameters to it.
 */
#include "platform/audio/audio_reverb.h"

#include <FAPO.h>
#include <FAudioFX.h>

#include <cstring>

#include "platform/audio/audio_engine_state.h"

// Sanitizer builds: FAudio keeps a copy of the latest effect parameters of a
// voice and does not free it when the voice is destroyed (52 bytes per reverb
// submix). It allocates through SDL, whose frames end the stack that the leak
// checker's fast unwinder sees, so leaks allocated there are suppressed.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOLT_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZOLT_ADDRESS_SANITIZER)
// The leak checker calls this hook by name, hence the C linkage. Each line of the text is one
// pattern, matched against the frames of a leak's stack.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:FAudioVoice_SetEffectParameters\nleak:libSDL2-2.0.so\n";
}
#endif

namespace zolt::platform {
namespace {

// Both conversions below copy the bytes with memcpy, so a difference in size would cut off fields
// or read past the end.
static_assert(sizeof(FAudioFXReverbParameters) == sizeof(ReverbParameters));

// The position in the table is the preset index, so the order must match the one given beside
// reverb_preset_count.
const FAudioFXReverbI3DL2Parameters i3dl2_presets[reverb_preset_count] = {
    FAUDIOFX_I3DL2_PRESET_DEFAULT,         FAUDIOFX_I3DL2_PRESET_GENERIC,
    FAUDIOFX_I3DL2_PRESET_PADDEDCELL,      FAUDIOFX_I3DL2_PRESET_ROOM,
    FAUDIOFX_I3DL2_PRESET_BATHROOM,        FAUDIOFX_I3DL2_PRESET_LIVINGROOM,
    FAUDIOFX_I3DL2_PRESET_STONEROOM,       FAUDIOFX_I3DL2_PRESET_AUDITORIUM,
    FAUDIOFX_I3DL2_PRESET_CONCERTHALL,     FAUDIOFX_I3DL2_PRESET_CAVE,
    FAUDIOFX_I3DL2_PRESET_ARENA,           FAUDIOFX_I3DL2_PRESET_HANGAR,
    FAUDIOFX_I3DL2_PRESET_CARPETEDHALLWAY, FAUDIOFX_I3DL2_PRESET_HALLWAY,
    FAUDIOFX_I3DL2_PRESET_STONECORRIDOR,   FAUDIOFX_I3DL2_PRESET_ALLEY,
    FAUDIOFX_I3DL2_PRESET_FOREST,          FAUDIOFX_I3DL2_PRESET_CITY,
    FAUDIOFX_I3DL2_PRESET_MOUNTAINS,       FAUDIOFX_I3DL2_PRESET_QUARRY,
    FAUDIOFX_I3DL2_PRESET_PLAIN,           FAUDIOFX_I3DL2_PRESET_PARKINGLOT,
    FAUDIOFX_I3DL2_PRESET_SEWERPIPE,       FAUDIOFX_I3DL2_PRESET_UNDERWATER,
};

}  // namespace

ReverbParameters get_reverb_preset(uint32_t index) {
    FAudioFXReverbParameters native{};
    // Index 23 gives UNDERWATER; 24 and above fall back to entry 0.
    ReverbConvertI3DL2ToNative(&i3dl2_presets[index < reverb_preset_count ? index : 0], &native);
    ReverbParameters out;
    std::memcpy(&out, &native, sizeof(out));
    return out;
}

AudioVoice* create_reverb_submix_voice(AudioEngine* engine, uint32_t channels, uint32_t sample_rate,
                                       AudioVoice* output) {
    FAPO* reverb = nullptr;
    if (FAudioCreateReverb(&reverb, 0) != 0 || reverb == nullptr) {
        return nullptr;
    }
    FAudioEffectDescriptor effect{reverb, 1, channels};
    FAudioEffectChain chain{1, &effect};
    // With a null output this entry goes unused, and the null send list below routes the submix to
    // the mastering voice.
    FAudioSendDescriptor send{0, output != nullptr ? output->voice : nullptr};
    FAudioVoiceSends sends{1, &send};
    FAudioSubmixVoice* voice = nullptr;
    const uint32_t result = FAudio_CreateSubmixVoice(engine->audio, &voice, channels, sample_rate, 0, 0,
                                                     output != nullptr ? &sends : nullptr, &chain);
    // The voice holds its own reference to the effect.
    reverb->Release(reverb);
    if (result != 0 || voice == nullptr) {
        return nullptr;
    }
    // gain_ramp stays null, so ramp_audio_voice_gain and fade_audio_voice_gain return false for
    // this voice. destroy_audio_voice frees the wrapper.
    auto* const wrapped = new AudioVoice;
    wrapped->voice = voice;
    wrapped->engine = engine;
    wrapped->channels = channels;
    wrapped->sample_rate = sample_rate;
    return wrapped;
}

bool set_reverb_parameters(AudioVoice* submix, const ReverbParameters& parameters) {
    FAudioFXReverbParameters native;
    std::memcpy(&native, &parameters, sizeof(native));
    // Effect 0 is the reverb, the one entry in the submix's chain, so submix must come from
    // create_reverb_submix_voice.
    return FAudioVoice_SetEffectParameters(submix->voice, 0, &native, sizeof(native), FAUDIO_COMMIT_NOW) == 0;
}

}  // namespace zolt::platform
