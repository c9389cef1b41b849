// Light passes left out over surfaces that face away from their light,
// drawn with the sample library on llvmpipe: a plain plane facing away from
// a directional light or the global light gets no pass and its picture is
// byte for byte the one the full draw gives; a plane turned towards the
// light, a normal-mapped one, one tilted within the margin, and mirrored or
// scaled placements keep theirs. And the normal cones the proof rests on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <vector>

#include "libs/geometry/matrix.h"
#include "libs/opengl/opengl_capabilities.h"
#include "zolt/renderer/backend/stream.h"
#include "zolt/renderer/backend/stream_fibres.h"
#include "zolt/renderer/batcher/batcher.h"
#include "zolt/renderer/batcher/light_source.h"
#include "zolt/renderer/batcher/normal_cone.h"
#include "zolt/renderer/batcher/render_layer_nmap_base.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/batcher/sample_library_world.h"
#include "zolt/renderer/lights/light_render.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/shaders/shader_attribute_targets.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"

namespace zolt::renderer {
namespace {

namespace library = shader_library;
using opengl::gl;

constexpr uint32_t plain_entry = 26;
constexpr uint32_t normal_mapped_entry = 50;
constexpr uint32_t white_texture_id = 0x20007300;
constexpr uint32_t normal_map_id = 0x20007304;
// A tangent-space normal leaning towards +u.
constexpr uint8_t stored_normal[4] = {204, 128, 230, 255};
constexpr uint32_t packed_black = 0xFF000000;
constexpr int32_t size = 64;

// The layout the vertex stream uploads, 52 bytes with no padding. The fibre tags in
// make_lit_material take their offsets from it, so a moved field is followed there, but a changed
// type also needs a new source format.
struct Vertex {
    float position[3];
    float uv[2];
    uint8_t colour[4];
    float normal[3];
    float tangent[4];
};

// The plane z = 0 from -1 to 1, facing +z: its normals as the test's own
// mesh store, for the cone hook.
constexpr uint16_t plane_indices[] = {0, 1, 2, 0, 2, 3};
// Filled in SetUp and read twice: uploaded as the vertex stream and read by the cone hook, so the
// proof and the picture rest on the same normals.
Vertex plane_vertices[4];

// Answers the view's cone hook from the plane's own arrays. The low bits of normal_word hold the
// normal's byte offset in a vertex, 24 here, and the result is false when no cone can bound the
// normals.
bool get_plane_cone(const RenderRequest&, uint32_t normal_word, uint32_t, NormalCone* out) {
    return make_normal_cone(reinterpret_cast<const uint8_t*>(plane_vertices), sizeof plane_vertices, sizeof(Vertex),
                            normal_word & fibre_format_offset_mask, plane_indices, 6, out);
}

// The placement as the view's hook gives it to the shaders.
bool set_placement(const geometry::Quaternion& rotation, const geometry::Vector3& position,
                   geometry::Matrix4* changed) {
    *changed = geometry::make_transform_matrix(rotation, position);
    // The matrix holds rotation and position but no scale; the mirrored and scaled cases carry
    // theirs in the RenderInfo alone.
    return true;
}

LightRender test_light;
// Only index 0 has a light; any other gets null.
const LightRender* get_test_light(uint32_t index) {
    return index == 0 ? &test_light : nullptr;
}
GlobalLightRender test_global;
const GlobalLightRender* get_test_global() {
    return &test_global;
}
// Returning false leaves out untouched and reports that the light has no mask geometry.
bool get_no_mask(const LightRender&, LightMaskGeometry*) {
    return false;
}

// Zeroed by draw_plane before each draw and raised by the trace hook, so it holds the count of the
// latest draw only.
uint32_t light_passes = 0;
void count_light_pass(uint32_t, LightingDraw, const RenderRequest* request, uint32_t, uint32_t setup, int32_t) {
    // Counts a draw only if it has a request and uses the directional setup. The global light is
    // counted under that same setup, so one counter serves both kinds of case.
    light_passes += request != nullptr && setup == directional_setup ? 1 : 0;
}

// A rotation of angle about the x axis.
geometry::Quaternion about_x(float angle) {
    // A quaternion as x, y, z, w, built from half the angle. A half turn gives nearly {1, 0, 0, 0}
    // and takes the normal +z to -z; a quarter turn takes it to -y.
    return {std::sin(angle / 2), 0, 0, std::cos(angle / 2)};
}

// The direction towards a light `beyond` radians past the plane's edge
// (pi / 2 from its normal +z), in the x-z plane.
geometry::Vector3 past_the_edge(double beyond) {
    // With 0.3 beyond the edge the direction is about {0.96, 0, -0.30}, slightly behind the plane;
    // with 0 it lies in the plane.
    const double angle = std::numbers::pi / 2 + beyond;
    return {static_cast<float>(std::sin(angle)), 0, static_cast<float>(std::cos(angle))};
}

// Sets up the lit layer so that a light pass can be counted and its picture read back: the test's
// own lights and placement hook stand behind the renderer's global hooks, and the same plane is
// drawn with or without a cone hook.
class SampleLightFacing : public test_support::SampleLibraryWorld {
protected:
    void SetUp() override {
        // The textures have to be among the extra resources before the base SetUp builds the world
        // from them. Each takes two: the header and, under an id derived from its own, the
        // resident levels.
        for (const test_support::TextureFixture& fixture :
             {test_support::make_one_texel(white_texture_id, {255, 255, 255, 255}),
              test_support::make_one_texel(normal_map_id, stored_normal)}) {
            const test_support::TextureResources texture = test_support::lay_out(fixture);
            extra_resources_.push_back(test::make_resource(fixture.id, texture.header));
            extra_resources_.push_back(test::make_resource(get_resident_levels_id(fixture.id), texture.resident, 4));
        }
        SampleLibraryWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        library::set_object_texture_matrix(geometry::Matrix4{});
        // These hooks and the light source are globals that outlive the fixture, so whatever is
        // set here is cleared in TearDown.
        light_source = {};
        light_source.get_light = &get_test_light;
        light_source.get_global_light = &get_test_global;
        light_source.get_mask_geometry = &get_no_mask;
        render_view_hooks.set_object_matrix = &set_placement;
        lighting_draw_trace = &count_light_pass;
        plain_ = make_lit_material(plain_entry);
        normal_mapped_ = make_lit_material(normal_mapped_entry);
        run_frame(nullptr);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (uint32_t k = 0; k < 4; ++k) {
            plane_vertices[k] = {
                {corners[k][0], corners[k][1], 0}, {0, 0}, {255, 255, 255, 255}, {0, 0, 1}, {1, 0, 0, 1}};
        }
        vertices_.initialize({sizeof(Vertex), 0, sizeof plane_vertices, 0}, plane_vertices);
        // The format word marks the stream as indices and gives their size, two bytes each.
        indices_.initialize({stream_format_index | sizeof(uint16_t), 0, sizeof plane_indices, 0}, plane_indices);
    }
    // Runs even when SetUp returned early. The hooks are cleared in any case, since a later test
    // would otherwise call into this one's lights; the streams' copies are freed only if a context
    // was made, and before the base class tears the world down.
    void TearDown() override {
        // draw_plane runs one layer's pass rather than a whole view, so the record of layers that
        // accepted requests is cleared here.
        clear_accepted_render_layers();
        light_source = {};
        lighting_draw_trace = nullptr;
        render_view_hooks.set_object_matrix = nullptr;
        render_view_hooks.get_normal_cone = nullptr;
        if (context_made_) {
            library::reset_transforms();
            vertices_.free_copy(0);
            indices_.free_copy(0);
        }
        SampleLibraryWorld::TearDown();
    }

