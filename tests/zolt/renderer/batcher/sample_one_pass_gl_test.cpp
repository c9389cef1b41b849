// A lit request's base and lights drawn at once by the lit layer, against
// the same request drawn a pass each, on llvmpipe: surfaces of the sample
// library's lit entries, textured and normal-mapped with texels that vary,
// under the sun through its cascade's map, point lights and a shadowed spot
// light with a gobo. One pass must give the very bytes the passes give.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/opengl_config.h"
#include "libs/opengl/shadowmap_framebuffer.h"
#include "zcontent/lib/shader_library_compiler.h"
#include "zolt/renderer/backend/stream.h"
#include "zolt/renderer/backend/stream_fibres.h"
#include "zolt/renderer/batcher/batcher.h"
#include "zolt/renderer/batcher/light_source.h"
#include "zolt/renderer/batcher/lit_one_pass.h"
#include "zolt/renderer/batcher/render_layer_nmap_base.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/batcher/sample_library_world.h"
#include "zolt/renderer/lights/light_render.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/lights/light_source_binding.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/materials/material_warm_up.h"
#include "zolt/renderer/shaders/shader_attribute_targets.h"
#include "zolt/renderer/shaders/shader_library.h"
#include "zolt/renderer/shaders/shader_library_data.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_program_composed.h"
#include "zolt/renderer/shaders/shader_program_glsl.h"
#include "zolt/renderer/shaders/shader_program_warm_up.h"
#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/shadows/shadow_atlas.h"
#include "zolt/renderer/shadows/shadow_drawing.h"
#include "zolt/renderer/shadows/shadow_passes.h"

