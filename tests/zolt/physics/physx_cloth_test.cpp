// Cloths in the physics world: made through the lent descriptor from a
// cloth mesh of a physics resource, simulated with the rigid bodies, and
// read and changed through their properties.
#include "zolt/physics/physx_cloth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "physx_resource_test_support.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_sdk.h"
#include "support/child_process.h"
#include "zolt/physics/physx_cloth_server.h"

namespace zolt::test {
namespace {

namespace ps = platform::physics;
namespace cloth_id = physics::cloth_property;
using geometry::Vector3;

namespace cloth_builtin {
// Numbers by which the tests call the script builtins. The descriptor's setters and its release
// take the owner that acquire answered as their first word, and the value follows. The two that
// work on a cloth start with its handle instead: create goes on with the scene and the owner,
// add_force with its numbers. Floats have to pass through word(), while flags and counts go as
// they are.
constexpr uint32_t create = 374, add_force = 375, acquire = 492, release = 493, set_mesh = 494, set_position = 495,
                   set_orientation = 496, set_thickness = 497, set_density = 498, set_bending = 499,
                   set_bending_stiffness = 501, set_stretching_stiffness = 502, set_damping = 503,
                   set_damping_coefficient = 505, set_friction = 506, set_pressure_enabled = 507, set_pressure = 508,
                   set_tearable = 509, set_tear_factor = 510, set_two_way = 511, set_static = 514,
                   set_attachment_tear_factor = 515, set_solver_iterations = 516, set_external_acceleration = 517,
                   set_collision_group = 519, set_valid_bounds = 521, set_not_static = 522, set_not_pressurized = 523,
                   set_gravity = 525;
}  // namespace cloth_builtin

// Resources: a square of side 1 in 16 x 16 cells lying in the xy plane,
// pinned at two opposite corners (0, 0) and (1, 1); the same square pinned
// at all four; a tearable strip of 100 vertices and 150 triangles; a box
// actor's resource.
constexpr uint32_t drape_resource = 0x50090041, hammock_resource = 0x50090042, tearable_resource = 0x50090043,
                   box_resource = 0x50090044, tearable_hammock_resource = 0x50090045;
// A side has cells + 1 = 17 vertices, the square 289, and vertex (x, y) has the index y * 17 + x.
// The tests below lean on this numbering: 0 is the corner at the origin, 8 the middle of the edge
// y = 0, 144 the middle of the square and 288 the far corner.
constexpr int cells = 16;
constexpr float side = 1.0f;

// Answers a resource whose entry 0 is the cloth mesh, the entry fill_descriptor asks for. Pins are
// grid coordinates from 0 to cells, both included; an x beyond that would land in the next row, a
// y beyond it past the end of the flags.
std::vector<uint8_t> make_square_cloth(std::initializer_list<std::pair<int, int>> pinned, uint32_t flags = 0) {
    physics::CookedMesh mesh;
    mesh.kind = physics::CookedMeshKind::cloth;
    mesh.flags = flags;
    make_floor_grid(side * 0.5f, cells, 0.0f, &mesh.vertices, &mesh.indices);
    for (Vector3& vertex : mesh.vertices) {
        // Half a side is added in x and y so that vertex 0 comes to lie at the origin. The
        // position set in the descriptor is then the place of that corner, and the far one is at
        // (1, 1) from it.
        vertex = vertex + Vector3{side * 0.5f, side * 0.5f, 0};
    }
    // The flags need one entry for each vertex before the pins are written by index; zero leaves a
    // vertex free.
    mesh.vertex_flags.assign(mesh.vertices.size(), 0);
    for (const auto& [x, y] : pinned) {
        // Pin (16, 0) gets index 16, pin (0, 16) index 272 and pin (16, 16) index 288.
        mesh.vertex_flags[static_cast<size_t>(y * (cells + 1) + x)] = physics::cloth_vertex_flag_attached;
    }
    return physics::write_physics_resource({physics::write_cooked_mesh(mesh)});
}

// The tests use this mesh for its counts and its tearable flag, in the buffer size test, and make
// no cloth from it. Its triangles therefore do not have to form a proper surface.
std::vector<uint8_t> make_tearable_strip() {
    physics::CookedMesh mesh;
    mesh.kind = physics::CookedMeshKind::cloth;
    mesh.flags = physics::cloth_mesh_flag_tearable;
    for (uint32_t index = 0; index < 100; ++index) {
        // Two vertices make a column, 0.1 apart in both directions: index 7 lies at (0.3, 0.1).
        mesh.vertices.push_back({static_cast<float>(index / 2) * 0.1f, static_cast<float>(index % 2) * 0.1f, 0});
    }
    for (uint32_t triangle = 0; triangle < 150; ++triangle) {
        // The remainder keeps the indices within the 100 vertices: triangle 48 has base 96 and
        // ends at vertex 98, and triangle 49 starts again at base 0. The list thus reaches 150
        // triangles by repeating the first 49.
        const uint32_t base = (triangle % 49) * 2;
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2});
    }
    return physics::write_physics_resource({physics::write_cooked_mesh(mesh)});
}

