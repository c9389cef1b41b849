// Sprites drawn in a viewport's view: a sprite covers the square its
// placement and size project to, follows its placement, and its far fade
// and visibility hide it. The sprite server's records follow the sprites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "libs/opengl/opengl_config.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/renderer/batcher/quad_batcher.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/sprite/sprite_server.h"
#include "zolt/renderer/viewport/camera_view_world.h"

namespace zolt::renderer {
namespace {

using test_support::Pixel;
namespace property = sprite_property;

constexpr Pixel sprite_black{0, 0, 0, 255};
// The colour word 0xFFFF8000 given in make_sprite, as it comes out in a pixel: alpha 0xFF, red
// 0xFF, green 0x80 = 128, blue 0.
constexpr Pixel sprite_orange{255, 128, 0, 255};

// Each drawing test runs in the same order: make_view, make_sprite, any changes through set_word,
// set_real or the placement, then draw_sprites. Only after that do read_pixel and
// capture_first_quad have a frame to look at: the first sees what reached the target, the second
// the vertices queued for it.
class SpriteDrawing : public test_support::CameraViewWorld {
protected:
    void SetUp() override {
        CameraViewWorld::SetUp();
        // A skip or fatal failure in the base leaves no world to register servers in. The test
        // framework still calls TearDown after this early return, which is why TearDown asks
        // whether the sprite server is registered.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        core::dictionary_server.register_server();
        sprite_server.register_server();
    }
    void TearDown() override {
        // The sprite server's state stands for both, since SetUp registers the two together. They
        // go in reverse order, sprites before dictionaries, and both before the base takes its
        // world down.
        if (sprite_server.is_registered()) {
            sprite_server.unregister_server();
            core::dictionary_server.unregister_server();
        }
        CameraViewWorld::TearDown();
    }

    static void set_word(Sprite& sprite, uint32_t id, uint32_t value) {
        core::Property given;
        given.set_u32(id, value);
        // A failed ASSERT returns from this helper only. The failure is recorded, but the calling
        // test carries on with the property unset.
        ASSERT_TRUE(sprite.set_property(id, given));
    }
    static void set_real(Sprite& sprite, uint32_t id, float value) {
        core::Property given;
        given.set_float(id, value);
        ASSERT_TRUE(sprite.set_property(id, given));
    }
    // A 4 x 4 orange sprite at (-5, 10, 0).
    Sprite& make_sprite() {
        auto* const sprite = static_cast<Sprite*>(sprite_server.create_object_internal(0));
        // placement_ is overwritten on each call, so it belongs to the sprite made last. A test
        // that needs an earlier sprite's placement must go through that sprite's own handle.
        placement_ = core::placement_server.create_placement();
        placement_->set_world_position({-5, 10, 0});
        // The sprite is given a handle and not a position, so later moves of the placement need no
        // further property on the sprite.
        set_word(*sprite, property::placement, placement_->get_handle());
        set_word(*sprite, property::material_number, test_support::vertex_colour_quad_entry);
        set_word(*sprite, property::colour, 0xFFFF8000u);
        set_real(*sprite, property::width, 4);
        set_real(*sprite, property::height, 4);
        return *sprite;
    }
    // Brings both servers and the pending materials up to date before rendering, so that the frame
    // shows what was changed since the last call. The result is that of render_viewports, which
    // the tests also expect to be true when every sprite is hidden.
    bool draw_sprites() {
        sprite_server.update();
        viewport_server.update();
        material_server.process_pending();
        return viewport_server.render_viewports();
    }

    // The frame's first queued quad: its corners and alpha byte.
    struct CapturedQuad {
        geometry::Vector3 corners[4];
        uint8_t alpha = 0;
        // Bounds of the quad along one axis, 0 for x, 1 for y and any other number for z. They do
        // not depend on which corner comes first.
        float min(int axis) const { return std::min({at(0, axis), at(1, axis), at(2, axis), at(3, axis)}); }
        float max(int axis) const { return std::max({at(0, axis), at(1, axis), at(2, axis), at(3, axis)}); }
        float at(int corner, int axis) const {
            return axis == 0 ? corners[corner].x : axis == 1 ? corners[corner].y : corners[corner].z;
        }
    };
    // Copies the first four staging vertices left by the last draw_sprites. Nothing here checks
    // that a quad was queued, so call it only after a frame that should hold one, and with a
    // single sprite alive, or the first quad may be another's. The alpha is that of corner 0
    // alone.
    static CapturedQuad capture_first_quad() {
        CapturedQuad quad;
        const QuadVertex* const vertices = get_quad_staging_vertices();
        for (int corner = 0; corner < 4; ++corner) {
            quad.corners[corner] = {vertices[corner].x, vertices[corner].y, vertices[corner].z};
        }
        quad.alpha = vertices[0].color[3];
        return quad;
    }
    static void set_viewport_float(Viewport& viewport, uint32_t key, float value) {
        // Sprite properties come with finished ids; a viewport property is given here by its bare
        // key, so the float type has to be joined to it first.
        const uint32_t id = core::make_property_id(core::property_type::floating, key);
        core::Property given;
        given.set_float(id, value);
        ASSERT_TRUE(viewport.set_property(id, given));
    }

