// Shadow maps kept from frame to frame in a GL world: a spot light over a
// plane with an occluder between them, drawn frame after frame. A still
// scene keeps its map; each change that goes into the map draws it again,
// and the picture is then exactly the one of a map drawn afresh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "libs/opengl/buffer_binding.h"
#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/opengl_config.h"
#include "libs/opengl/shadowmap_framebuffer.h"
#include "support/gl_context.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/backend/stream.h"
#include "zolt/renderer/batcher/batcher.h"
#include "zolt/renderer/batcher/batcher_test_support.h"
#include "zolt/renderer/batcher/render_layer.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shadows/shadow_drawing.h"
#include "zolt/renderer/shadows/shadow_map_keeping.h"
#include "zolt/renderer/shadows/shadow_passes.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/view/object_transform.h"
#include "zolt/renderer/view/view_hooks.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer::shadow_keeping_test {
namespace {

using opengl::gl;
using test_support::Colour;

constexpr Colour grey{0.2f, 0.2f, 0.2f};
constexpr uint32_t packed_black = 0xFF000000;
constexpr uint32_t map_size = 1024;
constexpr float pi = 3.14159265f;

// A quad whose streams live as long as the test, so that a still scene
// offers the same buffers every frame.
struct Quad {
    Stream vertices;
    Stream indices;
    const Stream* streams[2] = {&vertices, &indices};
    bool shown = true;

    static void corners(float x0, float y0, float x1, float y1, float z, float (&out)[12]) {
        const float values[] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
        std::memcpy(out, values, sizeof values);
    }

    Quad(float x0, float y0, float x1, float y1, float z) {
        static constexpr uint16_t order[] = {0, 1, 2, 0, 2, 3};
        float values[12];
        corners(x0, y0, x1, y1, z, values);
        vertices.initialize({12, 0, sizeof values, 0}, values);
        indices.initialize({stream_format_index | sizeof(uint16_t), 0, sizeof order, 0}, order);
    }

    ~Quad() {
        vertices.free_copy(0);
        indices.free_copy(0);
    }

    // New vertices in the same buffer, the binding left as the frames
    // leave it: only the buffer's contents tell the drawings apart.
    void move_to(float x0, float y0, float x1, float y1, float z) {
        float values[12];
        corners(x0, y0, x1, y1, z, values);
        GLint bound = 0;
        gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
        vertices.write(values, sizeof values, 0);
        opengl::invalidate_buffer_bindings();
        opengl::bind_buffer(opengl::array_buffer_target, static_cast<uint32_t>(bound));
    }
};

class ShadowKeeping;
ShadowKeeping* world = nullptr;

class ShadowKeeping : public test_support::BatcherWorld {
protected:
    void SetUp() override {
        BatcherWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(opengl::choose_shadowmap_size());
        texture_server.create_shadowmap_textures();
        texture_server.initialize_pending_textures(false);
        ASSERT_EQ(texture_server.get_shadowmap_size(), map_size);
        shader_library::set_object_texture_matrix(geometry::Matrix4{});
        light_server.register_server();
        saved_hooks_ = view_hooks;
        view_hooks.traverse_visible_sectors = nullptr;
        view_hooks.queue_visible_sector_objects = &queue_scene;
        saved_render_hooks_ = render_view_hooks;
        // Placed as the renderer places objects: their matrix set per draw.
        render_view_hooks.set_object_matrix = [](const geometry::Quaternion& rotation,
                                                 const geometry::Vector3& position, geometry::Matrix4* changed) {
            set_object_matrix(rotation, position);
            *changed = object_transform.object;
            return true;
        };
        world = this;
        caster_ = make_material(test_support::shadowed_lit_entry, grey, grey);
        view_ = std::make_unique<VisibilityContext>();
        view_->items = items_.data();
        view_->item_capacity = static_cast<uint32_t>(items_.size());
        quads_.push_back(std::make_unique<Quad>(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f));
        quads_.push_back(std::make_unique<Quad>(-0.1f, -0.05f, 0.1f, 0.125f, 0.5f));
        add_spot_light();
        // The first frame builds the programs, which no drawing can hold
        // back; the second is the first a later one can be compared with.
        draw_frame();
        draw_frame();
    }

    void TearDown() override {
        world = nullptr;
        quads_.clear();
        view_hooks = saved_hooks_;
        render_view_hooks = saved_render_hooks_;
        if (light_server.is_registered()) {
            light_server.unregister_server();
        }
        BatcherWorld::TearDown();
    }

public:
    static void queue_scene(VisibilityContext& context) {
        RenderItem* const item = context.allocate_item();
        ASSERT_NE(item, nullptr);
        item->queue = [](VisibilityContext&, RenderItem&) {
            for (const auto& quad : world->quads_) {
                if (quad->shown) {
                    queue_render_request(world->caster_info_, quad->streams, 2, world->caster_, 0, 0);
                }
            }
        };
    }

    void add_spot_light() {
        Light* const light = light_server.create_light();
        // Its settings reach its render record at the next update: set the
        // record itself after that one.
        light_server.update();
        light_index_ = light_server.get_slot_index(*light);
        view_->add_visible_light(light_index_);
        LightRender& render = light_server.get_render(*light);
        render.type = static_cast<uint8_t>(LightType::spot);
        render.on = 1;
        render.position = {0, 0, 1};
        render.rotation = get_rotation_towards({0, 0, -1});
        render.direction = {0, 0, -1};
        render.colour = {1, 1, 1, 1};
        render.intensity = 1;
        render.range = 2.0f;
        render.cone = std::atan(0.5f) / pi;
        render.light_fade_start = render.shadow_fade_start = 1000;
        render.light_fade_length = render.shadow_fade_length = 1;
        render.casts_shadows = 1;
        render.shadow_mask = 0xFFFFFFFF;
        render.shadow_map_resolution = 256;
    }

