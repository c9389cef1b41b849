// A visual owns the lightmap of its mesh: the mesh's materials take the
// visual as their source object, so constants that read object properties
// draw what the visual (or an object it inherits from) holds. Drawn through
// the whole view driver with a camera at (5, 1, 2) looking along +Y, so the
// cube straight ahead covers the middle of the picture. Property changes
// reach the picture once builtin 618 refreshes the visual's bindings, which
// also covers the decals laid on it.
#include <gtest/gtest.h>

#include <cmath>

#include "support/builtin_call.h"
#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/program/builtin_bindings.h"
#include "zolt/renderer/decals/decal_server.h"
#include "zolt/renderer/mesh/mesh_lightmap.h"
#include "zolt/renderer/visuals/visual_world.h"

namespace zolt::renderer {
namespace {

using test_support::Pixel;
namespace p = visual_property;

constexpr uint32_t lightmap_create_visuals_builtin = 597;
constexpr uint32_t lightmap_refresh_builtin = 618;
constexpr uint32_t colour_property = 0x4000005A;

// Tag source 5: a property of the material's source object.
constexpr uint32_t property_tag(uint32_t id) {
    return id | 5u << 16;
}
// Tag source 1, special value 20: the request's scale, which the entry's
// pass reads as constant tag 1.
constexpr uint32_t object_scale_tag = 19 | 1u << 16;

// Cubes of the object-flat entry: one drawn in the colour property, three in
// visual parameters 214 to 216, and a blue one that draws its own vector.
constexpr uint32_t colour_cube = 3;
constexpr uint32_t first_parameter_cube = 4;
constexpr uint32_t blue_cube = 7;
// A room's mesh whose texture tag 4, the lightmap tag, names its texture 0.
constexpr uint32_t lightmapped_room = 8;
constexpr uint32_t room_lightmap = 0x20007300;

constexpr geometry::Vector3 ahead{5, 4, 2};

MeshBuild make_object_cube(std::vector<uint32_t> constant_tags, std::vector<float> vector = {}) {
    MeshBuild build = test_support::make_cube_build(0.5f, test_support::object_flat_entry);
    MeshBuildMaterial& material = build.material_sets[0][0];
    // A table of its own stands in for the entry's defaults.
    if (!constant_tags.empty()) {
        constant_tags.push_back(object_scale_tag);
    }
    material.tables[2] = std::move(constant_tags);
    for (const float value : vector) {
        uint32_t word;
        std::memcpy(&word, &value, sizeof word);
        material.tables[0].push_back(word);
    }
    return build;
}

uint8_t to_byte(float value) {
    return static_cast<uint8_t>(std::lround(value * 255.0f));
}

::testing::AssertionResult shows(const Pixel& shown, float red, float green, float blue) {
    const uint8_t expected[] = {to_byte(red), to_byte(green), to_byte(blue)};
    for (size_t channel = 0; channel < 3; ++channel) {
        if (std::abs(int{shown[channel]} - int{expected[channel]}) > 1) {
            return ::testing::AssertionFailure()
                   << "shows " << int{shown[0]} << " " << int{shown[1]} << " " << int{shown[2]} << ", expected "
                   << int{expected[0]} << " " << int{expected[1]} << " " << int{expected[2]};
        }
    }
    return ::testing::AssertionSuccess();
}

class VisualLightmapOwner : public test_support::VisualWorld {
protected:
    void SetUp() override {
        using test_support::add_mesh;
        using test_support::lay_out_mesh;
        add_mesh(extra_resources_, colour_cube, lay_out_mesh(make_object_cube({property_tag(colour_property)})));
        for (uint32_t parameter = 0; parameter < 3; ++parameter) {
            add_mesh(extra_resources_, first_parameter_cube + parameter,
                     lay_out_mesh(make_object_cube({property_tag(p::shader_parameter_1 + parameter)})));
        }
        add_mesh(extra_resources_, blue_cube, lay_out_mesh(make_object_cube({}, {0, 0, 1, 1})));
        MeshBuild room = make_object_cube({}, {0, 0, 1, 1});
        room.material_sets[0][0].tables[1] = {room_lightmap};
        room.material_sets[0][0].tables[3] = {0, 0, 0, 0, 4u << 16};
        add_mesh(extra_resources_, lightmapped_room, lay_out_mesh(room));
        VisualWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        core::bind_all_builtins();
        core::dictionary_server.register_server();
        decal_server.register_server();
        decal_server.create_index_stream();
        make_camera_view();
    }
    void TearDown() override {
        if (decal_server.is_registered()) {
            decal_server.release_index_stream();
            decal_server.unregister_server();
        }
        VisualWorld::TearDown();
        if (core::dictionary_server.is_registered()) {
            core::dictionary_server.unregister_server();
        }
    }

