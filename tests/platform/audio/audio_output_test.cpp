/*
 * Plays known 16-bit buffers through the audio engine and checks the floats it renders, frame by
 * frame or as RMS over a stretch. The fixture opens device 0 with a stereo mastering voice at 48
 * kHz; a test makes source voices that feed it, submits a buffer, starts the voice and pulls
 * output with render_seconds. Consecutive renders within a test form one timeline, so what one
 * capture ends on is where the next one begins. Buffer ends are counted in a global through the
 * callback given to each source voice.
 */
#include "platform/audio/audio_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "platform/audio/audio_3d.h"
#include "platform/audio/audio_capture.h"
#include "platform/audio/audio_reverb.h"
#include "platform/audio/output_limiter.h"
#include "support/audio_capture.h"

namespace zolt::platform {
namespace {

// Outlives the single test, so SetUp zeroes it; atomic, so the count holds whichever thread the
// engine calls back on.
std::atomic<uint32_t> buffer_end_count{0};
void count_buffer_end(void*) {
    ++buffer_end_count;
}

// The buffer only points into the vector: the samples must stay alive and in place until the last
// render that plays them. 24000 samples give a byte_count of 48000. The loop fields keep their
// initial values unless the caller sets them, as the loop test does.
AudioBuffer whole(const std::vector<int16_t>& samples, uint32_t block) {
    AudioBuffer buffer{};
    buffer.flags = audio_end_of_stream;
    buffer.byte_count = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
    buffer.data = reinterpret_cast<const uint8_t*>(samples.data());
    (void)block;
    return buffer;
}

class AudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = create_audio_engine();
        ASSERT_NE(engine_, nullptr);
        ASSERT_GE(get_audio_device_count(engine_), 1u);
        ASSERT_TRUE(get_audio_device_details(engine_, 0, device_));
        mastering_ = create_mastering_voice(engine_, 2, rate, 0);
        ASSERT_NE(mastering_, nullptr);
        buffer_end_count = 0;
    }
    void TearDown() override {
        // Voices go before the mastering voice they send to, and the engine goes last, so nothing
        // is destroyed while another voice still feeds it.
        for (AudioVoice* voice : voices_) {
            destroy_audio_voice(voice);
        }
        destroy_audio_voice(mastering_);
        release_audio_engine(engine_);
    }

    // The fixture destroys what is made here. A test that destroys such a voice itself must also
    // take it out of voices_, or TearDown destroys it a second time.
    AudioVoice* make_voice(uint16_t channels) {
        AudioVoice* const voice = create_source_voice(engine_, {AudioSampleFormat::pcm_16, channels, rate}, 2.0f,
                                                      count_buffer_end, &mastering_, 1);
        voices_.push_back(voice);
        return voice;
    }
    // A mono voice at a steady level for a second, playing, its gain rising
    // from 0 to 1 over ramp_seconds.
    void start_rising_level(float ramp_seconds, AudioVoice** voice) {
        // Kept in a member because the submitted buffer points at it after this helper has
        // returned. 16384 of 32768 is half of full scale. The voice comes back through a pointer
        // since ASSERT_ macros need a function returning void.
        level_.assign(rate, 16384);
        *voice = make_voice(1);
        ASSERT_TRUE(submit_audio_buffer(*voice, whole(level_, 2)));
        // Set before the start, so that the first frame mixed already has the gain of 0 rather
        // than a burst at full level.
        ASSERT_TRUE(ramp_audio_voice_gain(*voice, 0.0f, 1.0f, ramp_seconds));
        ASSERT_TRUE(start_audio_voice(*voice, audio_commit_now));
    }
    test::CapturedAudio render_seconds(double seconds) {
        test::CapturedAudio out;
        out.channels = 2;
        out.sample_rate = rate;
        const uint32_t quantum = get_audio_quantum_frames(engine_);
        uint32_t frames = static_cast<uint32_t>(seconds * rate);
        // Rounds up to whole quanta, so a capture can be longer than asked: with a quantum of 512,
        // 0.2 s is 9600 frames and becomes 9728. Tests therefore go by frame_count() and not by
        // the seconds they requested.
        frames = (frames + quantum - 1) / quantum * quantum;
        out.samples.resize(size_t{frames} * 2);
        // EXPECT rather than ASSERT, as a function that returns a value can't use the latter;
        // after a failure the test goes on with the capture as it is.
        EXPECT_TRUE(render_audio(engine_, out.samples.data(), frames));
        return out;
    }

