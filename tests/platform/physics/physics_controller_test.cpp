/*
 * Walks capsule controllers through small scenes of static boxes and compares where they end up
 * and which collision flags their moves return. The fixture adds a controller manager to the scene
 * of the base world; its helpers put boxes, ramps and capsules there, and walk repeats one move
 * frame after frame. Expected positions are worked out from the visible faces of the boxes, less
 * the capsule's radius and skin. Tests that need a new world for each row of a table tear the
 * fixture down and set it up again inside their loop. The last test uses plain bodies and no
 * controller.
 */
#include "platform/physics/physics_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "physics_test_support.h"

namespace zolt::test {
namespace {

namespace ps = platform::physics;
using geometry::Quaternion;
using geometry::Vector3;

constexpr float controller_radius = 0.3f;
constexpr float controller_height = 1.0f;
// The gap a controller keeps to what it touches, so it counts in every resting position: standing
// on z = 0 the centre is at 0.3 + 0.5 + 0.1 = 0.9.
constexpr float controller_skin = 0.1f;
// The centre of a controller standing on ground at z = 0.
constexpr float standing_height = controller_radius + controller_height * 0.5f + controller_skin;
// A move of a frame: sideways, with a fall that keeps it on the ground.
constexpr float frame_fall = -0.05f;

// The manager is made after the base world and released before it, so controllers never outlast
// the scene they were created in. Tests may call TearDown and SetUp in pairs themselves, as long
// as they end on a SetUp, because the framework runs one more TearDown.
class PhysicsController : public PhysicsWorld {
protected:
    void SetUp() override {
        PhysicsWorld::SetUp();
        manager_ = ps::create_controller_manager();
    }
    void TearDown() override {
        ps::release_controller_manager(manager_);
        PhysicsWorld::TearDown();
    }

    // Gives null when the manager refuses the controller, so callers check the result before they
    // use it. The default slope limit is the cosine of about 45 degrees, and the position stays in
    // doubles all the way to the descriptor.
    ps::Controller* add_controller(double x, double y, double z, float step_offset = 0.5f,
                                   float slope_cosine = 0.707f) {
        ps::CapsuleControllerDescriptor descriptor;
        descriptor.up_direction = ps::axis_z;
        descriptor.radius = controller_radius;
        descriptor.height = controller_height;
        descriptor.skin_width = controller_skin;
        descriptor.step_offset = step_offset;
        descriptor.slope_limit = slope_cosine;
        descriptor.position = {x, y, z};
        return manager_->create_controller(*scene_, descriptor);
    }

    // A static box whose visible half extents are given.
    ps::Actor* add_static_box(const Vector3& centre, const Vector3& half,
                              const Quaternion& turn = geometry::identity_quaternion()) {
        ps::ActorDescriptor actor;
        actor.global_pose = {centre, turn};
        ps::ShapeDescriptor box;
        box.type = ps::ShapeType::box;
        // The shape is made larger than the visible box by the world's skin on each side, while
        // the tests go on measuring from the visible faces.
        box.half_extents = {half.x + skin, half.y + skin, half.z + skin};
        actor.shapes.push_back(box);
        return scene_->create_actor(actor);
    }

    // A ramp that rises along +x from the ground at x = 1 at the angle.
    void add_ramp(float degrees) {
        const float angle = degrees * 3.14159265f / 180.0f;
        const float length = 4.0f, thickness = 0.5f;
        // A turn about y by -angle tips the top face back towards -x.
        const Quaternion turn{0, std::sin(-angle * 0.5f), 0, std::cos(angle * 0.5f)};
        // The box's own x and z axes after the turn: along points up the slope, normal out of the
        // top face. At 0 degrees they are +x and +z.
        const Vector3 along{std::cos(angle), 0, std::sin(angle)};
        const Vector3 normal{-std::sin(angle), 0, std::cos(angle)};
        // The box is 8 m long, so its top centre lies 4 m up the slope from the foot at x = 1.
        // Going back along the normal by half the thickness then gives the centre of the box,
        // which leaves the lower edge of the top face exactly on the ground line.
        const Vector3 top_centre = Vector3{1, 0, 0} + along * length;
        add_static_box(top_centre - normal * thickness, {length, 3, thickness}, turn);
    }