class PhysXCloths : public PhysXResourceWorld {
protected:
    // The base world comes up first, then the cloth server, and the resources are all added before
    // start(). TearDown goes the other way round and unregisters the server while the base world
    // still stands.
    void SetUp() override {
        PhysXResourceWorld::SetUp();
        physics::physx_cloth_server.register_server();
        add_resource(drape_resource, make_square_cloth({{0, 0}, {cells, cells}}));
        add_resource(hammock_resource, make_square_cloth({{0, 0}, {cells, 0}, {0, cells}, {cells, cells}}));
        add_resource(tearable_resource, make_tearable_strip());
        add_resource(tearable_hammock_resource, make_square_cloth({{0, 0}, {cells, 0}, {0, cells}, {cells, cells}},
                                                                  physics::cloth_mesh_flag_tearable));
        PhysicsResourceBuilder box;
        box.add_shape(make_resource_box({0.1f, 0.1f, 0.1f}));
        add_resource(box_resource, box.build({1}));
        start();
    }
    void TearDown() override {
        physics::physx_cloth_server.unregister_server();
        PhysXResourceWorld::TearDown();
    }

    // The object starts without an SDK cloth and gets one when the create builtin answers 1; until
    // then get_sdk_cloth() must not be dereferenced. The downcast holds because the object comes
    // from the cloth server itself.
    static physics::PhysXCloth* make_cloth_object() {
        return static_cast<physics::PhysXCloth*>(physics::physx_cloth_server.create_object_internal(0));
    }
    // A reference to the one lent descriptor, not a copy, so each read shows what the builtins
    // have done to it so far.
    static ps::ClothDescriptor& descriptor() { return physics::physx_server.get_cloth_descriptor().descriptor; }

    // An acquired descriptor with the resource's mesh at the position.
    static uint32_t fill_descriptor(uint32_t resource, const Vector3& at) {
        using namespace cloth_builtin;
        // Acquire answers 0 while the descriptor is lent, so a test that forgets its release fails
        // here at the next fill. EXPECT is used because ASSERT cannot stand in a function that
        // returns a value.
        const uint32_t owner = call_builtin_words(acquire).word();
        EXPECT_NE(owner, 0u);
        call_builtin_words(set_mesh, {owner, resource, 0});
        call_builtin_words(set_position, {owner, word(at.x), word(at.y), word(at.z)});
        return owner;
    }

    // Creates the cloth in scene 0 from the descriptor as it is at this moment, so the setters
    // have to be called before. The loan goes on afterwards, and the caller has to release it.
    static physics::PhysXCloth* add_cloth(uint32_t owner) {
        physics::PhysXCloth* const cloth = make_cloth_object();
        EXPECT_EQ(call_builtin_words(cloth_builtin::create, {cloth->get_handle(), 0, owner}).word(), 1u);
        return cloth;
    }

    static float lowest_point(const ps::Cloth& cloth) {
        // Starting from the largest float lets the first vertex replace it; a cloth without
        // vertices would answer that float.
        float lowest = std::numeric_limits<float>::max();
        for (uint32_t index = 0; index < cloth.get_vertex_count(); ++index) {
            lowest = std::min(lowest, cloth.get_vertex_position(index).z);
        }
        return lowest;
    }
};

