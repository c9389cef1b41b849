// zcontent's physics resources: the sample level's description builds the
// level's triangle mesh, the props' hulls and the table's boxes as the engine
// reads them; broken descriptions are refused naming the file, the resource
// and the key; hulls keep at most 256 of their corners.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zcontent/lib/physics_description.h"
#include "zolt/physics/physics_resource_format.h"

namespace zolt::test {
namespace {

using namespace physics;

const std::string sample_physics_description = std::string(ZOLT_TEST_SOURCE_PATH) + "/../content/level/physics.json";

// Searches by id and returns a pointer into the caller's vector, or null when there is none. The
// pointer holds only as long as the vector isn't changed.
const tools::PhysicsResource* find_resource(const std::vector<tools::PhysicsResource>& resources, uint32_t id) {
    for (const tools::PhysicsResource& resource : resources) {
        if (resource.id == id) {
            return &resource;
        }
    }
    return nullptr;
}

// Wraps a resource for the engine's readers. The view refers to the resource's bytes without
// owning them, so the resource must outlive it.
PhysicsResourceView view_of(const tools::PhysicsResource& resource) {
    return {resource.id, resource.data.data(), static_cast<uint32_t>(resource.data.size())};
}

// Reads three of the six resources the way the engine does: the actor entry lists shape entries, a
// shape entry gives the type and, for meshes, the entry of the cooked mesh, which is then read
// with the matching kind.
TEST(ZcontentPhysics, TheSampleLevelBuildsItsRoomsPropsAndTable) {
    std::vector<tools::PhysicsResource> resources;
    std::string error;
    ASSERT_TRUE(tools::compile_physics_description_file(sample_physics_description, &resources, &error)) << error;
    ASSERT_EQ(resources.size(), 6u);

    // The rooms: one triangle mesh of every room's triangles, floor at z = 0.
    const tools::PhysicsResource* const level = find_resource(resources, 0x50090001);
    ASSERT_NE(level, nullptr);
    std::vector<uint32_t> shapes;
    ASSERT_TRUE(read_actor_entry(view_of(*level), &shapes, &error)) << error;
    ASSERT_EQ(shapes.size(), 1u);
    ResourceShapeEntry shape;
    ASSERT_TRUE(read_shape_entry(view_of(*level), shapes[0], &shape, &error)) << error;
    EXPECT_EQ(shape.type, resource_shape::triangle_mesh);
    CookedMesh rooms;
    ASSERT_TRUE(read_cooked_mesh(view_of(*level), shape.mesh_entry, CookedMeshKind::triangle, &rooms, &error));
    // The bounds start far beyond the level on the wrong side, so the first vertex replaces them
    // on every axis.
    float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
    for (const geometry::Vector3& vertex : rooms.vertices) {
        const float v[3] = {vertex.x, vertex.y, vertex.z};
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], v[axis]);
            high[axis] = std::max(high[axis], v[axis]);
        }
    }
    // Exact comparisons work here because 0, 3 and 16 have exact float values. They show that the
    // rooms keep their place and scale, with walls 3 high.
    EXPECT_EQ(low[0], 0.0f);
    EXPECT_EQ(high[0], 16.0f);
    EXPECT_EQ(high[1], 16.0f);
    EXPECT_EQ(low[2], 0.0f);
    EXPECT_EQ(high[2], 3.0f);
    // Three indices make a triangle, so this asks for at least 30 of them.
    EXPECT_GE(rooms.indices.size() / 3, 30u);

    // The crate's hull: the eight corners of its cube, standing on z = 0.
    const tools::PhysicsResource* const crate = find_resource(resources, 0x5009000A);
    ASSERT_NE(crate, nullptr);
    // The shape list and the shape entry are reused from the rooms; each read has to replace what
    // they held.
    ASSERT_TRUE(read_actor_entry(view_of(*crate), &shapes, &error));
    ASSERT_TRUE(read_shape_entry(view_of(*crate), shapes[0], &shape, &error));
    EXPECT_EQ(shape.type, resource_shape::convex);
    CookedMesh hull;
    ASSERT_TRUE(read_cooked_mesh(view_of(*crate), shape.mesh_entry, CookedMeshKind::convex, &hull, &error));
    EXPECT_EQ(hull.vertices.size(), 8u);
    for (const geometry::Vector3& corner : hull.vertices) {
        // The cube is one unit wide and centred on x, so each corner lies at -0.5 or 0.5, while z
        // runs from 0 to 1 and isn't centred.
        EXPECT_EQ(std::fabs(corner.x), 0.5f);
        EXPECT_TRUE(corner.z == 0.0f || corner.z == 1.0f);
    }

    // The table: its top and four legs, as the description gives them.
    const tools::PhysicsResource* const table = find_resource(resources, 0x5009000C);
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(read_actor_entry(view_of(*table), &shapes, &error));
    // The top and the four legs make five. The count would be off if the reader added to the
    // crate's list instead of replacing it.
    ASSERT_EQ(shapes.size(), 5u);
    ASSERT_TRUE(read_shape_entry(view_of(*table), shapes[0], &shape, &error));
    EXPECT_EQ(shape.type, resource_shape::box);
    // Shape 0 is the table's top. 0.72 and 0.6 have no exact float value, hence the comparison
    // with a tolerance; a half extent of 0.6 means a top 1.2 wide.
    EXPECT_FLOAT_EQ(shape.position.z, 0.72f);
    EXPECT_FLOAT_EQ(shape.half_extents.x, 0.6f);
}