    // Walks the controller by the step per frame; answers the union of the
    // flags of every move.
    uint32_t walk(ps::Controller& controller, const Vector3& step, int frames, uint32_t groups = 0xFFFFFFFF) {
        uint32_t flags = 0;
        for (int frame = 0; frame < frames; ++frame) {
            // Flags are gathered over the walk because a touch may show in some frames only; the
            // result tells that something was touched, not when.
            flags |= controller.move(step, groups, 0.0001f, 1.0f);
        }
        return flags;
    }

    ps::ControllerManager* manager_ = nullptr;
};

TEST_F(PhysicsController, WalkingIntoAWallSlidesAlongIt) {
    add_ground();
    add_static_box({3, 0, 1}, {1, 10, 1});
    ps::Controller* const controller = add_controller(0, 0, standing_height);
    ASSERT_NE(controller, nullptr);
    // Unhindered, 40 frames would carry it 4 m along x and 2 m along y. The wall's face is at 3 -
    // 1 = 2, so x must end at 2 - 0.3 - 0.1 = 1.6 while y still gets its full 2 m.
    const uint32_t flags = walk(*controller, {0.1f, 0.05f, frame_fall}, 40);
    EXPECT_NE(flags & ps::controller_collision::sides, 0u);
    // Stopped by the wall at its skin, slid the whole way along it.
    EXPECT_NEAR(controller->get_position().x, 2.0 - controller_radius - controller_skin, 0.02);
    EXPECT_NEAR(controller->get_position().y, 2.0, 0.02);
    EXPECT_NEAR(controller->get_position().z, standing_height, 0.02);
}

TEST_F(PhysicsController, StepsBelowTheOffsetAreClimbedAndHigherOnesStop) {
    struct Case {
        float step_height;
        bool climbed;
    };
    for (const Case c : {Case{0.2f, true}, Case{0.45f, true}, Case{0.6f, false}, Case{0.9f, false}}) {
        SCOPED_TRACE(c.step_height);
        // Each height needs a world without the previous step and controller. SetUp has already
        // run when the test body starts, so the old world goes first.
        TearDown();
        SetUp();
        add_ground();
        // The step reaches from x = 1 to x = 5 and its top is at step_height. A climbing walk of
        // 60 * 0.05 = 3 m ends on top of it, while a blocked one stops at 1 - 0.3 - 0.1 = 0.6.
        add_static_box({3, 0, c.step_height * 0.5f}, {2, 5, c.step_height * 0.5f});
        ps::Controller* const controller = add_controller(0, 0, standing_height, 0.5f);
        ASSERT_NE(controller, nullptr);
        walk(*controller, {0.05f, 0, frame_fall}, 60);
        if (c.climbed) {
            EXPECT_GT(controller->get_position().x, 2.5);
            EXPECT_NEAR(controller->get_position().z, c.step_height + standing_height, 0.02);
        } else {
            EXPECT_NEAR(controller->get_position().x, 1.0 - controller_radius - controller_skin, 0.02);
            EXPECT_NEAR(controller->get_position().z, standing_height, 0.02);
        }
    }
}

// A step just beyond a doorway whose lintel the capsule, lifted by its
// whole step offset, would strike: the walk climbs it all the same, by as
// much as the step needs. The numbers are the sample level's: a doorway 2 m
// wide and 2.2 m high in a wall at x = 8, a step 0.25 m high beyond it, the
// player's capsule and its walk of 3 m/s at 60 frames a second, falling
// twice as fast as it goes.
TEST_F(PhysicsController, AStepBeyondALowDoorwayIsClimbed) {
    add_ground();
    add_static_box({12, 4, 0.125f}, {4, 4, 0.125f});
    // The lintel's underside is at 2.6 - 0.4 = 2.2. The standing capsule reaches 0.9 + 0.5 + 0.3 =
    // 1.7, or 1.8 with its skin: a lift of 0.5 brings that to 2.3 and into the lintel, a lift of
    // 0.25 only to 2.05.
    add_static_box({8.05f, 4, 2.6f}, {0.05f, 1, 0.4f});
    add_static_box({8.05f, 1.5f, 1.5f}, {0.05f, 1.5f, 1.5f});
    add_static_box({8.05f, 6.5f, 1.5f}, {0.05f, 1.5f, 1.5f});
    constexpr float speed = 3.0f, frame = 1.0f / 60.0f, step_height = 0.25f;
    ps::Controller* const controller = add_controller(6.0, 4.0, standing_height, 0.5f);
    ASSERT_NE(controller, nullptr);
    // Each frame goes 0.05 m forward and asks for a fall of 0.1 m. Sixty frames lead from x = 6 to
    // about 9, well past the step's edge at x = 8.
    walk(*controller, {speed * frame, 0, -2.0f * speed * frame}, 60);
    EXPECT_GT(controller->get_position().x, 8.5);
    EXPECT_NEAR(controller->get_position().y, 4.0, 0.01);
    EXPECT_NEAR(controller->get_position().z, step_height + standing_height, 0.02);
}

TEST_F(PhysicsController, SlopesSteeperThanTheLimitAreNotClimbed) {
    struct Case {
        float degrees;
        float slope_cosine;
        bool climbed;
    };
    // 45 degrees is the limit of a cosine of 0.707; a cosine of 0 turns the
    // limit off.
    for (const Case c : {Case{20, 0.707f, true}, Case{35, 0.707f, true}, Case{55, 0.707f, false},
                         Case{70, 0.707f, false}, Case{55, 0.0f, true}}) {
        SCOPED_TRACE(c.degrees);
        SCOPED_TRACE(c.slope_cosine);
        TearDown();
        SetUp();
        add_ground();
        add_ramp(c.degrees);
        ps::Controller* const controller = add_controller(0, 0, standing_height, 0.5f, c.slope_cosine);
        ASSERT_NE(controller, nullptr);
        walk(*controller, {0.05f, 0, frame_fall}, 60);
        if (c.climbed) {
            // A walk of 3 m from x = 0 can end 2 m beyond the foot, where even the 20 degree ramp
            // is about 0.73 m high, so a rise of 0.4 m leaves room for ground lost on the slope.
            EXPECT_GT(controller->get_position().z, standing_height + 0.4);
        } else {
            EXPECT_LT(controller->get_position().x, 1.0);
            EXPECT_NEAR(controller->get_position().z, standing_height, 0.05);
        }
    }
}

TEST_F(PhysicsController, CollisionFlagsTellWhatTheMoveTouched) {
    add_ground();
    // A wall along +x and a ceiling over the far corner.
    add_static_box({3, 0, 2}, {1, 10, 2});
    add_static_box({-10, -10, 3}, {2, 2, 0.5f});
    struct Case {
        const char* name;
        Vector3 start;
        Vector3 move;
        uint32_t flags;
    };
    // The wall's face is at x = 2, so a controller starting at 1.5 has only 0.1 m before it stops
    // at 1.6. The ceiling's underside is at 2.5, 0.7 m above the skin of the capsule standing
    // below it, and the jump asks for 1.5 m.
    const Case cases[] = {
        {"falling onto the ground", {0, 0, standing_height + 0.2f}, {0, 0, -0.5f}, ps::controller_collision::down},
        {"walking on the ground", {0, 0, standing_height}, {0.3f, 0, 0}, ps::controller_collision::down},
        {"walking into the wall",
         {1.5f, 0, standing_height},
         {0.3f, 0, -0.1f},
         ps::controller_collision::sides | ps::controller_collision::down},
        {"into the wall above the ground",
         {1.5f, 0, standing_height + 1.0f},
         {0.3f, 0, 0.01f},
         ps::controller_collision::sides},
        {"jumping into the ceiling", {-10, -10, standing_height}, {0, 0, 1.5f}, ps::controller_collision::up},
        {"through the open air", {-5, 0, 5}, {0.3f, 0.2f, 0.1f}, 0},
    };
    for (const Case& c : cases) {
        ps::Controller* const controller = add_controller(c.start.x, c.start.y, c.start.z);
        ASSERT_NE(controller, nullptr);
        // The flags are compared whole, so an extra flag fails the case as much as a missing one.
        EXPECT_EQ(controller->move(c.move, 0xFFFFFFFF, 0.0001f, 1.0f), c.flags) << c.name;
        // Released so that the next case does not share the scene with this capsule.
        manager_->release_controller(controller);
    }
}

TEST_F(PhysicsController, GroupsOutsideTheActiveOnesAreWalkedThrough) {
    add_ground();
    ps::Actor* const wall = add_static_box({3, 0, 1}, {1, 10, 1});
    wall->get_shape(0)->set_group(5);
    ps::Controller* const controller = add_controller(0, 0, standing_height);
    // With bit 5 cleared the wall does not count, and the 5 m walk passes through its whole extent
    // from x = 2 to x = 4.
    walk(*controller, {0.1f, 0, frame_fall}, 50, ~(1u << 5));
    EXPECT_GT(controller->get_position().x, 4.5);
    controller->set_position({0, 0, standing_height});
    // The shifts bind before the or, so the mask is 33: groups 5 and 0. The wall is solid again
    // for the same controller, after set_position has put it back at the start.
    walk(*controller, {0.1f, 0, frame_fall}, 50, 1u << 5 | 1u);
    EXPECT_LT(controller->get_position().x, 2.0);
}

TEST_F(PhysicsController, PositionAddsUpInDoublesFarFromTheOrigin) {
    // Floats near a million are 1/16 apart; each move here is far smaller.
    ps::Controller* const controller = add_controller(1000000.25, 0, 0);
    ASSERT_NE(controller, nullptr);
    // A float sum would round each 0.001 away and stay where it is; in doubles 100 moves add up to
    // 0.1. There is no ground here, and the step has no fall.
    walk(*controller, {0.001f, 0.002f, 0}, 100);
    EXPECT_NEAR(controller->get_position().x, 1000000.35, 1e-5);
    EXPECT_NEAR(controller->get_position().y, 0.2, 1e-5);
}

TEST_F(PhysicsController, BadNumbersAreRefused) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    add_ground();
    ps::Controller* const controller = add_controller(0, 0, standing_height);
    ASSERT_NE(controller, nullptr);
    for (const Vector3 move : {Vector3{nan, 0, 0}, Vector3{0, infinity, 0}, Vector3{0, 0, -infinity}}) {
        // A refused move reports no touch and leaves the position as it was, also when only one
        // component is bad.
        EXPECT_EQ(controller->move(move, 0xFFFFFFFF, 0.0001f, 1.0f), 0u);
        EXPECT_EQ(controller->get_position().x, 0.0);
        EXPECT_FLOAT_EQ(static_cast<float>(controller->get_position().z), standing_height);
    }
    EXPECT_FALSE(controller->set_position({std::nan(""), 0, 0}));
    EXPECT_FALSE(controller->set_radius(nan));
    EXPECT_FALSE(controller->set_height(-1));
    EXPECT_FALSE(controller->set_step_offset(infinity));
    // No cosine is above 1, so 1.5 is out of range.
    EXPECT_FALSE(controller->set_slope_limit(1.5f));
    EXPECT_FALSE(controller->set_up_direction(3));
    EXPECT_FLOAT_EQ(controller->get_radius(), controller_radius);

    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; nan and infinity
        // are constants they can read without it.
        void (*spoil)(ps::CapsuleControllerDescriptor&);
    };
    const Case cases[] = {
        {"no radius", [](ps::CapsuleControllerDescriptor& d) { d.radius = 0; }},
        {"NaN height", [](ps::CapsuleControllerDescriptor& d) { d.height = nan; }},
        {"infinite radius", [](ps::CapsuleControllerDescriptor& d) { d.radius = infinity; }},
        {"negative step", [](ps::CapsuleControllerDescriptor& d) { d.step_offset = -0.1f; }},
        {"NaN slope", [](ps::CapsuleControllerDescriptor& d) { d.slope_limit = nan; }},
        {"axis 3", [](ps::CapsuleControllerDescriptor& d) { d.up_direction = 3; }},
        {"NaN position", [](ps::CapsuleControllerDescriptor& d) { d.position.y = std::nan(""); }},
    };
    for (const Case& c : cases) {
        ps::CapsuleControllerDescriptor descriptor;
        // The descriptor is valid before it is spoiled, so a refusal can only come from the one
        // field the case changes.
        descriptor.radius = 0.5f;
        descriptor.height = 1.0f;
        c.spoil(descriptor);
        EXPECT_EQ(manager_->create_controller(*scene_, descriptor), nullptr) << c.name;
    }
    // Only the controller made at the top of the test is counted; refused descriptors leave
    // nothing behind in the manager.
    EXPECT_EQ(manager_->get_controller_count(), 1u);
}