namespace zolt::renderer::one_pass_test {
namespace {

namespace library = shader_library;
using opengl::gl;
using Picture = std::vector<uint8_t>;

constexpr uint32_t plain_entry = 26;
constexpr uint32_t normal_mapped_entry = 50;
constexpr uint32_t diffuse_id = 0x20007320;
constexpr uint32_t normal_map_id = 0x20007324;
constexpr uint32_t texture_side = 16;
constexpr uint32_t texture_levels = 5;
constexpr uint32_t map_size = 1024;
constexpr int32_t picture_side = 64;
constexpr uint32_t packed_black = 0xFF000000;
constexpr uint32_t light_count = 7;

struct Vertex {
    float position[3];
    float uv[2];
    uint8_t colour[4];
    float normal[3];
    float tangent[4];
};

LightRender test_lights[light_count];
GlobalLightRender test_global;
ShadowTile whole_map;
TextureObject* shadow_map = nullptr;
TextureObject* gobo = nullptr;

const LightRender* get_test_light(uint32_t index) {
    return index < light_count ? &test_lights[index] : nullptr;
}

test_support::TextureFixture make_pattern(uint32_t id, bool normal_map) {
    test_support::TextureFixture fixture;
    fixture.id = id;
    fixture.format = make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, texture_levels,
                                         TextureFilter::anisotropic, 0);
    fixture.width = fixture.height = texture_side;
    // B, G, R, A bytes; every level its own, so that the level a pixel
    // reads shows.
    fixture.surfaces =
        test_support::make_surfaces(fixture.format, texture_side, texture_side, 1,
                                    [normal_map](uint32_t level, uint32_t, uint32_t x, uint32_t y, uint8_t* element) {
                                        if (normal_map) {
                                            element[0] = 200;
                                            element[1] = static_cast<uint8_t>(128 + 9 * y - 7 * x);
                                            element[2] = static_cast<uint8_t>(128 + 8 * x - 5 * y + 11 * level);
                                        } else {
                                            element[0] = static_cast<uint8_t>(40 + 13 * x + 29 * level);
                                            element[1] = static_cast<uint8_t>(90 + 11 * y);
                                            element[2] = static_cast<uint8_t>(250 - 7 * x - 5 * y);
                                        }
                                        element[3] = static_cast<uint8_t>(normal_map ? 255 : 255 - 12 * ((x + y) % 16));
                                    });
    return fixture;
}

// The map's left half holds depth 0, so whatever falls on it is shadowed;
// the right half is open.
void fill_shadow_map() {
    ASSERT_TRUE(activate_shadow_map(0, map_size));
    gl.glClearDepth(0.0);
    clear_shadow_map_box(0, 0, map_size / 2, map_size);
    gl.glClearDepth(1.0);
    deactivate_shadow_maps();
}

// The sun's block as the shadow passes fill it: its direction with one
// cascade slot, its colour with full shadow strength, and the cascade's
// rows mapping the plane onto the map at depth 0.5.
void set_sun_block(const geometry::Vector3& direction, const geometry::Vector3& colour) {
    geometry::Vector4 pixel[library::max_light_pixel_vectors] = {};
    pixel[0] = {direction.x, direction.y, direction.z, 1};
    pixel[1] = {colour.x, colour.y, colour.z, 1};
    pixel[4] = {0.5f, 0, 0, 0.5f};
    pixel[5] = {0, 0.5f, 0, 0.5f};
    pixel[6] = {0, 0, 0, 0.5f};
    library::set_light_constants(pixel, 1, {10, 20, 30, 40});
    test_global = GlobalLightRender{};
    test_global.direction = {direction.x, direction.y, direction.z, 0};
    test_global.colour = {colour.x, colour.y, colour.z, 1};
    test_global.intensity = 1;
    test_global.on = 1;
}

LightRender make_light(LightType type, const geometry::Vector3& position, const geometry::Vector3& colour) {
    LightRender light;
    light.type = static_cast<uint8_t>(type);
    light.on = 1;
    light.position = position;
    light.direction = {0, 0, -1};
    light.colour = {colour.x, colour.y, colour.z, 1};
    light.intensity = 1;
    light.range = 3;
    // Shining down -z with tan(half angle) 0.5, its depth 0.5 in the map.
    light.shadow_texture_matrix[0] = {1, 0, 0, 0};
    light.shadow_texture_matrix[1] = {0, 1, 0, 0};
    light.shadow_texture_matrix[2] = {-0.5f, -0.5f, 0, -1};
    light.shadow_texture_matrix[3] = {0.5f, 0.5f, 0.5f, 1};
    light.shadow_tile = type == LightType::spot ? &whole_map : nullptr;
    return light;
}

class SampleOnePass : public test_support::SampleLibraryWorld {
protected:
    void SetUp() override {
        for (const test_support::TextureFixture& fixture :
             {make_pattern(diffuse_id, false), make_pattern(normal_map_id, true)}) {
            const test_support::TextureResources texture = test_support::lay_out(fixture);
            extra_resources_.push_back(test::make_resource(fixture.id, texture.header));
            extra_resources_.push_back(test::make_resource(get_resident_levels_id(fixture.id), texture.resident, 4));
        }
        SampleLibraryWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(opengl::choose_shadowmap_size());
        texture_server.create_shadowmap_textures();
        texture_server.initialize_pending_textures(false);
        ASSERT_EQ(texture_server.get_shadowmap_size(), map_size);
        library::set_object_texture_matrix(geometry::Matrix4{});
        plain_ = make_lit_material(plain_entry);
        normal_mapped_ = make_lit_material(normal_mapped_entry);
        run_frame(nullptr);
        fill_shadow_map();
        shadow_map = get_shadow_map_texture(0);
        gobo = texture_server.find_texture(diffuse_id);
        ASSERT_NE(shadow_map, nullptr);
        ASSERT_NE(gobo, nullptr);
        light_source = {};
        light_source.get_light = &get_test_light;
        light_source.get_global_light = [] { return static_cast<const GlobalLightRender*>(&test_global); };
        light_source.get_mask_geometry = [](const LightRender&, LightMaskGeometry*) { return false; };
        light_source.get_distance_fades = [](const LightRender&, const geometry::Vector3&) { return LightFades{}; };
        light_source.get_shadow_texture = [](const LightRender& light) {
            return light.shadow_tile != nullptr ? shadow_map : nullptr;
        };
        light_source.get_projected_texture = [](const LightRender&) { return gobo; };
        light_source.get_global_shadow_texture = [] { return shadow_map; };
        set_sun_block({0.3f, -0.2f, -1}, {0.5f, 0.45f, 0.4f});
        test_lights[0] = make_light(LightType::point, {0.2f, 0.3f, 0.8f}, {0.6f, 0.5f, 0.4f});
        test_lights[1] = make_light(LightType::spot, {0, 0, 1}, {0.7f, 0.6f, 0.3f});
        test_lights[2] = make_light(LightType::point, {-0.6f, -0.2f, 0.5f}, {0.2f, 0.5f, 0.7f});
        test_lights[3] = make_light(LightType::directional, {}, {0.3f, 0.2f, 0.1f});
        test_lights[4] = make_light(LightType::point, {0.7f, -0.7f, 0.4f}, {0.4f, 0.4f, 0.2f});
        test_lights[5] = make_light(LightType::spot, {0.3f, 0, 1.2f}, {0.2f, 0.3f, 0.5f});
        test_lights[6] = make_light(LightType::point, {0, 0.8f, 0.6f}, {0.3f, 0.1f, 0.4f});
    }
    void TearDown() override {
        clear_accepted_render_layers();
        light_source = {};
        shadow_map = nullptr;
        gobo = nullptr;
        one_pass_lighting = true;
        if (context_made_) {
            library::reset_transforms();
        }
        for (auto& plane : planes_) {
            plane->vertices.free_copy(0);
            plane->indices.free_copy(0);
        }
        planes_.clear();
        SampleLibraryWorld::TearDown();
    }