TEST(ZcontentPhysics, BrokenDescriptionsAreRefusedWithTheirPlace) {
    // Each text breaks one rule, mostly at its edge: a group of 32 where 31 is the last, a half
    // extent of 0, a quaternion of length 2. The place is given by index or by the resource's id,
    // depending on the fault, and the expected text follows that.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"resources": [{"id": "0x50090001", "shapes": [], "colour": 1}]})",
         "resources[0]: \"colour\": unknown key"},
        {R"({"resources": [{"id": "0x50080001", "shapes": []}]})", "resources[0]: id: expected 0x50090000"},
        {R"({"resources": [{"id": "0x50090001"}]})", "physics 0x50090001: expected \"triangle_mesh\""},
        {R"({"resources": [{"id": "0x50090001", "shapes": [{"type": "sphere"}]}]})",
         "physics 0x50090001: shapes[0]: radius: missing"},
        {R"({"resources": [{"id": "0x50090001", "shapes": [{"type": "cone", "radius": 1}]}]})",
         "shapes[0]: type: expected"},
        {R"({"resources": [{"id": "0x50090001", "shapes": [{"type": "box", "half_extents": [1, 0, 1]}]}]})",
         "shapes[0]: half_extents: expected numbers above 0"},
        {R"({"resources": [{"id": "0x50090001", "shapes": [{"type": "sphere", "radius": 1, "group": 32}]}]})",
         "shapes[0]: group: expected 0 to 31"},
        {R"({"resources": [{"id": "0x50090001", "shapes": [{"type": "sphere", "radius": 1, "orientation": [0, 0, 0, 2]}]}]})",
         "shapes[0]: orientation: expected a unit quaternion"},
        {R"({"resources": [{"id": "0x50090001", "convex": ["missing.gltf"]}]})", "missing.gltf"},
        {R"({"resources": [{"id": "0x50090001", "shapes": [{"type": "sphere", "radius": 1}]},
                           {"id": "0x50090001", "shapes": [{"type": "sphere", "radius": 1}]}]})",
         "resources[1]: id: given to two resources"},
        {R"({"resources": {}})", "resources: expected an array"},
    };
    for (const auto& test_case : cases) {
        std::vector<tools::PhysicsResource> resources;
        std::string error;
        // The text is passed in directly. The path names the description in messages, and every
        // error has to start with it.
        EXPECT_FALSE(tools::compile_physics_description(test_case.text, "/level/physics.json", &resources, &error))
            << test_case.text;
        EXPECT_NE(error.find(test_case.message), std::string::npos) << error;
        EXPECT_EQ(error.rfind("/level/physics.json: ", 0), 0u) << error;
    }
}

TEST(ZcontentPhysics, HullsKeepAtMost256OfTheirCorners) {
    // 4000 points on a sphere of radius 2 about (1, 0, 0), with repeats.
    std::vector<geometry::Vector3> points;
    for (int index = 0; index < 4000; ++index) {
        // Heights fall in even steps from 0.99975 to -0.99975. The half step keeps them off the
        // poles, so r stays above 0 and the square root never gets a negative number.
        const double z = 1.0 - 2.0 * (index + 0.5) / 4000.0;
        const double r = std::sqrt(1.0 - z * z);
        // Turning by the same angle at each step winds the points down the sphere in a spiral, so
        // they spread over it without lining up.
        const double angle = 2.39996322972865332 * index;
        // Worked out in double and narrowed at the end: scaled to radius 2, with only x moved by
        // 1.
        points.push_back({static_cast<float>(1.0 + 2.0 * r * std::cos(angle)),
                          static_cast<float>(2.0 * r * std::sin(angle)), static_cast<float>(2.0 * z)});
    }
    points.insert(points.end(), points.begin(), points.begin() + 100);
    const std::vector<geometry::Vector3> kept = tools::reduce_hull_points(points);
    // The upper limit is strict. The lower one catches a reduction that throws away far more
    // corners than the limit calls for.
    ASSERT_LE(kept.size(), 256u);
    EXPECT_GE(kept.size(), 200u);
    for (const geometry::Vector3& point : kept) {
        // Every kept point must still lie on the sphere, 2 away from (1, 0, 0), so the reduction
        // may choose among points but not average or move them. The tolerance covers float
        // rounding.
        EXPECT_NEAR(std::sqrt(geometry::length_squared(point - geometry::Vector3{1, 0, 0})), 2.0f, 1e-4f);
    }
    // Few points are kept as they are, without repeats.
    const std::vector<geometry::Vector3> small =
        tools::reduce_hull_points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}});
    // Five points go in with the origin given twice, so four remain.
    EXPECT_EQ(small.size(), 4u);
}

}  // namespace
}  // namespace zolt::test
