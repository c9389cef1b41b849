// Ray and overlap queries against the analytic answers of each shape kind,
// what the filters leave out, how hits are written, and the once-per-actor
// rule of overlaps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "physx_resource_test_support.h"

namespace zolt::test {
namespace {

using namespace physics;
namespace hit_property = core::property_id::raycast_hit;
using geometry::Vector3;

constexpr uint32_t query_floor_resource = 0x50090011;
constexpr uint32_t query_crate_resource = 0x50090012;
constexpr uint32_t query_pair_resource = 0x50090013;
// The groups word is a mask with one bit per group, so ~(1u << 1) lets every group through except
// group 1.
constexpr uint32_t every_group = 0xFFFFFFFF;
// These are bits: 3 is static and dynamic together. The values 0 and 4 name no shapes and are
// refused as arguments.
constexpr uint32_t static_shapes = 1, dynamic_shapes = 2, all_shapes = 3;
// The eight low bits, all set. 256 is the first value above them, and the bad-argument test
// expects it to be refused.
constexpr uint32_t all_hint_flags = 255;

class PhysXQueries : public PhysXResourceWorld {
protected:
    void SetUp() override {
        // Resources are added before start() and the actors are made after it, since the crate,
        // floor and pair name their resources by id.
        PhysXResourceWorld::SetUp();
        {
            PhysicsResourceBuilder builder;
            std::vector<Vector3> vertices;
            std::vector<uint32_t> indices;
            // The last number puts the grid at z 0.25, the height at which the rays in the tests
            // expect to meet the floor.
            make_floor_grid(5.0f, 2, 0.25f, &vertices, &indices);
            const uint32_t mesh = builder.add_mesh(CookedMeshKind::triangle, vertices, indices);
            add_resource(
                query_floor_resource,
                builder.build({builder.add_shape(make_resource_mesh_shape(resource_shape::triangle_mesh, mesh))}));
        }
        {
            PhysicsResourceBuilder builder;
            // The hull is a cube reaching 0.5 each way from the actor, so at x 30 it spans 29.5 to
            // 30.5.
            const uint32_t hull = builder.add_mesh(CookedMeshKind::convex, make_box_corners({0.5f, 0.5f, 0.5f}));
            add_resource(query_crate_resource,
                         builder.build({builder.add_shape(make_resource_mesh_shape(resource_shape::convex, hull))}));
        }
        {
            PhysicsResourceBuilder builder;
            // The two boxes leave a gap between x -0.5 and 0.5. With the actor at x 60 they span
            // 58.5 to 59.5 and 60.5 to 61.5, and the build order makes the left one shape 0 and
            // the right one shape 1.
            const uint32_t left = builder.add_shape(make_resource_box({0.5f, 0.5f, 0.5f}, {-1, 0, 0}));
            const uint32_t right = builder.add_shape(make_resource_box({0.5f, 0.5f, 0.5f}, {1, 0, 0}));
            add_resource(query_pair_resource, builder.build({left, right}));
        }
        start();
        // The actors stand at least ten units apart, so a short query meets only the one it aims
        // at. The sphere alone is raised, to z 10, which keeps it out of rays that run along x at
        // z 0. The tests below work from these positions and sizes, so changing one means
        // recomputing their expected numbers.
        sphere = add_static_primitive(
            builtin::add_sphere, {word(1.0f), word(1.0f), 0, 1, 0, 0, 0, 0, 0, 0, word(1.0f), word(1.0f)}, {0, 0, 10});
        // The half sizes are 1, 2 and 3, so from x 10 the box spans x 9 to 11, y -2 to 2 and z -3
        // to 3. Three different sizes let a mixed-up axis show.
        box = add_static_primitive(
            builtin::add_box,
            {word(1.0f), word(2.0f), word(3.0f), word(1.0f), 0, 2, 0, 0, 0, 0, 0, 0, word(1.0f), word(1.0f)},
            {10, 0, 0});
        capsule = add_static_primitive(
            resource_builtin::add_capsule,
            {word(0.5f), word(2.0f), word(1.0f), 0, 0, 0, 0, 0, 0, 0, 0, word(1.0f), word(1.0f)}, {20, 0, 0});
        crate = add_resource_actor(query_crate_resource, false, {30, 0, 0}, 3);
        floor = add_resource_actor(query_floor_resource, false, {-50, 0, 0});
        pair = add_resource_actor(query_pair_resource, false, {60, 0, 0});
        // The only actor here that counts as dynamic, which is what the shapes-type filters are
        // tested against.
        moving = add_box({40, 0, 0}, 0.5f);
    }

