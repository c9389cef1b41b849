// The sprite server's records: the sector a sprite's placement stands in,
// looked up again when that sector goes away; the chain every view walks
// under creation and destruction; the occlusion fade steps; and a saved
// sprite coming back with its properties and its fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/byte_streams.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/navigation/area_world.h"
#include "zolt/renderer/sprite/sprite_server.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {
namespace {

namespace property = sprite_property;

class SpriteWorld : public test::AreaWorld {
protected:
    void SetUp() override {
        AreaWorld::SetUp();
        rooms_ = servers::loadable_area_server.create_area(test::two_rooms_area);
        sprite_server.register_server();
    }

    static Sprite& make_sprite_at(geometry::Vector3 position) {
        auto* const sprite = static_cast<Sprite*>(sprite_server.create_object_internal(0));
        core::Placement* const placement = core::placement_server.create_placement();
        placement->set_world_position(position);
        core::Property handle;
        handle.set_u32(property::placement, placement->get_handle());
        EXPECT_TRUE(sprite->set_property(property::placement, handle));
        return *sprite;
    }
    static std::vector<uint32_t> walk_chain() {
        std::vector<uint32_t> slots;
        for (uint16_t slot = sprite_server.get_first_record();
             slot != no_sprite_slot && slots.size() <= sprite_capacity; slot = sprite_server.get_record(slot).next) {
            slots.push_back(slot);
        }
        return slots;
    }