    Material* make_lit_material(uint32_t entry) {
        // Static because the description refers to these arrays by pointer; they stay valid after
        // the function returns.
        static uint32_t textures[] = {white_texture_id, normal_map_id};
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
        // Six words but five fibres: the first word holds the source stream field, and the rest
        // describe position, uv, colour, normal and tangent.
        description.fibre_tags = {fibre_tags, 6};
        Material* const material = material_server.create_material(description);
        material->update_pending();
        // If the material settled on another entry, the cases would be testing passes other than
        // the ones they name.
        EXPECT_EQ(material->selected_entry, entry);
        return material;
    }

    // One frame of the lit layer over the plane; the picture, and how many
    // light passes were drawn.
    std::vector<uint8_t> draw_plane(Material* material, const RenderInfo& info, bool with_cones) {
        // Without the hook there is no cone to prove anything with, so the light pass is drawn in
        // full; that picture is the reference.
        render_view_hooks.get_normal_cone = with_cones ? &get_plane_cone : nullptr;
        set_active_render_layers(1u << nmap_layer);
        clear_to(packed_black);
        light_passes = 0;
        queue_render_request(info, streams_, 2, material, 0, 0);
        // Runs the lit layer alone, so no other layer's drawing can get into the picture or hide a
        // difference.
        get_render_layer(nmap_layer)->render_request_pass(nmap_layer, true);
        // Four bytes a pixel, 16384 for the 64 x 64 picture.
        std::vector<uint8_t> picture(size * size * 4);
        gl.glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
        return picture;
    }

