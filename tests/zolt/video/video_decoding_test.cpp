// Movies decoded through the engine against libtheora's own decode of the
// source file, their texture and full-screen picture against the test's own
// colour conversion, and the frame shown against the clock.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "libs/opengl/opengl_capabilities.h"
#include "support/world_round_trip.h"
#include "zolt/renderer/texture/texture_object.h"
#include "zolt/video/video_world.h"

namespace zolt::video {
namespace {

using test_support::frame_equals;

constexpr uint32_t movie_number = 7;
constexpr uint32_t corrupt_movie_number = 8;
// The clock these tests run on has 100000 units a second, so 25 frames a second gives 4000 a
// frame, and frame n is due at n * 4000.
constexpr uint32_t frame_duration = 4000;  // 25 frames a second
constexpr uint32_t end_message_id = 0x00990000;

// The movie is built on the first call and then shared by every test in the process, so it is
// handed out as const; a test that needs a changed movie has to copy it. With 40 frames and a
// keyframe interval of 8, the keyframes are 0, 8, 16, 24 and 32.
const test_support::TestMovie& get_movie() {
    static const test_support::TestMovie movie = [] {
        tools::GeneratedMovie generated;
        generated.frame_count = 40;
        generated.keyframe_interval = 8;
        return test_support::make_test_movie(generated);
    }();
    return movie;
}

// BT.601 studio range to 8-bit RGB, rounded and clamped.
std::array<uint8_t, 3> to_rgb(uint8_t y, uint8_t cb, uint8_t cr) {
    const double luma = 1.164383 * (y - 16.0);
    const double blue = cb - 128.0;
    const double red = cr - 128.0;
    // Clamping comes before the cast because values outside studio range overshoot: a luma of 255
    // with neutral chroma gives about 278, which would wrap in a uint8_t. Luma 16 gives 0 and luma
    // 235 gives 255.
    const auto channel = [](double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); };
    return {channel(luma + 1.596027 * red), channel(luma - 0.391762 * blue - 0.812968 * red),
            channel(luma + 2.017232 * blue)};
}

// Registers the intact movie and a copy with one damaged packet, both delivered in the way
// packets_deferred() chooses. That call is virtual, so a derived fixture switches both movies
// without repeating the set-up.
class VideoDecoding : public test_support::VideoWorld {
protected:
    void SetUp() override {
        // A fatal failure here leaves SetUp and skips the test body, so the loops below can index
        // the reference frames up to 39 without checking.
        ASSERT_EQ(get_movie().reference.size(), 40u);
        add_movie(movie_number, get_movie().resources, packets_deferred());
        // Frame 5's packet made one the decoder refuses: a header packet's
        // first byte.
        tools::MovieResources corrupt = get_movie().resources;
        // Index entries count from 0, so entry 5 is the sixth frame. Its offset leads to the
        // record ahead of the packet, and adding packet_record_size reaches the first byte of the
        // packet itself.
        const FrameIndexEntry fifth = read_frame_index_entry(corrupt.video.data(), 5);
        corrupt.packets[fifth.offset + packet_record_size] = 0x80;
        add_movie(corrupt_movie_number, corrupt, packets_deferred());
        VideoWorld::SetUp();
    }
    virtual bool packets_deferred() const { return false; }
};

class VideoDecodingOnDemand : public VideoDecoding {
protected:
    bool packets_deferred() const override { return true; }
};

TEST_F(VideoDecoding, FramesInMemoryEqualLibtheorasOwnDecodeAndTheMovieEndsOnce) {
    Video* const video = create(movie_number, video_flag::packets_in_memory);
    set_word(*video, video_property::end_message, end_message_id);
    set_word(*video, video_property::playing, 1);
    for (uint32_t frame = 0; frame < 40; ++frame) {
        // One unit past the moment the frame is due: frame 3 runs at 12001, which is still inside
        // its 4000 units. The on-demand test below runs exactly on the boundary instead.
        run_at(frame * frame_duration + 1);
        ASSERT_EQ(video->get_decoded_frame(), static_cast<int32_t>(frame));
        ASSERT_TRUE(frame_equals(video->get_frame_buffer(), get_movie().reference[frame])) << "frame " << frame;
    }
    // At 156001 the last frame is on show and has its full duration to run. The movie ends only
    // when a 41st frame would be due, at 160001.
    EXPECT_TRUE(video->is_playing());
    EXPECT_EQ(count_messages(end_message_id), 0u);
    run_at(40 * frame_duration + 1);
    EXPECT_FALSE(video->is_playing());
    EXPECT_EQ(count_messages(end_message_id), 1u);
    // A further frame time after the end must leave the count at 1, which shows that the message
    // isn't posted again on each pass.
    run_at(41 * frame_duration + 1);
    EXPECT_EQ(count_messages(end_message_id), 1u);
}

TEST_F(VideoDecodingOnDemand, PacketsReadThroughTheLoaderGiveTheSameFrames) {
    Video* const video = create(movie_number, 0);
    set_word(*video, video_property::playing, 1);
    for (uint32_t frame = 0; frame < 40; ++frame) {
        run_at(frame * frame_duration);
        ASSERT_TRUE(frame_equals(video->get_frame_buffer(), get_movie().reference[frame])) << "frame " << frame;
    }
}

TEST_F(VideoDecoding, TheTextureHoldsThePackedFrameAndTheQuadShowsItsColours) {
    Video* const video = create(movie_number, video_flag::packets_in_memory | video_flag::fullscreen);
    set_word(*video, video_property::playing, 1);
    run_at(0);
    renderer::TextureObject* const texture = video->get_texture(0);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->get_width(), 640u);
    ASSERT_EQ(texture->get_height(), 400u);
    // One 32-bit word a texel matches GL_RGBA with unsigned bytes. glGetTexImage writes the whole
    // image whatever the size of the buffer, so the two size assertions above have to pass first.
    std::vector<uint32_t> texels(640 * 400);
    opengl::gl.glBindTexture(GL_TEXTURE_2D, texture->get_bound_name());
    ::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    opengl::gl.glBindTexture(GL_TEXTURE_2D, 0);
    // The two binds above went straight to OpenGL, so the texture server has to drop what it
    // remembers of this texture's bindings before the quad is drawn.
    renderer::texture_server.forget_unit_bindings(texture);
    EXPECT_TRUE(frame_equals(texels.data(), get_movie().reference[0]));