TEST_F(PhysXCloths, SquarePinnedAtTwoCornersSettlesToItsDrape) {
    using namespace cloth_builtin;
    constexpr float height = 3.0f;
    const uint32_t owner = fill_descriptor(drape_resource, {0, 0, height});
    // Damping takes two calls: this one switches it on, the next gives its strength. It takes the
    // swing out of the cloth, so that 600 steps are enough for it to come to rest.
    call_builtin_words(set_damping, {owner, 1});
    call_builtin_words(set_damping_coefficient, {owner, word(0.2f)});
    call_builtin_words(set_solver_iterations, {owner, 20});
    physics::PhysXCloth* const cloth = add_cloth(owner);
    call_builtin_words(release, {owner});
    step_main(600);
    const ps::Cloth& sdk = *cloth->get_sdk_cloth();
    // The pinned corners stay where they were made.
    EXPECT_NEAR(sdk.get_vertex_position(0).z, height, 1e-4f);
    // The last vertex, 288, is the second pin. It was made at x = 1 and has to be there still.
    EXPECT_NEAR(sdk.get_vertex_position(sdk.get_vertex_count() - 1).x, side, 1e-4f);
    // The square folds along the diagonal between its pins, a span of
    // d = side * sqrt(2); the two free corners hang below its middle like
    // the lowest link of a chain of two links of length side: at
    // sqrt(side^2 - (d / 2)^2) for cloth that does not stretch, somewhat
    // lower for cloth that stretches by up to the allowance.
    const float half_span = side * std::sqrt(2.0f) * 0.5f;
    // With side 1 the half span is 0.7071, so this is sqrt(1 - 0.5) = 0.7071.
    const float unstretched = std::sqrt(side * side - half_span * half_span);
    constexpr float stretch_allowance = 0.15f;
    const float stretched_side = side * (1.0f + stretch_allowance);
    // The same triangle with a side of 1.15 gives sqrt(1.3225 - 0.5) = 0.907.
    const float stretched = std::sqrt(stretched_side * stretched_side - half_span * half_span);
    const float sag = height - lowest_point(sdk);
    // The sag has to lie between 0.672 and 0.907, which puts the lowest vertex between z = 2.093
    // and z = 2.328.
    EXPECT_GT(sag, unstretched * 0.95f);
    EXPECT_LT(sag, stretched);
    // Settled: it has gone to sleep, or barely moves.
    const float before = lowest_point(sdk);
    // Comparing the lowest height before and after another 30 steps holds for a sleeping cloth as
    // well as for one that still creeps, so the test does not depend on when sleep sets in.
    step_main(30);
    EXPECT_NEAR(lowest_point(sdk), before, 0.01f);
}

TEST_F(PhysXCloths, BallDroppedOnAHammockIsCaught) {
    using namespace cloth_builtin;
    constexpr float height = 2.0f;
    const uint32_t owner = fill_descriptor(hammock_resource, {0, 0, height});
    // Two-way contact lets the cloth push back on bodies. Without it the ball would press the
    // cloth down but feel nothing from it, and would fall on to the ground.
    call_builtin_words(set_two_way, {owner, 1});
    call_builtin_words(set_damping, {owner, 1});
    call_builtin_words(set_solver_iterations, {owner, 10});
    call_builtin_words(set_thickness, {owner, word(0.02f)});
    physics::PhysXCloth* const cloth = add_cloth(owner);
    call_builtin_words(release, {owner});
    add_ground();
    // The body is a box, dropped from one unit above the sheet. The ground below gives a miss a
    // definite end: a ball that slips through comes to rest far under the 1.4 asked for below.
    physics::PhysXActor* const ball = add_box({0.5f, 0.5f, height + 1.0f}, 0.1f);
    step_main(300);
    const Vector3 at = get_vector(ball, 0x3000000B);
    // Held above the floor, a little below the pins, in the middle.
    EXPECT_GT(at.z, height - 0.6f);
    // Together with the check before it this keeps the ball between z = 1.4 and z = 2, the height
    // of the pins.
    EXPECT_LT(at.z, height);
    EXPECT_NEAR(at.x, 0.5f, 0.2f);
    EXPECT_NEAR(at.y, 0.5f, 0.2f);
    // The cloth itself must have given way by more than 0.02 under the pins; a ball stopped by
    // something else would leave this unproved.
    EXPECT_LT(lowest_point(*cloth->get_sdk_cloth()), height - 0.02f);
}

