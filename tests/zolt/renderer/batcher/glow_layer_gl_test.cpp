// The glow layer on llvmpipe with the sample shader library: with nothing
// to glow (the default parameters, or the blur on with a zero scale) the
// frame comes back unchanged; a bright spot spreads as far as the blur's
// taps reach at the reduced size, and no farther; drawn straight into its
// targets or into the window and copied, the glow is the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "libs/opengl/shadowmap_framebuffer.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/batcher/batcher.h"
#include "zolt/renderer/batcher/render_layer_glow.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/batcher/sample_library_world.h"
#include "zolt/renderer/batcher/screen_copies.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zolt/renderer/viewport/viewport.h"

namespace zolt::renderer {
namespace {

namespace library = shader_library;
using opengl::gl;
using test_support::Pixel;

constexpr uint32_t glow_layer_index = 16;
// The white spot: 2 by 2 pixels with its lower left corner here.
constexpr int32_t spot = 32;

ViewportRender glow_view;

class GlowLayer : public test_support::SampleLibraryWorld {
protected:
    void SetUp() override {
        SampleLibraryWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        saved_hooks_ = render_view_hooks;
        render_view_hooks.get_current_view = [] { return static_cast<const ViewportRender*>(&glow_view); };
        glow_view = ViewportRender{};
        layer_.initialize(glow_layer_index);
        texture_server.initialize_pending_textures(false);
        layer_.update(glow_layer_index);
    }
    void TearDown() override {
        render_view_hooks = saved_hooks_;
        SampleLibraryWorld::TearDown();
    }