    // The quad placed so that texels (100, 0) to (163, 63) fall one to a
    // pixel on the 64 x 64 surface.
    core::Property place;
    // The quad keeps the movie's size, 640 x 400, so texels aren't scaled. Its left edge at -100
    // puts texel column 100 on pixel 0, and its span from -336 to 64 puts texel row 0 on the top
    // row of the surface.
    const float position[2] = {-100.0f, -336.0f};
    place.set_floats(video_property::quad_position, position, 2);
    ASSERT_TRUE(video->set_property(video_property::quad_position, place));
    const float size[2] = {640.0f, 400.0f};
    place.set_floats(video_property::quad_size, size, 2);
    ASSERT_TRUE(video->set_property(video_property::quad_size, place));
    clear_to(0xFF000000);
    video_server.render_fullscreen_videos();
    const std::vector<uint8_t> pixels = read_colors();
    const test::ReferenceFrame& frame = get_movie().reference[0];
    uint32_t worst = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t tx = 100 + x;
            // Pixel rows are read from the bottom up while the movie's rows run from the top down:
            // pixel row 0 shows texel row 63 and pixel row 63 shows texel row 0.
            const uint32_t row = 63 - y;
            const std::array<uint8_t, 3> expected = to_rgb(frame.y(tx, row), frame.cb(tx, row), frame.cr(tx, row));
            for (uint32_t c = 0; c < 3; ++c) {
                // Both sides are widened to int so that the difference can be negative before abs.
                // Alpha, the fourth byte of each pixel, is not compared.
                const int difference = std::abs(int{pixels[(y * width + x) * 4 + c]} - int{expected[c]});
                worst = std::max(worst, static_cast<uint32_t>(difference));
            }
        }
    }
    // One step a channel is allowed, as the drawn picture and the double arithmetic of to_rgb may
    // round differently.
    EXPECT_LE(worst, 1u);
}

