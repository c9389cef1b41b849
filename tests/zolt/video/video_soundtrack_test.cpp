// Movies timed by their soundtracks: the frame shown follows the samples the
// voice has played, a drained soundtrack takes the movie to its end, muting
// by the window does not slow it, and a movie without its soundtrack file
// is timed by its clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/audio_capture.h"
#include "zolt/core/config/config_support_variables.h"
#include "zolt/core/resources/resource_loader_test_support.h"
#include "zolt/sound/xaudio/xaudio_voice.h"
#include "zolt/video/video_world.h"

namespace zolt::video {
namespace {

constexpr uint32_t soundtrack_movie = 3;
constexpr uint32_t silent_movie = 4;
constexpr uint32_t soundtrack_frame_duration = 4000;
constexpr uint32_t mixing_rate = 48000;
// 30 ms of mixing.
constexpr uint32_t step_frames = mixing_rate * 3 / 100;

bool window_active = true;
bool report_window_active() {
    return window_active;
}

const test_support::TestMovie& get_soundtrack_movie() {
    static const test_support::TestMovie movie = [] {
        tools::GeneratedMovie generated;
        generated.frame_count = 40;
        generated.keyframe_interval = 8;
        return test_support::make_test_movie(generated);
    }();
    return movie;
}

class VideoSoundtrackTiming : public test_support::VideoWorld {
protected:
    void SetUp() override {
        add_movie(soundtrack_movie, get_soundtrack_movie().resources);
        add_movie(silent_movie, get_soundtrack_movie().resources);
        VideoWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // One second of tone: shorter than the 1.6 s of pictures.
        std::filesystem::create_directory(packs_.get_folder() / "movies");
        const std::vector<uint8_t> tone = tools::encode_vorbis_tone(1.0, 22050, 1, 441.0, 12000.0);
        std::ofstream(packs_.get_folder() / "movies" / "00000003_0001.ogg", std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size()));
        folder_ = std::make_unique<test::FolderScope>(packs_.get_folder());
        window_active = true;
        sound::set_window_active_query(report_window_active);
        sound::initialize_xaudio();
    }
    void TearDown() override {
        VideoWorld::TearDown();
        sound::shutdown_xaudio();
        sound::set_window_active_query(nullptr);
        folder_.reset();
    }
    // 30 ms heard, then the frame's movie work; the RMS of what was heard.
    double step() {
        std::vector<float> heard(size_t{step_frames} * 2);
        EXPECT_TRUE(platform::render_audio(sound::get_xaudio_engine(), heard.data(), step_frames));
        sound::update_xaudio();
        video_server.update_videos();
        double sum = 0.0;
        for (const float sample : heard) {
            sum += double{sample} * sample;
        }
        return std::sqrt(sum / static_cast<double>(heard.size()));
    }

    test::ManualAudio manual_;
    std::unique_ptr<test::FolderScope> folder_;
};

TEST_F(VideoSoundtrackTiming, FramesFollowTheSoundtrackToTheEndWhichADrainedSoundtrackBrings) {
    test::ScopedValue<float> volume(cinematics_volume, 1.0f);
    Video* const video = create(soundtrack_movie, video_flag::soundtrack | video_flag::packets_in_memory);
    ASSERT_TRUE(video->has_soundtrack());
    set_word(*video, video_property::end_message, 0x00980000);
    set_word(*video, video_property::playing, 1);
    const VideoSoundtrack& soundtrack = video->get_soundtrack();
    uint32_t loud_steps = 0;
    uint32_t steps = 0;
    // Played while the soundtrack lasts: the frame is the one its samples give.
    while (video->is_playing() && platform::get_audio_voice_state(soundtrack.voice).buffers_queued != 0 &&
           steps < 100) {
        window_active = steps < 20;
        const double rms = step();
        ++steps;
        const uint64_t played = platform::get_audio_voice_state(soundtrack.voice).samples_played;
        if (platform::get_audio_voice_state(soundtrack.voice).buffers_queued == 0) {
            break;
        }
        const auto expected = static_cast<int32_t>(std::min<uint64_t>(played * 100000 / 22050 / 4000, 39));
        ASSERT_EQ(video->get_decoded_frame(), expected) << "after " << played << " samples";
        ASSERT_TRUE(test_support::frame_equals(video->get_frame_buffer(), get_soundtrack_movie().reference[expected]));
        if (steps > 2 && steps < 20) {
            EXPECT_GT(rms, 0.05) << steps;
            ++loud_steps;
        }
        if (steps > 22) {
            // Muted by the window, yet on time.
            EXPECT_LT(rms, 1e-4) << steps;
        }
    }
    EXPECT_GT(loud_steps, 10u);
    // About a second of sound in 30 ms steps, then the jump to the end.
    EXPECT_GE(steps, 30u);
    EXPECT_LE(steps, 36u);
    EXPECT_LT(video->get_decoded_frame(), 39);
    for (uint32_t i = 0; i < 6 && video->is_playing(); ++i) {
        step();
    }
    EXPECT_FALSE(video->is_playing());
    EXPECT_EQ(count_messages(0x00980000), 1u);
}

TEST_F(VideoSoundtrackTiming, AMissingSoundtrackPlaysSilentByTheClock) {
    Video* const video = create(silent_movie, video_flag::soundtrack | video_flag::packets_in_memory);
    EXPECT_FALSE(video->has_soundtrack());
    EXPECT_EQ(video->get_soundtrack().voice, nullptr);
    set_word(*video, video_property::playing, 1);
    run_at(soundtrack_frame_duration);
    EXPECT_EQ(video->get_decoded_frame(), 1);
    EXPECT_TRUE(test_support::frame_equals(video->get_frame_buffer(), get_soundtrack_movie().reference[1]));
    // The clock is refused while playing, taken while stopped.
    core::Property clock;
    clock.set_u32(video_property::clock, 3);
    EXPECT_FALSE(video->set_property(video_property::clock, clock));
    set_word(*video, video_property::playing, 0);
    EXPECT_TRUE(video->set_property(video_property::clock, clock));
}

}  // namespace
}  // namespace zolt::video
