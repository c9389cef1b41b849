/*
 * Turns requests about sounds into calls on the audio engine. Setters such as set_voice_parameters
 * and set_listener only record new values and raise change flags in the shared output and voices;
 * update_xaudio later applies them, reverb first, then each occupied slot, and commits the
 * deferred calls together. A slot goes through allocate_voice, which creates a paused source
 * voice, then buffer submission, then an unpause request that the next update carries out, and
 * finally free_voice. Copied buffers belong to a list in their slot, which the engine's
 * end-of-buffer callback shrinks from another thread. initialize_xaudio must have succeeded before
 * slots can be allocated.
 */
#include "zolt/sound/xaudio/xaudio_voice.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/audio/audio_3d.h"
#include "zolt/renderer/graphics_library/game_window.h"
#include "zolt/sound/resources/sound_bank.h"
#include "zolt/sound/resources/wave_bank.h"
#include "zolt/sound/sound_manager.h"

namespace zolt::sound {
namespace {

using platform::AudioVoice;
using platform::ReverbParameters;

// Bounds the curve array in Voice. set_up_emitter stops adding middle points one short of this, so
// the closing silent point fits.
constexpr uint32_t maximum_curve_points = 11;
constexpr uint32_t x3d_flags = platform::audio_3d_matrix | platform::audio_3d_reverb | platform::audio_3d_zero_center;
constexpr float two_pi = 6.28318530718f;

// A copy of a buffer whose source memory is reused, queued on a voice until
// the engine has played it; the bytes follow the record.
struct CopiedBuffer {
    // The list runs from newest to oldest. A null previous marks the head, and free_copy relies on
    // that to know when voice.copies itself must move.
    CopiedBuffer* next;
    CopiedBuffer* previous;
    // The callback receives only the record, so this index is its way back to the voice whose list
    // and lock apply.
    uint32_t slot;
};

// A null source marks the slot as free. The mutex makes the struct uncopyable, so a slot is reused
// by resetting its fields one by one in allocate_voice.
struct Voice {
    AudioVoice* source = nullptr;
    SoundBankSound sound{};
    WaveRecord wave{};
    // The voice_flag bits. pause_requested is the wanted state and stopped the state last sent to
    // the engine; the change bits mark values not yet sent.
    uint32_t flags = 0;
    // Guards copies and the links of its nodes, which both the main thread and the engine's
    // callback change.
    std::mutex copy_lock;
    CopiedBuffer* copies = nullptr;
    bool is_positional = false;
    bool has_cone = false;
    platform::AudioCone cone{};
    // Distances here are fractions of the maximum distance, from 0 to 1; the emitter's scaler
    // turns them into world distances.
    platform::AudioCurvePoint curve[maximum_curve_points]{};
    uint32_t curve_point_count = 0;
    geometry::Vector3 position;
    geometry::Quaternion rotation;
    // The values last asked for, which set_voice_parameters compares with new ones so that an
    // unchanged value costs no engine call.
    float volume = 1.0f;
    float pitch = 1.0f;
    float distance_scale = 1.0f;
};

struct Output {
    platform::AudioEngine* engine = nullptr;
    AudioVoice* mastering = nullptr;
    AudioVoice* submix = nullptr;
    uint32_t channels = 0;
    // Stays 0 until initialize_xaudio has built the whole output, so a failed start leaves nothing
    // to allocate.
    uint32_t slot_count = 0;
    uint32_t free_count = 0;
    platform::Audio3D x3d{};
    platform::AudioListener3D listener{};
    // The reverb fades from one set to the other: from is the mix at the moment the preset last
    // changed, target the new preset, and current the blend of the two.
    ReverbParameters from{}, current{}, target{};
    uint32_t preset = environment_off;
    float blend = 0.0f;
    // The changed flags gather between updates and are cleared together at the end of
    // update_xaudio. muted is lasting state, not a flag.
    bool listener_moved = false, preset_changed = false, blend_changed = false, environment_changed = false,
         mute_changed = false, muted = false;
    // The environment switch is a plain variable that announces no change, so update_xaudio
    // compares it with this copy.
    bool last_environment_enabled = true;
    // Tags the deferred calls of one update. It goes up after each commit, so calls made between
    // updates belong to the next one.
    uint32_t operation_set = 1;
};

Output output;
Voice voices[xaudio_voice_slot_count];

bool query_window_active() {
    // Without a game window (a headless run) there is no focus to lose.
    return renderer::get_game_window() == nullptr || renderer::is_window_active();
}
// Holds a usable function at any time, since set_window_active_query replaces null with the
// default; callers therefore do not test it.
WindowActiveQuery window_active_query = query_window_active;

// Engine axes are Z-up; the audio engine's are Y-up.
platform::AudioVector to_audio_axes(const geometry::Vector3& v) {
    // Engine front (0, 1, 0) becomes (0, 0, 1) and engine up (0, 0, 1) becomes (0, 1, 0), the
    // vectors initialize_xaudio gives the listener. Swapping two axes also flips the handedness.
    return {v.x, v.z, v.y};
}

bool equal(const platform::AudioVector& a, const platform::AudioVector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The sign is tested before the cast, as a negative slot would otherwise become a huge index. A
// slot in range but without a source voice counts as invalid too.
bool is_valid_slot(int32_t slot) {
    return slot >= 0 && static_cast<uint32_t>(slot) < xaudio_voice_slot_count && voices[slot].source != nullptr;
}

// Unlinks and frees a copy, under its voice's lock.
void free_copy(CopiedBuffer* node) {
    Voice& voice = voices[node->slot];
    std::lock_guard<std::mutex> hold(voice.copy_lock);
    if (node->previous != nullptr) {
        node->previous->next = node->next;
    } else {
        voice.copies = node->next;
    }
    if (node->next != nullptr) {
        node->next->previous = node->previous;
    }
    // The bytes go with the record, because submit_voice_buffer allocates both as one block.
    std::free(node);
}

// Runs on the engine's thread. Buffers queued without a copy carry a null context and leave
// nothing to free.
void on_buffer_end(void* context) {
    if (context != nullptr) {
        free_copy(static_cast<CopiedBuffer*>(context));
    }
}

// Frees what is left in the list from the head. The links of the remaining nodes need no repair,
// as they go as well.
void free_copies(Voice& voice) {
    std::lock_guard<std::mutex> hold(voice.copy_lock);
    while (CopiedBuffer* const node = voice.copies) {
        voice.copies = node->next;
        std::free(node);
    }
}

// The caller makes sure that source is not null. The copies are freed last because the engine may
// read their bytes for as long as the voice exists. The lock is not held around the engine calls,
// since buffers ended by the flush may run the callback, which takes it.
void destroy_slot_voice(Voice& voice) {
    platform::stop_audio_voice(voice.source, platform::audio_commit_now);
    platform::flush_audio_buffers(voice.source);
    platform::destroy_audio_voice(voice.source);
    voice.source = nullptr;
    free_copies(voice);
}

// Clamps before the cast, because converting a float outside the range of the byte is undefined.
// With a high of 85, 100 gives 85 and -3 gives 0.
uint8_t clamp_byte(float value, float high) {
    return static_cast<uint8_t>(value < 0.0f ? 0.0f : (value > high ? high : value));
}

float clamp_float(float value, float low, float high) {
    return value < low ? low : (value > high ? high : value);
}

// This form gives a at factor 0 and b at factor 1 without rounding error, and extrapolates outside
// that range.
float lerp(float a, float b, float f) {
    return a * (1.0f - f) + b * f;
}

// Truncated toward zero, as the blend of integer fields is specified.
float lerp_integer(float a, float b, float f) {
    // Halfway between 5 and 8 is 6.5, which becomes 6.
    return std::trunc(lerp(a, b, f));
}

// Derives the cone and the distance curve from the sound record. It runs once per allocation, as
// neither depends on where the sound is.
void set_up_emitter(Voice& voice) {
    const SoundBankSound& sound = voice.sound;
    const float maximum = sound.maximum_distance;
    // A cone matters only if the level outside differs from full (0 millibels is amplitude 1) and
    // at least one angle is less than a whole turn.
    voice.has_cone = sound.cone_outside_level != 0 && (sound.cone_inner < 1.0f || sound.cone_outer < 1.0f);
    if (voice.has_cone) {
        const float inner = clamp_float(sound.cone_inner * two_pi, 0.0f, two_pi);
        // The outer angle is raised to the inner one if the data has it smaller: inner 0.5 and
        // outer 0.25 of a turn both become pi.
        const float outer = std::max(inner, clamp_float(sound.cone_outer * two_pi, 0.0f, two_pi));
        voice.cone = {inner, outer, 1.0f, millibels_to_amplitude(sound.cone_outside_level), 1.0f, 1.0f, 1.0f, 1.0f};
    }
    uint32_t count = 0;
    voice.curve[count++] = {0.0f, 1.0f};
    const float inner = sound.inner_distance;
    const bool has_inner = inner > 0.0f && maximum > 0.0f;
    if (has_inner) {
        // Holds full volume up to the inner distance, so the falloff begins there and not at the
        // emitter.
        voice.curve[count++] = {inner / maximum, 1.0f};
    }
    const uint32_t n = sound.curve_point_count;
    const float base = has_inner ? inner : 0.0f;
    // The point count includes both fixed ends, so only n - 2 levels are read, from index 0.
    // Writing i + 1 < n keeps a count of 0 from wrapping. With n = 4, inner distance 10 and
    // maximum 100, the two middle points fall at (10 + 30) / 100 = 0.4 and (10 + 60) / 100 = 0.7.
    for (uint32_t i = 1; i + 1 < n && count + 1 < maximum_curve_points; ++i) {
        const float distance =
            maximum > 0.0f ? (base + static_cast<float>(i) / (n - 1) * (maximum - base)) / maximum : 0;
        voice.curve[count++] = {distance, sound.curve_levels[i - 1] / 255.0f};
    }
    // The curve ends in silence at the maximum distance, whatever the levels before it say.
    voice.curve[count++] = {1.0f, 0.0f};
    voice.curve_point_count = count;
}

// Recomputes how loud the voice is in each output channel and, for mono sounds with a reverb send,
// in the submix. Both results are deferred into the current operation set.
void apply_positional_matrix(Voice& voice) {
    const geometry::Vector3 front = geometry::rotate(voice.rotation, geometry::Vector3(0, 1, 0));
    const geometry::Vector3 top = geometry::rotate(voice.rotation, geometry::Vector3(0, 0, 1));
    // A scaler of 0 (distance scale 0) would divide by zero at the listener.
    const float scaler = std::max(voice.distance_scale * voice.sound.maximum_distance, 1.17549435e-38f);
    // The scaler stretches the curve: a maximum distance of 50 at distance scale 2 gives 100, so a
    // curve point at 0.4 is reached 40 units away. A null cone means equal loudness in each
    // direction.
    const platform::AudioEmitter3D emitter{voice.has_cone ? &voice.cone : nullptr,
                                           to_audio_axes(front),
                                           to_audio_axes(top),
                                           to_audio_axes(voice.position),
                                           voice.wave.channels,
                                           voice.curve,
                                           voice.curve_point_count,
                                           scaler,
                                           1.0f};
    // The calculation writes the channel levels into matrix through settings, and the reverb share
    // into settings.reverb_level, which is read below.
    float matrix[platform::audio_maximum_matrix_channels] = {};
    platform::AudioDspSettings settings{matrix, voice.wave.channels, output.channels, 0.0f};
    platform::calculate_audio_3d(output.x3d, output.listener, emitter, x3d_flags, settings);
    platform::set_audio_voice_output_matrix(voice.source, output.mastering, voice.wave.channels, output.channels,
                                            matrix, output.operation_set);
    // The same conditions as in create_source_voice, which alone decide whether this source has a
    // send to the submix. Change both together, or a level is set on a send that does not exist.
    if (output.submix != nullptr && voice.wave.channels == 1 && voice.sound.reverb_send > silent_millibels) {
        // The sound's own level and the distance-based one multiply: a send of -2000 millibels is
        // 0.1, and with a reverb level of 0.5 the result is 0.05.
        const float send = millibels_to_amplitude(voice.sound.reverb_send) * settings.reverb_level;
        platform::set_audio_voice_output_matrix(voice.source, output.submix, 1, 1, &send, output.operation_set);
    }
}

// Sends the pending changes of one occupied slot to the engine. Starting comes last, so a new
// voice has its volume, pitch and placement queued before its start.
void update_voice(Voice& voice) {
    // Muting sets the engine's volume to 0 and leaves voice.volume alone, so playback runs on and
    // unmuting restores the level. Volume changes made while muted are kept the same way.
    if ((voice.flags & voice_flag::volume_changed) != 0 || output.mute_changed) {
        platform::set_audio_voice_volume(voice.source, output.muted ? 0.0f : voice.volume, output.operation_set);
    }
    if ((voice.flags & voice_flag::pitch_changed) != 0) {
        platform::set_audio_voice_frequency_ratio(voice.source, voice.pitch, output.operation_set);
    }
    constexpr uint32_t placement_bits =
        voice_flag::position_changed | voice_flag::orientation_changed | voice_flag::distance_scale_changed;
    // A listener move affects each positional voice, even one that has not moved itself.
    if (voice.is_positional && (output.listener_moved || (voice.flags & placement_bits) != 0)) {
        apply_positional_matrix(voice);
    }
    // Clears the placement bits of non-positional voices too, which have no use for them. The
    // pause and stopped bits lie outside change_bits and survive.
    voice.flags &= ~voice_flag::change_bits;
    const bool requested = (voice.flags & voice_flag::pause_requested) != 0;
    const bool stopped = (voice.flags & voice_flag::stopped) != 0;
    // The engine is called only where the wanted and actual states differ. A new voice has both
    // bits set and so stays stopped until its pause request is cleared.
    if (requested != stopped) {
        if (requested) {
            platform::stop_audio_voice(voice.source, output.operation_set);
            voice.flags |= voice_flag::stopped;
        } else {
            platform::start_audio_voice(voice.source, output.operation_set);
            voice.flags &= ~voice_flag::stopped;
        }
    }
}

// Needs a submix; update_xaudio tests for it before calling.
void apply_environment() {
    // Blended even while the environment is switched off, so switching it on again, or changing
    // the preset meanwhile, continues from the right mix.
    output.current = blend_reverb_parameters(output.from, output.target, output.blend);
    // One branch is a variable and the other a temporary, so the expression yields a temporary
    // copy, which the reference keeps alive to the end of the function.
    const ReverbParameters& applied =
        sound_environment_enabled ? output.current : get_environment_parameters(environment_off);
    platform::set_reverb_parameters(output.submix, applied);
    // The effect passes its input through where it is not wet; the sends
    // already reach the mastering voice dry, so that part is taken out, or
    // switching the environment off would make every sound louder.
    platform::set_audio_voice_volume(output.submix, applied.wet_dry_mix / 100.0f, platform::audio_commit_now);
}

}  // namespace

// A hundred millibels are one decibel, and amplitude takes 20 decibels per factor of ten, hence
// the 2000: -2000 gives 0.1, 0 gives 1, and positive levels amplify.
float millibels_to_amplitude(int32_t millibels) {
    return millibels <= silent_millibels ? 0.0f : std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}

// A preset beyond the platform's list takes entry 0. For environment_off only the wet share is
// replaced, so fading to a preset with a wet mix of 100 passes 25 at a quarter of the way.
ReverbParameters get_environment_parameters(uint32_t preset) {
    ReverbParameters parameters = platform::get_reverb_preset(preset < platform::reverb_preset_count ? preset : 0);
    if (preset == environment_off) {
        parameters.wet_dry_mix = 0.0f;
    }
    return parameters;
}

// The factor itself is not limited. Outside 0 to 1 the fields extrapolate and the clamps hold them
// in range: a reverb delay going from 20 to 60 at factor 2 computes 100 and ends at 85.
ReverbParameters blend_reverb_parameters(const ReverbParameters& from, const ReverbParameters& target, float f) {
    ReverbParameters out;
    out.wet_dry_mix = clamp_float(lerp(from.wet_dry_mix, target.wet_dry_mix, f), 0.0f, 100.0f);
    const float delay =
        lerp_integer(static_cast<float>(from.reflections_delay), static_cast<float>(target.reflections_delay), f);
    // Clamped while still a float, as converting a negative float to unsigned is undefined.
    out.reflections_delay = static_cast<uint32_t>(clamp_float(delay, 0.0f, 300.0f));
    auto blend_byte = [&](uint8_t a, uint8_t b, float high) { return clamp_byte(lerp_integer(a, b, f), high); };
    out.reverb_delay = blend_byte(from.reverb_delay, target.reverb_delay, 85);
    out.rear_delay = blend_byte(from.rear_delay, target.rear_delay, 5);
    out.position_left = blend_byte(from.position_left, target.position_left, 30);
    out.position_right = blend_byte(from.position_right, target.position_right, 30);
    out.position_matrix_left = blend_byte(from.position_matrix_left, target.position_matrix_left, 30);
    out.position_matrix_right = blend_byte(from.position_matrix_right, target.position_matrix_right, 30);
    out.early_diffusion = blend_byte(from.early_diffusion, target.early_diffusion, 15);
    out.late_diffusion = blend_byte(from.late_diffusion, target.late_diffusion, 15);
    out.low_eq_gain = blend_byte(from.low_eq_gain, target.low_eq_gain, 12);
    out.low_eq_cutoff = blend_byte(from.low_eq_cutoff, target.low_eq_cutoff, 9);
    out.high_eq_gain = blend_byte(from.high_eq_gain, target.high_eq_gain, 8);
    out.high_eq_cutoff = blend_byte(from.high_eq_cutoff, target.high_eq_cutoff, 14);
    // This and the remaining fields are floats and blend without truncation.
    out.room_filter_frequency =
        clamp_float(lerp(from.room_filter_frequency, target.room_filter_frequency, f), 20.0f, 20000.0f);
    out.room_filter_main = clamp_float(lerp(from.room_filter_main, target.room_filter_main, f), -100.0f, 0.0f);
    out.room_filter_hf = clamp_float(lerp(from.room_filter_hf, target.room_filter_hf, f), -100.0f, 0.0f);
    out.reflections_gain = clamp_float(lerp(from.reflections_gain, target.reflections_gain, f), -100.0f, 20.0f);
    out.reverb_gain = clamp_float(lerp(from.reverb_gain, target.reverb_gain, f), -100.0f, 20.0f);
    out.decay_time = clamp_float(lerp(from.decay_time, target.decay_time, f), 0.1f, 10000000.0f);
    out.density = clamp_float(lerp(from.density, target.density, f), 0.0f, 100.0f);
    out.room_size = clamp_float(lerp(from.room_size, target.room_size, f), 0.0f, 100.0f);
    return out;
}

// Returns a position in the list, which initialize_xaudio hands on as the engine's device index.
// With channel counts 32, 2 and 2 and the second device the game default, asking for the third's
// id gives 2, while asking for the first's gives 1, since its channel count rules it out.
int32_t choose_xaudio_device(const std::vector<platform::AudioDeviceDetails>& devices, const std::string& wanted) {
    const bool wants_id = !wanted.empty() && strcasecmp(wanted.c_str(), "default") != 0;
    int32_t first = -1, default_game = -1, match = -1;
    for (size_t index = 0; index < devices.size(); ++index) {
        const platform::AudioDeviceDetails& device = devices[index];
        if (device.channels > maximum_device_channels) {
            continue;
        }
        const auto at = static_cast<int32_t>(index);
        // Keeps the first usable device, whereas default_game below is overwritten and so ends as
        // the last one with the role.
        first = first < 0 ? at : first;
        if ((device.role & platform::audio_default_game_device_role) != 0) {
            default_game = at;
        }
        // Ids must match exactly, including case, unlike the word "default" above.
        if (wants_id && device.id == wanted) {
            match = at;
        }
    }
    return match >= 0 ? match : (default_game >= 0 ? default_game : first);
}

// The listener and reverb state is set before the first early return, so it is defined even when
// no engine comes up.
void initialize_xaudio() {
    output.listener = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}};
    output.preset = environment_off;
    output.blend = 0.0f;
    // Raising each of these makes the first update send the complete state, whatever the setters
    // record before it.
    output.listener_moved = output.preset_changed = output.blend_changed = output.environment_changed = true;
    output.from = output.current = output.target = get_environment_parameters(environment_off);
    output.last_environment_enabled = sound_environment_enabled;
    const char* const name = xaudio_device_name != nullptr ? xaudio_device_name : "";
    if (strcasecmp(name, "none") == 0) {
        return;
    }
    output.engine = platform::create_audio_engine();
    if (output.engine == nullptr) {
        output.engine = platform::create_audio_engine();
    }
    if (output.engine == nullptr) {
        return;
    }
    // Holds one entry per engine device in the engine's order, because the chosen position is used
    // as the device index. Unreadable devices are marked and not removed, which would shift the
    // others.
    std::vector<platform::AudioDeviceDetails> devices(platform::get_audio_device_count(output.engine));
    for (uint32_t index = 0; index < devices.size(); ++index) {
        if (!platform::get_audio_device_details(output.engine, index, devices[index])) {
            // Never chosen: a device whose details cannot be read.
            devices[index].channels = maximum_device_channels + 1;
        }
    }
    const int32_t chosen = choose_xaudio_device(devices, name);
    if (chosen < 0) {
        // Releases the engine as well, so later calls see the same state as with device "none".
        shutdown_xaudio();
        return;
    }
    const platform::AudioDeviceDetails& device = devices[chosen];
    output.mastering = platform::create_mastering_voice(output.engine, device.channels, device.sample_rate,
                                                        static_cast<uint32_t>(chosen));
    // Must describe the device actually opened, as the 3D setup below derives the speaker layout
    // from it; the fallback to the first device therefore replaces it.
    uint32_t channel_mask = device.channel_mask;
    if (output.mastering == nullptr && !devices.empty()) {
        output.mastering =
            platform::create_mastering_voice(output.engine, devices[0].channels, devices[0].sample_rate, 0);
        channel_mask = devices[0].channel_mask;
    }
    if (output.mastering == nullptr) {
        shutdown_xaudio();
        return;
    }
    // Read back from the voice itself, since the output matrices have to match its channel count.
    output.channels = platform::get_audio_voice_channels(output.mastering);
    // Takes one channel and feeds the mastering voice. If it cannot be created the output still
    // works without reverb, which is why its users test it for null.
    output.submix = platform::create_reverb_submix_voice(
        output.engine, 1, platform::get_audio_voice_sample_rate(output.mastering), output.mastering);
    if (output.submix != nullptr) {
        platform::set_reverb_parameters(output.submix, output.current);
    }
    platform::initialize_audio_3d(output.x3d, channel_mask, speed_of_sound);
    // Comes last: allocate_voice refuses while free_count is 0, so slots open only on a complete
    // output.
    output.slot_count = output.free_count = xaudio_voice_slot_count;
}