    static constexpr uint32_t rate = 48000;
    // Constructed with the fixture, hence in place before SetUp creates the engine, and destroyed
    // only after TearDown has released it.
    test::ManualAudio manual_;
    AudioEngine* engine_ = nullptr;
    AudioVoice* mastering_ = nullptr;
    AudioDeviceDetails device_;
    std::vector<AudioVoice*> voices_;
    std::vector<int16_t> level_;
};

TEST_F(AudioOutputTest, DeviceDetailsDescribeAnOutput) {
    EXPECT_GT(device_.channels, 0u);
    EXPECT_GT(device_.sample_rate, 0u);
    EXPECT_FALSE(device_.id.empty());
}

TEST_F(AudioOutputTest, AStartedVoicePlaysItsBufferOnceToTheFrameAndReportsItsEnd) {
    // Exactly 0.5 s of a constant level: the sound must stop at frame 24000.
    const std::vector<int16_t> samples(rate / 2, 16384);
    AudioVoice* const voice = make_voice(1);
    ASSERT_TRUE(submit_audio_buffer(voice, whole(samples, 2)));
    ASSERT_TRUE(start_audio_voice(voice, audio_commit_now));
    const test::CapturedAudio part = render_seconds(0.2);
    // Buffer and engine run at the same rate, so each output frame uses up one frame of the
    // buffer.
    EXPECT_EQ(get_audio_voice_state(voice).samples_played, part.frame_count());
    EXPECT_EQ(get_audio_voice_state(voice).buffers_queued, 1u);
    const test::CapturedAudio rest = render_seconds(0.8);
    // The end is looked for in the second capture and added to the length of the first: after 9600
    // frames in part, the sound must end 14400 frames into rest, together 24000.
    EXPECT_EQ(part.frame_count() + rest.end_of_sound(0.01f), rate / 2);
    EXPECT_GT(part.rms(0, 100, 1000), 0.1);
    EXPECT_EQ(buffer_end_count.load(), 1u);
    EXPECT_EQ(get_audio_voice_state(voice).buffers_queued, 0u);
}