TEST_F(VideoDecoding, FallingBehindJumpsByKeyframesAndARestartBeginsAgain) {
    Video* const video = create(movie_number, video_flag::packets_in_memory);
    set_word(*video, video_property::playing, 1);
    struct Step {
        uint32_t frame_time;  // in frames
        int32_t decoded;      // the frame decoded last
        int32_t shown;        // the reference frame shown
    };
    // Keyframes are 0, 8, 16, 24, 32.
    const Step steps[] = {
        {1, 1, 1},     // the next frame
        {4, 3, 3},     // behind: two frames at most, shown one frame late
        {4, 4, 4},     // caught up
        {6, 6, 6},     // behind again, no keyframe in between
        {15, 16, 16},  // the keyframe after the target is taken early
        {30, 25, 25},  // the keyframe before the target, and the frame after it
        {39, 33, 33},  // the same from keyframe 32
    };
    // The steps share one video, so each starts from the frame the step before it left and their
    // order matters. At time 30, for example, the decoder stands at 16, jumps to keyframe 24 and
    // decodes one more, giving 25.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.frame_time);
        run_at(step.frame_time * frame_duration);
        EXPECT_EQ(video->get_decoded_frame(), step.decoded);
        EXPECT_TRUE(frame_equals(video->get_frame_buffer(), get_movie().reference[step.shown]));
    }
    // Playing again starts from frame 0 and its clock from now.
    set_word(*video, video_property::playing, 1);
    // Nothing has run since the property was set, so setting it must itself decode frame 0.
    EXPECT_EQ(video->get_decoded_frame(), 0);
    EXPECT_TRUE(frame_equals(video->get_frame_buffer(), get_movie().reference[0]));
    // The loop left the clock at frame time 39, which is where the second play begins. Two frames
    // later is time 41, beyond the end of the movie if the clock still counted from the first
    // play.
    const uint32_t restart = 39 * frame_duration;
    run_at(restart + 2 * frame_duration);
    EXPECT_EQ(video->get_decoded_frame(), 2);
    EXPECT_TRUE(frame_equals(video->get_frame_buffer(), get_movie().reference[2]));
}

TEST_F(VideoDecodingOnDemand, ACorruptPacketLeavesThePreviousFrameAndPlayGoesOn) {
    Video* const video = create(corrupt_movie_number, 0);
    set_word(*video, video_property::playing, 1);
    // Starts at 1 because setting the playing property has already decoded frame 0.
    for (uint32_t frame = 1; frame <= 8; ++frame) {
        run_at(frame * frame_duration);
        EXPECT_EQ(video->get_decoded_frame(), static_cast<int32_t>(frame));
        // The refused packet still moves the decoded frame number on to 5, but the buffer keeps
        // the picture of frame 4.
        const uint32_t shown = frame == 5 ? 4 : frame;
        // Frames 6 and 7 build on the lost frame 5, so their pictures needn't match the reference
        // and only their numbers are checked. Keyframe 8 depends on no earlier frame and must
        // match again.
        if (frame <= 5 || frame == 8) {
            EXPECT_TRUE(frame_equals(video->get_frame_buffer(), get_movie().reference[shown])) << "frame " << frame;
        }
    }
    EXPECT_TRUE(video->is_playing());
}

TEST_F(VideoDecoding, ASavedMovieLoadsWithItsSettingsAndPlaysAgainFromItsStart) {
    Video* const video = create(movie_number, video_flag::packets_in_memory | video_flag::fullscreen, 70);
    set_word(*video, video_property::colour, 0x80FF8040);
    set_word(*video, video_property::end_message, end_message_id);
    set_word(*video, video_property::playing, 1);
    run_at(3 * frame_duration);
    // Handles are kept rather than pointers, because the video is looked up anew after the load
    // and the old pointer is not used again.
    const core::ObjectHandle handle = video->get_handle();
    const core::ObjectHandle texture = video->get_texture(0)->get_handle();
    ASSERT_TRUE(test::save_and_load_world(1));
    Video* const loaded = video_server.get_typed_object(handle);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->is_playing());
    EXPECT_TRUE(loaded->is_fullscreen());
    EXPECT_EQ(loaded->get_decoded_frame(), 0);
    EXPECT_TRUE(frame_equals(loaded->get_frame_buffer(), get_movie().reference[0]));
    EXPECT_EQ(loaded->get_texture(0)->get_handle(), texture);
    core::Property value;
    ASSERT_TRUE(loaded->get_property(video_property::colour, value));
    EXPECT_EQ(value.get_u32(), 0x80FF8040u);
    ASSERT_TRUE(loaded->get_property(video_property::end_message, value));
    EXPECT_EQ(value.get_u32(), end_message_id);
    // Its clock counts from the load.
    run_at(4 * frame_duration);
    // The load happened at frame time 3, so time 4 is one frame into the restarted movie.
    EXPECT_EQ(loaded->get_decoded_frame(), 1);
}

