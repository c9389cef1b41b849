// The view driver over three rooms in a row (area 9: room 0 from x = 0 to
// 10, room 1 to 20, room 2 to 30, doors at x = 10 and x = 20), each room
// drawing a cube in its middle with its own lightmap: the viewport update keeps the rooms
// around the camera's room resident, the walk starts in the last room the
// camera was in, and the frame's debug objects end with the frame.
#include <gtest/gtest.h>

#include <cstring>

#include "zolt/core/placement/placement_server.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/navigation/area_builder.h"
#include "zolt/navigation/loadable_area.h"
#include "zolt/navigation/portal.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/batcher/batcher_test_support.h"
#include "zolt/renderer/camera/camera.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/mesh/mesh_fixtures.h"
#include "zolt/renderer/mesh/mesh_server.h"
#include "zolt/renderer/shaders/shader_library_format.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zolt/renderer/view/view_hooks.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace zolt::renderer {
namespace {

using test_support::Pixel;

constexpr uint32_t rooms_area = 9;
constexpr uint32_t room_count = 3;
constexpr uint32_t first_lightmap = 0x20006000;
constexpr uint32_t lightmap_step = 0x100;
constexpr float room_width = 10;

uint32_t room_location(uint32_t room) {
    return servers::make_sector_location(rooms_area, room);
}

servers::AreaDescription make_rooms_in_a_row() {
    servers::AreaDescription area;
    for (uint32_t room = 0; room < room_count; ++room) {
        servers::AreaSectorDescription sector;
        const float x = room * room_width;
        sector.box = {{x, 0, 0}, {x + room_width, 10, 4}};
        area.sectors.push_back(sector);
    }
    // Room 0 names room 2, beyond its neighbour, for prefetch.
    area.sectors[0].lightmap_prefetch = {room_location(2)};
    for (const float x : {10.0f, 20.0f}) {
        area.portals.push_back({{{x, 4, 0}, {x, 4, 3}, {x, 6, 3}, {x, 6, 0}}});
    }
    area.roots = servers::make_box_roots(room_count);
    return area;
}

test_support::TextureFixture make_lightmap(uint32_t id) {
    test_support::TextureFixture fixture;
    fixture.id = id;
    fixture.format =
        make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, 1, TextureFilter::nearest, 0, true);
    fixture.width = fixture.height = 4;
    fixture.surfaces = test_support::make_surfaces(fixture.format, 4, 4, 1,
                                                   [](uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* texel) {
                                                       texel[0] = texel[1] = texel[2] = texel[3] = 255;
                                                   });
    return fixture;
}

// A cube of edge 4 about the centre, in world coordinates as a room's mesh
// is, in the layered entry's flat red; its material names its first
// texture as the lightmap.
MeshResources make_lit_cube(uint32_t lightmap, const geometry::Vector3& centre) {
    MeshBuild build = test_support::make_cube_build(2, test_support::layered_entry, {lightmap});
    std::vector<uint8_t>& vertices = build.streams[0].bytes;
    for (size_t at = 0; at + test_support::cube_vertex_stride <= vertices.size();
         at += test_support::cube_vertex_stride) {
        float position[3];
        std::memcpy(position, &vertices[at], sizeof position);
        position[0] += centre.x;
        position[1] += centre.y;
        position[2] += centre.z;
        std::memcpy(&vertices[at], position, sizeof position);
    }
    const auto move = [&](MeshSphere& sphere) {
        sphere.x += centre.x;
        sphere.y += centre.y;
        sphere.z += centre.z;
    };
    move(build.sphere);
    for (MeshBuildPart& part : build.parts) {
        move(part.sphere);
        for (MeshBuildSubPart& sub_part : part.sub_parts) {
            move(sub_part.sphere);
        }
    }
    const float lanes[3] = {centre.x, centre.y, centre.z};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        build.box_minimum[axis] += lanes[axis];
        build.box_maximum[axis] += lanes[axis];
    }
    MeshBuildMaterial& material = build.material_sets[0][0];
    for (int copy = 0; copy < 2; ++copy) {
        for (const float value : {1.0f, 0.0f, 0.0f, 1.0f}) {
            uint32_t word;
            std::memcpy(&word, &value, sizeof word);
            material.tables[0].push_back(word);
        }
    }
    material.tables[3] = {
        0, 0, 0, 0, shader_library::make_tag_word(static_cast<uint32_t>(shader_library::TextureSource::material), 0)};
    return test_support::lay_out_mesh(build);
}