    Material* plain_ = nullptr;
    Material* normal_mapped_ = nullptr;
    Stream vertices_;
    Stream indices_;
    const Stream* streams_[2] = {&vertices_, &indices_};
};

// Stands in for a mesh: the cone hook, not the mesh server, answers for it.
const Mesh* const some_mesh = reinterpret_cast<const Mesh*>(&plane_vertices);

// Draws each case twice, without and with the cone, and checks both the pass count and the
// picture: skipping a pass must save work without changing a byte.
TEST_F(SampleLightFacing, APassIsLeftOutExactlyWhereTheSurfaceProvablyFacesAway) {
    struct Case {
        const char* name;
        bool normal_mapped;
        bool global;
        // Points from the surface to the light; the light structures want the opposite direction,
        // so it is negated when they are filled.
        geometry::Vector3 towards_light;
        geometry::Quaternion rotation;
        float scale;
        bool left_out;
    };
    const geometry::Quaternion none{0, 0, 0, 1};
    // The plane's normal is +z, so a light towards -z is behind it. The margin lies between 0.005
    // and 0.02 radians past the edge: the first keeps its pass and the second loses it.
    // Normal-mapped, mirrored and scaled surfaces keep the pass even with the light straight
    // behind, because the cone of plain normals is not taken as proof for them.
    const Case cases[] = {
        {"facing away from a directional light", false, false, {0, 0, -1}, none, 1, true},
        {"facing away from the global light", false, true, {0, 0, -1}, none, 1, true},
        {"facing away at a slant", false, false, past_the_edge(0.3), none, 1, true},
        {"turned towards the light", false, false, {0, 0, 1}, none, 1, false},
        {"grazing, the light in the plane", false, false, past_the_edge(0.0), none, 1, false},
        {"tilted away but within the margin", false, false, past_the_edge(0.005), none, 1, false},
        {"just past the margin", false, false, past_the_edge(0.02), none, 1, true},
        {"normal-mapped, facing away", true, false, {0, 0, -1}, none, 1, false},
        {"normal-mapped, global light", true, true, {0, 0, -1}, none, 1, false},
        {"turned over by its placement, light above",
         false,
         false,
         {0, 0, 1},
         about_x(std::numbers::pi_v<float>),
         1,
         true},
        {"turned over by its placement, light below",
         false,
         false,
         {0, 0, -1},
         about_x(std::numbers::pi_v<float>),
         1,
         false},
        {"a quarter turn, light along its new normal",
         false,
         false,
         {0, -1, 0},
         about_x(std::numbers::pi_v<float> / 2),
         1,
         false},
        {"a quarter turn, light behind it", false, false, {0, 1, 0}, about_x(std::numbers::pi_v<float> / 2), 1, true},
        {"mirrored", false, false, {0, 0, -1}, none, -1, false},
        {"scaled", false, false, {0, 0, -1}, none, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a default light so that nothing set for one case carries into the next.
        test_light = LightRender{};
        test_light.type = static_cast<uint8_t>(LightType::directional);
        test_light.on = 1;
        test_light.direction = -c.towards_light;
        test_light.colour = {0.6f, 0.5f, 0.4f, 1};
        test_light.intensity = 1;
        test_light.range = 100;
        test_global = GlobalLightRender{};
        test_global.direction = {-c.towards_light.x, -c.towards_light.y, -c.towards_light.z, 0};
        test_global.colour = {0.7f, 0.6f, 0.5f, 1};
        test_global.intensity = 1;
        test_global.on = 1;
        RenderInfo info;
        info.object_id = 1;
        // The pointer is really the address of the vertices and must not be read as a mesh; it
        // only gives the request a mesh that isn't null.
        info.mesh = some_mesh;
        info.rotation = c.rotation;
        info.scale = {c.scale, c.scale, c.scale};
        // Both lights are switched on in each case, but the list picks just one of them, so the
        // full draw has exactly one light pass.
        info.light_list = c.global ? light_list_global_without_shadow : 1;
        Material* const material = c.normal_mapped ? normal_mapped_ : plain_;

        const std::vector<uint8_t> full = draw_plane(material, info, false);
        // Shows that the light does reach the plane without the cone. Otherwise a count of 0 in
        // the second draw would prove nothing.
        EXPECT_EQ(light_passes, 1u);
        const std::vector<uint8_t> picture = draw_plane(material, info, true);
        EXPECT_EQ(light_passes, c.left_out ? 0u : 1u);
        // Compared inside EXPECT_TRUE, so a mismatch reports the case's name without printing both
        // pictures.
        EXPECT_TRUE(picture == full);
    }
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(NormalCone, BoundsTheNormalsOrRefusesThoseItCannot) {
    // made says whether a cone must come out at all; spread_cosine is compared only when it does,
    // so refused cases leave it at 0.
    struct Case {
        const char* name;
        std::vector<float> normals;  // three per vertex
        std::vector<uint16_t> indices;
        bool made;
        float spread_cosine;
    };
    const float s = std::sqrt(0.5f);
    // Lengths don't matter: normals of length 2, 1 and 3 along +z give a spread cosine of 1. Two
    // normals 45 degrees either side of +z give the square root of a half, about 0.707. In "spread
    // past a right angle" the third normal points almost opposite the middle of the other two, so
    // no useful cone holds all three.
    const Case cases[] = {
        {"one direction", {0, 0, 2, 0, 0, 1, 0, 0, 3}, {0, 1, 2}, true, 1.0f},
        {"two at a right angle", {0, s, s, 0, -s, s}, {0, 1}, true, s},
        {"only the indexed vertices count", {0, 0, 1, 0, 0, -1, 0, 0, 1}, {0, 2, 0}, true, 1.0f},
        {"a zero normal", {0, 0, 1, 0, 0, 0}, {0, 1}, false, 0},
        {"not finite", {0, 0, 1, 0, NAN, 1}, {0, 1}, false, 0},
        {"opposite normals", {0, 0, 1, 0, 0, -1}, {0, 1}, false, 0},
        {"spread past a right angle", {1, 0, 0, 0, 1, 0, -s, -s, 0.1f}, {0, 1, 2}, false, 0},
        {"an index past the vertices", {0, 0, 1}, {0, 1}, false, 0},
        {"no indices", {0, 0, 1}, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NormalCone cone;
        // The normals are packed with nothing between them, so the stride is 12 bytes and the
        // offset 0. The byte size bounds the reads: with a single normal, index 1 would start at
        // byte 12, the very end of the data.
        const bool made = make_normal_cone(reinterpret_cast<const uint8_t*>(c.normals.data()),
                                           static_cast<uint32_t>(c.normals.size() * sizeof(float)), 3 * sizeof(float),
                                           0, c.indices.data(), static_cast<uint32_t>(c.indices.size()), &cone);
        // Stops the test on a mismatch, so the checks below don't read a cone that was never made.
        ASSERT_EQ(made, c.made);
        if (made) {
            EXPECT_NEAR(cone.spread_cosine, c.spread_cosine, 1e-5f);
            // Every normal lies within the spread of the axis.
            for (const uint16_t index : c.indices) {
                const float* const n = &c.normals[3 * index];
                // The input normals need not have unit length, so the dot product is divided by
                // the length to get a true cosine.
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                const float cosine = (n[0] * cone.axis.x + n[1] * cone.axis.y + n[2] * cone.axis.z) / length;
                // A larger cosine means a smaller angle, so being inside the cone means at least
                // the spread cosine, less a little for rounding.
                EXPECT_GE(cosine, cone.spread_cosine - 1e-5f);
            }
        }
    }
}

}  // namespace
}  // namespace zolt::renderer