    void make_camera_view() {
        Camera* const camera = camera_server.create_camera();
        core::Property value;
        value.set_float(0x5000000, 0.25f);
        ASSERT_TRUE(camera->set_property(camera_property::horizontal_field_of_view, value));
        value.set_float(0x5000000, 0);
        ASSERT_TRUE(camera->set_property(camera_property::vertical_field_of_view, value));
        const float position[] = {5, 1, 2};
        value.set_floats(0x3000000, position, 3);
        ASSERT_TRUE(camera->set_property(camera_property::position, value));
        viewport_ = static_cast<Viewport*>(viewport_server.create_object_internal(0));
        value.set_u32(0x10000FB, camera->get_handle());
        ASSERT_TRUE(viewport_->set_property(0x10000FB, value));
        value.set_u32(0x30000FE, 0x0F3FF);
        ASSERT_TRUE(viewport_->set_property(0x30000FE, value));
    }

    // A frame as the engine runs it: the server passes, then the view; the
    // middle pixel, where the cube ahead stands.
    Pixel draw_middle() {
        decal_server.update();
        run_server_passes();
        EXPECT_TRUE(draw_view());
        return read_pixel(32, 32);
    }

    void place(Visual* visual, const geometry::Vector3& position) {
        core::Property value;
        value.set_u32(0x1000000, make_placement(position)->get_handle());
        ASSERT_TRUE(visual->set_property(p::placement, value));
    }

    static void set_colour(core::ServerObject* object, float red, float green, float blue) {
        const float colour[] = {red, green, blue, 1};
        core::Property value;
        value.set_floats(0x4000000, colour, 4);
        ASSERT_TRUE(object->set_property(colour_property, value));
    }

    static bool set_word_of(core::ServerObject* object, uint32_t id, uint32_t word) {
        core::Property value;
        value.set_u32(id & 0xFF000000u, word);
        return object->set_property(id, value);
    }

    Visual* find_visual_of(uint32_t mesh_id) {
        Visual* found = nullptr;
        core::for_each_live_object(&visual_server, [&](core::ServerObject* object) {
            auto* const visual = static_cast<Visual*>(object);
            const Mesh* const mesh = mesh_server.find_mesh(visual->get_mesh());
            if (mesh != nullptr && mesh->get_mesh_id() == mesh_id) {
                found = visual;
            }
        });
        return found;
    }