TEST_F(AudioOutputTest, AGainRampMovesFrameByFrameAcrossMixingPassesAndHoldsWhereItEnds) {
    AudioVoice* voice = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_rising_level(0.05f, &voice));
    const test::CapturedAudio heard = render_seconds(0.1);
    const uint32_t ramp_frames = rate / 20;
    ASSERT_GT(get_audio_quantum_frames(engine_), 0u);
    // The ramp lasts 2400 frames. Were a quantum as long as that, one mixing pass would cover it
    // and the test would say nothing about crossing from pass to pass.
    ASSERT_LT(get_audio_quantum_frames(engine_), ramp_frames);
    // The ramp is over by the last frame, so this is the level at gain 1. The later checks are
    // relative to it and don't depend on how loud the engine plays a mono voice.
    const float full = heard.at(heard.frame_count() - 1, 0);
    ASSERT_GT(full, 0.25f);
    // Starts with the first frame itself, which counts as a step up from silence.
    float largest_step = std::fabs(heard.at(0, 0));
    for (uint32_t frame = 1; frame < heard.frame_count(); ++frame) {
        largest_step = std::max(largest_step, std::fabs(heard.at(frame, 0) - heard.at(frame - 1, 0)));
    }
    // An even ramp moves by full / 2400 a frame, and twice that is allowed. A gain that changed
    // once per pass of, say, 480 frames would jump by a fifth of full and fail.
    EXPECT_LT(largest_step, 2.0f * full / ramp_frames);
    // Frames 600, 1200 and 1800 should stand at a quarter, half and three quarters of full; frame
    // 2410 lies just past the end, where the gain must hold.
    for (const uint32_t frame : {ramp_frames / 4, ramp_frames / 2, ramp_frames * 3 / 4, ramp_frames + 10}) {
        EXPECT_NEAR(heard.at(frame, 0), full * std::min(1.0f, static_cast<float>(frame) / ramp_frames), 0.01f) << frame;
    }
    // Back to silence in the same way; the voice's volume keeps its own say.
    ASSERT_TRUE(set_audio_voice_volume(voice, 0.5f, audio_commit_now));
    ASSERT_TRUE(ramp_audio_voice_gain(voice, 1.0f, 0.0f, 0.05f));
    const test::CapturedAudio faded = render_seconds(0.1);
    // Halfway down the ramp gain is 0.5, and the volume of 0.5 multiplies it: a quarter of full.
    EXPECT_NEAR(faded.at(ramp_frames / 2, 0), full * 0.25f, 0.01f);
    // The one-second buffer is far from used up here, so the silence comes from the gain and not
    // from the end of the sound.
    EXPECT_LT(faded.rms(0, ramp_frames, faded.frame_count() - ramp_frames), 1e-6);
}

// A fade from wherever the gain stands: requested halfway through a ramp in,
// it falls from that level, without a step; the output mixed while the
// caller waited for it comes first in the next render.
TEST_F(AudioOutputTest, AFadeStartsFromTheGainWhereItStandsAndIsMixedBeforeTheWaitReturns) {
    AudioVoice* voice = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_rising_level(0.1f, &voice));
    // Half of the 0.1 s ramp, so the fade below has to begin at a gain between 0 and 1.
    const test::CapturedAudio rising = render_seconds(0.05);
    const float reached = rising.at(rising.frame_count() - 1, 0);
    ASSERT_GT(reached, 0.1f);
    // Takes a target and a duration but no starting gain, unlike ramp_audio_voice_gain; the engine
    // has to go on from the current one.
    ASSERT_TRUE(fade_audio_voice_gain(voice, 0.0f, 0.005f));
    ASSERT_TRUE(wait_for_audio_output(engine_, 0.005f, 1.0f));
    // Torn down as soon as the wait returns: nothing of it is mixed later.
    destroy_audio_voice(voice);
    // Already destroyed above; left in the list, the voice would be destroyed again in TearDown.
    voices_.clear();
    const test::CapturedAudio falling = render_seconds(0.03);
    const uint32_t fade_frames = rate / 200;
    // Compares across the two captures: the first faded frame must follow the last rising one. The
    // fade takes 240 frames, so an even step is reached / 240, and twice that is the limit here
    // and in the loop below.
    EXPECT_LT(std::fabs(falling.at(0, 0) - reached), 2.0f * reached / fade_frames);
    EXPECT_NEAR(falling.at(fade_frames / 2, 0), reached / 2, 0.01f);
    for (uint32_t frame = 1; frame < falling.frame_count(); ++frame) {
        ASSERT_LT(std::fabs(falling.at(frame, 0) - falling.at(frame - 1, 0)), 2.0f * reached / fade_frames) << frame;
    }
    EXPECT_LT(falling.rms(0, fade_frames, falling.frame_count() - fade_frames), 1e-6);
}