TEST_F(PhysXCloths, AKinematicBodyMovedIntoASleepingHammockWakesAndLiftsIt) {
    using namespace cloth_builtin;
    constexpr float height = 2.0f;
    const uint32_t owner = fill_descriptor(hammock_resource, {0, 0, height});
    call_builtin_words(set_damping, {owner, 1});
    call_builtin_words(set_thickness, {owner, word(0.02f)});
    physics::PhysXCloth* const cloth = add_cloth(owner);
    call_builtin_words(release, {owner});
    // A kinematic box standing still under the hammock keeps nothing awake.
    physics::PhysXActor* const box = add_box({0.5f, 0.5f, height - 0.6f}, 0.2f);
    // Made kinematic before the first step, so that it stays at z = 1.4 and does not fall. The
    // whole test rests on this, hence ASSERT.
    ASSERT_TRUE(set_u32(box, core::property_id::actor::kinematic, 1));
    // These steps let the sheet sag into its hanging shape before it is put to sleep by hand.
    step_main(60);
    ASSERT_TRUE(set_u32(cloth, cloth_id::awake, 0));
    step_main(30);
    // Still asleep after 30 steps: this shows that the mere presence of the box does not wake the
    // cloth, so the waking seen later must come from its movement.
    ASSERT_EQ(get(cloth, cloth_id::awake).get_u32(), 0u) << "asleep beside a kinematic body at rest";
    const ps::Cloth& sdk = *cloth->get_sdk_cloth();
    // Index 8 * 17 + 8 = 144 is the vertex at the middle of the square, right above the box.
    const Vector3 middle_before = sdk.get_vertex_position((cells / 2) * (cells + 1) + cells / 2);
    // Raised through where the hammock hangs, it carries the middle up.
    for (int frame = 1; frame <= 100; ++frame) {
        // The target rises by 0.01 a step, from 1.41 at frame 1 to 2.4 at frame 100. Small steps
        // let the box meet the sheet instead of jumping past it.
        set_vector(box, core::property_id::actor::kinematic_target_position,
                   {0.5f, 0.5f, height - 0.6f + static_cast<float>(frame) * 0.01f});
        step_main();
    }
    EXPECT_EQ(get(cloth, cloth_id::awake).get_u32(), 1u);
    const Vector3 middle_after = sdk.get_vertex_position((cells / 2) * (cells + 1) + cells / 2);
    // The sag alone must be undone by more than 0.1, and the next check asks for more: the middle
    // ends above the pins at z = 2, where a sheet hanging from them would not rest by itself.
    EXPECT_GT(middle_after.z, middle_before.z + 0.1f);
    EXPECT_GT(middle_after.z, height);
}

TEST_F(PhysXCloths, AttachedVerticesFollowTheBodyTheyLieIn) {
    using namespace cloth_builtin;
    // A dynamic box under the first pinned corner holds it: the cloth hangs
    // from the box, and the box falls with the cloth to the ground.
    add_ground();
    // The box stands at the place of vertex 0 and has to be in the world before the cloth is
    // created, because the attachments already exist when they are counted below, ahead of the
    // first step.
    physics::PhysXActor* const box = add_resource_actor(box_resource, true, {0, 0, 1.0f});
    const uint32_t owner = fill_descriptor(drape_resource, {0, 0, 1.0f});
    physics::PhysXCloth* const cloth = add_cloth(owner);
    call_builtin_words(release, {owner});
    // One attachment for each pin: corner (0, 0) lies in the box, while no body was put at corner
    // (1, 1).
    EXPECT_EQ(cloth->get_sdk_cloth()->get_attachment_count(), 2u);
    step_main(60);
    const Vector3 corner = cloth->get_sdk_cloth()->get_vertex_position(0);
    const Vector3 box_at = get_vector(box, 0x3000000B);
    // The box must have fallen by more than 0.05, or the next check would prove nothing: a corner
    // fixed in space at z = 1 would also be close to a box that had not moved.
    EXPECT_LT(box_at.z, 0.95f);
    EXPECT_NEAR(corner.z, box_at.z, 0.05f);
}

