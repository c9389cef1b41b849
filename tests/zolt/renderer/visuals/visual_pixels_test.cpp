// Textured cube visuals drawn through the whole view driver with the
// sample's textured object entry: every pixel is checked against a ray the
// test casts itself through the camera's projection into the cube, which
// says whether the cube covers it and, when it does, which texel its face's
// texture coordinates reach. Pixels within one pixel of a silhouette, face
// or texel edge are left out. A torn cloth is checked the same way against
// its triangles as the simulation has them, each torn vertex textured
// halfway along the link it cut: stale indices or a torn vertex without
// its texture coordinates show as wrong pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>

#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_scene.h"
#include "zcontent/lib/cloth_description.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/object_server/alias_server.h"
#include "zolt/physics/physics_resource_format.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_cloth.h"
#include "zolt/physics/physx_cloth_descriptor.h"
#include "zolt/physics/physx_cloth_server.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_joint_server.h"
#include "zolt/physics/physx_server.h"
#include "zolt/renderer/backend/stream_fibres.h"
#include "zolt/renderer/visuals/visual_queue.h"
#include "zolt/renderer/visuals/visual_world.h"

namespace zolt::renderer {
namespace {

using test_support::Pixel;
namespace p = visual_property;
namespace ps = platform::physics;

constexpr uint32_t textured_object_entry = 24;
constexpr uint32_t textured_cube_mesh = 2;
constexpr uint32_t cube_texture_id = 0x20007200;
constexpr uint32_t texels = 4;
constexpr float half_edge = 0.5f;
// In room 0, looking along +Y.
constexpr geometry::Vector3 eye{5, 1, 2};
constexpr int32_t picture_size = 64;

// Texel (x, y), y counting up from v = 0: a colour of its own.
Pixel texel_colour(uint32_t x, uint32_t y) {
    return {static_cast<uint8_t>(40 + 60 * x), static_cast<uint8_t>(40 + 60 * y), 160, 255};
}

// Where no cube or cloth is met.
constexpr Pixel background{0, 0, 0, 255};

test_support::TextureFixture make_texel_grid() {
    test_support::TextureFixture fixture;
    fixture.id = cube_texture_id;
    fixture.format = make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, 1, TextureFilter::nearest, 0);
    fixture.width = fixture.height = texels;
    fixture.surfaces = test_support::make_surfaces(fixture.format, texels, texels, 1,
                                                   [](uint32_t, uint32_t, uint32_t x, uint32_t y, uint8_t* element) {
                                                       const Pixel colour = texel_colour(x, y);
                                                       // B, G, R, A bytes.
                                                       element[0] = colour[2];
                                                       element[1] = colour[1];
                                                       element[2] = colour[0];
                                                       element[3] = 255;
                                                   });
    return fixture;
}

MeshBuild make_textured_cube() {
    return test_support::make_white_vertex_cube_build(half_edge, textured_object_entry, {cube_texture_id});
}

struct Placed {
    geometry::Vector3 position;
    geometry::Quaternion rotation;
    float scale = 1;
};

// What the pixel centre's ray meets first: the texel of the face it hits,
// or nothing.
std::optional<Pixel> cast(const Placed& cube, float pixel_x, float pixel_y) {
    const geometry::Vector3 world_direction{(pixel_x - picture_size / 2.0f) / (picture_size / 2.0f), 1,
                                            (pixel_y - picture_size / 2.0f) / (picture_size / 2.0f)};
    const geometry::Quaternion back = geometry::conjugate(cube.rotation);
    const geometry::Vector3 start = geometry::rotate(back, eye - cube.position);
    const geometry::Vector3 direction = geometry::rotate(back, world_direction);
    const float h = half_edge * cube.scale;
    const float origin[3] = {start.x, start.y, start.z};
    const float step[3] = {direction.x, direction.y, direction.z};
    float nearest = INFINITY;
    int hit_axis = -1;
    for (int axis = 0; axis < 3; ++axis) {
        for (const float side : {-h, h}) {
            if (std::fabs(step[axis]) < 1e-9f) {
                continue;
            }
            const float t = (side - origin[axis]) / step[axis];
            if (t <= 0 || t >= nearest) {
                continue;
            }
            bool inside = true;
            for (int other = 0; other < 3; ++other) {
                if (other != axis && std::fabs(origin[other] + t * step[other]) > h) {
                    inside = false;
                }
            }
            if (inside) {
                nearest = t;
                hit_axis = axis;
            }
        }
    }
    if (hit_axis < 0) {
        return std::nullopt;
    }
    // The face's texture coordinates as the fixture lays them: u along its
    // first edge from its corner, v along its second.
    const float hit[3] = {origin[0] + nearest * step[0], origin[1] + nearest * step[1], origin[2] + nearest * step[2]};
    const float x = hit[0] / h, y = hit[1] / h, z = hit[2] / h;
    float u = 0, v = 0;
    const bool positive = hit[hit_axis] > 0;
    switch (hit_axis) {
    case 2:
        u = positive ? (x + 1) / 2 : (1 - x) / 2;
        v = (y + 1) / 2;
        break;
    case 0:
        u = positive ? (1 - z) / 2 : (z + 1) / 2;
        v = (y + 1) / 2;
        break;
    default:
        u = (x + 1) / 2;
        v = positive ? (1 - z) / 2 : (z + 1) / 2;
        break;
    }
    const auto texel = [](float coordinate) {
        return std::min(texels - 1, static_cast<uint32_t>(std::max(0.0f, coordinate) * texels));
    };
    return texel_colour(texel(u), texel(v));
}

// What the ray through the pixel point shows among cubes that do not
// overlap.
std::optional<Pixel> cast_into_cubes(const std::vector<Placed>& cubes, float pixel_x, float pixel_y) {
    std::optional<Pixel> seen;
    for (const Placed& cube : cubes) {
        if (const std::optional<Pixel> hit = cast(cube, pixel_x, pixel_y)) {
            seen = hit;
        }
    }
    return seen.value_or(background);
}

// What the pixel must show, or nothing when a silhouette, face or texel
// edge passes within one pixel of its centre: the rays through the centre
// and the eight points one pixel around it all show one colour. A ray
// answers nothing where it cannot tell what is in front.
template <typename Ray>
std::optional<Pixel> expect_at(const Ray& ray, int32_t x, int32_t y) {
    std::optional<Pixel> expected;
    for (const float dx : {-1.0f, 0.0f, 1.0f}) {
        for (const float dy : {-1.0f, 0.0f, 1.0f}) {
            const std::optional<Pixel> shown = ray(x + 0.5f + dx, y + 0.5f + dy);
            if (!shown || (expected && *expected != *shown)) {
                return std::nullopt;
            }
            expected = shown;
        }
    }
    return expected;
}

bool is_close(const Pixel& a, const Pixel& b) {
    for (size_t channel = 0; channel < 3; ++channel) {
        if (std::abs(int{a[channel]} - int{b[channel]}) > 2) {
            return false;
        }
    }
    return true;
}

class VisualPixels : public test_support::VisualWorld {
protected:
    void SetUp() override {
        use_sample_shader_library_ = true;
        test_support::add_mesh(extra_resources_, textured_cube_mesh, test_support::lay_out_mesh(make_textured_cube()));
        const test_support::TextureResources texture = test_support::lay_out(make_texel_grid());
        extra_resources_.push_back(test::make_resource(cube_texture_id, texture.header));
        extra_resources_.push_back(test::make_resource(get_resident_levels_id(cube_texture_id), texture.resident, 4));
        VisualWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        make_camera_view();
    }