TEST_F(AudioOutputTest, ALoopRegionRepeatsWithoutASeamAndExitLoopPlaysOnToTheEnd) {
    // Intro of 4800 frames, then a loop region of whole 480 Hz periods: a
    // seamless loop continues the sine exactly.
    const uint32_t intro = 4800;
    const uint32_t loop = 4800;
    // A 480 Hz period is 100 frames at this rate, so the loop of 4800 holds 48 whole periods and
    // its last frame leads into its first in phase. The 2000 frames after it are heard only once
    // the loop is left.
    const std::vector<int16_t> samples = test::make_sine(intro + loop + 2000, rate, 480.0, 0.5);
    AudioVoice* const voice = make_voice(1);
    AudioBuffer buffer = whole(samples, 2);
    buffer.loop_begin = intro;
    buffer.loop_length = loop;
    buffer.loop_count = audio_loop_infinite;
    ASSERT_TRUE(submit_audio_buffer(voice, buffer));
    ASSERT_TRUE(start_audio_voice(voice, audio_commit_now));
    const test::CapturedAudio looped = render_seconds(0.5);
    // Frame 25 is a quarter period, the crest of the sine, where dividing is most accurate. The
    // ratio gives the engine's own gain, so the comparison below is about shape alone.
    const float gain = looped.at(rate / 480 / 4, 0) / static_cast<float>(samples[rate / 480 / 4] / 32768.0);
    ASSERT_GT(gain, 0.1f);
    double worst = 0.0;
    for (uint32_t frame = 0; frame < looped.frame_count(); ++frame) {
        // An unbroken sine computed from the output frame number. A loop that repeated or dropped
        // a frame would shift the phase from then on and show up in worst.
        const double expected = gain * 0.5 * std::sin(2.0 * M_PI * 480.0 * frame / rate);
        worst = std::max(worst, std::fabs(looped.at(frame, 0) - expected));
    }
    EXPECT_LT(worst, 0.002) << "a seam in the loop";
    // Going round the loop must not count as reaching the end of the buffer.
    EXPECT_EQ(buffer_end_count.load(), 0u);

    ASSERT_TRUE(exit_audio_loop(voice, audio_commit_now));
    const test::CapturedAudio after = render_seconds(0.5);
    // 24000 frames were played, ending on the loop's last frame: the pass
    // ends at once and the 2000 frames after the loop follow.
    ASSERT_EQ((looped.frame_count() - intro) % loop, 0u);
    // The last 200 of the 2000 frames after the loop, followed below by silence from frame 2000
    // on: the tail is played whole and nothing repeats.
    EXPECT_GT(after.rms(0, 1800, 200), 0.1);
    EXPECT_LT(after.rms(0, 2000, 2000), 1e-6);
    EXPECT_EQ(buffer_end_count.load(), 1u);
}

