#include "platform/audio/output_limiter.h"

#include <algorithm>
#include <cmath>

namespace zolt::platform {
namespace {

// A decibel below full scale: a peak limited to full scale itself sits
// there flat for a run of samples, which reads as clipped, and a converter
// or a codec after the game can push it over.
constexpr float ceiling = OutputLimiter::ceiling;
constexpr float attack_seconds = 0.002f;
constexpr float release_seconds = 0.15f;
// A reduction this small is inaudible: the recovery ends there instead of
// creeping towards unity for ever.
constexpr float unity_snap = 0.0001f;

}  // namespace

void OutputLimiter::set_format(uint32_t channels, uint32_t sample_rate) {
    const float rate = sample_rate != 0 ? static_cast<float>(sample_rate) : 48000.0f;
    attack_step_ = 1.0f / std::max(1.0f, attack_seconds * rate);
    release_fraction_ = 1.0f - std::exp(-1.0f / (release_seconds * rate));
    gain_ = 1.0f;
    channels_.store(channels, std::memory_order_release);
}

void OutputLimiter::process(float* samples, uint32_t frame_count) {
    const uint32_t channels = channels_.load(std::memory_order_acquire);
    if (channels == 0 || frame_count == 0) {
        return;
    }
    if (frame_gains_.size() < frame_count) {
        frame_gains_.resize(frame_count);
    }
    // Walking backwards, each frame gets the gain its own peak needs, or less
    // when a later peak of the pass needs it to have started falling.
    float ahead = 1.0f;
    for (uint32_t frame = frame_count; frame-- > 0;) {
        const float* const at = samples + size_t{frame} * channels;
        float peak = 0.0f;
        for (uint32_t channel = 0; channel < channels; ++channel) {
            peak = std::max(peak, std::fabs(at[channel]));
        }
        const float needed = peak > ceiling ? ceiling / peak : 1.0f;
        ahead = std::min(needed, ahead + attack_step_);
        frame_gains_[frame] = ahead;
    }
    // The recovery is kept as the distance from unity: near 1 a float gain
    // could no longer take steps that small.
    float reduction = 1.0f - gain_;
    for (uint32_t frame = 0; frame < frame_count; ++frame) {
        reduction = std::max(1.0f - frame_gains_[frame], reduction * (1.0f - release_fraction_));
        if (reduction < unity_snap && frame_gains_[frame] == 1.0f) {
            reduction = 0.0f;
        }
        if (reduction == 0.0f) {
            continue;
        }
        const float gain = 1.0f - reduction;
        float* const at = samples + size_t{frame} * channels;
        for (uint32_t channel = 0; channel < channels; ++channel) {
            // The product can round a hair above the ceiling.
            at[channel] = std::clamp(at[channel] * gain, -ceiling, ceiling);
        }
    }
    gain_ = 1.0f - reduction;
}

}  // namespace zolt::platform