    core::Placement* placement_ = nullptr;
};

TEST_F(SpriteDrawing, AViewFacingSpriteCoversItsProjectedSquare) {
    make_view(nullptr);
    make_sprite();
    ASSERT_TRUE(draw_sprites());
    // Corners (-7, 10, -2) and (-3, 10, 2): pixels 9.6 to 22.4 across and
    // 25.6 to 38.4 up.
    EXPECT_EQ(read_pixel(16, 32), sprite_orange);
    // This pixel and the next lie just inside two opposite corners, and the four black ones just
    // outside each side. A square too small, too large or off centre by a few pixels fails at
    // least one of them.
    EXPECT_EQ(read_pixel(11, 27), sprite_orange);
    EXPECT_EQ(read_pixel(21, 37), sprite_orange);
    EXPECT_EQ(read_pixel(8, 32), sprite_black);
    EXPECT_EQ(read_pixel(24, 32), sprite_black);
    EXPECT_EQ(read_pixel(16, 24), sprite_black);
    EXPECT_EQ(read_pixel(16, 40), sprite_black);
}

// The batcher's corner stream gives the four vertices of a quad the texture
// corners (0, 0), (1, 0), (1, 1) and (0, 1): a sprite's image stands upright
// and unmirrored only when its corners run the same way.
TEST_F(SpriteDrawing, CornersRunCounterClockwiseFromTheLowerLeftAsTheTextureCornersDo) {
    make_view(nullptr);
    make_sprite();
    ASSERT_TRUE(draw_sprites());
    // The sprite has one colour all over, so pixels cannot tell a turned or mirrored quad from a
    // right one. Only the order of the queued corners shows it.
    const CapturedQuad quad = capture_first_quad();
    const float expected[4][3] = {{-7, 10, -2}, {-3, 10, -2}, {-3, 10, 2}, {-7, 10, 2}};
    for (int corner = 0; corner < 4; ++corner) {
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(quad.at(corner, axis), expected[corner][axis], 1e-4f) << "corner " << corner;
        }
    }
}

TEST_F(SpriteDrawing, MovingThePlacementMovesTheSpriteWithoutAPropertyChange) {
    make_view(nullptr);
    make_sprite();
    ASSERT_TRUE(draw_sprites());
    // The centre now projects to 32 + 32 * 5 / 10 = 48 across, where it was 32 - 16 = 16. No
    // sprite property is touched between the two frames, so the second must read the placement
    // afresh.
    placement_->set_world_position({5, 10, 0});
    ASSERT_TRUE(draw_sprites());
    EXPECT_EQ(read_pixel(16, 32), sprite_black);
    EXPECT_EQ(read_pixel(48, 32), sprite_orange);
}

TEST_F(SpriteDrawing, FadesAndSwitchesHideTheSprite) {
    const struct {
        const char* name;
        // A plain function pointer: the changes capture nothing and reach everything through the
        // sprite they are given.
        void (*change)(Sprite& sprite);
    } cases[] = {
        {"alpha 0", [](Sprite& s) { set_real(s, property::alpha, 0); }},
        {"far fade end nearer than the sprite", [](Sprite& s) { set_real(s, property::far_fade_end, 5); }},
        {"near fade start beyond the sprite",
         [](Sprite& s) {
             // The sprite is about 11.2 from the eye, short of the start at 15, so the near fade
             // leaves nothing of it.
             set_real(s, property::near_fade_start, 15);
             set_real(s, property::near_fade_end, 20);
         }},
        {"invisible", [](Sprite& s) { set_word(s, property::visible, 0); }},
        {"no placement", [](Sprite& s) { set_word(s, property::placement, 0); }},
        {"no size", [](Sprite& s) { set_real(s, property::width, 0); }},
    };
    make_view(nullptr);
    for (const auto& c : cases) {
        Sprite& sprite = make_sprite();
        c.change(sprite);
        ASSERT_TRUE(draw_sprites());
        EXPECT_EQ(read_pixel(16, 32), sprite_black) << c.name;
        // Every case makes its own sprite. Without destroying and releasing the old one here, it
        // would still be there in the next case's frame and could hide or fake a result.
        core::destroy_object(&sprite);
        sprite_server.release_dead_objects(true);
    }
}

// Without occlusion queries a sprite that asks for one is drawn as always
// seen, not left out.
TEST_F(SpriteDrawing, ASpriteAskingForAQueryIsDrawnWhenThereAreNone) {
    make_view(nullptr);
    Sprite& sprite = make_sprite();
    set_real(sprite, property::occlusion_test_size, 0.25f);
    // The switch is global, so it is put back before the ASSERT below, which may leave the test
    // early and would otherwise carry it into later tests.
    opengl::compatibility_fix_disable_occlusion_query = true;
    const bool drawn = draw_sprites();
    opengl::compatibility_fix_disable_occlusion_query = false;
    ASSERT_TRUE(drawn);
    EXPECT_EQ(read_pixel(16, 32), sprite_orange);
    EXPECT_EQ(sprite_server.get_record(sprite.get_slot()).query, nullptr);
}

TEST_F(SpriteDrawing, ANewSpriteHasNoSizeNoPlacementAndRefusesAnUnknownOrientation) {
    auto* const sprite = static_cast<Sprite*>(sprite_server.create_object_internal(0));
    core::Property out;
    ASSERT_TRUE(sprite->get_property(property::size, out));
    EXPECT_EQ(out.get_float(0), 0.0f);
    // The mask drops the top byte of the id: the property is found by the rest alone, and a
    // missing placement reads as the word 0.
    ASSERT_TRUE(sprite->get_property(property::placement & 0xFFFFFF, out));
    EXPECT_EQ(out.get_u32(), 0u);
    ASSERT_TRUE(sprite->get_property(property::colour, out));
    EXPECT_EQ(out.get_u32(), 0xFFFFFFFFu);
    core::Property mode;
    // Modes 1 and 2 are used by the tests below; 3 is refused, and set_property says so by
    // returning false.
    mode.set_u32(property::orientation_mode, 3);
    EXPECT_FALSE(sprite->set_property(property::orientation_mode, mode));
    // The record is filled by the update. With neither size nor placement the sprite is marked not
    // visible, yet it keeps its record, which is the first in the list.
    sprite_server.update();
    EXPECT_EQ(sprite_server.get_record(sprite->get_slot()).visible, 0);
    EXPECT_EQ(sprite_server.get_first_record(), sprite->get_slot());
}

// The sprite at (-5, 10, 0) is 11.18 from the eye at depth 10.
TEST_F(SpriteDrawing, DistanceFadesScaleTheQueuedAlphaAndCutTheSprite) {
    const float dist = std::sqrt(125.0f);
    const struct {
        const char* name;
        // A start and end of 0 leave that fade out: the near fade case has no far fade from sprite
        // or view, and its factor is the near one alone, (11.18 - 10) / 2 = 0.59.
        float near_start, near_end, far_start, far_end, view_start, view_end;
        float factor;  // negative: nothing queued
    } cases[] = {
        {"own far fade", 0, 0, 5, 15, 0, 0, (15 - dist) / 10},
        {"view defaults when its own far end is 0", 0, 0, 0, 0, 5, 15, (15 - dist) / 10},
        {"view defaults cut at the larger depth", 0, 0, 0, 0, 5, 9.5f, -1},
        {"own far end wins over the view's", 0, 0, 5, 15, 100, 150, (15 - dist) / 10},
        {"near fade", 10, 12, 0, 0, 0, 0, (dist - 10) / 2},
        {"at the near start", dist + 0.0001f, 20, 0, 0, 0, 0, -1},
        {"both fades take the smaller", 10, 12, 5, 15, 0, 0, std::min((dist - 10) / 2, (15 - dist) / 10)},
    };
    make_view(nullptr);
    for (const auto& c : cases) {
        // The viewport outlives the cases, so both view distances are set every time, zeros
        // included, or one case's fade would act on the next. The sprite is new and needs no such
        // reset.
        set_viewport_float(*viewport_, 288, c.view_start);
        set_viewport_float(*viewport_, 289, c.view_end);
        Sprite& sprite = make_sprite();
        set_real(sprite, property::near_fade_start, c.near_start);
        set_real(sprite, property::near_fade_end, c.near_end);
        set_real(sprite, property::far_fade_start, c.far_start);
        set_real(sprite, property::far_fade_end, c.far_end);
        ASSERT_TRUE(draw_sprites());
        if (c.factor < 0) {
            EXPECT_EQ(read_pixel(16, 32), sprite_black) << c.name;
        } else {
            // Without blending the colour is full; the alpha is what was queued.
            const Pixel drawn = read_pixel(16, 32);
            EXPECT_EQ((Pixel{drawn[0], drawn[1], drawn[2], 255}), sprite_orange) << c.name;
            // The cast cuts the fraction off and does not round. For the own far fade the factor
            // is (15 - 11.18) / 10 = 0.382, times 255 is 97.4, so the byte is 97.
            EXPECT_EQ(capture_first_quad().alpha, static_cast<uint8_t>(c.factor * 255.0f)) << c.name;
        }
        core::destroy_object(&sprite);
        sprite_server.release_dead_objects(true);
    }
}

TEST_F(SpriteDrawing, ShrinkRollAndOrientationShapeTheQuad) {
    make_view(nullptr);
    const struct {
        const char* name;
        geometry::Vector3 position;
        void (*change)(Sprite& sprite);
        // The expected bounds on each axis; an equal pair means the quad is flat across it. For
        // the near shrink the half width 2 becomes 2 * 3/4 = 1.5, giving -1.5 to 1.5 in x and z.
        float x0, x1, y0, y1, z0, z1;
    } cases[] = {
        {"facing the view", {-5, 10, 0}, [](Sprite&) {}, -7, -3, 10, 10, -2, 2},
        // Shrink distance 10 at depth 5: (20 - 5) * 5 / 100 = 3/4.
        {"near shrink",
         {0, 5, 0},
         [](Sprite& s) { set_real(s, property::near_shrink_distance, 10); },
         -1.5f,
         1.5f,
         5,
         5,
         -1.5f,
         1.5f},
        // 4 wide and 2 high, a quarter turn at depth 10: 2 wide and 4 high.
        {"roll",
         {0, 10, 0},
         [](Sprite& s) {
             set_real(s, property::height, 2);
             // The rate is in turns per unit of depth: 0.025 * 10 = 0.25 of a turn, which swaps
             // width and height.
             set_real(s, property::roll_rate, 0.025f);
         },
         -1,
         1,
         10,
         10,
         -2,
         2},
        // The placement's own axes: a quarter turn about z puts its right
        // axis along the line of sight.
        {"the placement's rotation",
         {-5, 10, 0},
         [](Sprite& s) {
             set_word(s, property::orientation_mode, 1);
             // This rotation takes x to y, so the width of 4 runs along y from 8 to 12 while x
             // stays at -5. The placement is looked up by the sprite's handle because a lambda
             // without captures cannot reach placement_.
             core::find_placement(s.placement)->set_world_rotation({0, 0, std::sqrt(0.5f), std::sqrt(0.5f)});
         },
         -5,
         -5,
         8,
         12,
         -2,
         2},
        // Turned about the placement's up axis to face across the line of
        // sight: right = normalise((-5, 10, 0) x (0, 0, 1)) = (2, 1, 0) / sqrt 5.
        {"about the up axis",
         {-5, 10, 0},
         [](Sprite& s) { set_word(s, property::orientation_mode, 2); },
         -5 - 4 / std::sqrt(5.0f),
         -5 + 4 / std::sqrt(5.0f),
         10 - 2 / std::sqrt(5.0f),
         10 + 2 / std::sqrt(5.0f),
         -2,
         2},
    };
    for (const auto& c : cases) {
        Sprite& sprite = make_sprite();
        // Replaces the position make_sprite gave, before the change runs and the frame is drawn.
        placement_->set_world_position(c.position);
        c.change(sprite);
        ASSERT_TRUE(draw_sprites());
        const CapturedQuad quad = capture_first_quad();
        // Bounds alone are compared, so a case passes whichever way its corners run; their order
        // is held by the corner test above. About the up axis the half width 2 along (2, 1, 0) /
        // sqrt 5 is 1.79 in x and 0.89 in y, so x runs from -6.79 to -3.21.
        EXPECT_NEAR(quad.min(0), c.x0, 1e-4f) << c.name;
        EXPECT_NEAR(quad.max(0), c.x1, 1e-4f) << c.name;
        EXPECT_NEAR(quad.min(1), c.y0, 1e-4f) << c.name;
        EXPECT_NEAR(quad.max(1), c.y1, 1e-4f) << c.name;
        EXPECT_NEAR(quad.min(2), c.z0, 1e-4f) << c.name;
        EXPECT_NEAR(quad.max(2), c.z1, 1e-4f) << c.name;
        core::destroy_object(&sprite);
        sprite_server.release_dead_objects(true);
    }
}

}  // namespace
}  // namespace zolt::renderer
