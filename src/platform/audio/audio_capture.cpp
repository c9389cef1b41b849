/*
 * Mixes engine passes on the calling thread for an engine that was created for manual rendering.
 * The device callback, run_engine_pass, publishes the engine's pass function in engine_call, and
 * both mixing entry points here wait for that pointer first. hold_manual_passes appends its passes
 * to held_output; render_audio hands those out before it mixes the remainder, so the samples keep
 * the order in which they were mixed.
 */
#include "platform/audio/audio_capture.h"

#include <FAudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/audio/audio_engine_state.h"

namespace zolt::platform {
namespace {
std::atomic<bool> manual_rendering{false};
// The processing thread's first pass comes right after the device opens.
constexpr auto first_pass_wait = std::chrono::seconds(5);
}  // namespace

bool is_audio_rendering_manual() {
    return manual_rendering.load();
}

void set_audio_rendering_manual(bool manual) {
    manual_rendering.store(manual);
}

uint32_t get_audio_quantum_frames(AudioEngine* engine) {
    uint32_t frames = 0;
    uint32_t rate = 0;
    FAudio_GetProcessingQuantum(engine->audio, &frames, &rate);
    return frames;
}

uint32_t get_audio_output_rate(AudioEngine* engine) {
    uint32_t frames = 0;
    uint32_t rate = 0;
    FAudio_GetProcessingQuantum(engine->audio, &frames, &rate);
    return rate;
}

namespace {

// The engine's own pass, once its processing thread has made one.
FAudioEngineCallEXT wait_for_engine_call(AudioEngine* engine) {
    // Polls about once a millisecond for up to five seconds. Once the pointer is published, later
    // calls return without sleeping; a null result means the processing thread made no pass in
    // time.
    const auto give_up = std::chrono::steady_clock::now() + first_pass_wait;
    FAudioEngineCallEXT engine_call = engine->engine_call.load(std::memory_order_acquire);
    while (engine_call == nullptr && std::chrono::steady_clock::now() <= give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine_call = engine->engine_call.load(std::memory_order_acquire);
    }
    return engine_call;
}

void mix_passes(AudioEngine* engine, FAudioEngineCallEXT engine_call, float* out, uint32_t pass_count) {
    const uint32_t quantum = get_audio_quantum_frames(engine);
    const uint32_t channels = engine->output_channels.load(std::memory_order_acquire);
    for (uint32_t pass = 0; pass < pass_count; ++pass) {
        // Widened to size_t before multiplying, so a long render does not wrap at 32 bits. With
        // 480 frames and 2 channels, pass 2 starts at float 1920.
        float* const at = out + size_t{pass} * quantum * channels;
        engine_call(engine->audio, at);
        limit_engine_pass(engine, at);
    }
}

}  // namespace

bool hold_manual_passes(AudioEngine* engine, uint32_t pass_count) {
    const FAudioEngineCallEXT engine_call = wait_for_engine_call(engine);
    if (engine_call == nullptr) {
        return false;
    }
    const size_t pass_size = size_t{get_audio_quantum_frames(engine)} * engine->output_channels.load();
    const size_t held = engine->held_output.size();
    engine->held_output.resize(held + pass_size * pass_count);
    // data() is taken after the resize, which may move the storage. Writing at held keeps passes
    // from earlier waits in front.
    mix_passes(engine, engine_call, engine->held_output.data() + held, pass_count);
    return true;
}

bool render_audio(AudioEngine* engine, float* out, uint32_t frame_count) {
    if (engine == nullptr || !engine->manual_rendering || engine->mastering == nullptr) {
        return false;
    }
    const uint32_t quantum = get_audio_quantum_frames(engine);
    if (quantum == 0 || frame_count % quantum != 0) {
        return false;
    }
    const FAudioEngineCallEXT engine_call = wait_for_engine_call(engine);
    if (engine_call == nullptr) {
        return false;
    }
    const size_t channels = engine->output_channels.load(std::memory_order_acquire);
    // Held passes are whole, so what is left to mix is too.
    const size_t taken = std::min(engine->held_output.size(), size_t{frame_count} * channels);
    // A request for 1920 stereo frames with 960 held copies 1920 floats and leaves 960 frames, two
    // passes of 480. Held output beyond the request stays for the next call.
    std::copy_n(engine->held_output.begin(), taken, out);
    engine->held_output.erase(engine->held_output.begin(), engine->held_output.begin() + static_cast<ptrdiff_t>(taken));
    const auto remaining_frames = static_cast<uint32_t>(frame_count - taken / channels);
    mix_passes(engine, engine_call, out + taken, remaining_frames / quantum);
    return true;
}

}  // namespace zolt::platform