    // Fills an acquired descriptor with a position and one shape, then creates an actor from it.
    // The arguments leave out the descriptor's handle, which is put in front of them here. A
    // failed create is reported but the actor is still returned.
    static PhysXActor* add_static_primitive(uint32_t builtin_id, std::initializer_list<uint32_t> arguments,
                                            const Vector3& at) {
        const uint32_t owner = call_builtin_words(builtin::acquire).word();
        call_builtin_words(builtin::set_position, {owner, word(at.x), word(at.y), word(at.z)});
        // The list has a different length for each shape, so the words are gathered at run time
        // and go through the vector form of the call.
        std::vector<uint32_t> words{owner};
        words.insert(words.end(), arguments);
        call_builtin_words_vector(builtin_id, words);
        PhysXActor* const actor = make_actor();
        EXPECT_EQ(call_builtin_words(builtin::create_actor, {actor->get_handle(), 0, owner}).word(), 1u);
        call_builtin_words(builtin::release, {owner});
        return actor;
    }
    // Does the work of a script call by hand for a word count known only at run time: lays the
    // words on a fresh context's stack, calls the builtin, and copies out its registers.
    static BuiltinAnswer call_builtin_words_vector(uint32_t id, const std::vector<uint32_t>& words) {
        core::bind_all_builtins();
        auto context = std::make_unique<core::ScriptContext>();
        // Four slots stay free beneath the arguments, and the first word ends up on top. With
        // three words the index is 7, and words 0, 1 and 2 go to slots 6, 5 and 4.
        context->stack_index = 4 + static_cast<uint32_t>(words.size());
        for (size_t depth = 0; depth < words.size(); ++depth) {
            context->stack[context->stack_index - 1 - depth] = words[depth];
        }
        core::call_builtin(*context, id);
        BuiltinAnswer answer;
        // The registers are copied because the context is destroyed on return.
        std::memcpy(answer.registers, context->registers, sizeof answer.registers);
        return answer;
    }

    static core::ServerObject* make_result() { return servers::game_server.create_object_internal(0); }

    // Answers 1 for a hit and 0 for a miss or a refused argument. A result handle of 0 asks only
    // for that answer; otherwise the hit is written onto the object as properties. The closing 1
    // asks for the exact shapes rather than their bounds.
    static uint32_t cast_closest(core::ObjectHandle result, const Vector3& origin, const Vector3& direction,
                                 float distance = 100.0f, uint32_t type = all_shapes, uint32_t groups = every_group,
                                 uint32_t hints = all_hint_flags) {
        return call_builtin_words(resource_builtin::raycast_closest,
                                  {result, 0, word(origin.x), word(origin.y), word(origin.z), word(direction.x),
                                   word(direction.y), word(direction.z), word(distance), type, groups, hints, 1})
            .word();
    }