    Material* make_lit_material(uint32_t entry) {
        static uint32_t textures[] = {diffuse_id, normal_map_id};
        static uint32_t fibre_tags[] = {
            1u << library::fibre_source_stream_shift,
            make_fibre_format(FibreSourceFormat::float_3, offsetof(Vertex, position)),
            make_fibre_format(FibreSourceFormat::float_2, offsetof(Vertex, uv)),
            make_fibre_format(FibreSourceFormat::unsigned_byte_4_normalised, offsetof(Vertex, colour)),
            make_fibre_format(FibreSourceFormat::float_3, offsetof(Vertex, normal)),
            make_fibre_format(FibreSourceFormat::float_4, offsetof(Vertex, tangent))};
        MaterialDescription description;
        description.shader_index = entry;
        description.textures = {textures, 2};
        description.fibre_tags = {fibre_tags, 6};
        Material* const material = material_server.create_material(description);
        material->update_pending();
        EXPECT_EQ(material->selected_entry, entry);
        return material;
    }

    // A quad tilted in depth, its texture repeated eight times across and
    // once up (so that the filter reads anisotropically), its vertex
    // colours and normals varying; its streams live as long as the test.
    const Stream* const* make_plane(float x0, float x1, float z0, float z1) {
        auto plane = std::make_unique<PlaneStreams>();
        const float xs[4] = {x0, x1, x1, x0};
        const float ys[4] = {-1, -1, 1, 1};
        const float zs[4] = {z0, z1, z1, z0};
        for (uint32_t k = 0; k < 4; ++k) {
            plane->quad[k] = {{xs[k], ys[k], zs[k]},
                              {k == 1 || k == 2 ? 8.0f : 0.0f, k >= 2 ? 1.0f : 0.0f},
                              {static_cast<uint8_t>(255 - 40 * k), 255, static_cast<uint8_t>(160 + 30 * k), 255},
                              {0.2f * static_cast<float>(k) - 0.3f, 0.1f, 1},
                              {1, 0, 0.1f, k % 2 == 0 ? 1.0f : -1.0f}};
        }
        static constexpr uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        plane->vertices.initialize({sizeof(Vertex), 0, sizeof plane->quad, 0}, plane->quad);
        plane->indices.initialize({stream_format_index | sizeof(uint16_t), 0, sizeof indices, 0}, indices);
        planes_.push_back(std::move(plane));
        return planes_.back()->streams;
    }

    void offer_plane(Material* material, uint64_t lights, float x0, float x1, float z0, float z1) {
        RenderInfo info;
        info.object_id = static_cast<uint32_t>(planes_.size() + 1);
        info.light_list = lights;
        queue_render_request(info, make_plane(x0, x1, z0, z1), 2, material, 0, 0);
    }