// Takes things down from sender to receiver, sources, submix, mastering voice, then engine,
// because a voice must not be destroyed while another still sends to it.
void shutdown_xaudio() {
    for (Voice& voice : voices) {
        if (voice.source != nullptr) {
            destroy_slot_voice(voice);
        }
    }
    output.slot_count = output.free_count = 0;
    platform::destroy_audio_voice(output.submix);
    output.submix = nullptr;
    platform::destroy_audio_voice(output.mastering);
    output.mastering = nullptr;
    output.channels = 0;
    platform::release_audio_engine(output.engine);
    output.engine = nullptr;
}

// Only records; the next update_xaudio applies it. Comparing after the axis conversion lets the
// stored listener be handed to the 3D calculation as it is.
void set_listener(const geometry::Vector3& position, const geometry::Quaternion& rotation, uint32_t preset,
                  float blend_factor) {
    const platform::AudioVector front = to_audio_axes(geometry::rotate(rotation, geometry::Vector3(0, 1, 0)));
    const platform::AudioVector top = to_audio_axes(geometry::rotate(rotation, geometry::Vector3(0, 0, 1)));
    const platform::AudioVector at = to_audio_axes(position);
    if (!equal(front, output.listener.front) || !equal(top, output.listener.top) ||
        !equal(at, output.listener.position)) {
        output.listener = {front, top, at};
        output.listener_moved = true;
    }
    // Starts a new fade at the next update. If the preset changes several times before that, only
    // the last one counts.
    if (preset != output.preset) {
        output.preset = preset;
        output.preset_changed = true;
    }
    if (blend_factor != output.blend) {
        output.blend = blend_factor;
        output.blend_changed = true;
    }
}

