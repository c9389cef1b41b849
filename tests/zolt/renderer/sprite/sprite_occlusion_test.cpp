// Occlusion fades on llvmpipe through the viewport's own drawing: a sprite
// whose test quad hides behind an occluder fades out over its fade-out time,
// two frames after the hardware query saw no samples, and fades back in
// over its fade-in time once uncovered.
#include <gtest/gtest.h>

#include "libs/opengl/occlusion_query.h"
#include "libs/opengl/renderer_hooks.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/renderer/batcher/quad_batcher.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/batcher/render_request.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/sprite/sprite_server.h"
#include "zolt/renderer/viewport/camera_view_world.h"

namespace zolt::renderer {
namespace {

using test_support::Pixel;
namespace property = sprite_property;

constexpr uint32_t ticks_per_frame = 10000;
constexpr uint32_t fade_ticks = 50000;

class SpriteOcclusion : public test_support::CameraViewWorld {
protected:
    void SetUp() override {
        CameraViewWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!opengl::occlusion_queries_usable()) {
            GTEST_SKIP() << "no occlusion queries";
        }
        saved_hooks_ = opengl::get_renderer_hooks();
        opengl::RendererHooks hooks = saved_hooks_;
        hooks.read_completed_counter = [] { return frame_counter_; };
        opengl::set_renderer_hooks(hooks);
        frame_counter_ = 100;
        core::event_server.register_server();
        core::dictionary_server.register_server();
        sprite_server.register_server();
        self_ = this;
    }
    void TearDown() override {
        if (sprite_server.is_registered()) {
            sprite_server.unregister_server();
            core::dictionary_server.unregister_server();
            core::event_server.unregister_server();
            opengl::set_renderer_hooks(saved_hooks_);
        }
        self_ = nullptr;
        CameraViewWorld::TearDown();
    }

    // Depth only, in the view's depth layer: a quad 2 units before the
    // sprite over its middle (pixels 13 to 19 across, 29 to 35 up) while
    // covered_ holds.
    static void queue_occluder(VisibilityContext&) {
        if (!covered_) {
            return;
        }
        RenderInfo in_front;
        in_front.kind = render_info_kind_in_front;
        in_front.skipped_layers = ~(1u << depth_layer);
        const float corners[] = {-4.75f, 8, -0.75f, -3.25f, 8, -0.75f, -3.25f, 8, 0.75f, -4.75f, 8, 0.75f};
        self_->offer_quad_corners(in_front, self_->occluder_, corners);
    }

    // Moves the frame and clock 11 on, then draws; answers the alpha of the
    // sprite's queued quad, 0 when it was not queued.
    int draw_frame() {
        ++frame_counter_;
        clock_ += ticks_per_frame;
        core::event_server.set_clock_time(sprite_fade_clock, clock_);
        sprite_server.update();
        viewport_server.update();
        material_server.process_pending();
        EXPECT_TRUE(viewport_server.render_viewports());
        const QuadBatcherState state = get_quad_batcher_state();
        // The test quad comes first, the sprite's own after it.
        if (state.vertex_count < 8) {
            return 0;
        }
        return get_quad_staging_vertices()[4].color[3];
    }
    static bool shows_sprite_edge(const Pixel& pixel) { return pixel[0] == 255 && pixel[1] == 128 && pixel[2] == 0; }

    Material* occluder_ = nullptr;
    opengl::RendererHooks saved_hooks_;
    uint32_t clock_ = 0;
    static inline uint32_t frame_counter_ = 0;
    static inline bool covered_ = false;
    static inline SpriteOcclusion* self_ = nullptr;
};

TEST_F(SpriteOcclusion, ACoveredSpriteFadesOutOverItsTimeAndBackInWhenUncovered) {
    occluder_ = make_material(test_support::layered_entry, {1, 0, 0}, {1, 0, 0});
    make_view(&queue_occluder);
    const uint32_t occlusion_id = core::make_property_id(core::property_type::unsigned_integer, 256);
    core::Property on;
    on.set_u32(occlusion_id, 1);
    ASSERT_TRUE(viewport_->set_property(occlusion_id, on));

    auto* const sprite = static_cast<Sprite*>(sprite_server.create_object_internal(0));
    core::Placement* const placement = core::placement_server.create_placement();
    placement->set_world_position({-5, 10, 0});
    const auto set = [&](uint32_t id, auto value) {
        core::Property given;
        if constexpr (std::is_same_v<decltype(value), float>) {
            given.set_float(id, value);
        } else {
            given.set_u32(id, value);
        }
        ASSERT_TRUE(sprite->set_property(id, given));
    };
    set(property::placement, placement->get_handle());
    set(property::material_number, test_support::vertex_colour_quad_entry);
    set(property::colour, 0xFFFF8000u);
    set(property::width, 4.0f);
    set(property::height, 4.0f);
    // A test quad of 1 x 1 around the middle, well inside the occluder.
    set(property::occlusion_test_size, 0.25f);
    set(property::fade_in_time, fade_ticks);
    set(property::fade_out_time, fade_ticks);

    covered_ = false;
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_EQ(draw_frame(), 255) << "uncovered frame " << frame;
    }
    EXPECT_TRUE(shows_sprite_edge(read_pixel(11, 27)));

    covered_ = true;
    std::vector<int> alphas;
    for (int frame = 0; frame < 10; ++frame) {
        alphas.push_back(draw_frame());
    }
    // The query begun in a frame is read at the end of the frame two later,
    // and the fade it moves shows in the frame after; then each frame takes
    // a fifth of the fade away, and a sprite faded out is not drawn.
    const std::vector<int> fading_out = {255, 255, 255, 204, 153, 102, 51, 0, 0, 0};
    EXPECT_EQ(alphas, fading_out);
    EXPECT_FALSE(shows_sprite_edge(read_pixel(11, 27)));
    EXPECT_FLOAT_EQ(sprite_server.get_record(sprite->get_slot()).occlusion_fade, 0.0f);

    covered_ = false;
    alphas.clear();
    for (int frame = 0; frame < 10; ++frame) {
        alphas.push_back(draw_frame());
    }
    const std::vector<int> fading_in = {0, 0, 0, 51, 102, 153, 204, 255, 255, 255};
    EXPECT_EQ(alphas, fading_in);
    EXPECT_TRUE(shows_sprite_edge(read_pixel(11, 27)));
}

}  // namespace
}  // namespace zolt::renderer