TEST_F(PhysXCloths, DescriptorSettersKeepValuesAndRefuseBadOnes) {
    using namespace cloth_builtin;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t owner = call_builtin_words(acquire).word();
    ASSERT_NE(owner, 0u);
    // The descriptor is lent to one owner at a time; a second acquire answers 0 and leaves the
    // first loan in force, as the setters below show.
    EXPECT_EQ(call_builtin_words(acquire).word(), 0u);
    const ps::ClothDescriptor defaults;
    EXPECT_EQ(descriptor().flags, ps::cloth_flag::gravity);
    EXPECT_EQ(descriptor().solver_iterations, 5u);
    // One row is one setter call. The pointer to member names the field the call should reach, so
    // a single loop can read any of the float fields.
    struct Case {
        const char* name;
        uint32_t builtin;
        float value;
        float ps::ClothDescriptor::*field;
        bool kept;
    };
    // Where a field has both kinds of row, the good value comes first. The refused one must then
    // leave that value in place and not fall back to the default: after -1 the thickness is still
    // 0.05.
    const Case cases[] = {
        {"thickness", set_thickness, 0.05f, &ps::ClothDescriptor::thickness, true},
        {"negative thickness", set_thickness, -1.0f, &ps::ClothDescriptor::thickness, false},
        {"density", set_density, 2.0f, &ps::ClothDescriptor::density, true},
        {"zero density", set_density, 0.0f, &ps::ClothDescriptor::density, false},
        {"NaN density", set_density, nan, &ps::ClothDescriptor::density, false},
        {"bending stiffness", set_bending_stiffness, 0.5f, &ps::ClothDescriptor::bending_stiffness, true},
        {"bending stiffness above 1", set_bending_stiffness, 1.5f, &ps::ClothDescriptor::bending_stiffness, false},
        {"stretching stiffness", set_stretching_stiffness, 0.8f, &ps::ClothDescriptor::stretching_stiffness, true},
        {"zero stretching stiffness", set_stretching_stiffness, 0.0f, &ps::ClothDescriptor::stretching_stiffness,
         false},
        {"damping", set_damping_coefficient, 0.3f, &ps::ClothDescriptor::damping_coefficient, true},
        {"NaN damping", set_damping_coefficient, nan, &ps::ClothDescriptor::damping_coefficient, false},
        {"friction above 1", set_friction, 1.1f, &ps::ClothDescriptor::friction, false},
        {"pressure", set_pressure, 2.0f, &ps::ClothDescriptor::pressure, true},
        {"tear factor of 1", set_tear_factor, 1.0f, &ps::ClothDescriptor::tear_factor, false},
        {"tear factor", set_tear_factor, 2.0f, &ps::ClothDescriptor::tear_factor, true},
        {"attachment tear factor", set_attachment_tear_factor, 0.5f, &ps::ClothDescriptor::attachment_tear_factor,
         false},
    };
    for (const Case& row : cases) {
        // Read just before the call, since earlier rows have changed some fields. A NaN that got
        // through would fail the comparison below, because NaN equals nothing.
        const float before = descriptor().*row.field;
        call_builtin_words(row.builtin, {owner, word(row.value)});
        if (row.kept) {
            EXPECT_EQ(descriptor().*row.field, row.value) << row.name;
        } else {
            EXPECT_EQ(descriptor().*row.field, before) << row.name;
        }
        // Another owner changes nothing.
        call_builtin_words(row.builtin, {owner + 1, word(0.25f)});
        // 0.25 appears in no row and is exact as a float, so finding it in the field would mean
        // that the call with the wrong owner had been obeyed.
        EXPECT_NE(descriptor().*row.field, 0.25f) << row.name;
    }
    call_builtin_words(set_solver_iterations, {owner, 0});
    // Zero iterations are refused and the default of 5 stays.
    EXPECT_EQ(descriptor().solver_iterations, 5u);
    call_builtin_words(set_collision_group, {owner, 32});
    // Collision groups run from 0 to 31, so 32 is refused and the group stays 0.
    EXPECT_EQ(descriptor().collision_group, 0u);
    // Static, then not static; pressure, then not pressurised.
    call_builtin_words(set_static, {owner, 1});
    EXPECT_NE(descriptor().flags & ps::cloth_flag::is_static, 0u);
    // The builtins named for the opposite clear the flag when given 1; they do not store the 1.
    call_builtin_words(set_not_static, {owner, 1});
    EXPECT_EQ(descriptor().flags & ps::cloth_flag::is_static, 0u);
    call_builtin_words(set_pressure_enabled, {owner, 1});
    call_builtin_words(set_not_pressurized, {owner, 1});
    EXPECT_EQ(descriptor().flags & ps::cloth_flag::pressure, 0u);
    call_builtin_words(set_tearable, {owner, 1});
    EXPECT_NE(descriptor().flags & ps::cloth_flag::tearable, 0u);
    // Bounds with a maximum below its minimum are refused.
    call_builtin_words(set_valid_bounds, {owner, 0, 0, 0, word(1.0f), word(-1.0f), word(1.0f)});
    // Here y alone is the wrong way round, 0 to -1, and yet the minimum in x has not been taken
    // over either: the box is accepted or refused as a whole.
    EXPECT_EQ(descriptor().valid_bounds.minimum.x, defaults.valid_bounds.minimum.x);
    call_builtin_words(set_valid_bounds, {owner, 0, 0, 0, word(1.0f), word(1.0f), word(1.0f)});
    EXPECT_EQ(descriptor().valid_bounds.maximum.y, 1.0f);
    // A quaternion that is not a unit is refused.
    call_builtin_words(set_orientation, {owner, 0, 0, 0, word(2.0f)});
    // The quaternion (0, 0, 0, 2) has length 2; w keeps the 1 of the identity.
    EXPECT_EQ(descriptor().global_pose.orientation.w, 1.0f);
    // Release resets it.
    call_builtin_words(release, {owner});
    // The table left the density at 2, so the default can be back only through the release.
    EXPECT_EQ(descriptor().density, defaults.density);
    EXPECT_FALSE(physics::physx_server.get_cloth_descriptor().acquired);
    // Owners count up with each loan, so an owner kept from an earlier loan does not fit the next
    // one.
    EXPECT_EQ(call_builtin_words(acquire).word(), owner + 1);
    call_builtin_words(release, {owner + 1});
}