void update_xaudio() {
    if (output.engine == nullptr) {
        return;
    }
    const bool muted = !window_active_query();
    if (muted != output.muted) {
        output.muted = muted;
        output.mute_changed = true;
    }
    if (sound_environment_enabled != output.last_environment_enabled) {
        output.last_environment_enabled = sound_environment_enabled;
        output.environment_changed = true;
    }
    // Must precede apply_environment, which overwrites current. Starting from the current mix
    // avoids a jump when a fade is interrupted: if the wet share has reached 40 on its way from 0
    // to 80, the next fade starts at 40.
    if (output.preset_changed) {
        output.from = output.current;
        output.target = get_environment_parameters(output.preset);
    }
    if (output.submix != nullptr && (output.preset_changed || output.blend_changed || output.environment_changed)) {
        apply_environment();
    }
    for (Voice& voice : voices) {
        if (voice.source != nullptr) {
            update_voice(voice);
        }
    }
    // Makes the deferred changes of the voices take effect at the same moment; the counter moves
    // on only afterwards.
    platform::commit_audio_changes(output.engine, output.operation_set);
    ++output.operation_set;
    // Cleared after the loop, because update_voice reads listener_moved and mute_changed for each
    // slot.
    output.listener_moved = output.preset_changed = output.blend_changed = output.environment_changed =
        output.mute_changed = false;
}