    // A missing property fails the test without ending it, and the message shows the id in hex,
    // where the type byte and key can be read apart.
    static Vector3 get_hit_vector(const core::ServerObject* object, uint32_t id) {
        core::Property out;
        EXPECT_TRUE(object->get_property(id, out)) << std::hex << id;
        return {out.get_float(0), out.get_float(1), out.get_float(2)};
    }
    // Unlike get_hit_vector, absence is not a failure here, so tests can check that something was
    // not written.
    static bool has_property(const core::ServerObject* object, uint32_t id) {
        core::Property out;
        return object->get_property(id, out);
    }

public:
    // These have to be public: a TEST_F body is a class derived from the fixture, and C++ does not
    // let a derived class form &PhysXQueries::sphere for a protected member of its base.
    PhysXActor* sphere = nullptr;
    PhysXActor* box = nullptr;
    PhysXActor* capsule = nullptr;
    PhysXActor* crate = nullptr;
    PhysXActor* floor = nullptr;
    PhysXActor* pair = nullptr;
    PhysXActor* moving = nullptr;
};

TEST_F(PhysXQueries, ClosestRayHitsEachShapeKindWhereItIsDrawn) {
    struct Case {
        const char* name;
        // A pointer to member lets a row name its actor; the handle is looked up through this when
        // the row is checked.
        PhysXActor* PhysXQueries::*actor;
        Vector3 origin, direction, point, normal;
    };
    // The points follow from the sizes in SetUp. The sphere's top is 10 + 1 = 11 and the box's
    // side 10 + 1 = 11. The capsule's cap is at y 1.5, half its height of 2 plus its radius of
    // 0.5. The mesh is hit from both sides, and its normal turns to face the ray: up from above,
    // down from below.
    const Case cases[] = {
        {"sphere from above", &PhysXQueries::sphere, {0, 0, 20}, {0, 0, -1}, {0, 0, 11}, {0, 0, 1}},
        {"sphere from the side", &PhysXQueries::sphere, {-5, 0, 10}, {1, 0, 0}, {-1, 0, 10}, {-1, 0, 0}},
        {"box top", &PhysXQueries::box, {10, 1, 20}, {0, 0, -1}, {10, 1, 3}, {0, 0, 1}},
        {"box side", &PhysXQueries::box, {15, 1, 1}, {-1, 0, 0}, {11, 1, 1}, {1, 0, 0}},
        {"capsule cap", &PhysXQueries::capsule, {20, 5, 0}, {0, -1, 0}, {20, 1.5f, 0}, {0, 1, 0}},
        {"capsule side", &PhysXQueries::capsule, {20, 0.5f, 5}, {0, 0, -1}, {20, 0.5f, 0.5f}, {0, 0, 1}},
        {"hull face", &PhysXQueries::crate, {30, 0.1f, 5}, {0, 0, -1}, {30, 0.1f, 0.5f}, {0, 0, 1}},
        {"hull from below", &PhysXQueries::crate, {30.2f, 0, -5}, {0, 0, 1}, {30.2f, 0, -0.5f}, {0, 0, -1}},
        {"mesh from above", &PhysXQueries::floor, {-51, 2, 5}, {0, 0, -1}, {-51, 2, 0.25f}, {0, 0, 1}},
        {"mesh from below", &PhysXQueries::floor, {-48, -3, -2}, {0, 0, 1}, {-48, -3, 0.25f}, {0, 0, -1}},
    };
    for (const Case& row : cases) {
        // A new object for each row, so a property left by an earlier hit cannot satisfy a later
        // check.
        core::ServerObject* const result = make_result();
        // Fatal, because after a miss there would be no properties for the checks below to read.
        ASSERT_EQ(cast_closest(result->get_handle(), row.origin, row.direction), 1u) << row.name;
        const Vector3 point = get_hit_vector(result, hit_property::point);
        const Vector3 normal = get_hit_vector(result, hit_property::normal);
        EXPECT_NEAR(point.x, row.point.x, 2e-3f) << row.name;
        EXPECT_NEAR(point.y, row.point.y, 2e-3f) << row.name;
        EXPECT_NEAR(point.z, row.point.z, 2e-3f) << row.name;
        EXPECT_NEAR(normal.x, row.normal.x, 1e-2f) << row.name;
        EXPECT_NEAR(normal.y, row.normal.y, 1e-2f) << row.name;
        EXPECT_NEAR(normal.z, row.normal.z, 1e-2f) << row.name;
        core::Property out;
        ASSERT_TRUE(result->get_property(hit_property::distance, out));
        // The directions have length 1, so the distance is the length from origin to point: 20 -
        // 11 = 9 for the first row.
        EXPECT_NEAR(out.get_float(), std::sqrt(geometry::length_squared(row.point - row.origin)), 2e-3f) << row.name;
        ASSERT_TRUE(result->get_property(hit_property::actor, out));
        EXPECT_EQ(out.get_u32(), (this->*row.actor)->get_handle()) << row.name;
        ASSERT_TRUE(result->get_property(hit_property::flags, out));
        // The flags come back equal to the hints asked for, whatever the shape kind, including
        // kinds that have no mesh faces.
        EXPECT_EQ(out.get_u32(), all_hint_flags) << row.name;
    }
}

// Most rays start at z 20 above the sphere and meet its top at z 11, after 9 units. That is why a
// distance of 8.9 ends 0.1 short and answers 0.
TEST_F(PhysXQueries, FiltersAndBadArgumentsGiveTheNeutralAnswer) {
    const float not_a_number = std::numeric_limits<float>::quiet_NaN();
    // Groups: the sphere is group 1, and nothing lies below it.
    EXPECT_EQ(cast_closest(0, {0, 0, 20}, {0, 0, -1}), 1u);
    // The same ray as the line before with only the sphere's group bit cleared, so the change from
    // 1 to 0 comes from the filter.
    EXPECT_EQ(cast_closest(0, {0, 0, 20}, {0, 0, -1}, 100.0f, all_shapes, ~(1u << 1)), 0u);
    // Shapes type: the moving box is the only dynamic one.
    EXPECT_EQ(cast_closest(0, {40, 0, 5}, {0, 0, -1}, 100.0f, static_shapes), 0u);
    // The static query before it and this one differ in the type alone, which shows that the box
    // is really in the ray's path.
    EXPECT_EQ(cast_closest(0, {40, 0, 5}, {0, 0, -1}, 100.0f, dynamic_shapes), 1u);
    // Too short to reach.
    EXPECT_EQ(cast_closest(0, {0, 0, 20}, {0, 0, -1}, 8.9f), 0u);
    // Shared by all the refused rows on purpose: a single check after the loop then shows that
    // none of them wrote to it.
    core::ServerObject* const result = make_result();
    struct Case {
        const char* name;
        Vector3 origin, direction;
        float distance;
        uint32_t type, hints;
    };
    // Each row spoils one argument of a ray that would otherwise hit the sphere, so an answer of 0
    // can only come from that argument.
    const Case cases[] = {
        {"NaN origin", {not_a_number, 0, 20}, {0, 0, -1}, 100.0f, all_shapes, 0},
        {"NaN direction", {0, 0, 20}, {0, not_a_number, -1}, 100.0f, all_shapes, 0},
        {"direction of length 2", {0, 0, 20}, {0, 0, -2}, 100.0f, all_shapes, 0},
        {"distance 0", {0, 0, 20}, {0, 0, -1}, 0.0f, all_shapes, 0},
        {"infinite distance", {0, 0, 20}, {0, 0, -1}, std::numeric_limits<float>::infinity(), all_shapes, 0},
        {"shapes type 0", {0, 0, 20}, {0, 0, -1}, 100.0f, 0, 0},
        {"shapes type 4", {0, 0, 20}, {0, 0, -1}, 100.0f, 4, 0},
        {"hint flags 256", {0, 0, 20}, {0, 0, -1}, 100.0f, all_shapes, 256},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(cast_closest(result->get_handle(), row.origin, row.direction, row.distance, row.type, every_group,
                               row.hints),
                  0u)
            << row.name;
    }
    // A hit writes the flags even when no hints are asked for, so their absence shows that nothing
    // was written at all.
    EXPECT_FALSE(has_property(result, hit_property::flags));
    // Scene 2 and a result that is no object.
    EXPECT_EQ(call_builtin_words(resource_builtin::raycast_closest, {0, 2, 0, 0, word(20.0f), 0, 0, word(-1.0f),
                                                                     word(100.0f), all_shapes, every_group, 0, 1})
                  .word(),
              0u);
    // A nonzero handle that resolves to nothing makes the whole query answer 0 although the ray
    // would hit, whereas handle 0 means no result is wanted.
    EXPECT_EQ(cast_closest(0x00703FFF, {0, 0, 20}, {0, 0, -1}), 0u);
    // The physics server keeps no objects: its handles are refused, not fatal.
    EXPECT_EQ(cast_closest((core::server_type::physx << 20) + 1, {0, 0, 20}, {0, 0, -1}), 0u);
    // The largest float is a distance, and hits as a short one does.
    EXPECT_EQ(cast_closest(0, {0, 0, 20}, {0, 0, -1}, std::numeric_limits<float>::max()), 1u);
}

TEST_F(PhysXQueries, SingleShapeRayWritesOnlyWhatTheHintsAsk) {
    const uint32_t handle = box->get_handle();
    // The ray always drops from (x, 1, 20) towards -z; only x, the shape index and the hints vary.
    const auto cast_shape = [handle](core::ObjectHandle result, uint32_t shape, uint32_t hints, float x) {
        return call_builtin_words(
                   resource_builtin::raycast_shape,
                   {result, handle, shape, word(x), word(1.0f), word(20.0f), 0, 0, word(-1.0f), word(100.0f), hints})
            .word();
    };
    // The box spans x 9 to 11, so x 10 hits and x 13 passes beside it.
    EXPECT_EQ(cast_shape(0, 0, 0, 10.0f), 1u);
    EXPECT_EQ(cast_shape(0, 0, 0, 13.0f), 0u);
    EXPECT_EQ(cast_shape(0, 1, 0, 10.0f), 0u);  // no second shape
    // With no hints a hit still answers 1 and writes its flags, but neither point nor actor.
    core::ServerObject* const bare = make_result();
    EXPECT_EQ(cast_shape(bare->get_handle(), 0, 0, 10.0f), 1u);
    EXPECT_FALSE(has_property(bare, hit_property::point));
    EXPECT_FALSE(has_property(bare, hit_property::actor));
    EXPECT_TRUE(has_property(bare, hit_property::flags));
    // Four hints are asked for, and point, normal, actor and distance all appear. The barycentric
    // property stays absent because it was not among them.
    core::ServerObject* const full = make_result();
    EXPECT_EQ(cast_shape(full->get_handle(), 0, 1 | 2 | 4 | 16, 10.0f), 1u);
    EXPECT_NEAR(get_hit_vector(full, hit_property::point).z, 3.0f, 2e-3f);
    EXPECT_NEAR(get_hit_vector(full, hit_property::normal).z, 1.0f, 1e-3f);
    core::Property out;
    ASSERT_TRUE(full->get_property(hit_property::actor, out));
    EXPECT_EQ(out.get_u32(), handle);
    ASSERT_TRUE(full->get_property(hit_property::distance, out));
    // From z 20 down to the box's top at z 3 is 17.
    EXPECT_NEAR(out.get_float(), 17.0f, 2e-3f);
    EXPECT_FALSE(has_property(full, hit_property::barycentric));
    // Only the shape is tested: the floor mesh's ray passes the pair's box.
    const uint32_t pair_handle = pair->get_handle();
    // At x 59 the ray goes through the left box, 58.5 to 59.5, but shape 1 is the right one, so
    // the answer is 0.
    EXPECT_EQ(call_builtin_words(resource_builtin::raycast_shape,
                                 {0, pair_handle, 1, word(59.0f), 0, word(5.0f), 0, 0, word(-1.0f), word(100.0f), 0})
                  .word(),
              0u);
    // The right box spans 60.5 to 61.5, so the same shape is hit at x 61.
    EXPECT_EQ(call_builtin_words(resource_builtin::raycast_shape,
                                 {0, pair_handle, 1, word(61.0f), 0, word(5.0f), 0, 0, word(-1.0f), word(100.0f), 0})
                  .word(),
              1u);
}

TEST_F(PhysXQueries, AllHitsBecomeGameObjectsOwnedByTheArray) {
    core::ArrayObject* const hits = make_array();
    // The ray runs along x from -5 to 45 at z 0. It passes below the sphere, ends before the pair
    // at 58.5, and leaves the floor at -50 behind it. The moving box at x 40 is in the way but is
    // left out by the static type.
    const uint32_t count =
        call_builtin_words(resource_builtin::raycast_all, {hits->get_handle(), 0, word(-5.0f), 0, 0, word(1.0f), 0, 0,
                                                           word(50.0f), static_shapes, every_group, all_hint_flags, 1})
            .word();
    // Fatal, since the loop below reads three elements.
    ASSERT_EQ(count, 3u);
    ASSERT_EQ(hits->get_length(), 3u);
    // The order matters: hits are expected nearest first. The near faces lie at x 9, 19.5 and
    // 29.5, which from the start at -5 gives 14, 24.5 and 34.5.
    const PhysXActor* const expected[] = {box, capsule, crate};
    const float distances[] = {14.0f, 24.5f, 34.5f};
    for (uint32_t index = 0; index < 3; ++index) {
        const core::ServerObject* const hit = core::resolve_handle(hits->get_element(index));
        ASSERT_NE(hit, nullptr);
        // Each hit is a separate object belonging to the array, so the test keeps no list of them
        // to release.
        EXPECT_EQ(hit->get_owner(), hits);
        core::Property out;
        ASSERT_TRUE(hit->get_property(hit_property::actor, out));
        EXPECT_EQ(out.get_u32(), expected[index]->get_handle());
        ASSERT_TRUE(hit->get_property(hit_property::distance, out));
        EXPECT_NEAR(out.get_float(), distances[index], 2e-3f);
    }
    // Appended after what the array held; the dynamic box joins with type 3.
    EXPECT_EQ(call_builtin_words(resource_builtin::raycast_all, {hits->get_handle(), 0, word(-5.0f), 0, 0, word(1.0f),
                                                                 0, 0, word(50.0f), all_shapes, every_group, 0, 1})
                  .word(),
              4u);
    // The three hits of the first call stay and four more follow. Unlike overlaps, ray hits are
    // not checked against what the array already holds, so the same actors appear again.
    EXPECT_EQ(hits->get_length(), 7u);
    // The first argument is a live object but an actor rather than an array, so the answer is 0
    // although the ray would meet four shapes or more.
    EXPECT_EQ(call_builtin_words(resource_builtin::raycast_all, {box->get_handle(), 0, word(-5.0f), 0, 0, word(1.0f), 0,
                                                                 0, word(100.0f), all_shapes, every_group, 0, 1})
                  .word(),
              0u);
}

TEST_F(PhysXQueries, OverlapsAppendEachActorOnce) {
    // This array is shared by most of the calls below, and an actor already in it counts 0. The
    // expected numbers therefore depend on the order of the calls.
    core::ArrayObject* const found = make_array();
    const auto sphere_at = [found](const Vector3& centre, float radius, uint32_t type = all_shapes,
                                   uint32_t groups = every_group) {
        return call_builtin_words(resource_builtin::overlap_sphere,
                                  {found->get_handle(), 0, word(radius), word(centre.x), word(centre.y), word(centre.z),
                                   type, groups, 1})
            .word();
    };
    EXPECT_EQ(sphere_at({10, 0, 0}, 0.5f), 1u);
    EXPECT_EQ(found->get_element(0), box->get_handle());
    // Already in the array: not appended again.
    EXPECT_EQ(sphere_at({10, 0, 0}, 0.5f), 0u);
    // Both shapes of the pair touch; the actor comes once.
    EXPECT_EQ(sphere_at({60, 0, 0}, 1.2f), 1u);
    // The inner faces of the two boxes lie at x 59.5 and 60.5, half a unit from the centre, so a
    // radius of 1.2 reaches both.
    EXPECT_EQ(found->get_element(1), pair->get_handle());
    // Just short of the sphere's surface, then just inside it.
    EXPECT_EQ(sphere_at({0, 0, 12.2f}, 1.1f), 0u);
    // The radii add up to 1 + 1.1 = 2.1. A centre 2.2 away misses and one 2.0 away touches.
    EXPECT_EQ(sphere_at({0, 0, 12.0f}, 1.1f), 1u);
    // Filters: the crate is group 3 and static.
    EXPECT_EQ(sphere_at({30, 0, 0}, 0.2f, all_shapes, ~(1u << 3)), 0u);
    EXPECT_EQ(sphere_at({30, 0, 0}, 0.2f, dynamic_shapes), 0u);
    // The accepting call has to come after the two filtered ones: with the crate already in the
    // array, they would answer 0 whatever the filters did.
    EXPECT_EQ(sphere_at({30, 0, 0}, 0.2f, static_shapes), 1u);
    // The mesh floor, a box against it, an oriented box and a capsule.
    core::ArrayObject* const fresh = make_array();
    // A half height of 0.3 about z 0 carries the box just through the mesh at z 0.25. The new
    // array keeps the earlier finds from hiding an answer.
    EXPECT_EQ(
        call_builtin_words(resource_builtin::overlap_box, {fresh->get_handle(), 0, word(1.0f), word(1.0f), word(0.3f),
                                                           word(-50.0f), 0, 0, all_shapes, every_group, 1})
            .word(),
        1u);
    EXPECT_EQ(fresh->get_element(0), floor->get_handle());
    // A thin box turned a quarter about z reaches the moving box at x 40 from x 38.
    const float root_half = std::sqrt(0.5f);
    // The long half size of 1.8 lies along y until the quarter turn puts it along x. The box then
    // reaches 39.8, past the moving box's near face at 39.5; unturned it would end at 38.1.
    EXPECT_EQ(call_builtin_words(resource_builtin::overlap_oriented_box,
                                 {fresh->get_handle(), 0, word(0.1f), word(1.8f), word(0.1f), word(38.0f), 0, 0, 0, 0,
                                  word(root_half), word(root_half), all_shapes, every_group, 1})
                  .word(),
              1u);
    EXPECT_EQ(fresh->get_element(1), moving->get_handle());
    // A capsule along y (identity): height 4 and radius 0.2 reaches from the
    // capsule's middle to y = 2.2 only; along x it reaches both.
    EXPECT_EQ(call_builtin_words(resource_builtin::overlap_capsule,
                                 {fresh->get_handle(), 0, word(0.2f), word(4.0f), word(25.0f), 0, 0, 0, 0, 0,
                                  word(1.0f), all_shapes, every_group, 1})
                  .word(),
              0u);
    // The quarter turn about z lays the axis along x. Half the height of 12 plus the radius of 0.2
    // reaches 6.2 each way from x 25, from 18.8 to 31.2, which takes in the capsule, ending at
    // 20.5, and the crate, starting at 29.5.
    EXPECT_EQ(call_builtin_words(resource_builtin::overlap_capsule,
                                 {fresh->get_handle(), 0, word(0.2f), word(12.0f), word(25.0f), 0, 0, 0, 0,
                                  word(root_half), word(root_half), all_shapes, every_group, 1})
                  .word(),
              2u);
    // An array holding something that is not an actor: no test at all.
    core::ArrayObject* const mixed = make_array();
    mixed->append_element(make_result()->get_handle());
    // This call still goes to the first array, which has held the box since the start, so it
    // answers 0 for that reason. The next call is the one that uses the mixed array.
    EXPECT_EQ(sphere_at({10, 0, 0}, 0.5f), 0u);
    EXPECT_EQ(call_builtin_words(resource_builtin::overlap_sphere,
                                 {mixed->get_handle(), 0, word(0.5f), word(10.0f), 0, 0, all_shapes, every_group, 1})
                  .word(),
              0u);
    // Only the object put in by hand remains: the refused query neither appended the box nor
    // removed the stranger.
    EXPECT_EQ(mixed->get_length(), 1u);
}

// Each query passes just outside the sphere at (0, 0, 10), radius 1, but
// meets the box around it, which reaches (+-1, +-1, 9..11): the exact-shape
// or accurate flag finds nothing there, its absence finds the sphere. The
// answers come from the shapes' geometry, worked out beside each row.
TEST_F(PhysXQueries, ExactAndAccurateFlagsTestTheShapesOrOnlyTheirBounds) {
    namespace rb = resource_builtin;
    const uint32_t far = word(100.0f);
    // This and the helpers below return a closure that takes only the flag, so one row can run the
    // same query both ways. The inner capture is by value because o and d are gone by the time the
    // closure runs.
    const auto ray_any = [&](Vector3 o, Vector3 d) {
        return [=](uint32_t flag) {
            return call_builtin_words(rb::raycast_closest, {0, 0, word(o.x), word(o.y), word(o.z), word(d.x), word(d.y),
                                                            word(d.z), far, all_shapes, every_group, 0, flag})
                .word();
        };
    };
    const auto ray_all = [&](Vector3 o, Vector3 d) {
        return [=](uint32_t flag) {
            return call_builtin_words(rb::raycast_all,
                                      {make_array()->get_handle(), 0, word(o.x), word(o.y), word(o.z), word(d.x),
                                       word(d.y), word(d.z), far, all_shapes, every_group, all_hint_flags, flag})
                .word();
        };
    };
    // The array is made inside the closure, so each run starts empty. With a shared one, an actor
    // found by the first run would count 0 in the second.
    const auto sphere_at = [&](Vector3 c, float radius, uint32_t type = all_shapes) {
        return [=](uint32_t flag) {
            return call_builtin_words(rb::overlap_sphere, {make_array()->get_handle(), 0, word(radius), word(c.x),
                                                           word(c.y), word(c.z), type, every_group, flag})
                .word();
        };
    };
    // The closure keeps the pointer and not the quaternion, so whatever turn points at must
    // outlive the runs. A null turn selects the unturned box builtin.
    const auto box_at = [&](Vector3 c, float half, const geometry::Quaternion* turn = nullptr) {
        return [=](uint32_t flag) {
            std::vector<uint32_t> words = {
                make_array()->get_handle(), 0, word(half), word(half), word(half), word(c.x), word(c.y), word(c.z)};
            // The four words of the turn belong between the centre and the type. They make 15
            // words instead of 11, which is why this goes through the vector form of the call.
            if (turn != nullptr) {
                words.insert(words.end(), {word(turn->x), word(turn->y), word(turn->z), word(turn->w)});
            }
            words.insert(words.end(), {all_shapes, every_group, flag});
            return call_builtin_words_vector(turn != nullptr ? rb::overlap_oriented_box : rb::overlap_box, words)
                .word();
        };
    };
    // The turn is fixed to the identity, which leaves the axis along y.
    const auto capsule_at = [&](Vector3 c, float radius, float height) {
        return [=](uint32_t flag) {
            return call_builtin_words(rb::overlap_capsule,
                                      {make_array()->get_handle(), 0, word(radius), word(height), word(c.x), word(c.y),
                                       word(c.z), 0, 0, 0, word(1.0f), all_shapes, every_group, flag})
                .word();
        };
    };
    // An eighth turn about x.
    static const geometry::Quaternion turned{0.38268343f, 0, 0, 0.92387953f};
    struct Case {
        const char* name;
        std::function<uint32_t(uint32_t)> run;
        // The answer expected with flag 1, when the shape itself is tested; bounds is the one for
        // flag 0.
        uint32_t exact;
        uint32_t bounds;
    };
    // The rows with 0 and 1 are the point: their query lies between the sphere and its box. For
    // the sphere off the corner, the centres are 1.84 apart and the radii add up to 1.5, yet the
    // box's corner is 0.42 away, within 0.5. The rows with equal answers are controls, clear of
    // both, touching both, or removed by the type filter.
    const Case cases[] = {
        // 1.27 from the centre line, inside the box's x and z.
        {"ray beside the sphere", ray_any({0.9f, -5, 10.9f}, {0, 1, 0}), 0, 1},
        {"all hits beside the sphere", ray_all({0.9f, -5, 10.9f}, {0, 1, 0}), 0, 1},
        {"ray over the sphere", ray_any({1.5f, -5, 10}, {0, 1, 0}), 0, 0},
        {"ray through the box actor, whose bounds are itself", ray_any({10, -10, 0}, {0, 1, 0}), 1, 1},
        // Centre 1.84 from the sphere's, 0.42 from the box's corner.
        {"sphere off the corner", sphere_at({1.3f, 1.3f, 10}, 0.5f), 0, 1},
        {"sphere into the sphere", sphere_at({1.2f, 0, 10}, 0.5f), 1, 1},
        {"sphere clear of the box", sphere_at({2.5f, 2.5f, 10}, 0.5f), 0, 0},
        {"sphere off the corner, dynamic shapes only", sphere_at({1.3f, 1.3f, 10}, 0.5f, dynamic_shapes), 0, 0},
        // Its nearest point (0.9, 0.9, 10) lies 1.27 from the centre.
        {"box off the corner", box_at({1.3f, 1.3f, 10}, 0.4f), 0, 1},
        // Nearest point (0.9, 0.73, 10), 1.16 from the centre; it holds the
        // box's corner (1, 1, 10).
        {"turned box off the corner", box_at({1.3f, 1.3f, 10}, 0.4f, &turned), 0, 1},
        // The axis along y from 0.5 to 1.5 at x 1.25: 1.05 beyond the
        // sphere, 0.25 from the box.
        {"capsule beside the sphere", capsule_at({1.25f, 1.0f, 10}, 0.3f, 1.0f), 0, 1},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(row.run(1), row.exact) << row.name << ", exact";
        EXPECT_EQ(row.run(0), row.bounds) << row.name << ", bounds";
    }

    // A hit on bounds is where the ray enters the box, facing the ray, and
    // holds no face of its own.
    core::ServerObject* const result = make_result();
    // The flag is 0 here while every hint is asked for, so what is absent below is missing because
    // of the bounds hit and not for want of a hint.
    ASSERT_EQ(call_builtin_words(rb::raycast_closest, {result->get_handle(), 0, word(0.9f), word(-5.0f), word(10.9f), 0,
                                                       word(1.0f), 0, far, all_shapes, every_group, all_hint_flags, 0})
                  .word(),
              1u);
    EXPECT_EQ(get(result, hit_property::actor).get_u32(), sphere->get_handle());
    // The ray starts at y -5 and the box around the sphere begins at y -1, hence 4. The tolerance
    // is wider than for the exact hits above.
    EXPECT_NEAR(get(result, hit_property::distance).get_float(), 4.0f, 0.03f);
    const Vector3 normal = get_hit_vector(result, hit_property::normal);
    // The normal is compared exactly: it must be the reverse of the ray's direction (0, 1, 0). A
    // negative zero would still compare equal to 0.
    EXPECT_EQ(normal.x, 0.0f);
    EXPECT_EQ(normal.y, -1.0f);
    EXPECT_EQ(normal.z, 0.0f);
    EXPECT_FALSE(has_property(result, hit_property::face_index));
    EXPECT_FALSE(has_property(result, hit_property::barycentric));
}

}  // namespace
}  // namespace zolt::test
