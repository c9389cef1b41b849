// The textures that lights project, and the global light's, held by counted
// reference in the render records the lighting layers read: a texture
// stays live while a record points at it, whoever else lets it go, and the
// count comes back when the record drops it.
#include <gtest/gtest.h>

#include "zolt/core/object_server/server_base.h"
#include "zolt/renderer/batcher/light_source.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/texture/texture_test_support.h"

namespace zolt::renderer {
namespace {

constexpr uint32_t gobo_id = 0x20000280;
constexpr uint32_t other_id = 0x20000290;

test_support::TextureFixture make_white_texture(uint32_t id) {
    test_support::TextureFixture fixture;
    fixture.id = id;
    fixture.format = make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, 1, TextureFilter::nearest, 0);
    fixture.width = 4;
    fixture.height = 4;
    fixture.surfaces = test_support::make_surfaces(fixture.format, 4, 4, 1,
                                                   [](uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* texel) {
                                                       texel[0] = texel[1] = texel[2] = texel[3] = 255;
                                                   });
    return fixture;
}

core::Property word(uint32_t id, uint32_t value) {
    core::Property property;
    property.set_u32(id, value);
    return property;
}

class LightTextures : public test_support::TextureWorld {
protected:
    void SetUp() override {
        TextureWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        open_world({make_white_texture(gobo_id), make_white_texture(other_id)});
        light_server.register_server();
    }

    void TearDown() override {
        if (light_server.is_registered()) {
            light_server.unregister_server();
        }
        TextureWorld::TearDown();
    }

    static constexpr uint32_t projected = 0x010000E3;
};

TEST_F(LightTextures, ALightHoldsItsProjectedTextureUntilItLetsGoOfIt) {
    TextureObject* const gobo = texture_server.create_texture(gobo_id);
    TextureObject* const other = texture_server.create_texture(other_id);
    Light* const light = light_server.create_light();
    ASSERT_TRUE(light->set_property(projected, word(projected, gobo->get_handle())));
    const LightRender& render = light_server.get_render(*light);
    EXPECT_EQ(light_source.get_projected_texture(render), nullptr) << "not before the frame's update";
    light_server.update();
    EXPECT_EQ(light_source.get_projected_texture(render), gobo);
    EXPECT_EQ(gobo->get_reference_count(), 2u);

    // The script lets go of it: the record's reference keeps it live.
    const core::ObjectHandle handle = gobo->get_handle();
    core::destroy_object(gobo);
    EXPECT_EQ(core::resolve_handle(handle), gobo);
    light_server.update();
    EXPECT_EQ(light_source.get_projected_texture(render), gobo);

    // Another texture: taken, and the first one's last reference dropped.
    ASSERT_TRUE(light->set_property(projected, word(projected, other->get_handle())));
    light_server.update();
    EXPECT_EQ(light_source.get_projected_texture(render), other);
    EXPECT_EQ(other->get_reference_count(), 2u);
    EXPECT_EQ(gobo->get_reference_count(), 0u);

    // A light that goes drops what its record held.
    core::destroy_object(light);
    core::release_dead_render_objects(true);
    EXPECT_EQ(other->get_reference_count(), 1u);
    texture_server.release_texture(other);
}

TEST_F(LightTextures, OnlyATextureIsProjectedAndTheGlobalLightsIsCountedToo) {
    TextureObject* const gobo = texture_server.create_texture(gobo_id);
    Light* const light = light_server.create_light();
    // A light is no texture: nothing is projected.
    ASSERT_TRUE(light->set_property(projected, word(projected, light->get_handle())));
    light_server.update();
    EXPECT_EQ(light_server.get_render(*light).projected_object, nullptr);

    light_server.get_global_light().object = gobo->get_handle();
    light_server.update();
    EXPECT_EQ(light_source.get_global_light_texture(), gobo);
    EXPECT_EQ(gobo->get_reference_count(), 2u);
    light_server.update();
    EXPECT_EQ(gobo->get_reference_count(), 2u) << "one reference however many frames";
    light_server.unregister_server();
    EXPECT_EQ(gobo->get_reference_count(), 1u);
    texture_server.release_texture(gobo);
}

}  // namespace
}  // namespace zolt::renderer