TEST_F(PhysXCloths, CreationNeedsAMeshAndSharesIt) {
    using namespace cloth_builtin;
    const uint32_t owner = call_builtin_words(acquire).word();
    physics::PhysXCloth* const first = make_cloth_object();
    // No mesh yet: refused.
    EXPECT_EQ(call_builtin_words(create, {first->get_handle(), 0, owner}).word(), 0u);
    // An entry the resource does not have, or a resource of no cloth: nothing.
    call_builtin_words(set_mesh, {owner, drape_resource, 5});
    call_builtin_words(set_mesh, {owner, 0x12345678, 0});
    // Both failed calls leave the mesh null, which is why the creation above and not these setters
    // reports the problem to a script.
    EXPECT_EQ(descriptor().cloth_mesh, nullptr);
    call_builtin_words(set_mesh, {owner, drape_resource, 0});
    // The three refusals have one cause each: here scene 2, next an owner that does not hold the
    // loan, and after the success a cloth object that already has its SDK cloth.
    EXPECT_EQ(call_builtin_words(create, {first->get_handle(), 2, owner}).word(), 0u);
    EXPECT_EQ(call_builtin_words(create, {first->get_handle(), 0, owner + 1}).word(), 0u);
    EXPECT_EQ(call_builtin_words(create, {first->get_handle(), 0, owner}).word(), 1u);
    EXPECT_EQ(call_builtin_words(create, {first->get_handle(), 0, owner}).word(), 0u);
    // A creation does not end the loan, so one filled descriptor can make several cloths, as the
    // second object does next.
    EXPECT_TRUE(physics::physx_server.get_cloth_descriptor().acquired);
    physics::PhysXCloth* const second = make_cloth_object();
    EXPECT_EQ(call_builtin_words(create, {second->get_handle(), 0, owner}).word(), 1u);
    // Both cloths come from the same resource entry, so the SDK holds one mesh, and the pointers
    // below are equal.
    EXPECT_EQ(physics::physx_server.get_sdk()->get_cloth_mesh_count(), 1u);
    EXPECT_EQ(first->get_sdk_cloth()->get_cloth_mesh(), second->get_sdk_cloth()->get_cloth_mesh());
    EXPECT_EQ(get(first, cloth_id::has_sdk_object).get_u32(), 1u);
    // While cloths live, the mesh cache and the world stay.
    call_builtin_words(release, {owner});
    // Answer 0 means refused. The same call answers 1 at the end of the test, once both cloths are
    // destroyed and nothing uses the mesh any more.
    EXPECT_EQ(call_builtin_words(builtin::clear_instances).word(), 0u);
    EXPECT_EQ(call_builtin_words(builtin::reset_world).word(), 0u);
    core::destroy_object(first);
    core::destroy_object(second);
    EXPECT_EQ(physics::physx_server.get_cloth_count(), 0u);
    EXPECT_EQ(call_builtin_words(builtin::clear_instances).word(), 1u);
}

