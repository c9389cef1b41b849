// Sound files at a rate a bank cannot hold (96 kHz), Ogg Vorbis and WAV as
// other tools write them, built by the content tool and heard through the
// engine at their own pitch.
#include <gtest/gtest.h>

#include "zolt/sound/sound_world.h"
#include "zcontent/lib/wav_reader.h"
#include "zcontent/lib/wave_source.h"

namespace zolt::test {
namespace {

constexpr double tone_frequency = 1000.0;

// Crossings of zero upwards per second on channel 0, over [from, to).
double measure_frequency(const CapturedAudio& audio, double from, double to) {
    const auto first = static_cast<uint32_t>(from * audio.sample_rate);
    const auto last = static_cast<uint32_t>(to * audio.sample_rate);
    uint32_t crossings = 0;
    for (uint32_t frame = first + 1; frame < last && frame < audio.frame_count(); ++frame) {
        crossings += audio.at(frame - 1, 0) < 0 && audio.at(frame, 0) >= 0 ? 1 : 0;
    }
    return crossings / (to - from);
}

// Wave bank 1: the 96 kHz Ogg Vorbis tone; wave bank 2: the 96 kHz WAV
// tone. Cue 1 plays the first, cue 2 the second.
class ResampledWaveWorld : public SoundWorld {
protected:
    void add_banks() override {
        const std::vector<int16_t> tone = make_sine(96000 * 2, 96000, tone_frequency, 0.5);
        sound::WaveDescription vorbis, pcm;
        bool is_vorbis = false;
        std::string problem;
        ASSERT_TRUE(
            tools::read_wave_source(encode_vorbis(tone, 1, 96000, 0.6f), "tone.oga", &vorbis, &is_vorbis, &problem))
            << problem;
        EXPECT_TRUE(is_vorbis);
        EXPECT_EQ(vorbis.sample_rate, tools::resampled_wave_rate);
        EXPECT_NEAR(vorbis.duration, 2.0, 0.01);
        ASSERT_TRUE(tools::read_wave_source(tools::make_wav(tone, 1, 96000), "tone.wav", &pcm, &is_vorbis, &problem))
            << problem;
        EXPECT_FALSE(is_vorbis);
        EXPECT_EQ(pcm.sample_rate, tools::resampled_wave_rate);
        EXPECT_NEAR(pcm.duration, 2.0, 0.01);
        packs_.add_wave_bank(1, true, {vorbis});
        packs_.add_wave_bank(2, false, {pcm});
        packs_.add_sound_bank(1, {1, 2}, {{1, 0, 2, 0, {{0, 0, 1}}}, {2, 0, 2, 0, {{0, 1, 1}}}},
                              {make_sound(1, 0), make_sound(2, 0)});
    }
};

TEST_F(ResampledWaveWorld, NinetySixKilohertzWavesPlayAtTheirOwnPitch) {
    for (const uint32_t cue : {1u, 2u}) {
        SCOPED_TRACE(cue == 1 ? "Ogg Vorbis" : "WAV");
        play(cue);
        const CapturedAudio heard = run(1.2);
        ASSERT_GT(heard.rms_seconds(0, 0.3, 1.0), 0.05);
        EXPECT_NEAR(measure_frequency(heard, 0.3, 1.0), tone_frequency, tone_frequency * 0.01);
    }
}

}  // namespace
}  // namespace zolt::test
