// Shapes from physics resources: meshes collide where they are drawn, a
// resource's primitives behave as the same shapes built by builtins, and the
// mesh cache shares one mesh per resource, entry and scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "physx_resource_test_support.h"
#include "support/child_process.h"
#include "zcontent/lib/physics_description.h"
#include "zolt/physics/physx_resource_instance.h"

namespace zolt::test {
namespace {

using namespace physics;
namespace ps = platform::physics;

// These ids sit beside the sample level's in one pack, so both sets are loaded in every test of
// the fixture. Another resource with a mesh would raise the counts that the cache test expects
// after cache_all.
constexpr uint32_t floor_resource = 0x50090101;
constexpr uint32_t crate_resource = 0x50090102;
constexpr uint32_t wedge_resource = 0x50090103;
constexpr uint32_t primitives_resource = 0x50090104;
// The sample level's, as zcontent builds them from content/level/physics.json.
constexpr uint32_t sample_rooms = 0x50090001, sample_crate = 0x5009000A, sample_pillar = 0x5009000B;

// The floor: a triangle mesh at z = 0.25, 40 by 40 m.
std::vector<uint8_t> make_floor_resource() {
    // The mesh goes in before the shape, because the shape stores the index that add_mesh returns:
    // here the mesh is entry 1 and the shape entry 2. The grid has 8 cells of 5 m a side.
    PhysicsResourceBuilder builder;
    std::vector<geometry::Vector3> vertices;
    std::vector<uint32_t> indices;
    make_floor_grid(20.0f, 8, 0.25f, &vertices, &indices);
    const uint32_t mesh = builder.add_mesh(CookedMeshKind::triangle, vertices, indices);
    return builder.build({builder.add_shape(make_resource_mesh_shape(resource_shape::triangle_mesh, mesh))});
}

// A crate: the hull of a cube of edge 1.
std::vector<uint8_t> make_crate_resource() {
    // Entry 0 is the actor entry, 1 the hull and 2 the shape. Tests below name entry 1 directly
    // and use 3 as the first index past the table, so adding or reordering entries here changes
    // what they check.
    PhysicsResourceBuilder builder;
    const uint32_t hull = builder.add_mesh(CookedMeshKind::convex, make_box_corners({0.5f, 0.5f, 0.5f}));
    return builder.build({builder.add_shape(make_resource_mesh_shape(resource_shape::convex, hull))});
}

// A wedge whose top face rises from x = 2 (z = 0) to x = -2 (z = 2): its
// slope faces +x, so anything on it rolls towards +x.
std::vector<uint8_t> make_wedge_resource() {
    PhysicsResourceBuilder builder;
    const uint32_t hull = builder.add_mesh(CookedMeshKind::convex,
                                           {{-2, -2, 0}, {2, -2, 0}, {-2, 2, 0}, {2, 2, 0}, {-2, -2, 2}, {-2, 2, 2}});
    return builder.build({builder.add_shape(make_resource_mesh_shape(resource_shape::convex, hull))});
}

// A sphere of radius 0.5 beside a box of half extents 0.5, group 5.
std::vector<uint8_t> make_primitives_resource() {
    // The order given to build is the order of the actor's shapes: the sphere is list position 0
    // and the box position 1, although their entry indices are 1 and 2. The selection and
    // comparison tests depend on it.
    PhysicsResourceBuilder builder;
    ResourceShapeEntry sphere;
    sphere.type = resource_shape::sphere;
    sphere.radius = 0.5f;
    sphere.position = {-1, 0, 0};
    sphere.group = 5;
    const uint32_t first = builder.add_shape(sphere);
    const uint32_t second = builder.add_shape(make_resource_box({0.5f, 0.5f, 0.5f}, {1, 0, 0}, 5));
    return builder.build({first, second});
}

class PhysXResourceShapes : public PhysXResourceWorld {
protected:
    // The base world comes up first, then the resources are collected, and start comes last,
    // because it writes the pack from what has been collected by then. A resource added after it
    // would not be in that pack.
    void SetUp() override {
        PhysXResourceWorld::SetUp();
        add_resource(floor_resource, make_floor_resource());
        add_resource(crate_resource, make_crate_resource());
        add_resource(wedge_resource, make_wedge_resource());
        add_resource(primitives_resource, make_primitives_resource());
        std::vector<tools::PhysicsResource> sample;
        std::string error;
        // A failed assertion leaves SetUp before start, and gtest then skips the test body but
        // still runs TearDown, which sees that the servers were not started.
        ASSERT_TRUE(tools::compile_physics_description_file(
            std::string(ZOLT_TEST_SOURCE_PATH) + "/../content/level/physics.json", &sample, &error))
            << error;
        for (tools::PhysicsResource& resource : sample) {
            add_resource(resource.id, std::move(resource.data));
        }
        // Mesh resources 5 and 6 of the renderer's format, for builtin 411:
        // only their word at offset 92 matters here.
        std::vector<uint8_t> mesh(100, 0);
        // The word fills bytes 92 to 95 of 100. The 50 bytes of resource 0x50010006 end before
        // that offset, which gives the fatal case of builtin 411 its input.
        const uint32_t value = 0xABCD1234;
        std::memcpy(mesh.data() + 92, &value, 4);
        add_resource(0x50010005, mesh);
        add_resource(0x50010006, std::vector<uint8_t>(50, 0));
        start();
    }