    // A viewport over the whole picture whose camera stands at the eye with
    // a 90-degree view; the view's items come from the visual server.
    void make_camera_view() {
        Camera* const camera = camera_server.create_camera();
        core::Property value;
        value.set_float(0x5000000, 0.25f);
        ASSERT_TRUE(camera->set_property(camera_property::horizontal_field_of_view, value));
        value.set_float(0x5000000, 0);
        ASSERT_TRUE(camera->set_property(camera_property::vertical_field_of_view, value));
        const float position[] = {eye.x, eye.y, eye.z};
        value.set_floats(0x3000000, position, 3);
        ASSERT_TRUE(camera->set_property(camera_property::position, value));
        viewport_ = static_cast<Viewport*>(viewport_server.create_object_internal(0));
        value.set_u32(0x10000FB, camera->get_handle());
        ASSERT_TRUE(viewport_->set_property(0x10000FB, value));
        // The layers a lit, textured visual needs; no glow over it.
        value.set_u32(0x30000FE, 0x0F3FF);
        ASSERT_TRUE(viewport_->set_property(0x30000FE, value));
    }

    Visual* place_cube(const Placed& cube) {
        Visual* const visual = visual_server.create_visual(textured_cube_mesh);
        core::Placement* const placement = make_placement(cube.position);
        placement->set_local_rotation(cube.rotation);
        core::Property value;
        value.set_u32(0x1000000, placement->get_handle());
        EXPECT_TRUE(visual->set_property(p::placement, value));
        EXPECT_TRUE(set_float(visual, p::uniform_scale, cube.scale));
        return visual;
    }