    // Black with the white spot, kept as the finished frame the way the
    // layers keep it before the glow.
    std::vector<Pixel> draw_frame() {
        library::reset_state();
        set_viewport(0, 0, width, height);
        clear_frame_buffer(0xFF000000u);
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glScissor(spot, spot, 2, 2);
        gl.glClearColor(1, 1, 1, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glDisable(GL_SCISSOR_TEST);
        TextureObject* const finished = get_screen_copy(ScreenCopy::finished_frame);
        EXPECT_NE(finished, nullptr);
        finished->copy_from_frame_buffer(0, 0, width, height);
        library::set_renderer_texture(0, finished);
        return read_frame();
    }

    std::vector<Pixel> read_frame() const {
        std::vector<Pixel> pixels;
        for (int32_t y = 0; y < static_cast<int32_t>(height); ++y) {
            for (int32_t x = 0; x < static_cast<int32_t>(width); ++x) {
                pixels.push_back(read_pixel(x, y));
            }
        }
        return pixels;
    }

    std::vector<Pixel> run_glow() {
        layer_.render_request_pass(glow_layer_index, true);
        library::reset_state();
        return read_frame();
    }

    RenderLayerGlow layer_;
    RenderViewHooks saved_hooks_;
};

TEST_F(GlowLayer, WithNothingToGlowTheFrameComesBackUnchanged) {
    ASSERT_NE(layer_.get_layer_material_in_use(), nullptr) << "the sample's glow material";
    struct Row {
        const char* what;
        geometry::Vector4 blur;
        geometry::Vector4 scale;
    };
    const Row rows[] = {
        {"the viewport's defaults: the blur off", {1, 1, 1, 0}, {0, 0, 0, 0}},
        {"the blur on, nothing scaled in", {0, 1, 0, 0}, {0, 0, 0, 0}},
        {"the blur off, whatever the scale", {1, 1, 1, 0}, {1, 1, 1, 1}},
    };
    for (const Row& row : rows) {
        glow_view.parameters.glow_262 = row.blur;
        glow_view.parameters.glow_257 = row.scale;
        const std::vector<Pixel> before = draw_frame();
        EXPECT_EQ(run_glow(), before) << row.what;
    }
}

// A world's materials die with it: the program's glow layer must not keep
// one for the next world's first view, which would draw the glow with
// whatever material took the slot.
TEST_F(GlowLayer, TheProgramsLayerLetsGoOfItsMaterialWhenTheBatcherIsTakenDown) {
    auto* const program_glow = static_cast<RenderLayerGlow*>(get_render_layer(glow_layer_index));
    program_glow->update(glow_layer_index);
    ASSERT_NE(program_glow->get_layer_material_in_use(), nullptr);
    remove_batcher_rendering_steps();
    EXPECT_EQ(program_glow->get_layer_material_in_use(), nullptr);
}

TEST_F(GlowLayer, ABrightSpotSpreadsAsFarAsTheBlurReaches) {
    glow_view.parameters.glow_262 = {0, 1, 0, 0};
    glow_view.parameters.glow_257 = {1, 1, 1, 1};
    glow_view.parameters.glow_blur_iterations = 1;
    const std::vector<Pixel> before = draw_frame();
    const std::vector<Pixel> after = run_glow();
    // At half size the spot is one texel; the taps at +-2.5 texels reach 3
    // texels each way, and magnifying back blends one texel more: at most
    // (3 + 1) x 2 pixels from the spot's centre, and surely within 3 x 2 - 2.
    const float centre = spot + 1.0f;
    const float reach = (3 + 1) * 2.0f;
    const float sure = 3 * 2.0f - 2;
    uint32_t brightened = 0, candidates = 0;
    for (int32_t y = 0; y < static_cast<int32_t>(height); ++y) {
        for (int32_t x = 0; x < static_cast<int32_t>(width); ++x) {
            const float dx = std::abs(x + 0.5f - centre), dy = std::abs(y + 0.5f - centre);
            const Pixel& pixel = after[static_cast<size_t>(y) * width + x];
            const Pixel& was = before[static_cast<size_t>(y) * width + x];
            if (dx > reach || dy > reach) {
                EXPECT_EQ(pixel, was) << x << ", " << y;
            } else if (dx <= sure && dy <= sure && was[0] == 0) {
                EXPECT_GT(pixel[0], 0) << x << ", " << y;
                EXPECT_EQ(pixel[0], pixel[1]) << x << ", " << y;
                brightened += pixel[0] > 0 ? 1 : 0;
                ++candidates;
            }
        }
    }
    EXPECT_EQ(brightened, candidates);
    // The 8 by 8 pixels around the spot, less the spot.
    EXPECT_EQ(candidates, 60u);
    // The spot itself stays white.
    EXPECT_EQ(after[static_cast<size_t>(spot) * width + spot][0], 255);
}

// Every channel of the frame plus the glow, saturating at white: the glow
// is what a black frame with the same bright block gains, and the dim
// pattern under it, below the threshold, adds nothing to what glows.
TEST_F(GlowLayer, TheGlowAddsOntoTheFrameChannelByChannelUpToWhite) {
    glow_view.parameters.glow_262 = {0, 1, 0, 0};
    glow_view.parameters.glow_257 = {4, 3, 2, 1};
    glow_view.parameters.glow_258 = 0.75f;
    glow_view.parameters.glow_blur_iterations = 1;
    const auto pattern = [](int32_t x, int32_t y) {
        return Pixel{static_cast<uint8_t>((x * 37 + y * 11) % 192), static_cast<uint8_t>((x * 13 + y * 29) % 192),
                     static_cast<uint8_t>((x * 23 + y * 41) % 192), 255};
    };
    const auto draw_pattern = [&] {
        gl.glEnable(GL_SCISSOR_TEST);
        for (int32_t y = 0; y < static_cast<int32_t>(height); ++y) {
            for (int32_t x = 0; x < static_cast<int32_t>(width); ++x) {
                const Pixel colour = pattern(x, y);
                gl.glScissor(x, y, 1, 1);
                gl.glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1);
                gl.glClear(GL_COLOR_BUFFER_BIT);
            }
        }
        gl.glDisable(GL_SCISSOR_TEST);
    };
    // A bright block large enough for the glow beside it to reach white.
    constexpr int32_t block = 16, corner = spot - block / 2;
    const auto is_block = [&](int32_t x, int32_t y) {
        return x >= corner && x < corner + block && y >= corner && y < corner + block;
    };
    const auto draw_frame_with_block = [&](bool with_pattern) {
        library::reset_state();
        set_viewport(0, 0, width, height);
        clear_frame_buffer(0xFF000000u);
        if (with_pattern) {
            draw_pattern();
        }
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glScissor(corner, corner, block, block);
        gl.glClearColor(1, 1, 1, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glDisable(GL_SCISSOR_TEST);
        TextureObject* const finished = get_screen_copy(ScreenCopy::finished_frame);
        ASSERT_NE(finished, nullptr);
        finished->copy_from_frame_buffer(0, 0, width, height);
        library::set_renderer_texture(0, finished);
    };

    for (const bool through_window : {false, true}) {
        if (through_window) {
            opengl::framebuffer_object_shutdown();
        }
        draw_frame_with_block(false);
        const std::vector<Pixel> glow = run_glow();
        draw_frame_with_block(true);
        const std::vector<Pixel> after = run_glow();
        if (through_window) {
            ASSERT_TRUE(opengl::framebuffer_object_initialize());
        }

        uint32_t glowing = 0, saturated = 0;
        for (int32_t y = 0; y < static_cast<int32_t>(height); ++y) {
            for (int32_t x = 0; x < static_cast<int32_t>(width); ++x) {
                if (is_block(x, y)) {
                    continue;
                }
                const size_t at = static_cast<size_t>(y) * width + x;
                const Pixel under = pattern(x, y);
                Pixel expected = under;
                for (int c = 0; c < 3; ++c) {
                    const int sum = under[c] + glow[at][c];
                    expected[c] = static_cast<uint8_t>(std::min(sum, 255));
                    glowing += glow[at][c] > 0 ? 1 : 0;
                    saturated += sum > 255 ? 1 : 0;
                }
                ASSERT_EQ(after[at], expected) << x << ", " << y << (through_window ? " through the window" : "");
            }
        }
        EXPECT_GT(glowing, 100u);
        EXPECT_GT(saturated, 10u);
    }
}

// The extract and the blurs draw into the targets through the frame-buffer
// object when there is one; without it they go through the window. Both
// ways give the same picture, whether the reduced image fills the targets
// or leaves a cleared margin, and the window comes back as it was.
TEST_F(GlowLayer, DrawnIntoItsTargetsOrCopiedFromTheWindowTheGlowIsTheSame) {
    struct Row {
        const char* what;
        uint32_t divisor;
    };
    const Row rows[] = {
        {"the reduced image fills the targets", 1},
        {"the reduced image leaves a margin", 3},
    };
    glow_view.parameters.glow_262 = {0, 1, 0, 0};
    glow_view.parameters.glow_257 = {1, 0.5f, 1, 1};
    glow_view.parameters.glow_blur_iterations = 2;
    for (const Row& row : rows) {
        glow_view.parameters.glow_divisor_x = row.divisor;
        glow_view.parameters.glow_divisor_y = row.divisor;
        ASSERT_NE(opengl::get_framebuffer_object_state().framebuffer, 0u);
        const std::vector<Pixel> before = draw_frame();
        const std::vector<Pixel> direct = run_glow();
        EXPECT_NE(direct, before) << row.what;
        GLint binding = -1;
        gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
        EXPECT_EQ(binding, 0) << row.what;
        GLint viewport[4] = {};
        gl.glGetIntegerv(GL_VIEWPORT, viewport);
        const FrameBufferState& state = get_frame_buffer_state();
        EXPECT_EQ((std::vector<GLint>{viewport, viewport + 4}),
                  (std::vector<GLint>{0, 0, static_cast<GLint>(width), static_cast<GLint>(height)}))
            << row.what;
        EXPECT_EQ(state.target_width, static_cast<int32_t>(width)) << row.what;
        EXPECT_EQ(state.target_height, static_cast<int32_t>(height)) << row.what;

        opengl::framebuffer_object_shutdown();
        draw_frame();
        const std::vector<Pixel> copied = run_glow();
        ASSERT_TRUE(opengl::framebuffer_object_initialize());
        EXPECT_EQ(direct, copied) << row.what;
    }
}

}  // namespace
}  // namespace zolt::renderer
