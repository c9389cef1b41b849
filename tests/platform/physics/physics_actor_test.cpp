/*
 * Builds actors in a stepped physics scene and checks the mass, pose, velocity, sleep state and
 * contacts that they report. The tests describe an actor, or take a ready box from add_box,
 * advance the scene with run_steps and read the result back. Expected numbers are worked out from
 * the shared constants step and skin, so they follow when those change. Height is z, and poses are
 * those of the actor frame, which often lies away from the centre of mass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "physics_test_support.h"
#include "platform/physics/physics_mesh.h"
#include "platform/physics/physics_queries.h"

namespace zolt::test {
namespace {

namespace ps = platform::physics;
using geometry::Quaternion;
using geometry::Vector3;

// A NaN compares false with every number, so a range check such as "less than zero" lets it
// through; hence its own cases beside the negative ones.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

using PhysicsActor = PhysicsWorld;

// The half extent is taken as it is, with no skin added, so make_box(0.5f) has a volume of exactly
// 1. Callers that want a box to rest with its centre at 0.5 pass 0.5f + skin.
ps::ShapeDescriptor make_box(float half) {
    ps::ShapeDescriptor box;
    box.type = ps::ShapeType::box;
    box.half_extents = {half, half, half};
    return box;
}

TEST_F(PhysicsActor, InvalidDescriptorsAreRefusedAndReported) {
    struct Case {
        const char* name;
        void (*spoil)(ps::ActorDescriptor&, ps::BodyDescriptor&);
    };
    // Each case spoils one thing in descriptors that are otherwise valid. They start with density
    // 1 and no mass, so setting the mass alone gives "both" and clearing the density alone gives
    // "neither".
    const Case cases[] = {
        {"no shape", [](ps::ActorDescriptor& a, ps::BodyDescriptor&) { a.shapes.clear(); }},
        {"NaN position", [](ps::ActorDescriptor& a, ps::BodyDescriptor&) { a.global_pose.position.x = nan; }},
        {"infinite position", [](ps::ActorDescriptor& a, ps::BodyDescriptor&) { a.global_pose.position.z = infinity; }},
        {"orientation not unit", [](ps::ActorDescriptor& a, ps::BodyDescriptor&) { a.global_pose.orientation.w = 2; }},
        {"no mass and no density", [](ps::ActorDescriptor& a, ps::BodyDescriptor&) { a.density = 0; }},
        {"mass and density both", [](ps::ActorDescriptor& a, ps::BodyDescriptor& b) { b.mass = 1; }},
        {"NaN mass", [](ps::ActorDescriptor& a, ps::BodyDescriptor& b) { b.mass = nan; }},
        {"negative damping", [](ps::ActorDescriptor&, ps::BodyDescriptor& b) { b.linear_damping = -1; }},
        {"NaN velocity", [](ps::ActorDescriptor&, ps::BodyDescriptor& b) { b.linear_velocity.y = nan; }},
        {"solver count 0", [](ps::ActorDescriptor&, ps::BodyDescriptor& b) { b.solver_iteration_count = 0; }},
        {"zero-sized box", [](ps::ActorDescriptor& a, ps::BodyDescriptor&) { a.shapes[0].half_extents.y = 0; }},
        {"shapes without volume density", [](ps::ActorDescriptor& a, ps::BodyDescriptor&) { a.shapes[0].density = 0; }},
        {"plane on a dynamic actor",
         [](ps::ActorDescriptor& a, ps::BodyDescriptor&) { a.shapes[0].type = ps::ShapeType::plane; }},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that one case's damage does not reach the next.
        ps::ActorDescriptor actor;
        ps::BodyDescriptor body;
        actor.body = &body;
        actor.density = 1.0f;
        actor.shapes.push_back(make_box(0.5f));
        c.spoil(actor, body);
        // Cleared so that the count below is this case's alone: a refusal reports exactly one
        // error.
        output_.errors.clear();
        EXPECT_EQ(scene_->create_actor(actor), nullptr) << c.name;
        EXPECT_EQ(output_.errors.size(), 1u) << c.name;
    }
    // A refused actor must not stay behind in the scene.
    EXPECT_EQ(scene_->get_actor_count(), 0u);
}

TEST_F(PhysicsActor, MassAndCentreComeFromTheShapesAndPosesStayInTheActorFrame) {
    ps::ActorDescriptor actor;
    actor.body = &body_;
    // The actor's density multiplies that of each shape: 2 * 1 for the left box, 2 * 3 for the
    // right one.
    actor.density = 2.0f;
    ps::ShapeDescriptor left = make_box(0.5f);
    left.local_pose.position = {-1, 0, 0};
    ps::ShapeDescriptor right = make_box(0.5f);
    right.local_pose.position = {1, 0, 0};
    right.density = 3.0f;
    actor.shapes = {left, right};
    actor.global_pose.position = {5, 0, 0};
    ps::Actor* const box = scene_->create_actor(actor);
    ASSERT_NE(box, nullptr);
    // Volume 1 each: masses 2 and 6, the centre three quarters of the way.
    EXPECT_FLOAT_EQ(box->get_mass(), 8.0f);
    // (2 * -1 + 6 * 1) / 8 = 0.5 in the actor frame, which puts the centre at 5.5 in the world
    // while the actor itself reads 5.
    EXPECT_NEAR(box->get_mass_local_position().x, 0.5f, 1e-5f);
    EXPECT_NEAR(box->get_global_position().x, 5.0f, 1e-5f);

    box->set_mass_offset_local_position({0, 0, 0});
    EXPECT_NEAR(box->get_global_position().x, 5.0f, 1e-5f) << "moving the centre keeps the actor in place";
    // Set after the centre has moved, so a pose written with the old offset would read back half a
    // unit off.
    box->set_global_position({1, 2, 3});
    const Vector3 position = box->get_global_position();
    EXPECT_NEAR(position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(position.y, 2.0f, 1e-5f);
    EXPECT_NEAR(position.z, 3.0f, 1e-5f);
}

// The pusher's front face starts at 0.5 and the other box's near face at 0.7, so they meet after
// about ten moves of 0.02. The last move puts the pusher at 0.6 and its face at 1.1, which leaves
// the other box's centre near 1.6.
TEST_F(PhysicsActor, KinematicMovesArriveByTheEndOfTheNextStepAndPush) {
    add_ground();
    ps::Actor* const pusher = add_box({0, 0, 0.5f}, 0.5f);
    ps::Actor* const pushed = add_box({1.2f, 0, 0.5f}, 0.5f);
    // Raised on a body that already exists; the next test gives the flag in the descriptor
    // instead.
    pusher->raise_body_flag(ps::body_flag::kinematic);
    run_steps(5);
    for (int index = 1; index <= 30; ++index) {
        // The target is an absolute position for the coming step, so it is given again before each
        // one.
        pusher->move_global_position({index * 0.02f, 0, 0.5f});
        run_steps(1);
        EXPECT_NEAR(pusher->get_global_position().x, index * 0.02f, 1e-5f);
    }
    EXPECT_GT(pushed->get_global_position().x, 1.5f);
    EXPECT_NEAR(pusher->get_global_position().z, 0.5f, 1e-5f) << "gravity does not move it";
}

TEST_F(PhysicsActor, TheDescriptorsKinematicFlagDecidesWhetherTheBodyFallsAndPushes) {
    add_ground();
    for (const bool kinematic : {true, false}) {
        ps::BodyDescriptor body;
        // Without the flag the descriptor keeps its default flags, so the second pass also shows
        // that a body is not kinematic by default.
        if (kinematic) {
            body.flags |= ps::body_flag::kinematic;
        }
        ps::ActorDescriptor actor;
        actor.global_pose.position = {0, 0, 2};
        actor.body = &body;
        actor.density = 1.0f;
        actor.shapes.push_back(make_box(0.5f + skin));
        ps::Actor* const made = scene_->create_actor(actor);
        ASSERT_NE(made, nullptr);
        ps::Actor* const pushed = add_box({1.2f, 0, 0.5f}, 0.5f);
        EXPECT_EQ(made->read_body_flag(ps::body_flag::kinematic), kinematic);
        run_steps(60);
        if (kinematic) {
            EXPECT_NEAR(made->get_global_position().z, 2.0f, 1e-5f) << "gravity does not move it";
            // A kinematic body stays awake through 60 idle steps, where a resting dynamic one may
            // fall asleep.
            EXPECT_FALSE(made->is_sleeping());
            // One long move brings it down beside the other box. At x 0 its face is near 0.5 and
            // the other's at 0.7, so it lands without overlap and the small moves do the pushing.
            made->move_global_position({0, 0, 0.5f});
            run_steps(1);
            for (int index = 1; index <= 30; ++index) {
                made->move_global_position({index * 0.02f, 0, 0.5f});
                run_steps(1);
            }
            EXPECT_NEAR(made->get_global_position().x, 0.6f, 1e-5f);
            EXPECT_GT(pushed->get_global_position().x, 1.5f) << "it pushes what stands in its way";
        } else {
            EXPECT_NEAR(made->get_global_position().z, 0.5f, 0.02f) << "it fell to the ground";
        }
        // Both go before the next pass, which would otherwise start with its boxes inside these.
        scene_->release_actor(pushed);
        scene_->release_actor(made);
    }
}

TEST_F(PhysicsActor, DampingIsAnUnboundedRatePerSecond) {
    scene_->set_gravity({0, 0, 0});
    ps::Actor* const box = add_box({0, 0, 5}, 0.5f);
    box->set_linear_damping(3.0f);
    box->set_linear_velocity({10, 0, 0});
    run_steps(6);
    // Each step multiplies the velocity by 1 - rate * step, so six steps give the sixth power of
    // that factor.
    EXPECT_NEAR(box->get_linear_velocity().x, 10.0f * std::pow(1.0f - 3.0f * step, 6.0f), 1e-3f);
    // With a step of 1/60 the factor would be 1 - 100/60, about -0.67; it has to stop at 0, which
    // is why the result is compared exactly.
    box->set_linear_damping(100.0f);
    run_steps(1);
    EXPECT_EQ(box->get_linear_velocity().x, 0.0f) << "a rate above 1/step stops the body, never reverses it";
}

// Force and acceleration act over the length of the step, so 6 becomes 6 * step; the other modes
// add their whole 6 at once. At mass 1 a force equals an acceleration and an impulse equals a
// velocity change, so they share expected values.
TEST_F(PhysicsActor, ForceModesChangeVelocityAsTheirNamesSay) {
    scene_->set_gravity({0, 0, 0});
    struct Case {
        ps::ForceMode mode;
        float expected_velocity;
    };
    // Box of mass 1 (visible edge 1, skin included in the mass).
    const Case cases[] = {
        {ps::ForceMode::force, 6.0f * step},           {ps::ForceMode::impulse, 6.0f},
        {ps::ForceMode::velocity_change, 6.0f},        {ps::ForceMode::smooth_impulse, 6.0f},
        {ps::ForceMode::smooth_velocity_change, 6.0f}, {ps::ForceMode::acceleration, 6.0f * step},
    };
    for (const Case& c : cases) {
        // A new box for each mode, as the velocity of the last would add to the next. Taking the
        // skin off here leaves a full half extent of 0.5, hence volume 1.
        ps::Actor* const box = add_box({0, 0, 0}, 0.5f - skin);
        ASSERT_FLOAT_EQ(box->get_mass(), 1.0f);
        box->add_force({6, 0, 0}, c.mode, true);
        run_steps(1);
        EXPECT_NEAR(box->get_linear_velocity().x, c.expected_velocity, 1e-4f) << static_cast<uint32_t>(c.mode);
        scene_->release_actor(box);
    }
}

TEST_F(PhysicsActor, RestingBoxFallsAsleepAndWakesOnDemand) {
    add_ground();
    ps::Actor* const box = add_box({0, 0, 0.6f}, 0.5f);
    int steps = 0;
    // The limit turns a box that stays awake into a failed check instead of an endless loop.
    while (!box->is_sleeping() && steps < 600) {
        run_steps(1);
        ++steps;
    }
    EXPECT_TRUE(box->is_sleeping());
    box->wake_up(0.4f);
    EXPECT_FALSE(box->is_sleeping());
    // Put to sleep again first, so that the wake-up checked last can only come from setting the
    // velocity.
    box->put_to_sleep();
    EXPECT_TRUE(box->is_sleeping());
    box->set_linear_velocity({0, 0, 5});
    EXPECT_FALSE(box->is_sleeping());
}

// The actor frame read back against where Bullet holds the shape, while the
// body tumbles, once it sleeps, and when its centre moves while it sleeps.
TEST_F(PhysicsActor, ThePoseReadBackFollowsTheBodyAwakeAndAsleep) {
    add_ground();
    ps::ActorDescriptor actor;
    actor.body = &body_;
    actor.density = 1.0f;
    ps::ShapeDescriptor heavy = make_box(0.5f);
    // Masses are 4 for this box and 0.216 for the light one, so the centre lies about 0.72 along x
    // from the actor's origin. With the two so far apart, a pose that mixes them up misses the
    // tolerance by a wide margin.
    heavy.local_pose.position = {0.8f, 0, 0};
    heavy.density = 4.0f;
    ps::ShapeDescriptor light = make_box(0.3f);
    light.local_pose.position = {-0.8f, 0, 0};
    actor.shapes = {heavy, light};
    actor.global_pose.position = {0, 0, 2};
    // The squares of these parts sum to 0.95, and an orientation that is not unit is refused, so
    // it is normalized first.
    actor.global_pose.orientation = geometry::normalize(Quaternion{0.2f, 0.3f, 0.1f, 0.9f});
    ps::Actor* const body = scene_->create_actor(actor);
    ASSERT_NE(body, nullptr);
    // Reaches the heavy shape's position by two routes: from the shape's simulated pose, and from
    // the actor's pose with the shape's local offset turned into the world. They agree only if the
    // actor pose matches the body.
    const auto expect_pose_matches_shape = [body](const char* when) {
        const ps::Shape& shape = *body->get_shape(0);
        const ps::Pose pose = body->get_global_pose();
        const Vector3 expected = shape.get_simulated_world_pose().position;
        const Vector3 read = pose.position + geometry::rotate(pose.orientation, shape.get_local_pose().position);
        EXPECT_NEAR(read.x, expected.x, 1e-4f) << when;
        EXPECT_NEAR(read.y, expected.y, 1e-4f) << when;
        EXPECT_NEAR(read.z, expected.z, 1e-4f) << when;
    };
    int steps = 0;
    while (!body->is_sleeping() && steps < 900) {
        run_steps(1);
        ++steps;
        expect_pose_matches_shape("awake");
    }
    ASSERT_TRUE(body->is_sleeping());
    expect_pose_matches_shape("asleep");
    expect_pose_matches_shape("asleep, read again");
    // Kept from before the centre moves: the actor must not shift in the world when its centre
    // does.
    const ps::Pose before = body->get_global_pose();
    body->set_mass_offset_local_position({0, 0, 0});
    // Puts the body to sleep whether or not moving the centre woke it, so the next read is of a
    // sleeping body with a new centre.
    body->put_to_sleep();
    expect_pose_matches_shape("centre moved");
    EXPECT_NEAR(body->get_global_position().z, before.position.z, 1e-4f);
    run_steps(1);
    expect_pose_matches_shape("after a step");
}

TEST_F(PhysicsActor, ShapesKeepTheirOrderAndMassFollowsThemWhenAsked) {
    ps::Actor* const box = add_box({0, 0, 0}, 0.5f);
    // The same size as the box add_box made, skin included. Two equal boxes at z 0 and 2 put the
    // centre at 1 once the mass is worked out again.
    ps::ShapeDescriptor extra = make_box(0.5f + skin);
    extra.local_pose.position = {0, 0, 2};
    ps::Shape* const added = box->create_shape(extra);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(box->get_shape_index(added), 1u);
    ps::ShapeDescriptor plane;
    plane.type = ps::ShapeType::plane;
    EXPECT_EQ(box->create_shape(plane), nullptr) << "no plane on a moving body";
    // Read after the shape was added, so the growth checked below comes from the update and not
    // from create_shape.
    const float mass = box->get_mass();
    ASSERT_TRUE(box->update_mass_from_shapes(1.0f, 0.0f));
    EXPECT_GT(box->get_mass(), mass);
    EXPECT_NEAR(box->get_mass_local_position().z, 1.0f, 1e-4f);
    box->release_shape(box->get_shape(1));
    EXPECT_EQ(box->get_shape_count(), 1u);
}

// A crate as content gives it: a unit cube hull standing on its origin, so
// its centre of mass is off the actor frame. Its moments are all equal.
// Crates of one hull share its corners as they collide where their centres
// agree only, and the shared corners outlive a crate released before the
// others rest on them.
TEST_F(PhysicsActor, HullsShareTheirCornersOnlyWhereTheirCentresAgree) {
    std::vector<Vector3> corners;
    for (const float x : {-0.5f, 0.5f}) {
        for (const float y : {-0.5f, 0.5f}) {
            for (const float z : {0.0f, 1.0f}) {
                corners.push_back({x, y, z});
            }
        }
    }
    ps::ConvexMesh* const mesh = sdk_->create_convex_mesh({corners});
    ASSERT_NE(mesh, nullptr);
    add_ground();
    ps::ActorDescriptor actor;
    actor.body = &body_;
    actor.density = 1.0f;
    ps::ShapeDescriptor hull;
    hull.type = ps::ShapeType::convex;
    hull.convex_mesh = mesh;
    actor.shapes = {hull};
    ps::Actor* crates[3] = {};
    for (int index = 0; index < 3; ++index) {
        // Two apart for crates one wide, so they do not touch each other and each rests on the
        // ground alone.
        actor.global_pose.position = {2.0f * index, 0, 0.05f};
        crates[index] = scene_->create_actor(actor);
        ASSERT_NE(crates[index], nullptr);
    }
    // Measured from the centre, the base is now 0.25 down instead of 0.5. Using the other crates'
    // corners would hold this one 0.25 too high, far outside the 0.03 allowed below.
    crates[2]->set_mass_offset_local_position({0, 0, 0.25f});
    // Released before the first step, so crate 1, which has the same hull and centre, must come to
    // rest without it.
    scene_->release_actor(crates[0]);
    run_steps(120);
    // Starts at 1 because crates[0] has been released and its pointer must not be used.
    for (int index = 1; index < 3; ++index) {
        EXPECT_NEAR(crates[index]->get_global_position().z, 0.0f, 0.03f) << index;
    }
}

TEST_F(PhysicsActor, HullsOffTheirCentreStackRestAndAnswerAsTheirShapes) {
    struct Recorder final : ps::ContactReport {
        void on_contact_notify(const ps::ContactPair& pair, uint32_t) override { pairs.push_back(pair); }
        std::vector<ps::ContactPair> pairs;
    } recorder;
    std::vector<Vector3> corners;
    for (const float x : {-0.5f, 0.5f}) {
        for (const float y : {-0.5f, 0.5f}) {
            for (const float z : {0.0f, 1.0f}) {
                corners.push_back({x, y, z});
            }
        }
    }
    ps::ConvexMesh* const mesh = sdk_->create_convex_mesh({corners});
    ASSERT_NE(mesh, nullptr);
    add_ground();
    ps::ActorDescriptor actor;
    actor.body = &body_;
    actor.density = 1.0f;
    ps::ShapeDescriptor hull;
    hull.type = ps::ShapeType::convex;
    hull.convex_mesh = mesh;
    actor.shapes = {hull};
    ps::Actor* crates[2] = {};
    for (int index = 0; index < 2; ++index) {
        // The upper crate starts 0.2 above the lower one's top and 0.1 to the side, so a ray that
        // hits the wrong crate shows in the impact's x as well as in the shape.
        actor.global_pose.position = {0.1f * index, 0, 0.05f + 1.2f * index};
        crates[index] = scene_->create_actor(actor);
        ASSERT_NE(crates[index], nullptr);
        // Any axes are principal for a cube: it keeps its own, not a turned
        // frame whose bounds meet more of the world.
        const Quaternion axes = crates[index]->get_mass_local_orientation();
        // A w of 1 or -1 means no turn at all, since a quaternion and its negative are the same
        // rotation.
        EXPECT_FLOAT_EQ(std::fabs(axes.w), 1.0f);
        EXPECT_NEAR(crates[index]->get_mass_local_position().z, 0.5f, 1e-5f);
    }
    run_steps(120);
    for (int index = 0; index < 2; ++index) {
        ps::Shape* const shape = crates[index]->get_shape(0);
        EXPECT_NEAR(crates[index]->get_global_position().z, 1.0f * index, 0.03f) << index;
        EXPECT_NEAR(std::fabs(crates[index]->get_global_orientation().w), 1.0f, 1e-3f) << index;
        // The hull has no local offset, so its pose and the actor's must agree although the centre
        // of mass is 0.5 higher.
        EXPECT_NEAR(shape->get_simulated_world_pose().position.z, crates[index]->get_global_position().z, 1e-5f);
        for (const ps::QueryTest test : {ps::QueryTest::shapes, ps::QueryTest::bounds}) {
            // Passes at mid-height of one crate, 0.5 or 1.5, and meets its near face at x -0.5 or
            // -0.4.
            const ps::Ray across{{-3, 0.2f, 0.5f + index}, {1, 0, 0}};
            ps::RaycastHit hit;
            ASSERT_TRUE(ps::raycast_closest(*scene_, across, ps::ShapesType::dynamic_shapes, 0xFFFFFFFF, 10.0f,
                                            ps::raycast_bit::shape | ps::raycast_bit::impact, hit, test))
                << index;
            EXPECT_EQ(hit.shape, shape) << index;
            // Bounds carry the margin and a little more.
            EXPECT_NEAR(hit.impact.x, -0.5f + 0.1f * index, test == ps::QueryTest::bounds ? 0.1f : 0.05f) << index;
        }
    }
    // Set only once the stack has settled, so the recorder holds the pairs of a single step. The
    // pair flags ask for touches to be reported between actors of group 0.
    scene_->set_contact_report(&recorder);
    scene_->set_actor_group_pair_flags(0, 0, ps::pair_flag::notify_on_touch);
    run_steps(1);
    bool crates_touch = false;
    for (const ps::ContactPair& pair : recorder.pairs) {
        for (int side = 0; side < 2; ++side) {
            // Shapes and actors of a pair must be in the same order; each actor here, the ground
            // too, is checked by its first shape.
            EXPECT_EQ(pair.shapes[side], pair.actors[side]->get_shape(0));
        }
        // Either crate may come first in the pair, so both orders count.
        crates_touch |= (pair.actors[0] == crates[0] && pair.actors[1] == crates[1]) ||
                        (pair.actors[0] == crates[1] && pair.actors[1] == crates[0]);
    }
    EXPECT_TRUE(crates_touch);
}

}  // namespace
}  // namespace zolt::test