    static ps::PhysicsSdk& sdk() { return *physx_server.get_sdk(); }
    static geometry::Vector3 position_of(const PhysXActor* actor) {
        return actor->get_sdk_actor()->get_global_position();
    }
};

TEST_F(PhysXResourceShapes, BoxDroppedOnTheFloorMeshRestsAtTheFloorsHeight) {
    add_resource_actor(floor_resource, false);
    PhysXActor* const box = add_box({0.3f, -0.2f, 2.0f}, 0.5f);
    PhysXActor* const crate = add_resource_actor(crate_resource, true, {-3.0f, 1.0f, 3.0f});
    step_main(240);
    // The floor lies at 0.25 and both bodies reach 0.5 below their centres, so each centre comes
    // to rest at 0.75. A mesh placed at the wrong height, or one that lets bodies through, shows
    // up here.
    EXPECT_NEAR(position_of(box).z, 0.75f, 0.002f);
    EXPECT_NEAR(position_of(crate).z, 0.75f, 0.002f);
    EXPECT_NEAR(position_of(crate).x, -3.0f, 0.05f);
    // A body at rest may or may not have been put to sleep by now, so either sleep or a vanishing
    // vertical speed counts as settled.
    EXPECT_TRUE(crate->get_sdk_actor()->is_sleeping() ||
                std::fabs(crate->get_sdk_actor()->get_linear_velocity().z) < 1e-3f);
}

TEST_F(PhysXResourceShapes, TheSampleLevelHoldsWhatIsDroppedAndThrownInIt) {
    add_resource_actor(sample_rooms, false);
    add_resource_actor(sample_pillar, false, {12.5f, 4.8f, 0});
    // A box in room A rests on the floor at z = 0; a crate hull beside it.
    PhysXActor* const box = add_box({4.0f, 4.0f, 1.5f}, 0.5f);
    // Unlike the cube built above, this hull is expected to rest with its position at z = 0, so
    // its origin is at its base and not at its centre.
    PhysXActor* const crate = add_resource_actor(sample_crate, true, {2.0f, 2.0f, 1.0f});
    // A box thrown west at room A's wall (x = 0) and one thrown east at room
    // B's pillar (x from 12 to 13 about y 4.8) stop at them.
    PhysXActor* const at_wall = add_box({1.5f, 6.0f, 0.6f}, 0.25f);
    at_wall->get_sdk_actor()->set_linear_velocity({-8, 0, 0});
    PhysXActor* const at_pillar = add_box({10.0f, 4.8f, 0.6f}, 0.25f);
    at_pillar->get_sdk_actor()->set_linear_velocity({8, 0, 0});
    step_main(240);
    EXPECT_NEAR(position_of(box).z, 0.5f, 0.002f);
    EXPECT_NEAR(position_of(crate).z, 0.0f, 0.005f);
    // With half extent 0.25 the box's centre can come no nearer to the wall at x = 0 than 0.25,
    // and no nearer to the pillar's face at x = 12 than 11.75. The bounds allow 0.01 of
    // penetration. The lower bound of 8 catches a box that was flung back far past its start at
    // 10.
    EXPECT_GT(position_of(at_wall).x, 0.24f);
    EXPECT_NEAR(position_of(at_wall).z, 0.25f, 0.01f);
    EXPECT_LT(position_of(at_pillar).x, 12.0f - 0.24f);
    EXPECT_GT(position_of(at_pillar).x, 8.0f);
}

TEST_F(PhysXResourceShapes, SphereRollsOffAHullsSlopeDownhill) {
    add_ground();
    add_resource_actor(wedge_resource, false);
    // The shared descriptor is lent to an owner, and each following call passes that owner's word
    // first. The settings collect in the descriptor until create_actor builds the body from them,
    // so the release has to come after it. Floats travel as their bit patterns through word().
    const uint32_t owner = call_builtin_words(builtin::acquire).word();
    call_builtin_words(builtin::set_dynamic, {owner, 1});
    // Just above the slope's middle: the surface there is z = 1 - (x / 2).
    call_builtin_words(builtin::set_position,
                       {owner, word(0.0f), word(0.0f), word(1.0f + 0.125f * std::sqrt(5.0f) + 0.01f)});
    call_builtin_words(builtin::add_sphere,
                       {owner, word(0.25f), word(1.0f), 0, 0, 0, 0, 0, 0, 0, 0, word(1.0f), word(1.0f)});
    PhysXActor* const sphere = make_actor();
    ASSERT_EQ(call_builtin_words(builtin::create_actor, {sphere->get_handle(), 0, owner}).word(), 1u);
    call_builtin_words(builtin::release, {owner});
    // Down the slope: the slope's normal (1, 0, 2) / sqrt(5) tipped into the
    // surface, that is along (2, 0, -1).
    const geometry::Vector3 downhill = geometry::Vector3{2, 0, -1} * (1.0f / std::sqrt(5.0f));
    const geometry::Vector3 start = position_of(sphere);
    step_main(30);
    const geometry::Vector3 moved = position_of(sphere) - start;
    const float along = geometry::dot(moved, downhill);
    // The movement has to follow the slope: some distance along downhill, next to no drift in y,
    // and 1 down for every 2 along x, which is the ratio -0.5. A wrong contact normal would bend
    // this path.
    EXPECT_GT(along, 0.05f);
    EXPECT_LT(std::fabs(moved.y), 0.01f * along);
    EXPECT_NEAR(moved.z / moved.x, -0.5f, 0.1f);
    step_main(200);
    // The wedge ends at x = 2, so passing it shows that the sphere has left the hull.
    EXPECT_GT(position_of(sphere).x, 2.0f);
}

TEST_F(PhysXResourceShapes, ResourcePrimitivesMatchTheSameShapesFromBuiltins) {
    add_ground();
    PhysXActor* const from_resource = add_resource_actor(primitives_resource, true, {0, 0, 2});
    // add_resource_actor borrows and releases the descriptor itself, so the resource's actor is
    // made before this acquire. This owner then keeps the descriptor through the whole first drop,
    // and the second actor is built from the same settings.
    const uint32_t owner = call_builtin_words(builtin::acquire).word();
    call_builtin_words(builtin::set_dynamic, {owner, 1});
    call_builtin_words(builtin::set_position, {owner, 0, 0, word(2.0f)});
    call_builtin_words(builtin::add_sphere,
                       {owner, word(0.5f), word(1.0f), 0, 5, word(-1.0f), 0, 0, 0, 0, 0, word(1.0f), word(1.0f)});
    const uint32_t half = word(0.5f);
    call_builtin_words(builtin::add_box,
                       {owner, half, half, half, word(1.0f), 0, 5, word(1.0f), 0, 0, 0, 0, 0, word(1.0f), word(1.0f)});
    const ps::Actor& a = *from_resource->get_sdk_actor();
    // This is a copy, so it holds the shapes as the builtins left them. They are compared index by
    // index, which is why the sphere is added before the box, as in the resource.
    const std::vector<ps::ShapeDescriptor> builtin_shapes = physx_server.get_actor_descriptor().actor.shapes;
    ASSERT_EQ(a.get_shape_count(), 2u);
    ASSERT_EQ(builtin_shapes.size(), 2u);
    for (uint32_t index = 0; index < 2; ++index) {
        const ps::ShapeDescriptor& left = a.get_shape(index)->get_descriptor();
        const ps::ShapeDescriptor& right = builtin_shapes[index];
        EXPECT_EQ(left.type, right.type);
        EXPECT_EQ(left.group, 5u);
        // Sizes are compared exactly, not within a tolerance: both ways of building a shape have
        // to arrive at the same float, skin included.
        EXPECT_EQ(left.radius, right.radius);
        EXPECT_EQ(left.half_extents.x, right.half_extents.x);
        EXPECT_EQ(left.local_pose.position.x, right.local_pose.position.x);
    }
    // The same drop, one after the other: the same contacts, the same pose.
    step_main(90);
    // Position, orientation and mass are taken as values here because the next step destroys the
    // actor, after which the reference a must not be used. The actor has to go before its twin is
    // made, since both start at (0, 0, 2) and would collide with each other.
    const geometry::Vector3 resource_position = position_of(from_resource);
    const geometry::Quaternion resource_orientation = a.get_global_orientation();
    const float resource_mass = a.get_mass();
    core::destroy_object(from_resource);
    PhysXActor* const from_builtins = make_actor();
    ASSERT_EQ(call_builtin_words(builtin::create_actor, {from_builtins->get_handle(), 0, owner}).word(), 1u);
    call_builtin_words(builtin::release, {owner});
    EXPECT_FLOAT_EQ(from_builtins->get_sdk_actor()->get_mass(), resource_mass);
    step_main(90);
    const geometry::Vector3 builtin_position = position_of(from_builtins);
    EXPECT_NEAR(builtin_position.x, resource_position.x, 1e-5f);
    EXPECT_NEAR(builtin_position.y, resource_position.y, 1e-5f);
    EXPECT_NEAR(builtin_position.z, resource_position.z, 1e-5f);
    EXPECT_NEAR(from_builtins->get_sdk_actor()->get_global_orientation().w, resource_orientation.w, 1e-5f);
}

TEST_F(PhysXResourceShapes, ShapeSizesSkinsAndGroups) {
    // At scale 2: the sphere's radius 0.5 becomes 1.04, the box's skin stays
    // 0.04, a hull's skin doubles to 0.08; group 0xFFFFFFFF keeps each entry's.
    PhysXActor* const primitives = add_resource_actor(primitives_resource, false, {}, 0xFFFFFFFF, 2.0f);
    const ps::ShapeDescriptor& sphere = primitives->get_sdk_actor()->get_shape(0)->get_descriptor();
    // The skin is added after scaling: 0.5 * 2 + 0.04 = 1.04. Scaling the sum instead would give
    // 1.08. The local position scales without a skin, from -1 to -2.
    EXPECT_FLOAT_EQ(sphere.radius, 1.04f);
    EXPECT_FLOAT_EQ(sphere.local_pose.position.x, -2.0f);
    EXPECT_EQ(sphere.group, 5u);
    EXPECT_FLOAT_EQ(primitives->get_sdk_actor()->get_shape(1)->get_descriptor().half_extents.z, 1.04f);
    // Group 7 replaces the group 0 stored in the crate's shape entry, whereas the call above kept
    // the stored 5.
    PhysXActor* const crate = add_resource_actor(crate_resource, true, {}, 7, 2.0f);
    const ps::ShapeDescriptor& hull = crate->get_sdk_actor()->get_shape(0)->get_descriptor();
    EXPECT_FLOAT_EQ(hull.skin_width, 0.08f);
    EXPECT_EQ(hull.group, 7u);
    // A hull of edge 2 at density 1.
    EXPECT_NEAR(crate->get_sdk_actor()->get_mass(), 8.0f, 1e-3f);
    // 425 takes no entry group; 431 refuses a group of 32.
    const uint32_t owner = call_builtin_words(builtin::acquire).word();
    call_builtin_words(builtin::add_sphere,
                       {owner, word(0.5f), word(1.0f), 0, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, word(1.0f), word(1.0f)});
    call_builtin_words(resource_builtin::add_resource_shapes,
                       {owner, primitives_resource, word(1.0f), 0, 32, 0, 0, 0, 0, 0, 0, word(1.0f), word(1.0f)});
    // Both refusals show in one check, since neither call may leave a shape in the descriptor.
    EXPECT_TRUE(physx_server.get_actor_descriptor().actor.shapes.empty());
    // 430: the selected positions of the actor's list; one past it adds nothing.
    core::ArrayObject* const selection = make_array();
    // Positions count from 0, so 1 picks the box and leaves out the sphere. The group 9 of the
    // call replaces the 5 in its entry.
    selection->append_element(1);
    call_builtin_words(resource_builtin::add_selected_shapes,
                       {owner, primitives_resource, selection->get_handle(), word(1.0f), 0, 9, 0, 0, 0, 0, 0, 0,
                        word(1.0f), word(1.0f)});
    ASSERT_EQ(physx_server.get_actor_descriptor().actor.shapes.size(), 1u);
    EXPECT_EQ(physx_server.get_actor_descriptor().actor.shapes[0].type, ps::ShapeType::box);
    EXPECT_EQ(physx_server.get_actor_descriptor().actor.shapes[0].group, 9u);
    // The selection is now 1 and 2, and the list ends at position 1. The count staying at 1 shows
    // that the valid position is not added either: one bad position refuses the whole call.
    selection->append_element(2);
    call_builtin_words(resource_builtin::add_selected_shapes,
                       {owner, primitives_resource, selection->get_handle(), word(1.0f), 0, 9, 0, 0, 0, 0, 0, 0,
                        word(1.0f), word(1.0f)});
    EXPECT_EQ(physx_server.get_actor_descriptor().actor.shapes.size(), 1u);
    // 417, 419 and 427 on the same descriptor.
    call_builtin_words(417, {owner, 0});
    call_builtin_words(resource_builtin::set_gravity_enabled, {owner, 0});
    // The last word is the scale. The radius becomes 0.5 * 2 + 0.04 = 1.04, while the height of 2
    // simply doubles to 4 and takes no skin. The capsule is shape 1, because the box selected
    // above is still shape 0.
    call_builtin_words(resource_builtin::add_capsule,
                       {owner, word(0.5f), word(2.0f), word(1.0f), 0, 0, 0, 0, 0, 0, 0, 0, word(1.0f), word(2.0f)});
    const PhysXActorDescriptor& descriptor = physx_server.get_actor_descriptor();
    EXPECT_EQ(descriptor.actor.flags & ps::actor_flag::disable_collision, ps::actor_flag::disable_collision);
    EXPECT_EQ(descriptor.body.flags & ps::body_flag::disable_gravity, ps::body_flag::disable_gravity);
    ASSERT_EQ(descriptor.actor.shapes.size(), 2u);
    EXPECT_FLOAT_EQ(descriptor.actor.shapes[1].radius, 1.04f);
    EXPECT_FLOAT_EQ(descriptor.actor.shapes[1].height, 4.0f);
    call_builtin_words(builtin::release, {owner});
    EXPECT_EQ(call_builtin_words(resource_builtin::shape_count, {primitives_resource}).word(), 2u);
    EXPECT_EQ(call_builtin_words(resource_builtin::resource_type, {primitives_resource}).word(), actor_entry_kind);
    // An id with no resource behind it answers 0, so a script can ask for the type without the
    // call being fatal.
    EXPECT_EQ(call_builtin_words(resource_builtin::resource_type, {0x50090099}).word(), 0u);
}

TEST_F(PhysXResourceShapes, CacheBuildsEachMeshOncePerScaleAndClearsOnlyAnEmptyWorld) {
    call_builtin_words(resource_builtin::cache_actor, {floor_resource, word(1.0f)});
    call_builtin_words(resource_builtin::cache_actor, {crate_resource, word(1.0f)});
    // The SDK's own mesh counts show whether a call really built a mesh or found one in the cache.
    EXPECT_EQ(sdk().get_triangle_mesh_count(), 1u);
    EXPECT_EQ(sdk().get_convex_mesh_count(), 1u);
    call_builtin_words(resource_builtin::cache_actor, {crate_resource, word(1.0f)});
    // Neither the repeated key nor a scale of 0 builds another mesh. Only the scale of 1.5 below
    // makes a new key for this crate.
    call_builtin_words(resource_builtin::cache_actor, {crate_resource, word(0.0f)});
    EXPECT_EQ(sdk().get_convex_mesh_count(), 1u);
    call_builtin_words(resource_builtin::cache_actor, {crate_resource, word(1.5f)});
    EXPECT_EQ(sdk().get_convex_mesh_count(), 2u);
    // Every loaded resource at scale 1: the wedge and the sample's crate and
    // pillar hulls join, and the sample's rooms.
    call_builtin_words(resource_builtin::cache_all);
    // The five hulls are the crate at 1 and at 1.5, the wedge, and the sample's crate and pillar.
    // The crate at scale 1 was cached already and is not built again. The two triangle meshes are
    // the floor and the sample's rooms.
    EXPECT_EQ(sdk().get_convex_mesh_count(), 5u);
    EXPECT_EQ(sdk().get_triangle_mesh_count(), 2u);
    // Two crates share the one mesh of their key.
    PhysXActor* const first = add_resource_actor(crate_resource, true, {0, 0, 5});
    PhysXActor* const second = add_resource_actor(crate_resource, true, {0, 3, 5});
    EXPECT_EQ(first->get_sdk_actor()->get_shape(0)->get_descriptor().convex_mesh,
              second->get_sdk_actor()->get_shape(0)->get_descriptor().convex_mesh);
    EXPECT_EQ(sdk().get_convex_mesh_count(), 5u);
    // While actors still use cached meshes, the clear answers 0 and frees nothing, as the
    // unchanged count confirms.
    EXPECT_EQ(call_builtin_words(builtin::clear_instances).word(), 0u);
    EXPECT_EQ(sdk().get_convex_mesh_count(), 5u);
    core::destroy_object(first);
    core::destroy_object(second);
    // A lent descriptor holding a hull keeps the cache too.
    const uint32_t owner = call_builtin_words(builtin::acquire).word();
    call_builtin_words(resource_builtin::add_convex,
                       {owner, crate_resource, 1, word(1.0f), 0, 0, 0, 0, 0, 0, 0, 0, word(1.0f), word(1.0f)});
    ASSERT_EQ(physx_server.get_actor_descriptor().actor.shapes.size(), 1u);
    EXPECT_EQ(call_builtin_words(builtin::clear_instances).word(), 0u);
    // With the actors destroyed, the lent descriptor is the last thing holding a hull. Releasing
    // it lets the next clear answer 1, and then the SDK's meshes and the cache's records are gone
    // together.
    call_builtin_words(builtin::release, {owner});
    EXPECT_EQ(call_builtin_words(builtin::clear_instances).word(), 1u);
    EXPECT_EQ(sdk().get_convex_mesh_count(), 0u);
    EXPECT_EQ(sdk().get_triangle_mesh_count(), 0u);
    EXPECT_EQ(physx_server.get_instance_cache().get_used_count(), 0u);
}

TEST_F(PhysXResourceShapes, BrokenMeshIsFatalNamingResourceAndEntry) {
    // A script naming the crate's hull as a triangle mesh reads cooked data
    // that is not one: refused before anything reaches the simulation.
    const ChildResult result = run_in_child([] {
        const uint32_t owner = call_builtin_words(builtin::acquire).word();
        call_builtin_words(resource_builtin::add_triangle_mesh,
                           {owner, crate_resource, 1, word(1.0f), 0, 0, 0, 0, 0, 0, 0, 0, word(1.0f), word(1.0f)});
    });
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.standard_error.find("physics resource 0x50090102 entry 1: not a cooked triangle mesh"),
              std::string::npos)
        << result.standard_error;
    // An entry index past the table from a script changes nothing.
    const uint32_t owner = call_builtin_words(builtin::acquire).word();
    // The crate's table has entries 0 to 2, so 3 is the first index past it. Unlike the broken
    // mesh above, this is not fatal.
    call_builtin_words(resource_builtin::add_convex,
                       {owner, crate_resource, 3, word(1.0f), 0, 0, 0, 0, 0, 0, 0, 0, word(1.0f), word(1.0f)});
    EXPECT_TRUE(physx_server.get_actor_descriptor().actor.shapes.empty());
    call_builtin_words(builtin::release, {owner});
}

TEST_F(PhysXResourceShapes, DescriptorFlagsAndDampingRefuseWhatTheSdkWouldNot) {
    const uint32_t owner = call_builtin_words(builtin::acquire).word();
    // This refers to the server's own descriptor, not to a copy, so each check below sees the
    // effect of the call just made, and the last one sees what release resets.
    const PhysXActorDescriptor& descriptor = physx_server.get_actor_descriptor();
    const float not_a_number = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint32_t builtin_id;
        uint32_t value;
        float linear, angular;
        uint32_t iterations;
    };
    // Each row's value, then what the body holds after it.
    const Case cases[] = {
        {420, word(0.5f), 0.5f, 0.05f, 4},
        {420, word(-1.0f), 0.5f, 0.05f, 4},
        {420, word(not_a_number), 0.5f, 0.05f, 4},
        {421, word(2.0f), 0.5f, 2.0f, 4},
        {421, word(-0.1f), 0.5f, 2.0f, 4},
        {422, 0, 0.5f, 2.0f, 4},
        {422, 9, 0.5f, 2.0f, 9},
    };
    // The rows build on each other, as nothing is reset between them: a refused value has to leave
    // what an earlier row set. Linear damping stays 0.5 after -1 and after NaN, and angular
    // damping stays 2 after -0.1. Reordering the rows would therefore change their expected
    // values. A NaN that was stored would also fail here, since it equals nothing.
    for (const Case& row : cases) {
        call_builtin_words(row.builtin_id, {owner, row.value});
        EXPECT_EQ(descriptor.body.linear_damping, row.linear) << row.builtin_id;
        EXPECT_EQ(descriptor.body.angular_damping, row.angular) << row.builtin_id;
        EXPECT_EQ(descriptor.body.solver_iteration_count, row.iterations) << row.builtin_id;
    }
    // Flags: 418 and 423 set and clear; another owner changes nothing.
    call_builtin_words(418, {owner, 0});
    call_builtin_words(423, {owner, 1});
    EXPECT_EQ(descriptor.actor.flags, ps::actor_flag::disable_response | ps::actor_flag::contact_modification);
    call_builtin_words(418, {owner, 1});
    // If the call from owner + 1 were obeyed, it would clear contact_modification, so the flag
    // still being set shows that the owner is checked.
    call_builtin_words(423, {owner + 1, 0});
    EXPECT_EQ(descriptor.actor.flags, ps::actor_flag::contact_modification);
    call_builtin_words(builtin::release, {owner});
    EXPECT_EQ(descriptor.actor.flags, 0u);
    // 411: the word at offset 92 of mesh resource 0x50010000 + n.
    EXPECT_EQ(call_builtin_words(411, {0x00070005}).word(), 0xABCD1234u);
}

