#include "platform/audio/output_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zolt::platform {
namespace {

constexpr uint32_t rate = 48000;
constexpr uint32_t pass_frames = 480;

// Stereo frames of a sine, the right channel at the given share of the left.
std::vector<float> make_tone(uint32_t frames, double amplitude, double frequency, double right_share = 1.0) {
    std::vector<float> out(size_t{frames} * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2.0 * M_PI * frequency * i / rate);
        out[2 * i] = static_cast<float>(value);
        out[2 * i + 1] = static_cast<float>(value * right_share);
    }
    return out;
}

// Runs the limiter pass by pass, as the mixer hands it the output.
std::vector<float> limit(OutputLimiter& limiter, std::vector<float> samples) {
    for (size_t at = 0; at < samples.size(); at += 2 * pass_frames) {
        limiter.process(samples.data() + at, pass_frames);
    }
    return samples;
}

float peak(const std::vector<float>& samples, size_t first = 0, size_t last = SIZE_MAX) {
    float out = 0.0f;
    for (size_t i = first; i < std::min(last, samples.size()); ++i) {
        out = std::max(out, std::fabs(samples[i]));
    }
    return out;
}

TEST(OutputLimiter, MaterialWithinTheCeilingPassesBitForBit) {
    OutputLimiter limiter;
    limiter.set_format(2, rate);
    // Up to the ceiling itself, on either channel.
    const std::vector<float> quiet = make_tone(rate, OutputLimiter::ceiling, 441.0, 0.3);
    EXPECT_EQ(limit(limiter, quiet), quiet);
    EXPECT_EQ(limiter.get_gain(), 1.0f);
}

TEST(OutputLimiter, ALoudMixStaysBelowFullScaleAndKeepsItsBalance) {
    struct Case {
        const char* name;
        double amplitude;
        double frequency;
    };
    const Case cases[] = {{"just over", 1.05, 441.0}, {"the heard 1.9", 1.9, 97.0}, {"far over", 40.0, 3000.0}};
    for (const Case& row : cases) {
        OutputLimiter limiter;
        limiter.set_format(2, rate);
        const std::vector<float> loud = make_tone(rate, row.amplitude, row.frequency, 0.5);
        const std::vector<float> heard = limit(limiter, loud);
        EXPECT_LE(peak(heard), OutputLimiter::ceiling) << row.name;
        // Near the ceiling once settled, not crushed.
        EXPECT_GT(peak(heard, heard.size() / 2), 0.8f) << row.name;
        // One gain for both channels: the right stays at half the left.
        for (size_t i = 0; i < heard.size(); i += 2) {
            ASSERT_NEAR(heard[i + 1], 0.5f * heard[i], 1e-6f) << row.name << " frame " << i / 2;
        }
    }
}

TEST(OutputLimiter, TheGainFallsAheadOfAPeakWithoutAStepAndHoldsSteadyOnASteadyLoudTone) {
    OutputLimiter limiter;
    limiter.set_format(2, rate);
    // A constant level with one spike in the middle of a pass: the gain it
    // shows must move in small steps, and be falling before the spike.
    std::vector<float> level(size_t{pass_frames} * 2, 0.5f);
    level[2 * 300] = level[2 * 300 + 1] = 2.0f;
    const std::vector<float> heard = limit(limiter, level);
    EXPECT_LE(peak(heard), OutputLimiter::ceiling);
    EXPECT_LT(heard[2 * 280], 0.5f * 0.9f);
    for (uint32_t frame = 1; frame < pass_frames; ++frame) {
        const float before = heard[2 * (frame - 1)] / (frame - 1 == 300 ? 4.0f : 1.0f);
        const float now = heard[2 * frame] / (frame == 300 ? 4.0f : 1.0f);
        ASSERT_LT(std::fabs(now - before), 0.5f * 0.02f) << "frame " << frame;
    }

    // A steady tone 5.6 dB over full scale: after a moment the gain ripples by
    // well under a percent, which the ear does not hear as pumping.
    OutputLimiter steady;
    steady.set_format(2, rate);
    const std::vector<float> tone = make_tone(2 * rate, 1.9, 220.0);
    std::vector<float> heard_tone = tone;
    float lowest = 1.0f, highest = 0.0f;
    for (size_t at = 0; at < heard_tone.size(); at += 2 * pass_frames) {
        steady.process(heard_tone.data() + at, pass_frames);
        if (at >= heard_tone.size() / 4) {
            for (size_t i = at; i < at + 2 * pass_frames; i += 2) {
                if (std::fabs(tone[i]) > 0.5f) {
                    const float gain = heard_tone[i] / tone[i];
                    lowest = std::min(lowest, gain);
                    highest = std::max(highest, gain);
                }
            }
        }
    }
    EXPECT_LT(highest - lowest, 0.01f) << lowest << " to " << highest;
}

TEST(OutputLimiter, QuietMaterialAfterALoudBurstIsUntouchedAgainWithinTwoSeconds) {
    OutputLimiter limiter;
    limiter.set_format(2, rate);
    limit(limiter, make_tone(rate / 10, 3.0, 441.0));
    EXPECT_LT(limiter.get_gain(), 0.4f);
    const std::vector<float> quiet = make_tone(rate * 2, 0.5, 441.0);
    const std::vector<float> heard = limit(limiter, quiet);
    EXPECT_EQ(limiter.get_gain(), 1.0f);
    // Still recovering for a moment, without a jump.
    EXPECT_LT(std::fabs(heard[2 * 1010]), std::fabs(quiet[2 * 1010]));
    // From a second and a half on, untouched.
    EXPECT_TRUE(std::equal(heard.begin() + 3 * rate, heard.end(), quiet.begin() + 3 * rate));
}

}  // namespace
}  // namespace zolt::platform
