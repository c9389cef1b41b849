#pragma once
// What the audio layer keeps beside each FAudio object; shared by the files
// of this folder only.
#include <FAudio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/audio/output_limiter.h"
#include "platform/audio/voice_gain_ramp.h"

namespace zolt::platform {

struct AudioEngine {
    FAudio* audio = nullptr;
    FAudioMasteringVoice* mastering = nullptr;
    // Read by the mixing thread, which may run before the mastering voice's
    // details are known.
    std::atomic<uint32_t> output_channels{0};
    bool manual_rendering = false;
    // Runs on every mixing pass of the mastering voice, whichever thread
    // renders it.
    OutputLimiter limiter;
    // The engine's own mixing pass, learnt from the processing thread's first
    // call; manual rendering runs it on the caller's thread.
    std::atomic<FAudioEngineCallEXT> engine_call{nullptr};
    // Counted after each pass of the processing thread, for a main thread
    // that waits until a change has been heard. Only a load waits, so a pass
    // takes the lock and notifies only while somebody does.
    std::atomic<uint64_t> passes_mixed{0};
    std::atomic<uint32_t> pass_waiters{0};
    std::mutex pass_lock;
    std::condition_variable pass_mixed;
    // Manual rendering: passes mixed while the caller waited for output,
    // which the next render_audio hands out first.
    std::vector<float> held_output;
};

struct AudioVoice {
    // First, so the engine's callback pointer leads back to the voice.
    FAudioVoiceCallback callback{};
    FAudioVoice* voice = nullptr;
    AudioEngine* engine = nullptr;
    AudioBufferEndFunction on_buffer_end = nullptr;
    // Source voices only.
    VoiceGainRamp* gain_ramp = nullptr;
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    bool is_mastering = false;
};

bool is_audio_rendering_manual();
// Applies the limiter to one mixing pass of the mastering voice's output.
void limit_engine_pass(AudioEngine* engine, float* output);
// Manual rendering: mixes pass_count passes on the caller's thread into the
// held output; false before the processing thread's first pass.
bool hold_manual_passes(AudioEngine* engine, uint32_t pass_count);

}  // namespace zolt::platform