    test::BuiltinCall call_;
};

TEST_F(VisualLightmapOwner, BuiltinVisualsDrawTheirColourAndWhatTheyInheritOnceRefreshed) {
    core::Dictionary* const parent = core::dictionary_server.create_dictionary(4);
    set_colour(parent, 1, 0, 0);
    call_.call(lightmap_create_visuals_builtin, {0, parent->get_handle()});
    Visual* const visual = find_visual_of(mesh_id_variant + colour_cube);
    ASSERT_NE(visual, nullptr);
    const Mesh* const mesh = mesh_server.find_mesh(visual->get_mesh());
    EXPECT_EQ(get_mesh_lightmap_owner(*mesh), visual->get_handle());
    ASSERT_TRUE(set_word(visual, p::visible, 1));
    place(visual, ahead);
    // The builtin's own colour: white.
    EXPECT_TRUE(shows(draw_middle(), 1, 1, 1));

    // A changed colour waits for the refresh.
    set_colour(visual, 0.2f, 0.6f, 1);
    EXPECT_TRUE(shows(draw_middle(), 1, 1, 1));
    call_.call(lightmap_refresh_builtin, {visual->get_handle(), requeue_dynamic_constants});
    EXPECT_TRUE(shows(draw_middle(), 0.2f, 0.6f, 1));

    // Without a colour of its own the visual answers with its parent's.
    ASSERT_TRUE(visual->remove_property(colour_property));
    call_.call(lightmap_refresh_builtin, {visual->get_handle(), requeue_dynamic_constants});
    EXPECT_TRUE(shows(draw_middle(), 1, 0, 0));
}

TEST_F(VisualLightmapOwner, VisualParametersReachTheDrawAsTheShaderReadsThem) {
    const float parameters[] = {0.25f, 0.5f, 0.75f};
    for (uint32_t read = 0; read < 3; ++read) {
        SCOPED_TRACE(214 + read);
        Visual* const visual = visual_server.create_visual(mesh_id_variant + first_parameter_cube + read);
        for (uint32_t parameter = 0; parameter < 3; ++parameter) {
            ASSERT_TRUE(set_float(visual, p::material_parameter_1 + parameter, parameters[parameter]));
        }
        place(visual, ahead);
        const float shown = parameters[read];
        EXPECT_TRUE(shows(draw_middle(), shown, shown, shown));

        ASSERT_TRUE(set_float(visual, p::material_parameter_1 + read, 0.125f));
        call_.call(lightmap_refresh_builtin, {visual->get_handle(), requeue_dynamic_constants});
        EXPECT_TRUE(shows(draw_middle(), 0.125f, 0.125f, 0.125f));
        visual_server.destroy_object_internal(visual);
    }
}

TEST_F(VisualLightmapOwner, TheLastVisualToTakeASharedMeshOwnsItAndLetsGoWhenItGoes) {
    Visual* const first = visual_server.create_visual(colour_cube);
    Visual* const second = visual_server.create_visual(colour_cube);
    Mesh* const mesh = mesh_server.find_mesh(first->get_mesh());
    ASSERT_EQ(first->get_mesh(), second->get_mesh());
    EXPECT_EQ(get_mesh_lightmap_owner(*mesh), second->get_handle());

    // Taking another mesh hands the old one back only when it was the owner.
    Visual* const blue = visual_server.create_visual(blue_cube);
    ASSERT_TRUE(set_word(first, p::mesh, blue->get_mesh()));
    EXPECT_EQ(get_mesh_lightmap_owner(*mesh), second->get_handle());
    EXPECT_EQ(get_mesh_lightmap_owner(*mesh_server.find_mesh(blue->get_mesh())), first->get_handle());
    ASSERT_TRUE(set_word(first, p::mesh, mesh->get_handle()));
    EXPECT_EQ(get_mesh_lightmap_owner(*mesh), first->get_handle());
    visual_server.destroy_object_internal(first);
    EXPECT_EQ(get_mesh_lightmap_owner(*mesh), 0u);
}

TEST_F(VisualLightmapOwner, RefreshingAVisualRebindsTheDecalsLaidOnIt) {
    Visual* const wall = visual_server.create_visual(blue_cube);
    place(wall, ahead);
    set_colour(wall, 0, 1, 0);
    // Standing where it was placed before decals are laid on it.
    EXPECT_TRUE(shows(draw_middle(), 0, 0, 1));
    DecalDescription description;
    description.shader_index = test_support::property_colour_decal_entry;
    description.width = description.height = 0.5f;
    description.lifetime = 100000;
    Decal* const set = decal_server.find_or_create_set(description, wall->get_handle());
    ASSERT_NE(set, nullptr);
    // The set answers with what it lies on for what it does not hold.
    core::Property link;
    ASSERT_TRUE(set->get_property(core::property_id::inherited::parent_link, link));
    EXPECT_EQ(link.get_u32(), wall->get_handle());
    // Just in front of the cube's face towards the camera, facing it.
    set->spawn_in_world_space({ahead.x, ahead.y - 0.55f, ahead.z}, geometry::identity_quaternion(), 1, nullptr);
    EXPECT_TRUE(shows(draw_middle(), 0, 1, 0));
    // Beside the decal, the cube's own blue.
    EXPECT_TRUE(shows(read_pixel(32 + 5, 32), 0, 0, 1));

    set_colour(wall, 1, 1, 0);
    EXPECT_TRUE(shows(draw_middle(), 0, 1, 0));
    call_.call(lightmap_refresh_builtin, {wall->get_handle(), requeue_dynamic_constants});
    EXPECT_TRUE(shows(draw_middle(), 1, 1, 0));
}

TEST_F(VisualLightmapOwner, ASectorOwnsTheLightmapOfItsMeshWhileItHoldsIt) {
    Mesh* const mesh = mesh_server.acquire_mesh(lightmapped_room);
    servers::Sector* const room = rooms_[0];
    ASSERT_TRUE(set_word_of(room, servers::sector_property::mesh, mesh->get_handle()));
    EXPECT_EQ(get_mesh_lightmap_owner(*mesh), room->get_handle());
    EXPECT_EQ(room->get_lightmap_texture(), room_lightmap);

    // A visual taking the mesh over keeps it when the sector lets go.
    Visual* const visual = visual_server.create_visual(lightmapped_room);
    ASSERT_EQ(visual->get_mesh(), mesh->get_handle());
    ASSERT_TRUE(set_word_of(room, servers::sector_property::mesh, 0));
    EXPECT_EQ(get_mesh_lightmap_owner(*mesh), visual->get_handle());
    EXPECT_EQ(room->get_lightmap_texture(), 0u);

    ASSERT_TRUE(set_word_of(room, servers::sector_property::mesh, mesh->get_handle()));
    servers::sector_server.destroy_object_internal(room);
    EXPECT_EQ(get_mesh_lightmap_owner(*mesh), 0u);
}

}  // namespace
}  // namespace zolt::renderer