TEST_F(AudioOutputTest, AnOutputMatrixAndTheVolumeShapeWhatEachChannelHears) {
    const std::vector<int16_t> samples = test::make_sine(rate, rate, 440.0, 0.5);
    AudioVoice* const voice = make_voice(1);
    ASSERT_TRUE(submit_audio_buffer(voice, whole(samples, 2)));
    // One source channel to two outputs: full level to the left, none to the right.
    const float left_only[2] = {1.0f, 0.0f};
    ASSERT_TRUE(set_audio_voice_output_matrix(voice, mastering_, 1, 2, left_only, audio_commit_now));
    ASSERT_TRUE(start_audio_voice(voice, audio_commit_now));
    const test::CapturedAudio first = render_seconds(0.2);
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. The first 0.05 s is left
    // out of the measure.
    EXPECT_NEAR(first.rms_seconds(0, 0.05, 0.2), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_LT(first.rms_seconds(1, 0.05, 0.2), 1e-6);

    // Deferred: nothing changes until the operation set is committed.
    ASSERT_TRUE(set_audio_voice_volume(voice, 0.5f, 7));
    const test::CapturedAudio deferred = render_seconds(0.2);
    EXPECT_NEAR(deferred.rms_seconds(0, 0.05, 0.2), 0.5 / std::sqrt(2.0), 0.01);
    ASSERT_TRUE(commit_audio_changes(engine_, 7));
    const test::CapturedAudio halved = render_seconds(0.2);
    EXPECT_NEAR(halved.rms_seconds(0, 0.05, 0.2), 0.25 / std::sqrt(2.0), 0.01);
    EXPECT_FLOAT_EQ(get_audio_voice_volume(voice), 0.5f);

    // Stopped, the voice keeps its place and resumes there.
    const uint64_t before = get_audio_voice_state(voice).samples_played;
    ASSERT_TRUE(stop_audio_voice(voice, audio_commit_now));
    const test::CapturedAudio paused = render_seconds(0.1);
    // About 0.6 s of the one-second buffer has been played, so the voice is silent because it was
    // stopped and not because it ran out.
    EXPECT_LT(paused.rms_seconds(0, 0.02, 0.1), 1e-6);
    EXPECT_EQ(get_audio_voice_state(voice).samples_played, before);
}

// The mastering limiter sits on what the engine renders: a quiet voice is
// heard sample for sample as it was given, while four loud voices together,
// about 3.6 times full scale, stay within it and still sound near it.
TEST_F(AudioOutputTest, TheOutputStaysWithinFullScaleAndQuietSoundPassesUnchanged) {
    const std::vector<int16_t> quiet = test::make_sine(rate, rate, 440.0, 0.5);
    AudioVoice* const voice = make_voice(1);
    ASSERT_TRUE(submit_audio_buffer(voice, whole(quiet, 2)));
    ASSERT_TRUE(start_audio_voice(voice, audio_commit_now));
    const test::CapturedAudio heard_quiet = render_seconds(0.5);
    for (uint32_t frame = 0; frame < heard_quiet.frame_count(); ++frame) {
        // Exact equality is meant: a 16-bit sample divided by 32768 fits a float without rounding,
        // so any gain other than 1 or a delay of even one frame fails.
        ASSERT_EQ(heard_quiet.at(frame, 0), quiet[frame] / 32768.0f) << frame;
        ASSERT_EQ(heard_quiet.at(frame, 1), heard_quiet.at(frame, 0)) << frame;
    }
    // Otherwise the quiet voice would play on into the loud mix.
    ASSERT_TRUE(stop_audio_voice(voice, audio_commit_now));

    // Holds the sample memory of all four voices through the render below.
    std::vector<std::vector<int16_t>> loud;
    for (const double frequency : {110.0, 220.0, 330.0, 440.0}) {
        loud.push_back(test::make_sine(rate, rate, frequency, 0.9));
    }
    for (const std::vector<int16_t>& samples : loud) {
        AudioVoice* const loud_voice = make_voice(1);
        ASSERT_TRUE(submit_audio_buffer(loud_voice, whole(samples, 2)));
        ASSERT_TRUE(start_audio_voice(loud_voice, audio_commit_now));
    }
    const test::CapturedAudio heard_loud = render_seconds(1.0);
    float peak = 0.0f;
    for (const float sample : heard_loud.samples) {
        peak = std::max(peak, std::fabs(sample));
    }
    EXPECT_LE(peak, OutputLimiter::ceiling);
    // A lower bound as well, since an output turned down far too much would also stay under the
    // ceiling.
    EXPECT_GT(peak, 0.85f);
    EXPECT_GT(heard_loud.rms_seconds(0, 0.2, 1.0), 0.3);
}

TEST_F(AudioOutputTest, AFrequencyRatioOfTwoPlaysTheBufferInHalfTheTime) {
    const std::vector<int16_t> samples(rate / 2, 16384);
    AudioVoice* const voice = make_voice(1);
    ASSERT_TRUE(submit_audio_buffer(voice, whole(samples, 2)));
    // Set before the start, so the whole buffer runs at double speed: 24000 frames in 12000, with
    // eight frames of tolerance at the end.
    ASSERT_TRUE(set_audio_voice_frequency_ratio(voice, 2.0f, audio_commit_now));
    ASSERT_TRUE(start_audio_voice(voice, audio_commit_now));
    const test::CapturedAudio heard = render_seconds(1.0);
    EXPECT_NEAR(static_cast<double>(heard.end_of_sound(0.01f)), rate / 4, 8.0);
}

TEST_F(AudioOutputTest, TheThreeDimensionalMatrixIsLouderOnTheSideOfTheEmitter) {
    Audio3D instance{};
    initialize_audio_3d(instance, 0x3, 343.5f);
    // Listener at the origin, facing along +z with +y up. The emitter's x alone decides the side:
    // +3 must favour matrix[1], the right, and -3 matrix[0], the left.
    const AudioListener3D listener{{0, 0, 1}, {0, 1, 0}, {0, 0, 0}};
    const AudioCurvePoint curve[2] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    AudioEmitter3D emitter{nullptr, {0, 0, 1}, {0, 1, 0}, {3, 0, 0}, 1, curve, 2, 10.0f, 1.0f};
    float matrix[audio_maximum_matrix_channels] = {};
    // Points at matrix, so each calculation overwrites the coefficients of the one before and must
    // be checked before the next.
    AudioDspSettings settings{matrix, 1, 2, 0.0f};
    calculate_audio_3d(instance, listener, emitter, audio_3d_matrix | audio_3d_reverb | audio_3d_zero_center, settings);
    EXPECT_GT(matrix[1], 2.0f * matrix[0]) << matrix[0] << " " << matrix[1];
    emitter.position = {-3, 0, 0};
    calculate_audio_3d(instance, listener, emitter, audio_3d_matrix, settings);
    EXPECT_GT(matrix[0], 2.0f * matrix[1]);
    // Past the end of the curve nothing is heard.
    emitter.position = {20, 0, 0};
    calculate_audio_3d(instance, listener, emitter, audio_3d_matrix, settings);
    EXPECT_EQ(matrix[0] + matrix[1], 0.0f);
}

TEST_F(AudioOutputTest, TheReverbSubmixAddsATailThatTheOffRecordRemoves) {
    AudioVoice* const submix = create_reverb_submix_voice(engine_, 1, rate, mastering_);
    ASSERT_NE(submix, nullptr);
    // Handed to the fixture, which destroys it ahead of the mastering voice it feeds.
    voices_.push_back(submix);
    AudioVoice* sends[1] = {submix};
    // 240 loud frames, 5 ms, then silence up to 50 ms. RMS is measured from 100 ms on, when the
    // buffer itself is over, so what is left there can only be the tail.
    std::vector<int16_t> click(rate / 20, 0);
    for (uint32_t i = 0; i < 240; ++i) {
        click[i] = 20000;
    }
    auto tail_after_click = [&](const ReverbParameters& parameters) {
        EXPECT_TRUE(set_reverb_parameters(submix, parameters));
        // Not made by make_voice, because it sends to the submix; the lambda destroys it itself,
        // so it stays out of voices_.
        AudioVoice* const voice =
            create_source_voice(engine_, {AudioSampleFormat::pcm_16, 1, rate}, 2.0f, count_buffer_end, sends, 1);
        EXPECT_TRUE(submit_audio_buffer(voice, whole(click, 2)));
        EXPECT_TRUE(start_audio_voice(voice, audio_commit_now));
        const test::CapturedAudio heard = render_seconds(0.6);
        destroy_audio_voice(voice);
        // Lets the tail die away, so that the next run doesn't measure what this one left in the
        // submix.
        render_seconds(2.0);
        return heard.rms_seconds(0, 0.1, 0.6);
    };
    ReverbParameters off = get_reverb_preset(0);
    off.wet_dry_mix = 0.0f;
    // The dry run comes first, before any hall tail exists. The two limits below lie a factor of
    // ten apart, so the results can't be mistaken for each other.
    const double dry = tail_after_click(off);
    const double hall = tail_after_click(get_reverb_preset(8));
    EXPECT_LT(dry, 1e-5);
    EXPECT_GT(hall, 1e-4);
}

}  // namespace
}  // namespace zolt::platform
