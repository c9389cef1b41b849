/*
 * Multiplies a voice's samples by a gain that moves in a straight line to its target. A requesting
 * call leaves its wish in the ramp under a mutex; at the start of a pass process_ramp lets
 * take_request turn it into a target, a frame count and a step, then advances the gain frame by
 * frame. The engine has to lock the effect before processing, because lock_ramp supplies the
 * channel count and sample rate that the arithmetic uses.
 */
#include "platform/audio/voice_gain_ramp.h"

#include <FAPOBase.h>

#include <cstring>
#include <mutex>

namespace zolt::platform {

struct VoiceGainRamp {
    // First, so the engine's effect pointer leads back to the ramp.
    FAPOBase base;
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    // Written by the main thread, taken by the mixing thread; a pass that
    // finds the lock held takes the request at the next pass.
    std::mutex request_lock;
    // There is one slot, so a newer request replaces one that no pass has taken yet.
    bool has_request = false;
    bool request_from_current = false;
    float request_from = 1.0f;
    float request_to = 1.0f;
    float request_seconds = 0.0f;
    // The mixing thread's own.
    float gain = 1.0f;
    float target = 1.0f;
    float step = 0.0f;
    uint32_t remaining_frames = 0;
};

namespace {

const FAPORegistrationProperties registration = {
    {0x6c1e4d2a, 0x93b5, 0x4f0e, {0x8a, 0x71, 0x2d, 0x5c, 0x3e, 0x90, 0x14, 0xb7}},
    {'G', 'a', 'i', 'n', ' ', 'r', 'a', 'm', 'p', 0},
    {0},
    1,
    0,
    FAPOBASE_DEFAULT_FLAG,
    1,
    1,
    1,
    1,
};

void FAPOCALL destroy_ramp(void* fapo) {
    delete static_cast<VoiceGainRamp*>(fapo);
}

uint32_t FAPOCALL lock_ramp(void* fapo, uint32_t input_count, const FAPOLockForProcessBufferParameters* inputs,
                            uint32_t output_count, const FAPOLockForProcessBufferParameters* outputs) {
    auto* const ramp = static_cast<VoiceGainRamp*>(fapo);
    const uint32_t result = FAPOBase_LockForProcess(&ramp->base, input_count, inputs, output_count, outputs);
    // The format is kept once the base has accepted it. The registration's default flags require
    // input and output to match, so the input's channel count serves for both.
    if (result == 0 && input_count > 0) {
        ramp->channels = inputs[0].pFormat->nChannels;
        ramp->sample_rate = inputs[0].pFormat->nSamplesPerSec;
    }
    return result;
}

void take_request(VoiceGainRamp& ramp) {
    std::unique_lock<std::mutex> hold(ramp.request_lock, std::try_to_lock);
    if (!hold.owns_lock() || !ramp.has_request) {
        return;
    }
    ramp.has_request = false;
    if (!ramp.request_from_current) {
        ramp.gain = ramp.request_from;
    }
    ramp.target = ramp.request_to;
    // The fraction of a frame is cut off: 0.25 seconds at 48000 Hz gives 12000 frames, and a ramp
    // from 0 to 1 then steps by 1/12000.
    ramp.remaining_frames = static_cast<uint32_t>(ramp.request_seconds * static_cast<float>(ramp.sample_rate));
    // A time shorter than one frame jumps to the target, which also keeps the division below from
    // meeting zero.
    if (ramp.remaining_frames == 0) {
        ramp.gain = ramp.target;
    } else {
        ramp.step = (ramp.target - ramp.gain) / static_cast<float>(ramp.remaining_frames);
    }
}

void FAPOCALL process_ramp(void* fapo, uint32_t, const FAPOProcessBufferParameters* input, uint32_t,
                           FAPOProcessBufferParameters* output, int32_t enabled) {
    auto* const ramp = static_cast<VoiceGainRamp*>(fapo);
    const uint32_t frames = input->ValidFrameCount;
    auto* const samples = static_cast<float*>(output->pBuffer);
    // The scaling works on the output buffer, so the input has to be there first, even when the
    // pass returns early below.
    if (output->pBuffer != input->pBuffer) {
        std::memcpy(samples, input->pBuffer, sizeof(float) * frames * ramp->channels);
    }
    output->BufferFlags = input->BufferFlags;
    output->ValidFrameCount = frames;
    // Taken before the early return: a voice resting at unity would otherwise miss the request
    // that is to move it.
    take_request(*ramp);
    if (!enabled || (ramp->remaining_frames == 0 && ramp->gain == 1.0f)) {
        return;
    }
    for (uint32_t frame = 0; frame < frames; ++frame) {
        if (ramp->remaining_frames > 0) {
            // The last step lands on the target itself, so rounding in the repeated additions does
            // not remain. With two frames left from 0 to 1, the frames get 0.5 and 1.
            ramp->gain = --ramp->remaining_frames == 0 ? ramp->target : ramp->gain + ramp->step;
        }
        for (uint32_t channel = 0; channel < ramp->channels; ++channel) {
            samples[frame * ramp->channels + channel] *= ramp->gain;
        }
    }
}

}  // namespace

VoiceGainRamp* create_voice_gain_ramp() {
    auto* const ramp = new VoiceGainRamp;
    CreateFAPOBase(&ramp->base, &registration, nullptr, 0, 0);
    // Set after CreateFAPOBase, which fills these entries with its own defaults.
    ramp->base.Destructor = destroy_ramp;
    ramp->base.base.LockForProcess = lock_ramp;
    ramp->base.base.Process = process_ramp;
    return ramp;
}

FAPO* get_voice_gain_ramp_effect(VoiceGainRamp* ramp) {
    return &ramp->base.base;
}

void release_voice_gain_ramp(VoiceGainRamp* ramp) {
    if (ramp != nullptr) {
        // Drops the caller's reference; destroy_ramp runs when the count reaches zero.
        FAPOBase_Release(&ramp->base);
    }
}

void request_voice_gain_ramp(VoiceGainRamp* ramp, float from, float to, float seconds) {
    std::lock_guard<std::mutex> hold(ramp->request_lock);
    ramp->has_request = true;
    ramp->request_from_current = false;
    ramp->request_from = from;
    ramp->request_to = to;
    // Negative times and NaN fail the comparison and become 0, an immediate change.
    ramp->request_seconds = seconds > 0.0f ? seconds : 0.0f;
}

void request_voice_gain_fade(VoiceGainRamp* ramp, float to, float seconds) {
    std::lock_guard<std::mutex> hold(ramp->request_lock);
    ramp->has_request = true;
    ramp->request_from_current = true;
    ramp->request_to = to;
    ramp->request_seconds = seconds > 0.0f ? seconds : 0.0f;
}

}  // namespace zolt::platform