    // A frame as the engine runs it: the server passes, then the views.
    void draw_frame() {
        run_server_passes();
        // The first frame uploads the texture the materials bind.
        run_frame(nullptr);
        run_server_passes();
        ASSERT_TRUE(draw_view());
    }

    // Every pixel away from the edges shows what the rays predict; answers
    // how many pixels something other than the background was seen to
    // cover.
    template <typename Ray>
    uint32_t expect_rays_picture(const Ray& ray) {
        uint32_t covered = 0, mismatches = 0;
        for (int32_t y = 0; y < picture_size; ++y) {
            for (int32_t x = 0; x < picture_size; ++x) {
                const std::optional<Pixel> expected = expect_at(ray, x, y);
                if (!expected) {
                    continue;
                }
                const Pixel shown = read_pixel(x, y);
                if (!is_close(shown, *expected)) {
                    if (++mismatches <= 8) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << int{shown[0]} << " "
                                      << int{shown[1]} << " " << int{shown[2]} << ", expected " << int{(*expected)[0]}
                                      << " " << int{(*expected)[1]} << " " << int{(*expected)[2]};
                    }
                } else if ((*expected)[2] != 0) {
                    ++covered;
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
        return covered;
    }

    uint32_t expect_picture(const std::vector<Placed>& cubes) {
        return expect_rays_picture([&cubes](float x, float y) { return cast_into_cubes(cubes, x, y); });
    }
};

TEST_F(VisualPixels, ARotatedCubeCoversThePixelsItsCornersProjectToWithItsTexels) {
    const float half_angle = 0.3f;
    const Placed cube{{5.2f, 2.8f, 1.9f},
                      geometry::normalize({std::sin(half_angle) * 0.6f, std::sin(half_angle) * 0.48f,
                                           std::sin(half_angle) * 0.64f, std::cos(half_angle)}),
                      1};
    place_cube(cube);
    draw_frame();
    // Three faces in view; the pixels left once the texel edges are set
    // aside still cover each face.
    EXPECT_GT(expect_picture({cube}), 80u);
}

// Where the cube's front upper right corner lands in the picture: the cube
// faces the camera squarely.
std::pair<float, float> project_front_corner(const Placed& cube) {
    const float h = half_edge * cube.scale;
    const geometry::Vector3 corner = cube.position + geometry::Vector3{h, -h, h} - eye;
    return {picture_size / 2.0f * (1 + corner.x / corner.y), picture_size / 2.0f * (1 + corner.z / corner.y)};
}

// A cube at uniform scale 2 and at 0.5: the picture is the scaled cube's,
// texels included, and the pixel halfway between the projected corners of
// the scaled cube and of the cube at scale 1 shows the cube at scale 2 and
// the background at 0.5.
TEST_F(VisualPixels, AScaledCubeCoversThePixelsItsScaledCornersProjectTo) {
    struct Case {
        float scale;
        // Where along the view it stands.
        float y;
        uint32_t covered;
    };
    for (const Case& example : {Case{2, 5, 100}, Case{0.5f, 2.5f, 8}}) {
        SCOPED_TRACE(example.scale);
        const Placed cube{{eye.x, example.y, eye.z}, geometry::identity_quaternion(), example.scale};
        Placed unscaled = cube;
        unscaled.scale = 1;
        Visual* const visual = place_cube(cube);
        draw_frame();
        EXPECT_GT(expect_picture({cube}), example.covered);

        const auto [scaled_x, scaled_y] = project_front_corner(cube);
        const auto [unscaled_x, unscaled_y] = project_front_corner(unscaled);
        const int32_t x = static_cast<int32_t>((scaled_x + unscaled_x) / 2);
        const int32_t y = static_cast<int32_t>((scaled_y + unscaled_y) / 2);
        ASSERT_GT(std::fabs(scaled_x - unscaled_x), 4.0f);
        const bool inside = example.scale > 1;
        EXPECT_EQ(cast(cube, x + 0.5f, y + 0.5f).has_value(), inside);
        EXPECT_EQ(cast(unscaled, x + 0.5f, y + 0.5f).has_value(), !inside);
        EXPECT_EQ(read_pixel(x, y) != background, inside) << "at " << x << ", " << y;

        visual_server.destroy_object_internal(visual);
        draw_frame();
        visual_server.release_dead_objects(true);
    }
}

TEST_F(VisualPixels, DestroyingOneVisualOfASharedMeshKeepsTheOtherDrawn) {
    const Placed left{{4.2f, 4, 2}, geometry::identity_quaternion(), 1};
    const Placed right{{5.8f, 4, 2}, geometry::identity_quaternion(), 1};
    Visual* const first = place_cube(left);
    Visual* const second = place_cube(right);
    ASSERT_EQ(first->get_mesh(), second->get_mesh());
    draw_frame();
    const uint32_t both = expect_picture({left, right});
    EXPECT_GT(both, 30u);

    visual_server.destroy_object_internal(first);
    draw_frame();
    visual_server.release_dead_objects(true);
    mesh_server.release_dead_objects(true);
    ASSERT_NE(mesh_server.find_mesh(second->get_mesh()), nullptr);
    draw_frame();
    // The destroyed cube's pixels are expected black now.
    const uint32_t one = expect_picture({right});
    EXPECT_GT(one, 15u);
    EXPECT_LT(one, both);
}

// A tearable cloth of the content builder hung in front of the camera, in
// room 0, textured with the cube's texel grid.
constexpr uint32_t cloth_number = 0x21;
constexpr uint32_t cloth_columns = 8, cloth_rows = 8;
constexpr geometry::Vector3 hung_at{5, 4, 3};

// The drawn triangles as the test predicts them: corners in the world and
// their texture coordinates.
struct ClothTriangle {
    geometry::Vector3 corners[3];
    float u[3], v[3];
};

// Texture coordinates of every simulated vertex: the grid's from its place,
// a torn vertex's halfway between the two it was cut from.
std::vector<std::pair<float, float>> predict_texture_coordinates(const ps::Cloth& cloth) {
    std::vector<std::pair<float, float>> uvs;
    for (uint32_t row = 0; row <= cloth_rows; ++row) {
        for (uint32_t column = 0; column <= cloth_columns; ++column) {
            uvs.push_back({static_cast<float>(column) / cloth_columns, static_cast<float>(row) / cloth_rows});
        }
    }
    for (uint32_t vertex = static_cast<uint32_t>(uvs.size()); vertex < cloth.get_vertex_count(); ++vertex) {
        uint32_t parents[2] = {0, 0};
        EXPECT_TRUE(cloth.get_torn_vertex_parents(vertex, parents));
        uvs.push_back({(uvs[parents[0]].first + uvs[parents[1]].first) * 0.5f,
                       (uvs[parents[0]].second + uvs[parents[1]].second) * 0.5f});
    }
    return uvs;
}

std::vector<ClothTriangle> predict_triangles(const ps::Cloth& cloth) {
    const std::vector<std::pair<float, float>> uvs = predict_texture_coordinates(cloth);
    std::vector<ClothTriangle> triangles;
    for (uint32_t index = 0; index < cloth.get_triangle_count(); ++index) {
        uint32_t corners[3];
        cloth.get_triangle(index, corners);
        ClothTriangle triangle;
        for (uint32_t corner = 0; corner < 3; ++corner) {
            triangle.corners[corner] = cloth.get_vertex_position(corners[corner]);
            triangle.u[corner] = uvs[corners[corner]].first;
            triangle.v[corner] = uvs[corners[corner]].second;
        }
        triangles.push_back(triangle);
    }
    return triangles;
}

// The nearest triangle the ray through the pixel point meets, as the texel
// its texture coordinates reach, or the background when none is met;
// nothing when two lie too close together in depth to say which is in
// front.
std::optional<Pixel> cast_into_cloth(const std::vector<ClothTriangle>& triangles, float pixel_x, float pixel_y) {
    const geometry::Vector3 direction{(pixel_x - picture_size / 2.0f) / (picture_size / 2.0f), 1,
                                      (pixel_y - picture_size / 2.0f) / (picture_size / 2.0f)};
    float nearest = INFINITY, second = INFINITY;
    Pixel seen = background;
    for (const ClothTriangle& triangle : triangles) {
        const geometry::Vector3 edge1 = triangle.corners[1] - triangle.corners[0];
        const geometry::Vector3 edge2 = triangle.corners[2] - triangle.corners[0];
        const geometry::Vector3 p = geometry::cross(direction, edge2);
        const float determinant = geometry::dot(edge1, p);
        if (std::fabs(determinant) < 1e-9f) {
            continue;
        }
        const geometry::Vector3 s = eye - triangle.corners[0];
        const float b1 = geometry::dot(s, p) / determinant;
        const geometry::Vector3 q = geometry::cross(s, edge1);
        const float b2 = geometry::dot(direction, q) / determinant;
        const float t = geometry::dot(edge2, q) / determinant;
        if (b1 < 0 || b2 < 0 || b1 + b2 > 1 || t <= 0) {
            continue;
        }
        const float u = triangle.u[0] * (1 - b1 - b2) + triangle.u[1] * b1 + triangle.u[2] * b2;
        const float v = triangle.v[0] * (1 - b1 - b2) + triangle.v[1] * b1 + triangle.v[2] * b2;
        const auto texel = [](float coordinate) {
            return std::min(texels - 1, static_cast<uint32_t>(std::max(0.0f, coordinate) * texels));
        };
        if (t < nearest) {
            second = nearest;
            nearest = t;
            seen = texel_colour(texel(u), texel(v));
        } else {
            second = std::min(second, t);
        }
    }
    if (second - nearest < 0.05f) {
        return std::nullopt;
    }
    return seen;
}

class ClothPixels : public VisualPixels {
protected:
    void SetUp() override {
        const nlohmann::json item = {{"columns", cloth_columns},
                                     {"rows", cloth_rows},
                                     {"width", 2.0},
                                     {"height", 2.0},
                                     {"attached", "top"},
                                     {"tearable", true},
                                     {"shader", textured_object_entry},
                                     {"texture", cube_texture_id},
                                     {"colour", nlohmann::json::array({255u, 255u, 255u})}};
        tools::ClothBuild cloth;
        std::string error;
        ASSERT_TRUE(tools::build_cloth(item, "cloth", &cloth, &error)) << error;
        test_support::add_mesh(extra_resources_, cloth_number, cloth.mesh);
        extra_resources_.push_back(
            test::make_resource(physics::physics_resource_first_id + cloth_number, cloth.physics));
        VisualPixels::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The GL world may have some of the servers messages need already.
        for (core::ServerBase* server : {static_cast<core::ServerBase*>(&core::event_server),
                                         static_cast<core::ServerBase*>(&core::message_server),
                                         static_cast<core::ServerBase*>(&core::alias_server)}) {
            if (!server->is_registered()) {
                server->register_server();
                registered_.push_back(server);
            }
        }
        ps::Scene::set_worker_threads_allowed(false);
        physics::physx_server.register_server();
        physics::physx_actor_server.register_server();
        physics::physx_joint_server.register_server();
        physics::physx_controller_server.register_server();
        physics::physx_cloth_server.register_server();
        physics_up_ = true;
    }
    void TearDown() override {
        if (physics_up_) {
            physics::physx_cloth_server.unregister_server();
            physics::physx_controller_server.unregister_server();
            physics::physx_joint_server.unregister_server();
            physics::physx_actor_server.unregister_server();
            physics::physx_server.destroy_all_instances();
            physics::physx_server.unregister_server();
            ps::Scene::set_worker_threads_allowed(true);
            for (auto server = registered_.rbegin(); server != registered_.rend(); ++server) {
                (*server)->unregister_server();
            }
        }
        VisualPixels::TearDown();
    }

    // A cloth without gravity, tearable or not, hung at its place in a
    // scene, shown through a visual of its cloth mesh placed there too.
    physics::PhysXCloth* hang_cloth(uint32_t scene = physics::main_scene, bool tearable = true) {
        physics::PhysXClothDescriptor& lent = physics::physx_server.get_cloth_descriptor();
        lent.reset();
        ps::ClothDescriptor descriptor = lent.descriptor;
        descriptor.cloth_mesh =
            physics::physx_server.find_or_create_cloth_mesh(physics::physics_resource_first_id + cloth_number, 0);
        EXPECT_NE(descriptor.cloth_mesh, nullptr);
        descriptor.global_pose.position = hung_at;
        descriptor.flags = (tearable ? ps::cloth_flag::tearable : 0) | ps::cloth_flag::damping;
        descriptor.tear_factor = 1.2f;
        descriptor.damping_coefficient = 0.5f;
        auto* const cloth = static_cast<physics::PhysXCloth*>(physics::physx_cloth_server.create_object_internal(0));
        EXPECT_TRUE(cloth->create_sdk_cloth(scene, descriptor));
        Visual* const visual = visual_server.create_visual(cloth_number | mesh_id_cloth);
        core::Property value;
        value.set_u32(0x1000000, make_placement(hung_at)->get_handle());
        EXPECT_TRUE(visual->set_property(visual_property::placement, value));
        value.set_u32(cloth_property_mesh, visual->get_mesh());
        EXPECT_TRUE(cloth->set_property(cloth_property_mesh, value));
        EXPECT_EQ(cloth->get_mesh_object(), visual->get_mesh());
        cloth_visual_ = visual;
        return cloth;
    }

    uint32_t expect_cloth_picture(const std::vector<ClothTriangle>& triangles) {
        return expect_rays_picture([&triangles](float x, float y) { return cast_into_cloth(triangles, x, y); });
    }

    static constexpr uint32_t cloth_property_mesh = 0x010000BC;
    static constexpr uint32_t cloth_property_damping = 0x0500015F;
    bool physics_up_ = false;
    std::vector<core::ServerBase*> registered_;
    Visual* cloth_visual_ = nullptr;
};

// A cloth's mesh has private data: its visual is drawn at the simulated
// vertices whatever its uniform scale, and its bounds take the scale vector
// (added to the mesh's centre) and the radius override instead.
TEST_F(ClothPixels, AClothVisualKeepsItsOwnSizeAndTakesTheScaleVectorIntoItsBounds) {
    physics::PhysXCloth* const cloth = hang_cloth(physics::main_scene, false);
    const ps::Cloth& sdk = *cloth->get_sdk_cloth();
    ASSERT_TRUE(set_float(cloth_visual_, visual_property::uniform_scale, 2));
    const float shift[] = {0, 0, 0.5f};
    core::Property value;
    value.set_floats(visual_property::scale_vector, shift, 3);
    ASSERT_TRUE(cloth_visual_->set_property(visual_property::scale_vector, value));
    ASSERT_TRUE(set_float(cloth_visual_, visual_property::radius_override, 3));
    physics::physx_server.step_main_scene();
    draw_frame();
    EXPECT_GT(expect_cloth_picture(predict_triangles(sdk)), 80u);

    float sphere[4];
    mesh_server.find_mesh(cloth_visual_->get_mesh())->get_bounding_sphere(sphere);
    const VisualRender& record = visual_server.get_render(*cloth_visual_);
    EXPECT_NEAR(record.world_sphere.x, hung_at.x + sphere[0], 1e-4f);
    EXPECT_NEAR(record.world_sphere.z, hung_at.z + sphere[2] + 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(record.world_sphere.w, 3);
}

TEST_F(ClothPixels, ATornClothDrawsItsNewTrianglesWithTheirTextureCoordinates) {
    physics::PhysXCloth* const cloth = hang_cloth();
    const ps::Cloth& sdk = *cloth->get_sdk_cloth();
    constexpr uint32_t grid_vertices = (cloth_columns + 1) * (cloth_rows + 1);
    // Whole, it draws as the grid.
    physics::physx_server.step_main_scene();
    draw_frame();
    EXPECT_GT(expect_cloth_picture(predict_triangles(sdk)), 80u);

    // Burst apart in its middle, it tears there.
    cloth->get_sdk_cloth()->add_force_at_position(hung_at + geometry::Vector3{0, 0, -1.0f}, 200.0f, 0.3f,
                                                  ps::ForceMode::velocity_change);
    for (int step = 0; step < 40 && sdk.get_vertex_count() < grid_vertices + 8; ++step) {
        physics::physx_server.step_main_scene();
    }
    ASSERT_GT(sdk.get_vertex_count(), grid_vertices) << "the cloth did not tear";
    ASSERT_GT(sdk.get_triangle_count(), cloth_columns * cloth_rows * 2);
    draw_frame();
    EXPECT_GT(expect_cloth_picture(predict_triangles(sdk)), 40u);
}

// A cloth in the secondary scene, pushed and stepped there as builtin 407
// and the frame loop step it: each drawing shows it where the steps left it,
// and its pixels move with it.
TEST_F(ClothPixels, AClothInTheSecondarySceneIsDrawnWhereItsStepsLeaveIt) {
    physics::PhysXCloth* const cloth = hang_cloth(physics::secondary_scene, false);
    const ps::Cloth& sdk = *cloth->get_sdk_cloth();
    // Damping takes its share every step, and these steps are short.
    core::Property undamped;
    undamped.set_float(cloth_property_damping, 0.0f);
    EXPECT_TRUE(cloth->set_property(cloth_property_damping, undamped));
    physics::physx_server.step_secondary_scene();
    draw_frame();
    EXPECT_GT(expect_cloth_picture(predict_triangles(sdk)), 80u);
    std::vector<Pixel> hanging;
    for (int32_t y = 0; y < picture_size; ++y) {
        for (int32_t x = 0; x < picture_size; ++x) {
            hanging.push_back(read_pixel(x, y));
        }
    }

    // The secondary scene's steps are short: a hard push from in front of
    // the cloth's middle carries it away from the camera within a few of them.
    geometry::Vector3 middle{};
    for (uint32_t vertex = 0; vertex < sdk.get_vertex_count(); ++vertex) {
        middle = middle + sdk.get_vertex_position(vertex) * (1.0f / static_cast<float>(sdk.get_vertex_count()));
    }
    cloth->get_sdk_cloth()->add_force_at_position(middle - geometry::Vector3{0, 0.3f, 0}, 4000.0f, 1.0f,
                                                  ps::ForceMode::velocity_change);
    for (int step = 0; step < 30; ++step) {
        physics::physx_server.step_secondary_scene();
    }
    draw_frame();
    EXPECT_GT(expect_cloth_picture(predict_triangles(sdk)), 40u);
    uint32_t changed = 0, index = 0;
    for (int32_t y = 0; y < picture_size; ++y) {
        for (int32_t x = 0; x < picture_size; ++x) {
            changed += hanging[index++] != read_pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 40u) << "the drawn cloth moved";
}

}  // namespace
}  // namespace zolt::renderer