class SectorViewDriver : public test_support::BatcherWorld {
protected:
    void SetUp() override {
        servers::AreaDescription area = make_rooms_in_a_row();
        test::Bytes layout, partition;
        std::string error;
        ASSERT_TRUE(servers::build_area(rooms_area, area, &layout, &partition, &error)) << error;
        extra_resources_.push_back(test::make_resource(servers::get_area_layout_id(rooms_area), layout));
        extra_resources_.push_back(test::make_resource(servers::get_area_partition_id(rooms_area), partition));
        tools::PackDescription textures;
        for (uint32_t room = 0; room < room_count; ++room) {
            test_support::add_texture(textures, make_lightmap(lightmap(room)));
            test_support::add_mesh(extra_resources_, room + 1,
                                   make_lit_cube(lightmap(room), {room * room_width + 5, 5, 2}));
        }
        extra_resources_.insert(extra_resources_.end(), textures.resources.begin(), textures.resources.end());
        BatcherWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The flat library has none of the layers' own materials.
        rendering_command_hooks.update_render_layers = nullptr;
        core::dictionary_server.register_server();
        core::placement_server.register_server();
        camera_server.register_server();
        servers::loadable_area_server.register_server();
        servers::sector_server.register_server();
        servers::portal_server.register_server();
        mesh_server.register_server();
        viewport_server.register_server();
        debug_draw_server.register_server();
        registered_ = true;

        ASSERT_NE(servers::loadable_area_server.create_area(rooms_area), nullptr);
        for (uint32_t room = 0; room < room_count; ++room) {
            rooms_[room] = servers::sector_server.create_sector(room_location(room));
            core::Property value;
            value.set_u32(0x1000000, mesh_server.acquire_mesh(room + 1)->get_handle());
            ASSERT_TRUE(rooms_[room]->set_property(servers::sector_property::mesh, value));
            ASSERT_EQ(rooms_[room]->get_lightmap_texture(), lightmap(room));
            // Drawn where it was modelled.
            core::Placement* const placement = core::placement_server.create_placement();
            value.set_u32(0x1000000, placement->get_handle());
            ASSERT_TRUE(rooms_[room]->set_property(servers::sector_property::placement, value));
        }
        core::Property flag;
        flag.set_u32(0x3000000, 1);
        ASSERT_TRUE(rooms_[0]->set_property(servers::sector_property::lightmap_prefetch, flag));
        servers::portal_server.create_portal(room_location(0));
        servers::portal_server.create_portal(room_location(1));
        servers::portal_server.relink_portals();

        camera_ = camera_server.create_camera();
        auto* const viewport = static_cast<Viewport*>(viewport_server.create_object_internal(0));
        core::Property camera_handle;
        camera_handle.set_u32(0x10000FB, camera_->get_handle());
        ASSERT_TRUE(viewport->set_property(0x10000FB, camera_handle));
        // The lightmaps in use, as the rooms' drawing would hold them; a
        // frame uploads them.
        for (uint32_t room = 0; room < room_count; ++room) {
            ASSERT_NE(texture_server.create_texture(lightmap(room)), nullptr);
        }
        issue_rendering_command(render_frame_command);
        for (uint32_t room = 0; room < room_count; ++room) {
            const TextureObject* const texture = find_lightmap(room);
            ASSERT_NE(texture, nullptr) << room;
            ASSERT_NE(texture->get_upload_state(), TextureUploadState::not_uploaded) << room;
        }
    }
    void TearDown() override {
        if (registered_) {
            debug_draw_server.unregister_server();
            viewport_server.unregister_server();
            mesh_server.unregister_server();
            servers::portal_server.unregister_server();
            servers::sector_server.unregister_server();
            servers::loadable_area_server.unregister_server();
            camera_server.unregister_server();
            core::placement_server.unregister_server();
            core::dictionary_server.unregister_server();
        }
        view_hooks = ViewHooks{};
        BatcherWorld::TearDown();
    }

    static uint32_t lightmap(uint32_t room) { return first_lightmap + room * lightmap_step; }
    static TextureObject* find_lightmap(uint32_t room) { return texture_server.find_texture(lightmap(room)); }

    void place_camera(const geometry::Vector3& position, const geometry::Quaternion& rotation = {}) {
        core::Placement* const placement = core::placement_server.get_typed_object(camera_->get_placement());
        placement->set_world_position(position);
        placement->set_world_rotation(rotation);
    }