TEST_F(PhysXCloths, PropertiesReadAndChangeTheLiveCloth) {
    using namespace cloth_builtin;
    physics::PhysXCloth* const idle = make_cloth_object();
    // An object without an SDK cloth answers zero for its properties and does not fail.
    EXPECT_EQ(get(idle, cloth_id::awake).get_u32(), 0u);
    EXPECT_EQ(get(idle, cloth_id::solver_iterations).get_u32(), 0u);
    const uint32_t owner = fill_descriptor(drape_resource, {0, 0, 2});
    call_builtin_words(set_gravity, {owner, 0});
    physics::PhysXCloth* const cloth = add_cloth(owner);
    call_builtin_words(release, {owner});
    // Without gravity it stays where it was made.
    step_main(30);
    // Vertex 8 is the middle of the edge y = 0 and is not pinned, so it would drop if gravity
    // acted on it. The same vertex shows the fall once gravity is switched on.
    EXPECT_NEAR(cloth->get_sdk_cloth()->get_vertex_position(cells / 2).z, 2.0f, 1e-3f);
    EXPECT_EQ(get(cloth, cloth_id::gravity_enabled).get_u32(), 0u);
    core::Property value;
    value.set_u32(cloth_id::gravity_enabled, 1);
    cloth->set_property(cloth_id::gravity_enabled, value);
    step_main(30);
    EXPECT_LT(cloth->get_sdk_cloth()->get_vertex_position(cells / 2).z, 1.95f);
    // Asleep until something wakes it.
    value.set_u32(cloth_id::awake, 0);
    cloth->set_property(cloth_id::awake, value);
    EXPECT_EQ(get(cloth, 0x143).get_u32(), 0u);
    const float resting = cloth->get_sdk_cloth()->get_vertex_position(cells / 2).z;
    step_main(10);
    EXPECT_EQ(get(cloth, cloth_id::awake).get_u32(), 0u);
    // Exact equality is meant: a sleeping cloth is not moved at all, so not even rounding may
    // change the height.
    EXPECT_EQ(cloth->get_sdk_cloth()->get_vertex_position(cells / 2).z, resting);
    call_builtin_words(add_force, {cloth->get_handle(), word(0.5f), word(0.0f), word(2.0f), word(1.0f), word(0.5f), 1});
    EXPECT_EQ(get(cloth, cloth_id::awake).get_u32(), 1u);
    // Static: it holds still; flags read back inverted as the ids say.
    value.set_u32(cloth_id::not_static, 0);
    // The id is the opposite of the SDK flag: writing 0 sets is_static, and the property then
    // reads 0.
    cloth->set_property(cloth_id::not_static, value);
    EXPECT_EQ(get(cloth, cloth_id::not_static).get_u32(), 0u);
    EXPECT_NE(cloth->get_sdk_cloth()->get_flags() & ps::cloth_flag::is_static, 0u);
    value.set_u32(cloth_id::solver_iterations, 0);
    cloth->set_property(cloth_id::solver_iterations, value);
    // Properties refuse what the descriptor's setters refuse: 0 iterations leave the 5 the cloth
    // was made with, and a damping of 1.5 leaves 0.5.
    EXPECT_EQ(get(cloth, cloth_id::solver_iterations).get_u32(), 5u);
    value.set_float(cloth_id::damping_coefficient, 1.5f);
    cloth->set_property(cloth_id::damping_coefficient, value);
    EXPECT_EQ(get(cloth, cloth_id::damping_coefficient).get_float(), 0.5f);
    value.set_u32(cloth_id::event_word, 0xFFFFFFFF);
    cloth->set_property(cloth_id::event_word, value);
    // Of the 32 bits written, the upper six are kept and the lower 26 read back as zero.
    EXPECT_EQ(get(cloth, 15).get_u32(), 0xFC000000u);
    // A mesh object link takes only meshes.
    value.set_u32(cloth_id::mesh, cloth->get_handle());
    cloth->set_property(cloth_id::mesh, value);
    // The cloth's own handle is valid but names no mesh object, so the link stays empty.
    EXPECT_EQ(get(cloth, cloth_id::mesh).get_u32(), 0u);
}

