#pragma once
// The mastering limiter on the mixed output: keeps every sample within a
// ceiling a decibel below full scale without delaying the sound. Each mixing pass is looked at whole
// before any of it is written, so the gain starts falling up to 2 ms ahead of
// a peak inside the pass (at once for a peak in a pass's first frames) and
// recovers slowly afterwards, which keeps loud passages from pumping. Below
// the ceiling, with no peak shortly before, the samples pass unchanged. The
// gain is shared by every channel, so panning survives. The format is set
// once, before or while the mixing thread runs; process belongs to that thread.
#include <atomic>
#include <cstdint>
#include <vector>

namespace zolt::platform {

class OutputLimiter {
public:
    static constexpr float ceiling = 0.891f;  // -1 dBFS

    void set_format(uint32_t channels, uint32_t sample_rate);
    // Interleaved samples of the configured channel count, in place.
    void process(float* samples, uint32_t frame_count);
    // The gain applied to the last frame processed.
    float get_gain() const { return gain_; }

private:
    // Published last: until it is set, passes go through untouched.
    std::atomic<uint32_t> channels_{0};
    // The largest rise of the gain per frame, walking back from a peak.
    float attack_step_ = 1.0f;
    // The fraction of the way back to unity the gain recovers each frame.
    float release_fraction_ = 1.0f;
    float gain_ = 1.0f;
    std::vector<float> frame_gains_;
};

}  // namespace zolt::platform