TEST_F(VideoDecoding, TwoTexturesTakeTheFramesInTurn) {
    Video* const video = create(movie_number, video_flag::packets_in_memory | video_flag::two_textures, 40);
    ASSERT_NE(video->get_texture(1), nullptr);
    EXPECT_NE(video->get_texture(0), video->get_texture(1));
    core::Property handle;
    ASSERT_TRUE(video->get_property(video_property::texture_1 & 0xFFFF, handle));
    EXPECT_EQ(handle.get_u32(), video->get_texture(1)->get_handle());
    set_word(*video, video_property::playing, 1);
    uint32_t shown[3] = {};
    for (uint32_t frame = 0; frame < 3; ++frame) {
        run_at(frame * frame_duration);
        shown[frame] = video->get_shown_texture();
    }
    // The first frame already goes to texture 1, and the shown index then alternates with each new
    // frame.
    EXPECT_EQ(shown[0], 1u);
    EXPECT_EQ(shown[1], 0u);
    EXPECT_EQ(shown[2], 1u);
}

TEST_F(VideoDecoding, FullScreenMoviesThatPlayAreDrawnNewestOnTop) {
    Video* const older = create(movie_number, video_flag::packets_in_memory | video_flag::fullscreen, 50);
    Video* const newer = create(movie_number, video_flag::packets_in_memory | video_flag::fullscreen, 60);
    set_word(*older, video_property::colour, 0xFFFF0000);
    set_word(*newer, video_property::colour, 0xFF0000FF);
    // Not started: listed, but neither drawn nor playing.
    run_at(0);
    EXPECT_EQ(video_server.get_frame_list(), older);
    EXPECT_EQ(older->frame_next, newer);
    EXPECT_FALSE(video_server.is_fullscreen_video_playing());
    // Tells which of red, green and blue is non-zero anywhere on the surface. It clears to black
    // first, so an earlier draw can't count, and skips alpha, which the clear itself sets to 255.
    const auto colour_drawn = [&] {
        clear_to(0xFF000000);
        video_server.render_fullscreen_videos();
        const std::vector<uint8_t> pixels = read_colors();
        std::array<bool, 3> lit{};
        for (size_t pixel = 0; pixel < pixels.size(); pixel += 4) {
            for (uint32_t channel = 0; channel < 3; ++channel) {
                lit[channel] = lit[channel] || pixels[pixel + channel] != 0;
            }
        }
        return lit;
    };
    EXPECT_EQ(colour_drawn(), (std::array<bool, 3>{false, false, false}));
    set_word(*older, video_property::playing, 1);
    set_word(*newer, video_property::playing, 1);
    run_at(0);
    EXPECT_TRUE(video_server.is_fullscreen_video_playing());
    // Red is absent altogether: the newer, blue movie covers the older one over the whole surface.
    EXPECT_EQ(colour_drawn(), (std::array<bool, 3>{false, false, true}));
    set_word(*newer, video_property::fullscreen, 0);
    EXPECT_EQ(colour_drawn(), (std::array<bool, 3>{true, false, false}));
    set_word(*older, video_property::playing, 0);
    // The newer movie was never stopped, but it is no longer full-screen and so doesn't count
    // here.
    EXPECT_FALSE(video_server.is_fullscreen_video_playing());
}

}  // namespace
}  // namespace zolt::video