    LightRender& light() { return light_server.get_render_slot(light_index_); }

    // A frame: its shadow passes, then the plane lit by the light on black,
    // read back whole.
    std::vector<uint8_t> draw_frame() {
        light_server.update();
        render_view_shadows(light_server.get_shadow_maps(), *view_);
        set_target_size(width, height);
        set_viewport(0, 0, width, height);
        set_active_render_layers(1u << nmap_layer);
        clear_to(packed_black);
        RenderInfo info;
        info.object_id = 1;
        info.light_list = 1 | static_cast<uint64_t>(light_index_) << 8;
        offer_quad(info, caster_, -1, -1, 1, 1, 0);
        get_render_layer(nmap_layer)->render_request_pass(nmap_layer, true);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                        pixels.data());
        return pixels;
    }

    // The frame twice: as the change left the kept map, and with every map
    // drawn afresh. Counts what the first of them drew and kept.
    struct Frames {
        std::vector<uint8_t> after_change;
        std::vector<uint8_t> fresh;
        uint64_t drawn = 0;
        uint64_t kept = 0;
    };
    Frames draw_frame_and_fresh_one() {
        Frames frames;
        const ShadowMapDrawingCounts before = get_shadow_map_drawing_counts();
        frames.after_change = draw_frame();
        const ShadowMapDrawingCounts after = get_shadow_map_drawing_counts();
        frames.drawn = after.drawn - before.drawn;
        frames.kept = after.kept - before.kept;
        forget_kept_shadow_maps();
        frames.fresh = draw_frame();
        return frames;
    }

    ViewHooks saved_hooks_;
    RenderViewHooks saved_render_hooks_;
    Material* caster_ = nullptr;
    RenderInfo caster_info_;
    std::unique_ptr<VisibilityContext> view_;
    std::vector<RenderItem> items_ = std::vector<RenderItem>(64);
    std::vector<std::unique_ptr<Quad>> quads_;
    uint32_t light_index_ = 0;
    test::ScopedValue<uint32_t> largest_map_{opengl::maximal_shadowmap_size, map_size};
};

TEST_F(ShadowKeeping, AStillSceneKeepsItsMapAndItsPicture) {
    const std::vector<uint8_t> first = draw_frame();
    for (int frame = 0; frame < 3; ++frame) {
        const Frames frames = draw_frame_and_fresh_one();
        EXPECT_EQ(frames.drawn, 0u) << "frame " << frame;
        EXPECT_EQ(frames.kept, 1u) << "frame " << frame;
        EXPECT_EQ(frames.after_change, first) << "frame " << frame;
        EXPECT_EQ(frames.fresh, first) << "frame " << frame;
    }
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShadowKeeping, EachChangeToWhatGoesIntoTheMapDrawsItAgainAsAFreshDrawWould) {
    // Whether the change shows in the picture: where it does, a map kept by
    // mistake would show too.
    enum class Shows { yes, no, either };
    struct Case {
        const char* name;
        void (*change)(ShadowKeeping& test);
        Shows shows;
    };
    const Case cases[] = {
        {"occluder's vertices rewritten", [](ShadowKeeping& t) { t.quads_[1]->move_to(0.1f, 0.1f, 0.3f, 0.3f, 0.5f); },
         Shows::yes},
        {"casters placed elsewhere", [](ShadowKeeping& t) { t.caster_info_.position = {0.05f, 0.05f, 0.0f}; }, Shows::yes},
        {"occluder taken away", [](ShadowKeeping& t) { t.quads_[1]->shown = false; }, Shows::yes},
        {"occluder added", [](ShadowKeeping& t) { t.quads_.push_back(std::make_unique<Quad>(-0.3f, -0.3f, -0.1f, -0.1f, 0.5f)); },
         Shows::yes},
        {"light moved", [](ShadowKeeping& t) { t.light().position = {0.1f, 0.05f, 1.0f}; }, Shows::yes},
        {"polygon offset left by earlier drawing", [](ShadowKeeping&) { gl.glPolygonOffset(8.0f, 64.0f); }, Shows::either},
        {"map written by another pass",
         [](ShadowKeeping& t) {
             ASSERT_NE(t.light().shadow_tile, nullptr);
             ASSERT_TRUE(activate_shadow_map(t.light().shadow_tile->map_index, map_size));
             deactivate_shadow_maps();
         },
         Shows::no},
        {"shadow maps set up again", [](ShadowKeeping&) { set_up_shadow_maps(light_server.get_shadow_maps()); },
         Shows::no},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> before = draw_frame();
        ASSERT_EQ(draw_frame_and_fresh_one().kept, 1u);
        c.change(*this);
        const Frames frames = draw_frame_and_fresh_one();
        EXPECT_EQ(frames.drawn, 1u);
        EXPECT_EQ(frames.kept, 0u);
        EXPECT_EQ(frames.after_change, frames.fresh);
        if (c.shows != Shows::either) {
            EXPECT_EQ(frames.after_change != before, c.shows == Shows::yes);
        }
        EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

}  // namespace
}  // namespace zolt::renderer::shadow_keeping_test