    // The lightmaps' stamps after one frame that draws nothing, and the
    // completed count that frame stamped with.
    struct Stamps {
        uint32_t now = 0;
        uint32_t room[room_count] = {};
    };
    Stamps run_update_frame() {
        Stamps stamps;
        stamps.now = read_completed_counter();
        issue_rendering_command(update_frame_command);
        for (uint32_t room = 0; room < room_count; ++room) {
            stamps.room[room] = find_lightmap(room)->get_last_used_frame();
        }
        return stamps;
    }

    bool registered_ = false;
    servers::Sector* rooms_[room_count] = {};
    Camera* camera_ = nullptr;
};

TEST_F(SectorViewDriver, TheCamerasRoomAndWhatLiesAroundItStayResident) {
    // In room 0: its own lightmap now, room 1 behind the door twenty frames
    // ago, room 2 from the prefetch list fifteen.
    place_camera({5, 5, 1.5f});
    const Stamps in_first = run_update_frame();
    EXPECT_EQ(in_first.room[0], in_first.now);
    EXPECT_EQ(in_first.room[1], in_first.now - 20);
    EXPECT_EQ(in_first.room[2], in_first.now - 15);

    // Room 1 asks for no prefetch: only its own lightmap moves on.
    place_camera({15, 5, 1.5f});
    const Stamps in_second = run_update_frame();
    EXPECT_EQ(in_second.room[1], in_second.now);
    EXPECT_EQ(in_second.room[0], in_first.room[0]);
    EXPECT_EQ(in_second.room[2], in_first.room[2]);

    // Out of every room nothing is kept, however long the camera stays.
    place_camera({15, 5, 50});
    const Stamps outside = run_update_frame();
    const Stamps later = run_update_frame();
    for (uint32_t room = 0; room < room_count; ++room) {
        EXPECT_EQ(later.room[room], in_second.room[room]) << room;
    }
    EXPECT_GT(later.now, outside.now);
}

TEST_F(SectorViewDriver, ACameraThatLeavesEveryRoomStillSeesFromTheLastOne) {
    // Looking straight down: screen right is +x, screen up is +y.
    const geometry::Quaternion down{-0.70710678f, 0, 0, 0.70710678f};
    core::Property lens;
    lens.set_float(0x5000000, 0.25f);
    ASSERT_TRUE(camera_->set_property(camera_property::horizontal_field_of_view, lens));
    lens.set_float(0x5000000, 0);
    ASSERT_TRUE(camera_->set_property(camera_property::vertical_field_of_view, lens));
    place_camera({5, 5, 1.5f}, down);
    viewport_server.update();
    ASSERT_EQ(camera_->get_current_sector(), rooms_[0]->get_handle());

    // High above the door to room 1, both cubes in the frustum: the walk
    // still starts in room 0 and sees room 1 only through the door, edge-on
    // from here, so room 0's cube is drawn and room 1's is not.
    place_camera({9.5f, 5, 15}, down);
    viewport_server.update();
    ASSERT_EQ(camera_->get_current_sector(), 0u);
    ASSERT_TRUE(viewport_server.render_viewports());
    // Cube tops at z = 4, 11 below the eye, over 32 pixels a unit of 11.
    const Pixel black{0, 0, 0, 255};
    EXPECT_NE(read_pixel(19, 32), black) << "room 0's cube";
    EXPECT_EQ(read_pixel(48, 32), black) << "room 1's cube";
}

TEST_F(SectorViewDriver, ObjectsMadeForAFrameEndWithIt) {
    core::ServerObject* const primitive = debug_draw_server.create_object_internal(0);
    ASSERT_NE(primitive, nullptr);
    const core::ObjectHandle handle = primitive->get_handle();
    ASSERT_TRUE(debug_draw_server.add_frame_object(handle));
    EXPECT_FALSE(debug_draw_server.add_frame_object(handle)) << "one a frame";
    place_camera({5, 5, 1.5f});
    viewport_server.update();
    ASSERT_TRUE(viewport_server.render_viewports());
    EXPECT_EQ(core::resolve_handle(handle), nullptr);
    // The list is empty again for the next frame.
    EXPECT_TRUE(debug_draw_server.add_frame_object(handle));
}

}  // namespace
}  // namespace zolt::renderer