TEST_F(PhysXResourceShapes, AFullCacheAndAShortMeshResourceAreFatal) {
    // 4096 scales of the crate's hull fill the cache; the next is refused.
    const ChildResult full = run_in_child([] {
        // The loop runs to record_count inclusive, which is one key more than there are records.
        // The scales step by 1/8192 from 1 up to 1.5, and a float holds each of them exactly, so
        // no two calls share a key.
        for (uint32_t index = 0; index <= PhysXResourceInstanceCache::record_count; ++index) {
            call_builtin_words(resource_builtin::cache_actor,
                               {crate_resource, word(1.0f + static_cast<float>(index) / 8192.0f)});
        }
    });
    EXPECT_NE(full.exit_code, 0);
    EXPECT_NE(full.standard_error.find("Failed to add PhysX instance."), std::string::npos) << full.standard_error;
    const ChildResult short_mesh = run_in_child([] { call_builtin_words(411, {6}); });
    EXPECT_NE(short_mesh.exit_code, 0);
    EXPECT_NE(short_mesh.standard_error.find("resource 0x50010006"), std::string::npos) << short_mesh.standard_error;
}

TEST(PhysXResourceInstanceCache, KeysBucketsAndRecords) {
    auto cache = std::make_unique<PhysXResourceInstanceCache>();
    // Only the addresses of these ints matter. They stand for three distinct meshes and their
    // values are not read.
    int meshes[3];
    // (7, 0, 1.0) and (0, 7, 1.0) share a bucket, and so do 1.0 and 1.5.
    EXPECT_EQ(PhysXResourceInstanceCache::get_bucket({7, 0, 1.0f}),
              PhysXResourceInstanceCache::get_bucket({0, 7, 1.0f}));
    EXPECT_EQ(PhysXResourceInstanceCache::get_bucket({7, 0, 1.0f}),
              PhysXResourceInstanceCache::get_bucket({7, 0, 1.5f}));
    // All three keys fall into one bucket, so the lookups below succeed only if the whole key is
    // compared. Records are handed out in order of insertion: a is 0, b is 1 and c is 2.
    auto* const a = cache->insert({7, 0, 1.0f}, instance_type::convex_mesh, &meshes[0]);
    auto* const b = cache->insert({0, 7, 1.0f}, instance_type::convex_mesh, &meshes[1]);
    auto* const c = cache->insert({7, 0, 1.5f}, instance_type::triangle_mesh, &meshes[2]);
    EXPECT_EQ(cache->get_record_index(a), 0u);
    EXPECT_EQ(cache->get_record_index(c), 2u);
    EXPECT_EQ(cache->lookup({7, 0, 1.0f}), a);
    EXPECT_EQ(cache->lookup({0, 7, 1.0f}), b);
    EXPECT_EQ(cache->lookup({7, 0, 1.5f})->mesh, &meshes[2]);
    EXPECT_EQ(cache->lookup({7, 0, 2.0f}), nullptr);
    // The same key again replaces, taking no record.
    EXPECT_EQ(cache->insert({7, 0, 1.0f}, instance_type::convex_mesh, &meshes[1]), a);
    EXPECT_EQ(cache->get_used_count(), 3u);
    // Three records are in use, so keys 3 to record_count - 1 take exactly the rest. The insert
    // after the loop brings a new key, finds no free record and returns null.
    for (uint32_t key = 3; key < PhysXResourceInstanceCache::record_count; ++key) {
        ASSERT_NE(cache->insert({0x50090000, key, 1.0f}, 0, &meshes[0]), nullptr);
    }
    EXPECT_EQ(cache->insert({0x50090000, 99999, 1.0f}, 0, &meshes[0]), nullptr);
    cache->clear();
    EXPECT_EQ(cache->lookup({7, 0, 1.0f}), nullptr);
    // After a clear the records are handed out from 0 again.
    EXPECT_EQ(cache->get_record_index(cache->insert({1, 2, 3.0f}, 0, &meshes[0])), 0u);
}

}  // namespace
}  // namespace zolt::test