TEST_F(PhysicsController, TheManagerRefusesMoreThanItHolds) {
    for (uint32_t index = 0; index < ps::max_controllers; ++index) {
        // Two metres between centres keep the capsules, 0.8 m wide with their skin, clear of each
        // other.
        ASSERT_NE(add_controller(index * 2.0, 0, 5), nullptr) << index;
    }
    const uint32_t actors = scene_->get_actor_count();
    EXPECT_EQ(add_controller(-5, 0, 5), nullptr);
    // A refusal must not leave the actor of a controller that was never made in the scene.
    EXPECT_EQ(scene_->get_actor_count(), actors);
    // Releasing any one controller makes room for exactly the kind of request that was just
    // refused.
    manager_->release_controller(manager_->get_controller(0));
    EXPECT_NE(add_controller(-5, 0, 5), nullptr);
}

TEST_F(PhysicsController, TheActorFollowsAndGoesWithTheController) {
    add_ground();
    ps::Controller* const controller = add_controller(0, 0, standing_height);
    ASSERT_NE(controller, nullptr);
    ps::Actor* const actor = controller->get_actor();
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(actor->read_body_flag(ps::body_flag::kinematic));
    controller->move({0.5f, 0, 0}, 0xFFFFFFFF, 0.0001f, 1.0f);
    // The kinematic actor is checked after a simulation step, not straight after the move.
    run_steps(1);
    EXPECT_NEAR(actor->get_global_position().x, 0.5f, 1e-4f);
    const uint32_t actors = scene_->get_actor_count();
    manager_->release_controller(controller);
    EXPECT_EQ(scene_->get_actor_count(), actors - 1);
    EXPECT_EQ(manager_->get_controller_count(), 0u);
}

TEST_F(PhysicsController, IgnoredPairsDoNotTouch) {
    add_ground();
    ps::Actor* const lower = add_box({0, 0, 0.5f}, 0.5f);
    ps::Actor* const upper = add_box({0, 0, 1.6f}, 0.5f);
    scene_->set_actor_pair_flags(*lower, *upper, ps::pair_flag::ignore_pair);
    // The flags are set for lower and upper and read for upper and lower: the order of the pair
    // does not matter.
    EXPECT_EQ(scene_->get_actor_pair_flags(*upper, *lower), ps::pair_flag::ignore_pair);
    run_steps(60);
    // The upper box fell into the lower one and rests on the ground.
    EXPECT_NEAR(upper->get_global_position().z, 0.5f, 0.05f);
}

}  // namespace
}  // namespace zolt::test
