// The sample library's lightmapped decal entry drawn through the decal
// layer on llvmpipe: the decal's texel times its material's fourth texture
// (the lightmap of the sector it lies on), blended over what lies behind
// it by the texel's alpha.
#include <gtest/gtest.h>

#include <cmath>

#include "zolt/renderer/batcher/render_request.h"
#include "zolt/renderer/decals/decal_server.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zolt/renderer/viewport/camera_view_world.h"

namespace zolt::renderer {
namespace {

using test_support::Pixel;

constexpr core::ObjectHandle lit_wall = (30u << 20) + 1;
constexpr uint32_t lightmapped_decal_entry = 34;
constexpr uint32_t decal_texture_id = 0x20007400;
constexpr uint32_t lightmap_id = 0x20007404;
constexpr uint8_t decal_texel[4] = {200, 120, 40, 255};
constexpr uint8_t half_decal_texel[4] = {200, 120, 40, 128};
constexpr uint32_t half_decal_texture_id = 0x20007408;
constexpr uint8_t lightmap_texel[4] = {100, 100, 100, 255};
// The library's own texture, which the view's layers name.
constexpr uint32_t library_texture_id = 0x20000010;
constexpr uint8_t white_texel[4] = {255, 255, 255, 255};

class SampleDecalLightmap : public test_support::CameraViewWorld {
protected:
    SampleDecalLightmap() { use_sample_shader_library_ = true; }

    void SetUp() override {
        for (const test_support::TextureFixture& fixture :
             {test_support::make_one_texel(decal_texture_id, decal_texel),
              test_support::make_one_texel(half_decal_texture_id, half_decal_texel),
              test_support::make_one_texel(lightmap_id, lightmap_texel),
              test_support::make_one_texel(library_texture_id, white_texel)}) {
            const test_support::TextureResources texture = test_support::lay_out(fixture);
            extra_resources_.push_back(test::make_resource(fixture.id, texture.header));
            extra_resources_.push_back(test::make_resource(get_resident_levels_id(fixture.id), texture.resident, 4));
        }
        CameraViewWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        decal_server.register_server();
        decal_server.create_index_stream();
    }
    void TearDown() override {
        if (decal_server.is_registered()) {
            decal_server.release_index_stream();
            decal_server.unregister_server();
        }
        CameraViewWorld::TearDown();
    }

    static void queue_wall_decals(VisibilityContext&) { decal_server.queue_target_requests(lit_wall, RenderInfo{}); }

    // A decal of the texture on the wall 10 ahead, filling the middle of the
    // view; its fourth texture the lightmap, as a sector's would be.
    void spawn(uint32_t texture, float x) {
        DecalDescription description;
        description.shader_index = lightmapped_decal_entry;
        description.textures[0] = texture;
        description.width = description.height = 3;
        description.lifetime = 100000;
        description.fade_time = 0;
        Decal* const set = decal_server.find_or_create_set(description, lit_wall);
        ASSERT_NE(set, nullptr);
        Material* const material = material_server.find_material(set->material);
        ASSERT_NE(material, nullptr);
        material->set_texture(3, lightmap_id);
        set->spawn_in_world_space({x, 10, 0}, geometry::identity_quaternion(), 1, nullptr);
    }
};

TEST_F(SampleDecalLightmap, TheDecalIsItsTexelInTheLightOfItsFourthTexture) {
    make_view(&queue_wall_decals);
    spawn(decal_texture_id, -2.5f);
    spawn(half_decal_texture_id, 2.5f);
    clear_to(0xFF000000);
    decal_server.update();
    material_server.process_pending();
    // The textures the materials bind are uploaded before the view reads them.
    texture_server.initialize_pending_textures(true);
    ASSERT_TRUE(draw_view());
    const auto lit = [](uint8_t texel, uint8_t alpha) {
        return static_cast<int>(std::lround(texel * (lightmap_texel[0] / 255.0) * (alpha / 255.0)));
    };
    // Opaque on the left half of the view, half covering black on the right.
    const Pixel opaque = read_pixel(24, 32);
    const Pixel half = read_pixel(40, 32);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(opaque[channel], lit(decal_texel[channel], 255), 2) << "channel " << channel;
        EXPECT_NEAR(half[channel], lit(half_decal_texel[channel], 128), 2) << "channel " << channel;
    }
}

}  // namespace
}  // namespace zolt::renderer