    servers::LoadableArea* rooms_ = nullptr;
};

TEST_F(SpriteWorld, ASpriteLooksForANewSectorWhenItsSectorGoes) {
    servers::Sector* const left = create_sector(test::two_rooms_area, 0);
    create_sector(test::two_rooms_area, 1);
    Sprite& sprite = make_sprite_at({5, 5, 2});
    Sprite& unplaced = make_sprite_at({15, 5, 2});
    core::Property on;
    on.set_u32(property::ignore_sectors, 1);
    ASSERT_TRUE(unplaced.set_property(property::ignore_sectors, on));
    sprite_server.update();
    EXPECT_EQ(sprite_server.get_record(sprite.get_slot()).sector, left->get_handle());
    EXPECT_EQ(sprite_server.get_record(unplaced.get_slot()).sector, 0u);

    core::destroy_object(left);
    EXPECT_EQ(sprite_server.get_record(sprite.get_slot()).sector, 0u);
    EXPECT_TRUE(sprite.is_dirty);
    // The room comes back: the sprite finds it without its placement moving.
    servers::Sector* const again = create_sector(test::two_rooms_area, 0);
    sprite_server.update();
    EXPECT_EQ(sprite_server.get_record(sprite.get_slot()).sector, again->get_handle());
}

TEST_F(SpriteWorld, TheChainHoldsEveryLiveSpriteOnceUnderChurn) {
    std::vector<Sprite*> sprites;
    for (int index = 0; index < 6; ++index) {
        sprites.push_back(&make_sprite_at({1, 1, 1}));
    }
    sprite_server.update();
    EXPECT_EQ(walk_chain().size(), 6u);
    core::destroy_object(sprites[0]);
    core::destroy_object(sprites[3]);
    sprite_server.update();
    sprite_server.release_dead_objects(true);
    sprites.push_back(&make_sprite_at({2, 2, 2}));
    core::destroy_object(sprites[5]);
    sprite_server.update();
    std::set<uint32_t> expected;
    for (int index : {1, 2, 4, 6}) {
        expected.insert(sprites[index]->get_slot());
    }
    const std::vector<uint32_t> walked = walk_chain();
    EXPECT_EQ(walked.size(), expected.size());
    EXPECT_EQ(std::set<uint32_t>(walked.begin(), walked.end()), expected);
}

// A view queues a sprite only when it sees the sprite's room, unless the
// sprite is still fading out in an occlusion view; sprites without a room
// are queued everywhere. Without a material nothing reaches the batcher,
// but a queued sprite is marked seen.
TEST_F(SpriteWorld, AViewQueuesTheSpritesOfTheRoomsItSees) {
    servers::Sector* const left = create_sector(test::two_rooms_area, 0);
    create_sector(test::two_rooms_area, 1);
    Sprite& here = make_sprite_at({5, 5, 2});
    Sprite& there = make_sprite_at({15, 5, 2});
    Sprite& nowhere = make_sprite_at({50, 5, 2});
    for (Sprite* sprite : {&here, &there, &nowhere}) {
        core::Property size;
        const float extent[2] = {1, 1};
        size.set_floats(property::size, extent, 2);
        ASSERT_TRUE(sprite->set_property(property::size, size));
    }
    core::Property word;
    word.set_u32(property::fade_out_time, 50000);
    ASSERT_TRUE(there.set_property(property::fade_out_time, word));
    run_frame_updates();
    sprite_server.update();
    ASSERT_EQ(sprite_server.get_record(nowhere.get_slot()).sector, 0u);
    const auto seen = [](const Sprite& sprite) { return sprite_server.get_record(sprite.get_slot()).seen; };

    VisibilityContext context;
    // Planes that every point lies behind: nothing is culled by the frustum.
    for (geometry::Plane& plane : context.frustum.planes) {
        plane = {0, 0, 0, 1000};
    }
    ASSERT_NE(context.add_sector_view(&servers::sector_server.get_render_record(*left)), nullptr);
    sprite_server.queue_sprites(context, 0, 0, false);
    EXPECT_TRUE(seen(here));
    EXPECT_FALSE(seen(there));
    EXPECT_TRUE(seen(nowhere));
    // Fading out behind something, it is queued although its room is not
    // seen, so that its fade can run down; faded out, it is not.
    sprite_server.queue_sprites(context, 0, 0, true);
    EXPECT_TRUE(seen(there));
    sprite_server.get_record(there.get_slot()).occlusion_fade = 0.0f;
    sprite_server.queue_sprites(context, 0, 0, true);
    EXPECT_FALSE(seen(there));
}

// Two views that both fade by occlusion draw in one frame: the fade moves
// by the frame's time once, not once per view.
TEST_F(SpriteWorld, OcclusionFadesStepOncePerFrameHoweverManyViewsDraw) {
    core::event_server.register_server();
    Sprite& sprite = make_sprite_at({5, 5, 2});
    core::Property word;
    word.set_u32(property::fade_out_time, 50000);
    ASSERT_TRUE(sprite.set_property(property::fade_out_time, word));
    // Without a size it is never queued, so it counts as hidden.
    sprite_server.update();
    uint32_t clock = 0;
    for (int frame = 0; frame < 2; ++frame) {
        clock += 10000;
        core::event_server.set_clock_time(sprite_fade_clock, clock);
        sprite_server.update();
        for (int view = 0; view < 2; ++view) {
            VisibilityContext context;
            sprite_server.queue_sprites(context, 0, 0, true);
            sprite_server.update_occlusion_fades();
        }
    }
    EXPECT_NEAR(sprite_server.get_record(sprite.get_slot()).occlusion_fade, 0.6f, 1e-6f);
}

TEST(SpriteFade, OneStepFollowsTheTimesAndTheSeenFlag) {
    const struct {
        const char* name;
        uint32_t fade_in, fade_out;
        bool seen;
        float before, after;
    } cases[] = {
        {"no times: full", 0, 0, false, 0.3f, 1.0f},          {"seen, immediate in", 0, 100, true, 0.3f, 1.0f},
        {"hidden, immediate out", 100, 0, false, 0.3f, 0.0f}, {"seen, fading in", 50000, 0, true, 0.5f, 0.7f},
        {"hidden, fading out", 0, 50000, false, 0.5f, 0.3f},  {"clamped at full", 50000, 0, true, 0.9f, 1.0f},
        {"clamped at none", 0, 50000, false, 0.1f, 0.0f},
    };
    for (const auto& c : cases) {
        SpriteRender record;
        record.fade_in_time = c.fade_in;
        record.fade_out_time = c.fade_out;
        record.seen = c.seen;
        record.occlusion_fade = c.before;
        record.update_occlusion_fade(10000);
        EXPECT_NEAR(record.occlusion_fade, c.after, 1e-6f) << c.name;
    }
    // 100 frames a second with a fade-in of half a second: full after 50.
    SpriteRender record;
    record.fade_in_time = 50000;
    record.seen = true;
    record.occlusion_fade = 0.0f;
    for (int frame = 0; frame < 49; ++frame) {
        record.update_occlusion_fade(1000);
    }
    EXPECT_LT(record.occlusion_fade, 1.0f);
    record.update_occlusion_fade(1000);
    EXPECT_NEAR(record.occlusion_fade, 1.0f, 1e-5f);
}

TEST_F(SpriteWorld, ASavedSpriteComesBackWithItsPropertiesAndItsFade) {
    Sprite& sprite = make_sprite_at({5, 5, 2});
    const core::ObjectHandle handle = sprite.get_handle();
    const core::ObjectHandle placement = sprite.placement;
    const auto set_real = [&](uint32_t id, float value) {
        core::Property given;
        given.set_float(id, value);
        ASSERT_TRUE(sprite.set_property(id, given));
    };
    set_real(property::near_fade_start, 1);
    set_real(property::near_fade_end, 2);
    set_real(property::far_fade_start, 30);
    set_real(property::far_fade_end, 40);
    set_real(property::sort_bias, -0.5f);
    set_real(property::alpha, 0.5f);
    core::Property word;
    word.set_u32(property::fade_out_time, 20000);
    ASSERT_TRUE(sprite.set_property(property::fade_out_time, word));
    word.set_u32(property::orientation_mode, 2);
    ASSERT_TRUE(sprite.set_property(property::orientation_mode, word));
    sprite_server.update();
    // Halfway through fading out.
    sprite_server.get_record(sprite.get_slot()).occlusion_fade = 0.35f;
    sprite_server.get_record(sprite.get_slot()).seen = false;

    test::ByteSaveStream saved;
    core::save_all_servers(saved);
    const std::vector<uint8_t> bytes = saved.get_bytes();
    test::ByteLoadStream load(bytes);
    ASSERT_TRUE(core::load_all_servers(load));
    Sprite* const loaded = sprite_server.get_typed_object(handle);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->placement, placement);
    EXPECT_EQ(loaded->near_fade_start, 1.0f);
    EXPECT_EQ(loaded->near_fade_end, 2.0f);
    EXPECT_EQ(loaded->far_fade_start, 30.0f);
    EXPECT_EQ(loaded->far_fade_end, 40.0f);
    EXPECT_EQ(loaded->sort_bias, -0.5f);
    EXPECT_EQ(loaded->color >> 24, 127u);
    EXPECT_EQ(loaded->fade_out_time, 20000u);
    EXPECT_EQ(loaded->orientation_mode, 2u);
    EXPECT_EQ(sprite_server.get_record(loaded->get_slot()).occlusion_fade, 0.35f);
    // The loaded sprite is synchronised in the next frame: it still stands
    // in its room and follows its placement.
    sprite_server.update();
    EXPECT_EQ(sprite_server.get_record(loaded->get_slot()).visible, 1);
    EXPECT_EQ(sprite_server.get_record(loaded->get_slot()).position.x, 5.0f);
    test::ByteSaveStream saved_again;
    core::save_all_servers(saved_again);
    EXPECT_EQ(saved_again.get_bytes(), bytes);

    // A save cut short is refused, not half loaded.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 6);
    test::ByteLoadStream short_load(cut);
    EXPECT_FALSE(core::load_all_servers(short_load));
}

}  // namespace
}  // namespace zolt::renderer