// Any buffer queued on the returned voice must carry a null context or a CopiedBuffer, because
// on_buffer_end casts it without a check.
AudioVoice* create_source_voice(uint32_t channels, uint32_t sample_rate, uint16_t format, int16_t reverb_send) {
    if (output.engine == nullptr || output.mastering == nullptr || format > wave_format::vorbis || channels == 0 ||
        sample_rate == 0) {
        return nullptr;
    }
    const platform::AudioWaveFormat wave{
        format == wave_format::pcm_8 ? platform::AudioSampleFormat::pcm_8 : platform::AudioSampleFormat::pcm_16,
        static_cast<uint16_t>(channels), sample_rate};
    AudioVoice* sends[2] = {output.mastering, output.submix};
    // The reverb send is limited to mono waves, matching the submix's single channel. Without a
    // submix the second entry is null, and the count of 1 leaves it out.
    const uint32_t send_count = output.submix != nullptr && channels == 1 && reverb_send > silent_millibels ? 2 : 1;
    return platform::create_source_voice(output.engine, wave, maximum_frequency_ratio, on_buffer_end, sends,
                                         send_count);
}

int32_t allocate_voice(const SoundBank& sound_bank, const WaveBank& wave_bank, uint32_t, uint32_t sound_index,
                       uint32_t wave_index) {
    // Both indexes are checked before the banks are asked for their records.
    if (output.free_count == 0 || wave_index >= wave_bank.get_wave_count() ||
        sound_index >= sound_bank.get_sound_count()) {
        return -1;
    }
    int32_t slot = -1;
    for (uint32_t index = 0; index < output.slot_count; ++index) {
        if (voices[index].source == nullptr) {
            slot = static_cast<int32_t>(index);
            break;
        }
    }
    if (slot < 0) {
        return -1;
    }
    Voice& voice = voices[slot];
    voice.sound = sound_bank.get_sound(sound_index);
    voice.wave = wave_bank.get_wave(wave_index);
    voice.source =
        create_source_voice(voice.wave.channels, voice.wave.sample_rate, voice.wave.format, voice.sound.reverb_send);
    // The slot still counts as free here: source is null and free_count has not been touched, so
    // the next allocation may take it again.
    if (voice.source == nullptr) {
        return -1;
    }
    // The voice stays silent until set_voice_pause_request clears the request and an update runs.
    // The change bits make that update send even the default values below.
    voice.flags = voice_flag::new_voice;
    voice.volume = voice.pitch = voice.distance_scale = 1.0f;
    voice.position = geometry::Vector3();
    voice.rotation = geometry::identity_quaternion();
    voice.is_positional = (voice.sound.flags & sound_flag_positional) != 0;
    if (voice.is_positional) {
        set_up_emitter(voice);
    } else if (output.submix != nullptr && voice.wave.channels == 1 && voice.sound.reverb_send > silent_millibels) {
        // The send level holds for non-positional sounds as well; the
        // engine's default send would ignore it.
        const float send = millibels_to_amplitude(voice.sound.reverb_send);
        // Applied at once and only here, since update_voice recomputes output levels for
        // positional voices only.
        platform::set_audio_voice_output_matrix(voice.source, output.submix, 1, 1, &send, platform::audio_commit_now);
    }
    --output.free_count;
    return slot;
}