TEST_F(PhysXCloths, BufferSizesOfATearableMeshAllowForItsTears) {
    uint32_t vertices = 0, triangles = 0;
    // The function takes the low 16 bits of the resource id, here 0x0043.
    ASSERT_TRUE(physics::physx_server.get_cloth_mesh_buffer_sizes(tearable_resource & 0xFFFF, &vertices, &triangles));
    // A tearable mesh gets room for six times its vertices, 6 * 100, since tearing splits
    // vertices. The triangles stay 150, and the square without the flag below gets just its own
    // 289.
    EXPECT_EQ(vertices, 600u);
    EXPECT_EQ(triangles, 150u);
    ASSERT_TRUE(physics::physx_server.get_cloth_mesh_buffer_sizes(drape_resource & 0xFFFF, &vertices, &triangles));
    EXPECT_EQ(vertices, static_cast<uint32_t>((cells + 1) * (cells + 1)));
    // Not a cloth, and not there.
    EXPECT_FALSE(physics::physx_server.get_cloth_mesh_buffer_sizes(box_resource & 0xFFFF, &vertices, &triangles));
    EXPECT_FALSE(physics::physx_server.get_cloth_mesh_buffer_sizes(0x7777, &vertices, &triangles));
}

TEST_F(PhysXCloths, TearableClothPulledApartTears) {
    using namespace cloth_builtin;
    const uint32_t owner = fill_descriptor(hammock_resource, {0, 0, 2});
    call_builtin_words(set_tearable, {owner, 1});
    // The factor has to be above 1 to be accepted. A low one makes tearing easy, so that an untorn
    // sheet in the first half is due to the mesh and not to a weak pull.
    call_builtin_words(set_tear_factor, {owner, word(1.2f)});
    physics::PhysXCloth* const cloth = add_cloth(owner);
    call_builtin_words(release, {owner});
    // Without the mesh's own tearable flag nothing tears.
    call_builtin_words(add_force,
                       {cloth->get_handle(), word(0.5f), word(0.5f), word(2.5f), word(200.0f), word(0.3f), 2});
    step_main(20);
    constexpr uint32_t grid_vertices = (cells + 1) * (cells + 1);
    // Tearing adds vertices, so an unchanged count of 289 means that nothing tore.
    EXPECT_EQ(cloth->get_sdk_cloth()->get_vertex_count(), grid_vertices);
    // A mesh that may tear opens where it is pulled, never past six times
    // its vertices.
    const uint32_t torn_owner = fill_descriptor(tearable_hammock_resource, {0, 0, 4});
    // Settings and pull are the same as for the first cloth, and the point of the pull is again
    // 0.5 above the sheet. What differs is the flag in the mesh, apart from the height, which
    // keeps the two sheets apart.
    call_builtin_words(set_tearable, {torn_owner, 1});
    call_builtin_words(set_tear_factor, {torn_owner, word(1.2f)});
    physics::PhysXCloth* const torn = add_cloth(torn_owner);
    call_builtin_words(release, {torn_owner});
    call_builtin_words(add_force,
                       {torn->get_handle(), word(0.5f), word(0.5f), word(4.5f), word(200.0f), word(0.3f), 2});
    step_main(20);
    EXPECT_GT(torn->get_sdk_cloth()->get_vertex_count(), grid_vertices);
    // The upper limit is 6 * 289 = 1734 vertices, the size reserved for a tearable mesh.
    EXPECT_LE(torn->get_sdk_cloth()->get_vertex_count(), grid_vertices * 6);
}

}  // namespace
}  // namespace zolt::test