    struct Plane {
        bool normal_mapped;
        uint64_t lights;
        float x0, x1, z0, z1;
    };
    // The lit layer over the planes, one pass or a pass each; whether every
    // request drew with a composed program comes with it.
    Picture draw(const std::vector<Plane>& planes, bool one_pass, bool* composed = nullptr) {
        one_pass_lighting = one_pass;
        set_active_render_layers(1u << nmap_layer);
        clear_to(packed_black);
        for (const Plane& plane : planes) {
            offer_plane(plane.normal_mapped ? normal_mapped_ : plain_, plane.lights, plane.x0, plane.x1, plane.z0,
                        plane.z1);
        }
        get_render_layer(nmap_layer)->render_request_pass(nmap_layer, true);
        if (composed != nullptr) {
            *composed = library::get_current_glsl_program_index() >=
                        static_cast<int32_t>(library::first_composed_program_index);
        }
        Picture picture(picture_side * picture_side * 4);
        gl.glReadPixels(0, 0, picture_side, picture_side, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
        return picture;
    }

    Material* plain_ = nullptr;
    Material* normal_mapped_ = nullptr;
    test::ScopedValue<uint32_t> largest_map_{opengl::maximal_shadowmap_size, map_size};

private:
    struct PlaneStreams {
        Vertex quad[4];
        Stream vertices;
        Stream indices;
        const Stream* streams[2] = {&vertices, &indices};
    };
    std::vector<std::unique_ptr<PlaneStreams>> planes_;
};

// Light bytes 1 to n of a list, then its count.
uint64_t list_of(std::initializer_list<uint32_t> lights, uint64_t global = 0) {
    uint64_t list = global | lights.size();
    uint32_t k = 1;
    for (const uint32_t light : lights) {
        list |= uint64_t{light} << (8 * k++);
    }
    return list;
}

size_t count_differing_bytes(const Picture& a, const Picture& b) {
    size_t count = 0;
    for (size_t index = 0; index < a.size(); ++index) {
        count += a[index] != b[index] ? 1 : 0;
    }
    return count;
}

// Colour bytes at the top, alpha left out.
size_t count_saturated_bytes(const Picture& picture) {
    size_t count = 0;
    for (size_t index = 0; index < picture.size(); ++index) {
        count += index % 4 != 3 && picture[index] == 255 ? 1 : 0;
    }
    return count;
}

TEST_F(SampleOnePass, DrawsTheBytesThePassesDraw) {
    const uint64_t sun = light_list_global_light;
    struct Case {
        const char* name;
        std::vector<Plane> planes;
        bool saturates;
    };
    const Case cases[] = {
        {"normal-mapped: sun, point and shadowed spot", {{true, list_of({0, 1}, sun), -1, 1, 0.2f, -0.3f}}, false},
        {"plain: sun, point and shadowed spot", {{false, list_of({0, 1}, sun), -1, 1, 0.2f, -0.3f}}, false},
        {"sun without its shadow, a directional light",
         {{true, list_of({3}, light_list_global_without_shadow), -1, 1, 0, 0}},
         false},
        {"eight lights: more than one program holds",
         {{true, list_of({0, 1, 2, 3, 4, 5, 6}, sun), -1, 1, 0.2f, -0.3f}},
         true},
        {"lights summing past the top", {{false, list_of({0, 1, 2, 4, 6}, sun), -1, 1, 0, 0}}, true},
        {"planes crossing in depth, each lit its own way",
         {{true, list_of({0, 1}, sun), -1, 1, 0.5f, -0.5f}, {false, list_of({2, 5}), -1, 1, -0.4f, 0.4f}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.saturates) {
            for (LightRender& light : test_lights) {
                light.intensity = 8;
            }
        }
        const Picture passes = draw(c.planes, false);
        bool composed = false;
        const Picture one_pass = draw(c.planes, true, &composed);
        EXPECT_TRUE(composed);
        EXPECT_EQ(count_differing_bytes(passes, one_pass), 0u);
        if (c.saturates) {
            EXPECT_GT(count_saturated_bytes(one_pass), 100u);
        }
        for (LightRender& light : test_lights) {
            light.intensity = 1;
        }
    }
    // The lights show: without them the picture is another.
    const std::vector<Plane> unlit{{true, 0, -1, 1, 0.2f, -0.3f}};
    EXPECT_GT(count_differing_bytes(draw(unlit, true), draw({{true, list_of({0, 1}, sun), -1, 1, 0.2f, -0.3f}}, true)),
              1000u);
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Warming a material up as the mesh warm-up does builds the composed
// programs its lit requests then draw with, for a scene of the sun, a
// shadowed spot and two point lights listed as the light selection lists
// them (the sun, the spots, the point lights): the first frame builds none
// and draws the bytes the passes draw.
TEST_F(SampleOnePass, WarmUpLeavesTheFirstFrameNothingToBuild) {
    light_source.get_light = [](uint32_t index) -> const LightRender* {
        return index <= 2 ? &test_lights[index] : nullptr;
    };
    test_lights[1].casts_shadows = 1;
    const uint64_t sun = light_list_global_light;
    const std::vector<Plane> frame{
        {true, list_of({1, 0, 2}, sun), -1, 1, 0.2f, -0.3f},
        {true, list_of({1, 2}, sun), -1, 0, 0.5f, -0.5f},
        {true, list_of({0}, light_list_global_without_shadow), 0, 1, -0.4f, 0.4f},
        {true, list_of({0, 2}), -1, 1, -0.2f, 0.1f},
    };
    // Drawn a pass each before the warm-up: that builds no composed program.
    const Picture passes = draw(frame, false);

    // The cache as a level starts, nothing composed yet, and one pass on as
    // the configuration has it.
    library::forget_composed_programs();
    one_pass_lighting = true;
    library::ShaderLibraryContext context;
    const uint64_t before_warm_up = library::get_composed_program_build_count();
    render_geometry_immediately(*normal_mapped_, make_plane(-1, 1, 0, 0), 2, context);
    const uint64_t after_warm_up = library::get_composed_program_build_count();
    EXPECT_GT(after_warm_up, before_warm_up);

    bool composed = false;
    const Picture one_pass = draw(frame, true, &composed);
    EXPECT_TRUE(composed);
    EXPECT_EQ(library::get_composed_program_build_count(), after_warm_up);
    EXPECT_EQ(count_differing_bytes(passes, one_pass), 0u);
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// What each warm-up draw had on its texture units, by the kind of program.
struct WarmUpUnits {
    uint32_t pass_draws = 0;
    uint32_t pass_draws_over_the_map = 0;
    uint32_t composed_draws = 0;
    uint32_t composed_draws_over_the_map = 0;
    GLint map_name = 0;
};
WarmUpUnits warm_up_units;

GLint get_unit_binding(uint32_t unit) {
    GLint active = 0;
    GLint bound = 0;
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl.glActiveTexture(GL_TEXTURE0 + unit);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    gl.glActiveTexture(static_cast<GLenum>(active));
    return bound;
}

// Called after every warm-up draw, as the loading screen is.
void note_warm_up_units() {
    if (library::get_current_glsl_program_index() < static_cast<int32_t>(library::first_composed_program_index)) {
        ++warm_up_units.pass_draws;
        warm_up_units.pass_draws_over_the_map += get_unit_binding(15) == warm_up_units.map_name ? 1 : 0;
        return;
    }
    ++warm_up_units.composed_draws;
    for (uint32_t unit = library::first_composed_light_unit; unit < 14; ++unit) {
        if (get_unit_binding(unit) == warm_up_units.map_name) {
            ++warm_up_units.composed_draws_over_the_map;
            return;
        }
    }
}

// The light server's source as the program installs it, the scene's lights
// the test's (the sun, a shadowed spot, two point lights): with shadow maps,
// the lit slot's setups 0 to 6 are warmed up over the first map on unit 15,
// and the composed programs over it on their own units; without maps no
// draw sees it. Units 14 and 15 are empty afterwards.
TEST_F(SampleOnePass, WarmUpDrawsOverTheFirstShadowMapWhenTheLightServerHasMaps) {
    const library::WarmUpHooks hooks = library::get_warm_up_hooks();
    library::set_warm_up_hooks({&note_warm_up_units, nullptr});
    set_up_shadow_maps(light_server.get_shadow_maps());
    install_light_source();
    ASSERT_EQ(light_source.get_first_shadow_map(), shadow_map);
    light_source.get_light = [](uint32_t index) -> const LightRender* {
        return index <= 2 ? &test_lights[index] : nullptr;
    };
    light_source.get_global_light = [] { return static_cast<const GlobalLightRender*>(&test_global); };
    test_lights[1].casts_shadows = 1;
    for (const bool with_maps : {true, false}) {
        SCOPED_TRACE(with_maps ? "with shadow maps" : "without");
        if (!with_maps) {
            light_server.get_shadow_maps().texture_count = 0;
        }
        warm_up_units = WarmUpUnits{};
        warm_up_units.map_name = static_cast<GLint>(shadow_map->get_bound_name());
        ASSERT_NE(warm_up_units.map_name, 0);
        library::forget_composed_programs();
        one_pass_lighting = true;
        library::ShaderLibraryContext context;
        render_geometry_immediately(*normal_mapped_, make_plane(-1, 1, 0, 0), 2, context);
        EXPECT_GT(warm_up_units.pass_draws, 4u);
        EXPECT_GT(warm_up_units.composed_draws, 0u);
        EXPECT_EQ(warm_up_units.pass_draws_over_the_map, with_maps ? 7u : 0u);
        if (with_maps) {
            EXPECT_GT(warm_up_units.composed_draws_over_the_map, 0u);
        } else {
            EXPECT_EQ(warm_up_units.composed_draws_over_the_map, 0u);
        }
        EXPECT_EQ(get_unit_binding(14), 0);
        EXPECT_EQ(get_unit_binding(15), 0);
    }
    remove_light_source();
    set_up_shadow_maps(light_server.get_shadow_maps());
    library::set_warm_up_hooks(hooks);
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A world's load or moved resources bring the library's same bytes back at
// another address: what was composed from them stays, and draws as before.
// After an unload the library is another one, wherever it lies.
TEST_F(SampleOnePass, TheSameLibraryLoadedAgainKeepsItsComposedPrograms) {
    const std::vector<Plane> frame{{true, list_of({0, 1}, light_list_global_light), -1, 1, 0.2f, -0.3f}};
    bool composed = false;
    const Picture first = draw(frame, true, &composed);
    ASSERT_TRUE(composed);
    const uint64_t built = library::get_composed_program_build_count();

    const library::LoadedShaderLibrary& loaded = library::get_loaded_library();
    const std::vector<uint8_t> moved(loaded.data, loaded.data + loaded.size);
    library::install_library(moved.data(), static_cast<uint32_t>(moved.size()));
    const Picture again = draw(frame, true, &composed);
    EXPECT_TRUE(composed);
    EXPECT_EQ(library::get_composed_program_build_count(), built);
    EXPECT_EQ(count_differing_bytes(first, again), 0u);

    library::uninstall_library();
    library::install_library(moved.data(), static_cast<uint32_t>(moved.size()));
    const Picture after_unload = draw(frame, true, &composed);
    EXPECT_TRUE(composed);
    EXPECT_GT(library::get_composed_program_build_count(), built);
    EXPECT_EQ(count_differing_bytes(first, after_unload), 0u);
    // Back to the resource's own bytes before the copy goes.
    library::load_resource();
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A frame buffer of its own colour format and a depth buffer, bound while
// it lives.
class TargetOfFormat {
public:
    // With a stencil, the light ranges confine as on the window.
    explicit TargetOfFormat(GLenum colour_format, bool with_stencil = false) {
        gl.glGenFramebuffersEXT(1, &frame_buffer_);
        gl.glGenRenderbuffersEXT(2, buffers_);
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frame_buffer_);
        const GLenum formats[2] = {colour_format,
                                   static_cast<GLenum>(with_stencil ? GL_DEPTH24_STENCIL8_EXT : GL_DEPTH_COMPONENT24)};
        const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0_EXT, GL_DEPTH_ATTACHMENT_EXT};
        for (uint32_t k = 0; k < 2; ++k) {
            gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, buffers_[k]);
            gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, formats[k], picture_side, picture_side);
            gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachments[k], GL_RENDERBUFFER_EXT, buffers_[k]);
        }
        if (with_stencil) {
            gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                            buffers_[1]);
        }
        complete_ = gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    }
    ~TargetOfFormat() {
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        gl.glDeleteRenderbuffersEXT(2, buffers_);
        gl.glDeleteFramebuffersEXT(1, &frame_buffer_);
    }
    bool is_complete() const { return complete_; }

private:
    GLuint frame_buffer_ = 0;
    GLuint buffers_[2] = {};
    bool complete_ = false;
};

TEST_F(SampleOnePass, SumsOnlyWhereTheTargetKeepsEightBitsAChannel) {
    const std::vector<Plane> planes{{true, list_of({0, 1, 2}, light_list_global_light), -1, 1, 0.2f, -0.3f}};
    struct Case {
        const char* name;
        GLenum format;
        bool composed;
    };
    const Case cases[] = {
        {"8 bits a channel with alpha", GL_RGBA8, true},
        {"8 bits a channel without alpha", GL_RGB8, true},
        {"10 bits a channel", GL_RGB10_A2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TargetOfFormat target(c.format);
        ASSERT_TRUE(target.is_complete());
        const Picture passes = draw(planes, false);
        bool composed = !c.composed;
        const Picture one_pass = draw(planes, true, &composed);
        EXPECT_EQ(composed, c.composed);
        EXPECT_EQ(count_differing_bytes(passes, one_pass), 0u);
    }
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The square pyramid round a spot light shining down -z with tan(half
// angle) 0.5, from the light to the plane z = pyramid_base_z: the volume
// its light range confines it to, by stencil, scissor and depth bounds.
// Other lights have none.
float pyramid_base_z = -0.5f;

bool get_spot_pyramid(const LightRender& light, LightMaskGeometry* geometry) {
    if (light.type != static_cast<uint8_t>(LightType::spot)) {
        return false;
    }
    static constexpr uint16_t indices[] = {1, 2, 3, 1, 3, 4, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 0};
    const geometry::Vector3 apex = light.position;
    const float half = 0.5f * (apex.z - pyramid_base_z);
    const float points[15] = {apex.x,         apex.y,         apex.z,        apex.x - half,  apex.y - half,
                              pyramid_base_z, apex.x + half,  apex.y - half, pyramid_base_z, apex.x + half,
                              apex.y + half,  pyramid_base_z, apex.x - half, apex.y + half,  pyramid_base_z};
    std::copy(std::begin(points), std::end(points), geometry->vertices);
    geometry->vertex_count = 5;
    geometry->indices = indices;
    geometry->triangle_count = 6;
    geometry->camera_inside = false;
    const auto fraction = [](float clip) { return std::clamp((1.0f + clip) / 2.0f, 0.0f, 1.0f); };
    geometry->rectangle[0] = fraction(apex.x - half);
    geometry->rectangle[1] = fraction(apex.y - half);
    geometry->rectangle[2] = fraction(apex.x + half);
    geometry->rectangle[3] = fraction(apex.y + half);
    return true;
}

// The sample's spot light shaders clip their own cone and say so: a spot
// light confined to its volume still joins the request's other lights in
// one program on a target without alpha, and draws the bytes its light
// range draws a pass each.
TEST_F(SampleOnePass, ASpotLightWhoseShaderConfinesItselfStaysInOnePass) {
    light_source.get_mask_geometry = &get_spot_pyramid;
    pyramid_base_z = -0.5f;
    const TargetOfFormat target(GL_RGB8, true);
    ASSERT_TRUE(target.is_complete());
    for (const bool normal_mapped : {false, true}) {
        SCOPED_TRACE(normal_mapped ? "normal-mapped" : "plain");
        const std::vector<Plane> planes{{normal_mapped, list_of({0, 1}, light_list_global_light), -1, 1, 0.2f, -0.3f}};
        const Picture passes = draw(planes, false);
        bool composed = false;
        const Picture one_pass = draw(planes, true, &composed);
        EXPECT_TRUE(composed);
        EXPECT_EQ(count_differing_bytes(passes, one_pass), 0u);
    }
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The sample library with its plain spot light text swapped for one that
// throws its gobo wherever the light's projection lands, in front of the
// light or behind it, and leaves the cone to the light range.
std::vector<uint8_t> make_gobo_library() {
    const test::TemporaryFolder folder;
    std::filesystem::copy(std::string(ZOLT_CONTENT_SOURCE_PATH) + "/shaders", folder.get_folder(),
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(folder.get_path("spot_light.frag"));
    folder.write_file("spot_light.frag", R"(uniform vec4 spot_light_parameters_pixel[3];
uniform sampler2D projected_texture;
varying vec3 to_light;
varying vec4 light_space;
varying vec3 normal;

vec3 get_light_colour() {
    return spot_light_parameters_pixel[0].rgb * texture2DProj(projected_texture, light_space.xyw).a;
}
)");
    std::vector<uint8_t> library;
    std::string error;
    if (!tools::compile_shader_library_file(folder.get_path("library.json"), &library, &error)) {
        ADD_FAILURE() << error;
    }
    return library;
}

class GoboOnePass : public SampleOnePass {
protected:
    GoboOnePass() { library_override_ = make_gobo_library(); }
};

// A spot light between the eye and the plane, shining back at the eye (down
// -z from z = -0.6, tan(half angle) 0.5, no shadow map): the plane lies
// behind it, outside its volume.
LightRender make_light_before_the_plane() {
    LightRender light = make_light(LightType::spot, {0, 0, -0.6f}, {0.9f, 0.8f, 0.7f});
    light.range = 1;
    light.shadow_tile = nullptr;
    // q = -0.6 - z, the distance along -z; s and t centred on the axis.
    light.shadow_texture_matrix[3] = {-0.3f, -0.3f, 0.5f, -0.6f};
    return light;
}

// With a library whose spot light relies on its light range, one pass on
// leaves the light to the passes that confine it: no pixel outside the
// light's volume is lit. Unconfined, the same light throws its gobo onto
// the plane behind it, in one program.
TEST_F(GoboOnePass, ALightWhoseShaderReliesOnItsRangeLightsNothingOutsideItsVolume) {
    test_lights[1] = make_light_before_the_plane();
    pyramid_base_z = -0.95f;
    const TargetOfFormat target(GL_RGB8, true);
    ASSERT_TRUE(target.is_complete());
    const std::vector<Plane> unlit{{false, 0, -1, 1, 0.2f, -0.3f}};
    const std::vector<Plane> lit{{false, list_of({1}), -1, 1, 0.2f, -0.3f}};
    const Picture base = draw(unlit, true);

    bool composed = false;
    const Picture thrown = draw(lit, true, &composed);
    EXPECT_TRUE(composed);
    EXPECT_GT(count_differing_bytes(base, thrown), 1000u) << "the gobo falls behind the light when nothing confines it";

    light_source.get_mask_geometry = &get_spot_pyramid;
    composed = true;
    const Picture one_pass = draw(lit, true, &composed);
    EXPECT_FALSE(composed);
    EXPECT_EQ(count_differing_bytes(base, one_pass), 0u) << "lit outside the light's volume";
    EXPECT_EQ(count_differing_bytes(draw(lit, false), one_pass), 0u);
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

uint32_t channel_queries = 0;
decltype(opengl::gl.glGetIntegerv) get_integer = nullptr;

void count_channel_queries(GLenum name, GLint* value) {
    if (name == GL_RED_BITS || name == GL_GREEN_BITS || name == GL_BLUE_BITS || name == GL_ALPHA_BITS) {
        ++channel_queries;
    }
    get_integer(name, value);
}

// The lit layers ask GL about a target's channels once for each target,
// not at every lit pass: the window again after a frame buffer object is
// known, and a new frame buffer object is asked about anew.
TEST_F(SampleOnePass, TheTargetsChannelsAreAskedOncePerTarget) {
    const std::vector<Plane> planes{{true, list_of({0, 1}, light_list_global_light), -1, 1, 0.2f, -0.3f}};
    draw(planes, true);
    get_integer = gl.glGetIntegerv;
    gl.glGetIntegerv = &count_channel_queries;
    channel_queries = 0;
    for (uint32_t frame = 0; frame < 3; ++frame) {
        draw(planes, true);
    }
    EXPECT_EQ(channel_queries, 0u) << "the window is known";
    {
        const TargetOfFormat target(GL_RGB8);
        draw(planes, true);
        draw(planes, true);
        EXPECT_EQ(channel_queries, 4u) << "a new target is asked about once";
    }
    draw(planes, true);
    EXPECT_EQ(channel_queries, 4u) << "the window is known still";
    {
        const TargetOfFormat target(GL_RGB10_A2);
        bool composed = true;
        draw(planes, true, &composed);
        EXPECT_FALSE(composed) << "another target in the same frame buffer name";
    }
    gl.glGetIntegerv = get_integer;
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace zolt::renderer::one_pass_test