// Freeing a slot twice does nothing the second time, because the source is already null, so
// free_count is not raised twice.
void free_voice(int32_t slot) {
    if (!is_valid_slot(slot)) {
        return;
    }
    destroy_slot_voice(voices[slot]);
    voices[slot].flags = 0;
    ++output.free_count;
}

bool submit_voice_buffer(int32_t slot, const uint8_t* data, uint32_t byte_count, bool copy, bool end_of_stream) {
    if (!is_valid_slot(slot)) {
        return false;
    }
    Voice& voice = voices[slot];
    platform::AudioBuffer buffer{};
    buffer.flags = end_of_stream ? platform::audio_end_of_stream : 0;
    buffer.byte_count = byte_count;
    buffer.data = data;
    if (!copy) {
        return platform::submit_audio_buffer(voice.source, buffer);
    }
    // One block holds the record and, directly after it, the bytes; node + 1 is the address of the
    // first byte.
    auto* const node = static_cast<CopiedBuffer*>(std::malloc(sizeof(CopiedBuffer) + byte_count));
    if (node == nullptr) {
        return false;
    }
    node->slot = static_cast<uint32_t>(slot);
    node->previous = nullptr;
    std::memcpy(node + 1, data, byte_count);
    buffer.data = reinterpret_cast<const uint8_t*>(node + 1);
    buffer.context = node;
    // Linked before the engine can end the buffer, under the lock its
    // callback takes; the lock is not held while the engine is called, since
    // the engine may be ending another buffer of this voice meanwhile.
    {
        std::lock_guard<std::mutex> hold(voice.copy_lock);
        node->next = voice.copies;
        if (voice.copies != nullptr) {
            voice.copies->previous = node;
        }
        voice.copies = node;
    }
    if (!platform::submit_audio_buffer(voice.source, buffer)) {
        // A refused buffer is not played and gets no end callback, so the copy has to be unlinked
        // and freed here.
        free_copy(node);
        return false;
    }
    return true;
}

