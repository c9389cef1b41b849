// Sprites drawn in a viewport's view: a sprite covers the square its
// placement and size project to, follows its placement, and its far fade
// and visibility hide it. The sprite server's records follow the sprites.
#include <gtest/gtest.h>

#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/sprite/sprite_server.h"
#include "zolt/renderer/viewport/camera_view_world.h"

namespace zolt::renderer {
namespace {

using test_support::Pixel;
namespace property = sprite_property;

constexpr Pixel sprite_black{0, 0, 0, 255};
constexpr Pixel sprite_orange{255, 128, 0, 255};

class SpriteDrawing : public test_support::CameraViewWorld {
protected:
    void SetUp() override {
        CameraViewWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        core::dictionary_server.register_server();
        sprite_server.register_server();
    }
    void TearDown() override {
        if (sprite_server.is_registered()) {
            sprite_server.unregister_server();
            core::dictionary_server.unregister_server();
        }
        CameraViewWorld::TearDown();
    }

    static void set_word(Sprite& sprite, uint32_t id, uint32_t value) {
        core::Property given;
        given.set_u32(id, value);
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
        placement_ = core::placement_server.create_placement();
        placement_->set_world_position({-5, 10, 0});
        set_word(*sprite, property::placement, placement_->get_handle());
        set_word(*sprite, property::material_number, test_support::vertex_colour_quad_entry);
        set_word(*sprite, property::colour, 0xFFFF8000u);
        set_real(*sprite, property::width, 4);
        set_real(*sprite, property::height, 4);
        return *sprite;
    }
    bool draw_sprites() {
        sprite_server.update();
        viewport_server.update();
        material_server.process_pending();
        return viewport_server.render_viewports();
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
    EXPECT_EQ(read_pixel(11, 27), sprite_orange);
    EXPECT_EQ(read_pixel(21, 37), sprite_orange);
    EXPECT_EQ(read_pixel(8, 32), sprite_black);
    EXPECT_EQ(read_pixel(24, 32), sprite_black);
    EXPECT_EQ(read_pixel(16, 24), sprite_black);
    EXPECT_EQ(read_pixel(16, 40), sprite_black);
}

TEST_F(SpriteDrawing, MovingThePlacementMovesTheSpriteWithoutAPropertyChange) {
    make_view(nullptr);
    make_sprite();
    ASSERT_TRUE(draw_sprites());
    placement_->set_world_position({5, 10, 0});
    ASSERT_TRUE(draw_sprites());
    EXPECT_EQ(read_pixel(16, 32), sprite_black);
    EXPECT_EQ(read_pixel(48, 32), sprite_orange);
}

TEST_F(SpriteDrawing, FadesAndSwitchesHideTheSprite) {
    const struct {
        const char* name;
        void (*change)(Sprite& sprite);
    } cases[] = {
        {"alpha 0", [](Sprite& s) { set_real(s, property::alpha, 0); }},
        {"far fade end nearer than the sprite", [](Sprite& s) { set_real(s, property::far_fade_end, 5); }},
        {"near fade start beyond the sprite",
         [](Sprite& s) {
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
        core::destroy_object(&sprite);
        sprite_server.release_dead_objects(true);
    }
}

TEST_F(SpriteDrawing, ANewSpriteHasNoSizeNoPlacementAndRefusesAnUnknownOrientation) {
    auto* const sprite = static_cast<Sprite*>(sprite_server.create_object_internal(0));
    core::Property out;
    ASSERT_TRUE(sprite->get_property(property::size, out));
    EXPECT_EQ(out.get_float(0), 0.0f);
    ASSERT_TRUE(sprite->get_property(property::placement & 0xFFFFFF, out));
    EXPECT_EQ(out.get_u32(), 0u);
    ASSERT_TRUE(sprite->get_property(property::colour, out));
    EXPECT_EQ(out.get_u32(), 0xFFFFFFFFu);
    core::Property mode;
    mode.set_u32(property::orientation_mode, 3);
    EXPECT_FALSE(sprite->set_property(property::orientation_mode, mode));
    sprite_server.update();
    EXPECT_EQ(sprite_server.get_record(sprite->get_slot()).visible, 0);
    EXPECT_EQ(sprite_server.get_first_record(), sprite->get_slot());
}

}  // namespace
}  // namespace zolt::renderer
