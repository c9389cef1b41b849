/*
 * Wraps FAudio's engine and voices in AudioEngine and AudioVoice and turns its result codes into
 * plain success or failure. An engine comes first, then its mastering voice, then the voices that
 * feed it; each wrapper carries the FAudio pointer that later calls unwrap. FAudio's processing
 * thread enters through run_engine_pass, which mixes or plays silence, and through
 * forward_buffer_end. The main thread and that thread meet in the engine's atomics, and
 * wait_for_audio_output sleeps until enough passes have been counted.
 */
#include "platform/audio/audio_output.h"

#include <FAudio.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/audio/audio_engine_state.h"
#include "platform/audio/device_text.h"

namespace zolt::platform {
namespace {

constexpr uint32_t wave_format_pcm = 1;
constexpr uint32_t default_processor = FAUDIO_DEFAULT_PROCESSOR;

// Runs on the processing thread. The context is the one given to submit_audio_buffer, handed on
// unchanged.
void FAUDIOCALL forward_buffer_end(FAudioVoiceCallback* callback, void* context) {
    auto* const voice = reinterpret_cast<AudioVoice*>(callback);
    if (voice->on_buffer_end != nullptr) {
        voice->on_buffer_end(context);
    }
}

// Empty handlers fill the callback slots for events that are not passed on to the sound layer.
void FAUDIOCALL ignore_pass(FAudioVoiceCallback*, uint32_t) {}
void FAUDIOCALL ignore_context(FAudioVoiceCallback*, void*) {}
void FAUDIOCALL ignore_stream_end(FAudioVoiceCallback*) {}
void FAUDIOCALL ignore_voice_pass_end(FAudioVoiceCallback*) {}
void FAUDIOCALL ignore_error(FAudioVoiceCallback*, void*, uint32_t) {}

// FAudio calls this in place of its own pass. An automatic engine mixes into output, limits it and
// then counts the pass, so a waiter sees finished passes. A manual engine does not run engine_call
// here, so its voices advance when mix_passes runs it.
void FAUDIOCALL run_engine_pass(FAudioEngineCallEXT engine_call, FAudio* audio, float* output, void* user) {
    auto* const engine = static_cast<AudioEngine*>(user);
    if (!engine->manual_rendering) {
        engine_call(audio, output);
        limit_engine_pass(engine, output);
        engine->passes_mixed.fetch_add(1);
        if (engine->pass_waiters.load() != 0) {
            // Through the lock, so a waiter between its test of the count
            // and its sleep cannot miss the notification.
            { std::lock_guard<std::mutex> hold(engine->pass_lock); }
            engine->pass_mixed.notify_all();
        }
        return;
    }
    // Pairs with the acquire load in wait_for_engine_call.
    engine->engine_call.store(engine_call, std::memory_order_release);
    uint32_t frames = 0;
    uint32_t rate = 0;
    FAudio_GetProcessingQuantum(audio, &frames, &rate);
    // The size is in bytes of interleaved floats: 480 frames of 2 channels make 3840.
    std::memset(output, 0, sizeof(float) * frames * engine->output_channels.load(std::memory_order_acquire));
}

// The wrapper lives until destroy_audio_voice deletes it. voice may be null at first, because
// create_source_voice needs the wrapper before the FAudio voice exists.
AudioVoice* wrap_voice(AudioEngine* engine, FAudioVoice* voice, uint32_t channels, uint32_t sample_rate) {
    auto* const wrapped = new AudioVoice;
    wrapped->voice = voice;
    wrapped->engine = engine;
    wrapped->channels = channels;
    wrapped->sample_rate = sample_rate;
    return wrapped;
}

}  // namespace

void limit_engine_pass(AudioEngine* engine, float* output) {
    uint32_t frames = 0;
    uint32_t rate = 0;
    FAudio_GetProcessingQuantum(engine->audio, &frames, &rate);
    // Takes frames, not samples; the limiter learnt the channel count from set_format in
    // create_mastering_voice.
    engine->limiter.process(output, frames);
}

AudioEngine* create_audio_engine() {
    FAudio* audio = nullptr;
    if (FAudioCreate(&audio, 0, default_processor) != 0 || audio == nullptr) {
        return nullptr;
    }
    auto* const engine = new AudioEngine;
    engine->audio = audio;
    // Set before the procedure is installed, because run_engine_pass reads it on the processing
    // thread from its first call.
    engine->manual_rendering = is_audio_rendering_manual();
    FAudio_SetEngineProcedureEXT(audio, run_engine_pass, engine);
    return engine;
}

void release_audio_engine(AudioEngine* engine) {
    if (engine == nullptr) {
        return;
    }
    // Released before the delete: the processing thread's callback uses engine, and the other
    // order would leave it a dangling pointer.
    FAudio_Release(engine->audio);
    delete engine;
}

uint32_t get_audio_device_count(AudioEngine* engine) {
    uint32_t count = 0;
    if (FAudio_GetDeviceCount(engine->audio, &count) != 0) {
        // A failed query looks the same to the caller as having no devices.
        return 0;
    }
    return count;
}

bool get_audio_device_details(AudioEngine* engine, uint32_t index, AudioDeviceDetails& out) {
    FAudioDeviceDetails details{};
    // On failure out keeps its old contents.
    if (FAudio_GetDeviceDetails(engine->audio, index, &details) != 0) {
        return false;
    }
    out.id = convert_device_text(details.DeviceID);
    out.role = static_cast<uint32_t>(details.Role);
    out.channels = details.OutputFormat.Format.nChannels;
    out.sample_rate = details.OutputFormat.Format.nSamplesPerSec;
    out.channel_mask = details.OutputFormat.dwChannelMask;
    return true;
}

AudioVoice* create_mastering_voice(AudioEngine* engine, uint32_t channels, uint32_t sample_rate,
                                   uint32_t device_index) {
    FAudioMasteringVoice* voice = nullptr;
    if (FAudio_CreateMasteringVoice(engine->audio, &voice, channels, sample_rate, 0, device_index, nullptr) != 0 ||
        voice == nullptr) {
        return nullptr;
    }
    FAudioVoiceDetails details{};
    // Read back from the voice, since a 0 for channels or rate asks FAudio for a default while the
    // limiter and the wrapper need the real numbers.
    FAudioVoice_GetVoiceDetails(voice, &details);
    engine->mastering = voice;
    // Publishes the count to run_engine_pass and mix_passes, which load it with acquire; it is 0
    // until here.
    engine->output_channels.store(details.InputChannels, std::memory_order_release);
    engine->limiter.set_format(details.InputChannels, details.InputSampleRate);
    AudioVoice* const wrapped = wrap_voice(engine, voice, details.InputChannels, details.InputSampleRate);
    wrapped->is_mastering = true;
    return wrapped;
}

AudioVoice* create_source_voice(AudioEngine* engine, const AudioWaveFormat& format, float maximum_frequency_ratio,
                                AudioBufferEndFunction on_buffer_end, AudioVoice* const* sends, uint32_t send_count) {
    // A format other than pcm_8 counts as two bytes per sample. Stereo pcm_16 at 44100 Hz gives a
    // block of 4 bytes and 176400 bytes per second.
    const uint16_t bytes_per_sample = format.sample_format == AudioSampleFormat::pcm_8 ? 1 : 2;
    FAudioWaveFormatEx wave{};
    wave.wFormatTag = wave_format_pcm;
    wave.nChannels = format.channels;
    wave.nSamplesPerSec = format.sample_rate;
    wave.nBlockAlign = static_cast<uint16_t>(format.channels * bytes_per_sample);
    wave.nAvgBytesPerSec = format.sample_rate * wave.nBlockAlign;
    wave.wBitsPerSample = static_cast<uint16_t>(8 * bytes_per_sample);

    FAudioSendDescriptor descriptors[4]{};
    // Sends past the fourth are dropped. Each entry used must be non-null, as its voice is read
    // directly.
    const uint32_t count = send_count < 4 ? send_count : 4;
    for (uint32_t i = 0; i < count; ++i) {
        descriptors[i].pOutputVoice = sends[i]->voice;
    }
    FAudioVoiceSends send_list{count, descriptors};

    // Made before the FAudio voice, whose creation needs the address of the callback and the gain
    // ramp effect.
    AudioVoice* const wrapped = wrap_voice(engine, nullptr, format.channels, format.sample_rate);
    wrapped->gain_ramp = create_voice_gain_ramp();
    FAudioEffectDescriptor effect{get_voice_gain_ramp_effect(wrapped->gain_ramp), 1, format.channels};
    FAudioEffectChain chain{1, &effect};
    wrapped->on_buffer_end = on_buffer_end;
    wrapped->callback.OnBufferEnd = forward_buffer_end;
    wrapped->callback.OnBufferStart = ignore_context;
    wrapped->callback.OnLoopEnd = ignore_context;
    wrapped->callback.OnStreamEnd = ignore_stream_end;
    wrapped->callback.OnVoiceError = ignore_error;
    wrapped->callback.OnVoiceProcessingPassEnd = ignore_voice_pass_end;
    wrapped->callback.OnVoiceProcessingPassStart = ignore_pass;
    FAudioSourceVoice* voice = nullptr;
    // With no sends the list pointer is null, which routes the voice to the mastering voice; a
    // list of zero entries would leave it without an output.
    if (FAudio_CreateSourceVoice(engine->audio, &voice, &wave, 0, maximum_frequency_ratio, &wrapped->callback,
                                 count != 0 ? &send_list : nullptr, &chain) != 0 ||
        voice == nullptr) {
        release_voice_gain_ramp(wrapped->gain_ramp);
        delete wrapped;
        return nullptr;
    }
    wrapped->voice = voice;
    return wrapped;
}

void destroy_audio_voice(AudioVoice* voice) {
    if (voice == nullptr) {
        return;
    }
    // Destroyed first, since the engine may still call into the wrapper's callback and gain ramp
    // until this returns.
    FAudioVoice_DestroyVoice(voice->voice);
    if (voice->is_mastering) {
        // Makes render_audio and wait_for_audio_output refuse until a new mastering voice is
        // created.
        voice->engine->mastering = nullptr;
    }
    release_voice_gain_ramp(voice->gain_ramp);
    delete voice;
}

bool start_audio_voice(AudioVoice* voice, uint32_t operation_set) {
    return FAudioSourceVoice_Start(voice->voice, 0, operation_set) == 0;
}

bool stop_audio_voice(AudioVoice* voice, uint32_t operation_set) {
    return FAudioSourceVoice_Stop(voice->voice, 0, operation_set) == 0;
}

bool set_audio_voice_volume(AudioVoice* voice, float volume, uint32_t operation_set) {
    return FAudioVoice_SetVolume(voice->voice, volume, operation_set) == 0;
}

bool ramp_audio_voice_gain(AudioVoice* voice, float from, float to, float seconds) {
    // Mastering and submix voices have no gain ramp, so they give false as a null voice does.
    if (voice == nullptr || voice->gain_ramp == nullptr) {
        return false;
    }
    request_voice_gain_ramp(voice->gain_ramp, from, to, seconds);
    return true;
}

bool fade_audio_voice_gain(AudioVoice* voice, float to, float seconds) {
    if (voice == nullptr || voice->gain_ramp == nullptr) {
        return false;
    }
    request_voice_gain_fade(voice->gain_ramp, to, seconds);
    return true;
}

// This is the voice's volume alone; the gain from a ramp or fade is not included.
float get_audio_voice_volume(AudioVoice* voice) {
    float volume = 0.0f;
    FAudioVoice_GetVolume(voice->voice, &volume);
    return volume;
}

bool set_audio_voice_frequency_ratio(AudioVoice* voice, float ratio, uint32_t operation_set) {
    return FAudioSourceVoice_SetFrequencyRatio(voice->voice, ratio, operation_set) == 0;
}

bool set_audio_voice_output_matrix(AudioVoice* voice, AudioVoice* destination, uint32_t source_channels,
                                   uint32_t destination_channels, const float* levels, uint32_t operation_set) {
    // A null destination is valid for a voice with a single send, which FAudio then takes as the
    // target.
    return FAudioVoice_SetOutputMatrix(voice->voice, destination != nullptr ? destination->voice : nullptr,
                                       source_channels, destination_channels, levels, operation_set) == 0;
}

bool submit_audio_buffer(AudioVoice* voice, const AudioBuffer& buffer) {
    FAudioBuffer submitted{};
    submitted.Flags = buffer.flags;
    submitted.AudioBytes = buffer.byte_count;
    // The samples are not copied, so they must stay in place until the buffer ends or the voice is
    // destroyed.
    submitted.pAudioData = buffer.data;
    submitted.PlayBegin = buffer.play_begin;
    submitted.PlayLength = buffer.play_length;
    submitted.LoopBegin = buffer.loop_begin;
    submitted.LoopLength = buffer.loop_length;
    submitted.LoopCount = buffer.loop_count;
    submitted.pContext = buffer.context;
    return FAudioSourceVoice_SubmitSourceBuffer(voice->voice, &submitted, nullptr) == 0;
}

// On a started voice the buffer now playing stays; those queued behind it are removed.
bool flush_audio_buffers(AudioVoice* voice) {
    return FAudioSourceVoice_FlushSourceBuffers(voice->voice) == 0;
}

// Marks the last queued buffer as the end of the stream, for when it was submitted without
// audio_end_of_stream.
bool end_audio_stream(AudioVoice* voice) {
    return FAudioSourceVoice_Discontinuity(voice->voice) == 0;
}

// The current pass through the loop region finishes, then playback goes on into the rest of the
// buffer.
bool exit_audio_loop(AudioVoice* voice, uint32_t operation_set) {
    return FAudioSourceVoice_ExitLoop(voice->voice, operation_set) == 0;
}

AudioVoiceState get_audio_voice_state(AudioVoice* voice) {
    FAudioVoiceState state{};
    FAudioSourceVoice_GetState(voice->voice, &state, 0);
    return {state.BuffersQueued, state.SamplesPlayed};
}

uint32_t get_audio_voice_sample_rate(AudioVoice* voice) {
    return voice->sample_rate;
}

uint32_t get_audio_voice_channels(AudioVoice* voice) {
    return voice->channels;
}

bool commit_audio_changes(AudioEngine* engine, uint32_t operation_set) {
    return FAudio_CommitOperationSet(engine->audio, operation_set) == 0;
}

bool wait_for_audio_output(AudioEngine* engine, float seconds, float patience_seconds) {
    if (engine == nullptr || engine->mastering == nullptr) {
        return false;
    }
    uint32_t quantum = 0;
    uint32_t rate = 0;
    FAudio_GetProcessingQuantum(engine->audio, &quantum, &rate);
    if (quantum == 0) {
        return false;
    }
    const auto frames = static_cast<uint32_t>(std::ceil(seconds * static_cast<float>(rate)));
    // One more for the pass already running at the call, which may have
    // missed the change, and one for a change it takes a pass late.
    const uint32_t passes = (frames + quantum - 1) / quantum + 2;
    if (engine->manual_rendering) {
        return hold_manual_passes(engine, passes);
    }
    const auto patience = std::chrono::duration<float>(patience_seconds);
    // Counted as waiting before the count is read: a pass that adds to the
    // count after that read sees the waiter and notifies.
    engine->pass_waiters.fetch_add(1);
    std::unique_lock<std::mutex> hold(engine->pass_lock);
    // passes_mixed only grows, so the target is relative to the count at this moment.
    const uint64_t wanted = engine->passes_mixed.load() + passes;
    const bool mixed =
        engine->pass_mixed.wait_for(hold, patience, [&] { return engine->passes_mixed.load() >= wanted; });
    hold.unlock();
    engine->pass_waiters.fetch_sub(1);
    return mixed;
}

}  // namespace zolt::platform