// The wave is queued without a copy, so its data must stay in memory until the voice has finished
// or is freed.
bool set_wave_buffer(int32_t slot, const WaveBuffer& wave_buffer, bool play_from_loop_start) {
    if (!is_valid_slot(slot)) {
        return false;
    }
    const Voice& voice = voices[slot];
    platform::AudioBuffer buffer{};
    buffer.flags = platform::audio_end_of_stream;
    buffer.byte_count = wave_buffer.byte_count;
    buffer.data = wave_buffer.data;
    if ((voice.wave.flags & wave_flag::loops) != 0) {
        // The wave record counts loop points in bytes, the engine in sample frames. With a block
        // of 4 bytes, a loop start of 4000 and length of 8000 become 1000 and 2000; in a wave of
        // 16000 bytes, playing from the loop start covers (16000 - 4000) / 4 = 3000 frames.
        const uint32_t block = get_wave_block_size(voice.wave);
        buffer.loop_begin = voice.wave.loop_start / block;
        buffer.loop_length = voice.wave.loop_length / block;
        buffer.loop_count = platform::audio_loop_infinite;
        if (play_from_loop_start) {
            buffer.play_begin = voice.wave.loop_start / block;
            buffer.play_length = (wave_buffer.byte_count - voice.wave.loop_start) / block;
        }
    }
    return platform::submit_audio_buffer(voice.source, buffer);
}

