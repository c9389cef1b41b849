// Streaming: resource textures climb from their resident levels to full
// resolution as the budget allows, one step at most every 2 frames, through
// reads of their streamed levels on the IO thread, and fall back under
// pressure; reads that cannot be done safely are refused.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "libs/opengl/opengl_config.h"
#include "zolt/core/builtins/builtin_dispatch.h"
#include "zolt/core/builtins/builtin_helpers.h"
#include "zolt/program/builtin_bindings.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/texture/texture_test_support.h"

namespace zolt::renderer {
namespace {

using opengl::gl;
using test_support::Pixel;
using test_support::TextureFixture;
using test_support::TextureWorld;
using State = TextureUploadState;

// Upper bound for run_until(), so a texture that never reaches the wanted state makes the caller's
// comparison fail instead of hanging the run.
constexpr uint32_t frame_limit = 3000;

// Each level one colour, so the level on screen shows which are uploaded.
Pixel level_colour(uint32_t level) {
    // Level 0 gives {0, 255, 0}, level 1 {40, 225, 7} and level 2 {80, 195, 14}. The casts wrap
    // nothing up to level 6 (40 * 6 = 240), the last level of a 64 x 64 texture; at level 7 the
    // red value would wrap.
    return {static_cast<uint8_t>(40 * level), static_cast<uint8_t>(255 - 30 * level), static_cast<uint8_t>(7 * level),
            255};
}

// Builds a 64 x 64 texture whose largest levels, as many as segments says, are streamed while the
// rest stay resident. With 2 segments the resident copy starts at level 2 (16 x 16), with 1
// segment at level 1 (32 x 32).
TextureFixture make_levels_fixture(uint32_t id, uint32_t segments) {
    TextureFixture fixture;
    fixture.id = id;
    // Seven levels run from 64 down to 1 texel. Nearest filtering keeps colours unmixed, so the
    // tests can compare pixels for equality.
    fixture.format = make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, 7, TextureFilter::nearest);
    fixture.width = fixture.height = 64;
    fixture.streamed_segment_count = segments;
    fixture.surfaces = test_support::make_surfaces(
        fixture.format, 64, 64, 1, [](uint32_t level, uint32_t, uint32_t, uint32_t, uint8_t* e) {
            const Pixel colour = level_colour(level);
            // Texels are stored blue first while read_pixel() gives red first. Level 1 is written
            // as 7, 225, 40, 255 and reads back as {40, 225, 7, 255}.
            e[0] = colour[2], e[1] = colour[1], e[2] = colour[0], e[3] = colour[3];
        });
    return fixture;
}

class TextureStreaming : public TextureWorld {
protected:
    // Frames until the texture reaches the state or the frame limit; the
    // states it passed and the level on screen in each.
    struct Climb {
        // Holds changes of state, not frames: a state that lasts many frames appears once. Entry i
        // of pixels was read in the frame that added entry i here.
        std::vector<State> states;
        std::vector<Pixel> pixels;
    };
    // Runs frames and records each change of state with the pixel then on screen. The first frame
    // always adds an entry, so callers may use back() on both vectors even when the wanted state
    // is never reached.
    Climb run_until(TextureObject* texture, State wanted) {
        Climb climb;
        for (uint32_t frame = 0; frame < frame_limit; ++frame) {
            run_frame(texture);
            if (climb.states.empty() || climb.states.back() != texture->get_upload_state()) {
                climb.states.push_back(texture->get_upload_state());
                climb.pixels.push_back(read_pixel(32, 32));
            }
            // Tested after the recording above, so the wanted state is itself the last entry of
            // the climb.
            if (texture->get_upload_state() == wanted) {
                break;
            }
            // The read finishes on another thread, and frames here take little time. Without the
            // pause the frame limit could run out before the data arrives; sleeping only while a
            // read is pending keeps the other frames quick.
            if (texture_server.is_streaming_pending()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return climb;
    }
};

TEST_F(TextureStreaming, TwoSegmentsClimbThroughEachStateAndFallBackUnderPressure) {
    const TextureFixture fixture = make_levels_fixture(0x20003000, 2);
    open_world({fixture});
    TextureObject* const texture = texture_server.create_texture(fixture.id);
    const Climb climb = run_until(texture, State::full_resolution);
    EXPECT_EQ(climb.states, (std::vector<State>{State::resident_levels, State::one_segment, State::full_resolution}));
    // Two levels are skipped at first, then one, then none, so the pixels must show levels 2, 1
    // and 0 in step with the states.
    EXPECT_EQ(climb.pixels, (std::vector<Pixel>{level_colour(2), level_colour(1), level_colour(0)}));
    EXPECT_FALSE(texture->has_streaming_failed());
    // The full-resolution texture is a second GL object beside the resident copy. The fall further
    // down relies on that copy still being there.
    EXPECT_NE(texture->get_upload_record().name, texture->get_upload_record().low_resolution_name);
    // The streamed reads went to the pack: the levels resource never loaded.
    const core::ResourceInfo& streamed = core::resource_server.get_loader().get_resource_info(fixture.id | 2);
    EXPECT_FALSE(streamed.has_state(core::resource_state::in_memory | core::resource_state::open));

    // Less than 32 MB free: back to the resident copy, which stays.
    video_memory_limit = 1;
    // The limit counts in megabytes, so at most 1 MB is free now. Only the last state is checked,
    // since frames before the fall may be recorded too.
    const Climb fall = run_until(texture, State::resident_levels);
    EXPECT_EQ(fall.states.back(), State::resident_levels);
    EXPECT_EQ(fall.pixels.back(), level_colour(2));
    EXPECT_EQ(texture->get_upload_record().name, texture->get_upload_record().low_resolution_name);
    // The limit is still 1 MB here. With a step possible every 2 frames, ten frames give a wrong
    // upgrade several chances to show.
    for (uint32_t frame = 0; frame < 10; ++frame) {
        run_frame(texture);
    }
    EXPECT_EQ(texture->get_upload_state(), State::resident_levels);
    EXPECT_FALSE(texture_server.is_streaming_pending());
}

TEST_F(TextureStreaming, OneSegmentGoesStraightToFullResolution) {
    const TextureFixture fixture = make_levels_fixture(0x20003100, 1);
    open_world({fixture});
    TextureObject* const texture = texture_server.create_texture(fixture.id);
    const Climb climb = run_until(texture, State::full_resolution);
    // With a single segment there is no state between the two: get_next_upload_state() goes from
    // resident_levels straight to full_resolution.
    EXPECT_EQ(climb.states, (std::vector<State>{State::resident_levels, State::full_resolution}));
    EXPECT_EQ(climb.pixels, (std::vector<Pixel>{level_colour(1), level_colour(0)}));
}

TEST_F(TextureStreaming, WithStreamingOffNothingClimbs) {
    const TextureFixture fixture = make_levels_fixture(0x20003200, 2);
    open_world({fixture});
    TextureObject* const texture = texture_server.create_texture(fixture.id);
    // Builtin 635 switches streaming by its argument. It is called before the first frame, so no
    // read can have been started by then.
    test_support::call_texture_builtin(635, {0});
    EXPECT_FALSE(texture_server.is_streaming_enabled());
    for (uint32_t frame = 0; frame < 30; ++frame) {
        run_frame(texture);
    }
    EXPECT_EQ(texture->get_upload_state(), State::resident_levels);
    EXPECT_EQ(test_support::call_texture_builtin(636), 0u);
    EXPECT_EQ(read_pixel(32, 32), level_colour(2));

    // The same object must climb once streaming is back on, so the frames spent with it off must
    // not have marked the texture as failed.
    test_support::call_texture_builtin(635, {1});
    const Climb climb = run_until(texture, State::full_resolution);
    EXPECT_EQ(climb.states.back(), State::full_resolution);
}

TEST_F(TextureStreaming, PendingReadsAreReportedAndCanBeAbandoned) {
    const TextureFixture fixture = make_levels_fixture(0x20003300, 1);
    open_world({fixture});
    TextureObject* const texture = texture_server.create_texture(fixture.id);
    // Uploads the resident levels first, since streaming climbs from them. This test calls the
    // server directly instead of run_frame(), so that the read is still unfinished when it is
    // inspected.
    texture_server.initialize_pending_textures(true);
    texture_server.start_streaming(texture);
    ASSERT_TRUE(texture_server.is_streaming_pending());
    EXPECT_EQ(test_support::call_texture_builtin(636), 1u);
    EXPECT_EQ(texture_server.get_stream_request().resource_id, fixture.id | 2);
    EXPECT_EQ(texture_server.get_stream_request().offset, 0u);
    // The only segment is level 0, at the start of the streamed resource: 64 * 64 texels of 4
    // bytes, 16384 in all.
    EXPECT_EQ(texture_server.get_stream_request().size, 64u * 64 * 4);
    // Builtin 637 abandons the read. Builtin 636 then reports 0, and the final state check shows
    // that the abandoned level was not put to use.
    test_support::call_texture_builtin(637);
    EXPECT_EQ(test_support::call_texture_builtin(636), 0u);
    EXPECT_TRUE(texture_server.finish_streaming());
    EXPECT_EQ(texture->get_upload_state(), State::resident_levels);
}

// Pixel buffers change how the levels reach the driver, not what arrives.
TEST_F(TextureStreaming, PixelBufferUploadsGiveTheSamePixels) {
    TextureFixture fixture;
    fixture.id = 0x20003400;
    fixture.format = make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, 7, TextureFilter::nearest);
    fixture.width = fixture.height = 64;
    fixture.surfaces = test_support::make_surfaces(
        fixture.format, 64, 64, 1, [](uint32_t level, uint32_t, uint32_t x, uint32_t y, uint8_t* e) {
            // The values depend on column, row and level, so a shifted row or a swapped level
            // changes the image. Some wrap, such as y * 5 = 315 becoming 59 in the last row, which
            // does no harm because both runs use the same data.
            e[0] = static_cast<uint8_t>(x * 3 + level), e[1] = static_cast<uint8_t>(y * 5 + 17 * level),
            e[2] = static_cast<uint8_t>(x ^ y), e[3] = static_cast<uint8_t>(255 - level);
        });
    open_world({fixture}, false);
    auto draw_every_level = [&](uint32_t use_pbo, uint32_t* map_calls) {
        // Set before the server is registered, because the pixel buffers must already exist, or be
        // absent, right after registration. The old value returns when the lambda ends.
        test::ScopedValue<uint32_t> pbo(opengl::compatibility_fix_use_pbo, use_pbo);
        register_texture_server();
        EXPECT_EQ(texture_server.get_upload_pixel_buffers().has_any(), use_pbo == 1);
        TextureObject* const texture = texture_server.create_texture(fixture.id);
        {
            // The recorder lives only for the upload, so mappings made while drawing or reading
            // back are not counted. Both names are added up because a driver may offer the call
            // under either.
            test::GlCallRecorder recorder;
            texture_server.initialize_pending_textures(true);
            *map_calls = recorder.count("glMapBuffer") + recorder.count("glMapBufferARB");
        }
        EXPECT_EQ(texture->get_upload_state(), State::complete);
        gl.glClearColor(0, 0, 0, 0);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        int32_t x = 0;
        // Draws six quads of 32, 16, 8, 4, 2 and 1 pixels side by side at x = 0, 32, 48, 56, 60
        // and 62, matching the sizes of levels 1 to 6. Level 0 is not drawn.
        for (int32_t size = 32; size >= 1; size /= 2) {
            draw_texture(texture, x, 0, size, size);
            x += size;
        }
        std::vector<uint8_t> colors = read_colors();
        texture_server.unregister_server();
        return colors;
    };
    uint32_t plain_maps = 0;
    uint32_t staged_maps = 0;
    const std::vector<uint8_t> plain = draw_every_level(0, &plain_maps);
    const std::vector<uint8_t> staged = draw_every_level(1, &staged_maps);
    EXPECT_EQ(plain_maps, 0u);
    EXPECT_GE(staged_maps, 1u);
    EXPECT_EQ(plain, staged);
    // Two blank images would also be equal. The clear leaves alpha 0, so 254 in the first pixel
    // proves that a quad was drawn.
    EXPECT_EQ(plain[0 + 3], 255 - 1);  // the 32-texel quad shows level 1
}

// The streaming buffer holds 20 MB: a larger level is never read into it.
TEST_F(TextureStreaming, ALevelLargerThanTheBufferIsRefusedNotRead) {
    TextureFixture fixture;
    fixture.id = 0x20003500;
    fixture.format = make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, 2, TextureFilter::nearest);
    fixture.width = 2564;
    fixture.height = 2048;
    fixture.streamed_segment_count = 1;
    // Level 0 takes 2564 * 2048 * 4 = 21004288 bytes, 32768 more than 20 MB; a width of 2560 would
    // fit exactly. The contents stay zero as only states are checked.
    fixture.surfaces = {test_support::Bytes(2564u * 2048 * 4), test_support::Bytes(1282u * 1024 * 4)};
    // Guards the premise: with a larger buffer the level would fit and the checks below would mean
    // nothing.
    ASSERT_GT(fixture.surfaces[0].size(), streaming_buffer_size);
    open_world({fixture});
    TextureObject* const texture = texture_server.create_texture(fixture.id);
    for (uint32_t frame = 0; frame < 10; ++frame) {
        run_frame(texture);
    }
    EXPECT_EQ(texture->get_upload_state(), State::resident_levels);
    EXPECT_TRUE(texture->has_streaming_failed());
    EXPECT_FALSE(texture_server.is_streaming_pending());
    // The failed texture is no longer offered for an upgrade, so the refusal is not repeated frame
    // after frame.
    EXPECT_EQ(texture_server.choose_upgrade_candidate(), nullptr);
}

// A packed resource's bytes at an offset are not its levels.
TEST_F(TextureStreaming, PackedStreamedLevelsAreRefusedNotRead) {
    TextureFixture fixture = make_levels_fixture(0x20003600, 2);
    fixture.is_streamed_packable = true;
    open_world({fixture});
    const core::ResourceInfo& streamed = core::resource_server.get_loader().get_resource_info(fixture.id | 2);
    // Makes sure the pack really stored the levels packed. If they had not shrunk, the refusal
    // would not be put to the test.
    ASSERT_LT(streamed.stored_size, streamed.unpacked_size);
    TextureObject* const texture = texture_server.create_texture(fixture.id);
    for (uint32_t frame = 0; frame < 10; ++frame) {
        run_frame(texture);
    }
    EXPECT_EQ(texture->get_upload_state(), State::resident_levels);
    EXPECT_TRUE(texture->has_streaming_failed());
    // The refusal costs only sharpness: the resident levels are still drawn.
    EXPECT_EQ(read_pixel(32, 32), level_colour(2));
}

}  // namespace
}  // namespace zolt::renderer