void end_voice_stream(int32_t slot) {
    if (is_valid_slot(slot)) {
        platform::end_audio_stream(voices[slot].source);
    }
}

// Also true for a new voice before its first buffer and for a stream that has run dry, so a caller
// that streams must track the end of its data itself.
bool is_voice_finished(int32_t slot) {
    return !is_valid_slot(slot) || platform::get_audio_voice_state(voices[slot].source).buffers_queued == 0;
}

// Deferred like the other changes, so the loop ends only once the next update_xaudio commits; the
// rest of the wave then plays out.
void exit_voice_loop(int32_t slot) {
    if (is_valid_slot(slot)) {
        platform::exit_audio_loop(voices[slot].source, output.operation_set);
    }
}

void fade_in_voice(int32_t slot) {
    if (is_valid_slot(slot)) {
        platform::ramp_audio_voice_gain(voices[slot].source, 0.0f, 1.0f, resumed_voice_fade_seconds);
    }
}

// Call this before freeing the voices. Stopped voices are skipped as they make no sound, and with
// none sounding there is no wait.
void fade_out_voices() {
    if (output.engine == nullptr) {
        return;
    }
    bool sounding = false;
    for (Voice& voice : voices) {
        if (voice.source != nullptr && (voice.flags & voice_flag::stopped) == 0) {
            platform::fade_audio_voice_gain(voice.source, 0.0f, torn_down_voice_fade_seconds);
            sounding = true;
        }
    }
    if (sounding) {
        platform::wait_for_audio_output(output.engine, torn_down_voice_fade_seconds, torn_down_voice_patience_seconds);
    }
}

float get_voice_position(int32_t slot) {
    if (!is_valid_slot(slot)) {
        return 0.0f;
    }
    const uint64_t played = platform::get_audio_voice_state(voices[slot].source).samples_played;
    // Divides in double, because a float cannot hold each sample count beyond 16777216, about 380
    // seconds at 44100 Hz. The rate is not 0, as create_source_voice refuses such waves.
    return static_cast<float>(static_cast<double>(played) / voices[slot].wave.sample_rate);
}

// Marks only what differs from the stored values, so repeating the same parameters causes no
// engine calls.
void set_voice_parameters(int32_t slot, const geometry::Vector3& position, const geometry::Quaternion& rotation,
                          float volume, float pitch_ratio, float distance_scale) {
    if (!is_valid_slot(slot)) {
        return;
    }
    Voice& voice = voices[slot];
    if (position.x != voice.position.x || position.y != voice.position.y || position.z != voice.position.z) {
        voice.position = position;
        voice.flags |= voice_flag::position_changed;
    }
    if (rotation.x != voice.rotation.x || rotation.y != voice.rotation.y || rotation.z != voice.rotation.z ||
        rotation.w != voice.rotation.w) {
        voice.rotation = rotation;
        voice.flags |= voice_flag::orientation_changed;
    }
    if (volume != voice.volume) {
        voice.volume = volume;
        voice.flags |= voice_flag::volume_changed;
    }
    // Limited before the comparison, so requests of 3 and then 4 both become 2 and the second
    // changes nothing. The limit is the one the source voice was created with.
    const float pitch = pitch_ratio > maximum_frequency_ratio ? maximum_frequency_ratio : pitch_ratio;
    if (pitch != voice.pitch) {
        voice.pitch = pitch;
        voice.flags |= voice_flag::pitch_changed;
    }
    if (distance_scale != voice.distance_scale) {
        voice.distance_scale = distance_scale;
        voice.flags |= voice_flag::distance_scale_changed;
    }
}

// Only the request at the time of the next update counts; pausing and resuming in between causes
// no engine call.
void set_voice_pause_request(int32_t slot, bool paused) {
    if (!is_valid_slot(slot)) {
        return;
    }
    if (paused) {
        voices[slot].flags |= voice_flag::pause_requested;
    } else {
        voices[slot].flags &= ~voice_flag::pause_requested;
    }
}

uint32_t get_xaudio_slot_count() {
    return output.slot_count;
}

uint32_t get_free_voice_count() {
    return output.free_count;
}

uint32_t get_operation_set_counter() {
    return output.operation_set;
}

// Checks the range but not the source, so it also answers for a freed slot, whose list is empty.
// The lock keeps the callback from unlinking a node during the walk.
uint32_t get_voice_copy_count(int32_t slot) {
    if (slot < 0 || static_cast<uint32_t>(slot) >= xaudio_voice_slot_count) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(voices[slot].copy_lock);
    uint32_t count = 0;
    for (const CopiedBuffer* node = voices[slot].copies; node != nullptr; node = node->next) {
        ++count;
    }
    return count;
}

bool has_xaudio_engine() {
    return output.engine != nullptr && output.slot_count != 0;
}

platform::AudioEngine* get_xaudio_engine() {
    return output.engine;
}

// The blended mix, which differs from what the submix was given while the environment is switched
// off.
const ReverbParameters& get_current_reverb_parameters() {
    return output.current;
}

// Asks anew on each call, so the answer can be ahead of the mute state, which changes only in
// update_xaudio.
bool is_sound_window_active() {
    return window_active_query();
}

void set_window_active_query(WindowActiveQuery query) {
    window_active_query = query != nullptr ? query : query_window_active;
}

}  // namespace zolt::sound
