/*
 * Drives character controllers through the script builtins and the property interface, and checks
 * where they and the bodies around them end up. A controller is made by borrowing a shared
 * descriptor, filling it, creating from it and giving it back; the creation also brings two
 * actors, one that carries the controller's shape against other bodies and one that can be pushed
 * and that the controller follows. Moves take effect at once, while pushing and following need
 * steps of the main scene. The tests therefore alternate moves and steps, and compare controller,
 * actors and linked placement.
 */
#include "zolt/physics/physx_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "physx_test_support.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "zolt/physics/physx_controller_server.h"

namespace zolt::test {
namespace {

namespace ps = platform::physics;
namespace property = physics::controller_property;
using geometry::Vector3;

namespace controller_builtin {
// Create takes {controller handle, scene, owner, density, material, group} and answers 1 or 0.
// Move takes {controller handle, group mask, x, y, z} and answers its flags. The other calls,
// acquire apart, start with the owner of the loan.
constexpr uint32_t create = 376, move = 377, acquire = 484, release = 485, set_radius = 486, set_height = 487,
                   set_up_axis = 488, set_step_offset = 489, set_slope_limit = 490, set_interaction = 491;
}  // namespace controller_builtin

constexpr float radius = 0.3f, height = 1.0f, descriptor_skin = 0.1f;
constexpr float standing_height = radius + height * 0.5f + descriptor_skin;
constexpr uint32_t all_groups = 0xFFFFFFFF;

class PhysXControllers : public PhysXWorld {
protected:
    // The server is registered on top of the base world and taken away before it in TearDown.
    void SetUp() override {
        PhysXWorld::SetUp();
        physics::physx_controller_server.register_server();
    }
    void TearDown() override {
        physics::physx_controller_server.unregister_server();
        PhysXWorld::TearDown();
    }

    // The object has no SDK controller until the create builtin answers 1; get_sdk_controller() is
    // null up to then.
    static physics::PhysXController* make_controller_object() {
        return static_cast<physics::PhysXController*>(physics::physx_controller_server.create_object_internal(0));
    }

    // A descriptor of a standing z-up capsule, acquired; answers the owner.
    static uint32_t fill_descriptor() {
        using namespace controller_builtin;
        const uint32_t owner = call_builtin_words(acquire).word();
        EXPECT_NE(owner, 0u);
        call_builtin_words(set_radius, {owner, word(radius)});
        call_builtin_words(set_height, {owner, word(height)});
        // Axes count from 0 for x, so 2 is z and 3 is out of range.
        call_builtin_words(set_up_axis, {owner, 2});
        call_builtin_words(set_step_offset, {owner, word(0.5f)});
        // The descriptor holds the slope limit as a cosine: 0.5 is found there as 0.7071, the
        // cosine of 45 degrees.
        call_builtin_words(set_slope_limit, {owner, word(0.5f)});
        return owner;
    }

    // A live controller standing at the position.
    static physics::PhysXController* add_controller(const Vector3& position, uint32_t group = 1) {
        // Borrows and returns the descriptor within the call, so several controllers can be added
        // one after another. No test may hold the loan itself while it calls this.
        const uint32_t owner = fill_descriptor();
        physics::PhysXController* const controller = make_controller_object();
        EXPECT_EQ(
            call_builtin_words(controller_builtin::create, {controller->get_handle(), 0, owner, word(1.0f), 0, group})
                .word(),
            1u);
        call_builtin_words(controller_builtin::release, {owner});
        // The filled descriptor carries no position, so the controller is put in its place through
        // the property once it exists.
        set_vector(controller, property::position, position);
        return controller;
    }

    // The target is a position in the world, not an offset; tests that walk add their stride to
    // the position they have just read. A group takes part in the move if its bit is set in the
    // mask.
    static uint32_t move(const physics::PhysXController* controller, const Vector3& target,
                         uint32_t groups = all_groups) {
        return call_builtin_words(controller_builtin::move,
                                  {controller->get_handle(), groups, word(target.x), word(target.y), word(target.z)})
            .word();
    }

    static ps::Actor* sdk_actor_of(core::ObjectHandle handle) {
        // A handle whose actor has been destroyed gives null here, which is passed on instead of
        // being dereferenced.
        physics::PhysXActor* const actor = physics::physx_actor_server.get_actor(handle);
        return actor != nullptr ? actor->get_sdk_actor() : nullptr;
    }

    // A static wall whose near face is at x = near_x, in the group.
    static void add_wall(float near_x, uint32_t group = 0) {
        const uint32_t owner = call_builtin_words(builtin::acquire).word();
        // The centre lies one unit behind the near face because the half thickness is 1: for
        // near_x = 2 the wall reaches from x = 2 to x = 4. It spans y = -10 to 10 and z = 0 to 2.
        call_builtin_words(builtin::set_position, {owner, word(near_x + 1.0f), 0, word(1.0f)});
        call_builtin_words(builtin::add_box, {owner, word(1.0f), word(10.0f), word(1.0f), word(1.0f), 0, group, 0, 0, 0,
                                              0, 0, 0, word(1.0f), word(1.0f)});
        // The wall is static because the descriptor's dynamic switch is left alone.
        EXPECT_EQ(call_builtin_words(builtin::create_actor, {make_actor()->get_handle(), 0, owner}).word(), 1u);
        call_builtin_words(builtin::release, {owner});
    }
};

TEST_F(PhysXControllers, CreationChecksItsInputAndLeavesTheDescriptorLent) {
    struct Case {
        const char* name;
        uint32_t scene;
        // A switch instead of a number, since the real owner is not known until the descriptor has
        // been acquired.
        bool wrong_owner;
        float density;
        uint32_t material;
        uint32_t group;
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row breaks one argument and keeps the others good, so a refusal can be put down to that
    // argument.
    const Case cases[] = {
        {"scene 2", 2, false, 1.0f, 0, 1},      {"another owner", 0, true, 1.0f, 0, 1},
        {"density 0", 0, false, 0.0f, 0, 1},    {"NaN density", 0, false, nan, 0, 1},
        {"material 99", 0, false, 1.0f, 99, 1}, {"group 32", 0, false, 1.0f, 0, 32},
    };
    // One loan serves all the rows and the successful creation after them; a refusal that ended
    // the loan would show up in the next check of the owner.
    const uint32_t owner = fill_descriptor();
    for (const Case& c : cases) {
        physics::PhysXController* const controller = make_controller_object();
        EXPECT_EQ(call_builtin_words(controller_builtin::create,
                                     {controller->get_handle(), c.scene, c.wrong_owner ? owner + 1 : owner,
                                      word(c.density), c.material, c.group})
                      .word(),
                  0u)
            << c.name;
        // A refused creation leaves nothing behind: no SDK controller on the object here, and none
        // counted by the manager after the loop.
        EXPECT_EQ(controller->get_sdk_controller(), nullptr) << c.name;
        EXPECT_TRUE(physics::physx_server.is_controller_descriptor_owner(owner)) << c.name;
    }
    EXPECT_EQ(physics::physx_server.get_controller_manager()->get_controller_count(), 0u);

    // Material 1 and group 3 differ from what the helper passes, so reading them back below shows
    // that the arguments themselves arrived.
    physics::PhysXController* const controller = make_controller_object();
    EXPECT_EQ(
        call_builtin_words(controller_builtin::create, {controller->get_handle(), 0, owner, word(1.0f), 1, 3}).word(),
        1u);
    // A second creation on a live controller is refused.
    EXPECT_EQ(
        call_builtin_words(controller_builtin::create, {controller->get_handle(), 0, owner, word(1.0f), 1, 3}).word(),
        0u);
    call_builtin_words(controller_builtin::release, {owner});
    EXPECT_EQ(get(controller, property::has_sdk_object).get_u32(), 1u);
    EXPECT_EQ(get(controller, property::material).get_u32(), 1u);
    EXPECT_EQ(get(controller, property::group).get_u32(), 3u);
    // The controller keeps handles to its two actors, which are full actor objects of their own;
    // each names the controller as its associated object.
    physics::PhysXActor* const own = physics::physx_actor_server.get_actor(controller->get_controller_actor());
    physics::PhysXActor* const pushed = physics::physx_actor_server.get_actor(controller->get_pushed_actor());
    ASSERT_NE(own, nullptr);
    ASSERT_NE(pushed, nullptr);
    EXPECT_TRUE(own->is_controller_actor());
    EXPECT_EQ(own->get_associated_object(), controller->get_handle());
    EXPECT_EQ(pushed->get_associated_object(), controller->get_handle());
    // Without gravity the pushed actor does not sink away from its controller between moves, so it
    // is displaced by contacts rather than by its own weight.
    EXPECT_TRUE(pushed->get_sdk_actor()->read_body_flag(ps::body_flag::disable_gravity));
    // The two bodies stand in the same place, so the pair has to be ignored; otherwise they would
    // push each other apart in each step.
    EXPECT_EQ(own->get_sdk_actor()->get_scene().get_actor_pair_flags(*own->get_sdk_actor(), *pushed->get_sdk_actor()),
              ps::pair_flag::ignore_pair);
    // The controller's own body is 0.2 wider than the capsule: 0.3 + 0.2 = 0.5. That is how it
    // reaches things the capsule does not touch.
    EXPECT_FLOAT_EQ(own->get_sdk_actor()->get_shape(0)->get_descriptor().radius, radius + 0.2f);
}

TEST_F(PhysXControllers, CreationLeavesAScriptsActorDescriptorAlone) {
    const uint32_t actor_owner = call_builtin_words(builtin::acquire).word();
    // The dynamic flag marks the descriptor, so that a reset would be seen as well as a lost
    // owner.
    call_builtin_words(builtin::set_dynamic, {actor_owner, 1});
    // Adding a controller makes two actors, which must not go through the actor descriptor a
    // script is holding at that moment.
    add_controller({0, 0, 5});
    EXPECT_TRUE(physics::physx_server.is_actor_descriptor_owner(actor_owner));
    EXPECT_TRUE(physics::physx_server.get_actor_descriptor().is_dynamic());
    call_builtin_words(builtin::release, {actor_owner});
}

TEST_F(PhysXControllers, ScriptedMovesAreCappedAndTheFollowIsNot) {
    add_ground();
    physics::PhysXController* const controller = add_controller({0, 0, standing_height});
    move(controller, {3, 0, standing_height});
    // Three units were asked for and one move covers 0.5 at most.
    EXPECT_NEAR(get_vector(controller, property::position).x, 0.5f, 0.01f);
    // The pushed actor shoved aside: the controller follows it all the way.
    ps::Actor* const pushed = sdk_actor_of(controller->get_pushed_actor());
    pushed->set_global_position({2.5f, 0, standing_height});
    // Called directly, without a step, so that the follow is seen on its own. It covers 2 units,
    // from 0.5 to 2.5, four times what a scripted move may.
    controller->follow_pushed_actor();
    EXPECT_NEAR(get_vector(controller, property::position).x, 2.5f, 0.01f);
}

TEST_F(PhysXControllers, TheControllersOwnGroupIsLeftOutOfItsMoves) {
    add_ground();
    add_wall(2.0f, 5);
    // The walker shares group 5 with the wall. The other controller is in group 1 and starts 4
    // units aside in y, out of the walker's way but still in front of the same wall.
    physics::PhysXController* const walker = add_controller({0, 0, standing_height}, 5);
    physics::PhysXController* const blocked = add_controller({0, 4, standing_height}, 1);
    for (int frame = 0; frame < 10; ++frame) {
        for (physics::PhysXController* controller : {walker, blocked}) {
            const Vector3 at = get_vector(controller, property::position);
            // Reading the position anew makes the stride relative. Half a unit is the longest a
            // single move allows, and the small drop keeps the capsule on the ground.
            move(controller, at + Vector3{0.5f, 0, -0.05f});
        }
    }
    // Ten strides make 5 units, beyond the wall's far face at x = 4; a walker that had been
    // stopped would stand near 1.6.
    EXPECT_GT(get_vector(walker, property::position).x, 4.0f);
    // The stop is at 2 - 0.3 - 0.1 = 1.6: the capsule's radius and the skin stay in front of the
    // face.
    EXPECT_NEAR(get_vector(blocked, property::position).x, 2.0f - radius - descriptor_skin, 0.02f);
}

TEST_F(PhysXControllers, WalkingIntoADynamicBoxPushesIt) {
    add_ground();
    physics::PhysXActor* const box = add_box({2, 0, 0.5f});
    physics::PhysXController* const controller = add_controller({0, 0, standing_height});
    // Lets the box come to rest, so that its later movement is due to the walker.
    step_main(30);
    uint32_t flags = 0;
    for (int frame = 0; frame < 90; ++frame) {
        const Vector3 at = get_vector(controller, property::position);
        // Ninety strides of 0.04 would lead to x = 3.6 on a free path, well past the box at 2. The
        // flags are gathered for the failure message alone.
        flags |= move(controller, at + Vector3{0.04f, 0, -0.05f});
        // The step has to follow each move: it is in the simulation that the controller's body
        // meets the box.
        step_main();
    }
    const Vector3 box_at = get_vector(box, core::property_id::actor::position);
    // The walker's kinematic actor, wider than its capsule, shoves the box
    // ahead of it, and the walker follows where the box stood.
    EXPECT_GT(box_at.x, 2.5f);
    EXPECT_GT(get_vector(controller, property::position).x, 2.5f) << "flags " << flags;
}

// A walk moved once a frame, as the sample's player walks, into a resting
// box that the walk's sweep passes through: a stepping recipient steps the
// main scene once for each main step's time of one frame of clock 1, as the
// sample's stepping task does (a long frame cut to eight steps). The
// walker's kinematic body meets the box at the walking speed over the
// frame's steps: the box goes ahead of it, upright, no faster than the walk
// and a little, and the body ends the frame where the walker stands.
TEST_F(PhysXControllers, AWalkOfOneFramePushesABoxAtTheWalkingSpeed) {
    struct Case {
        const char* name;
        uint32_t frame_rate;
        uint32_t steps;
    };
    // The first rate lets a frame hold five main steps. The second frame would hold more than
    // eight, and the test posts just eight.
    const Case cases[] = {{"five steps", 12, 5}, {"a long frame cut to eight", 5, 8}};
    // Clears bit 2 alone, so the walk's sweep ignores the box, while the walker's body still
    // collides with it.
    constexpr uint32_t box_group = 2, all_but_boxes = ~(1u << box_group);
    constexpr float walk = 0.3f;
    add_ground();
    float lane = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a lane 10 units further in y, so the box and walker of the first do not
        // disturb the second.
        lane += 10.0f;
        renderer::initial_frame_rate = c.frame_rate;
        // The last message is due (steps - 1) main steps after the first. The frame has to be
        // longer than that, or the message would be left for the next frame.
        ASSERT_GT(core::get_clock_frame_period(), (c.steps - 1) * physics::main_step_ticks);
        const uint32_t owner = call_builtin_words(builtin::acquire).word();
        call_builtin_words(builtin::set_dynamic, {owner, 1});
        // With half sides of 0.5 the near face is at x = 0.52. The walker's body, 0.5 wide from
        // its centre at 0, stops 0.02 short of it, so the two do not touch before the walk.
        call_builtin_words(builtin::set_position, {owner, word(1.02f), word(lane), word(0.5f)});
        const uint32_t half = word(0.5f);
        call_builtin_words(builtin::add_box, {owner, half, half, half, word(1.0f), 0, box_group, 0, 0, 0, 0, 0, 0,
                                              word(1.0f), word(1.0f)});
        physics::PhysXActor* const box = make_actor();
        ASSERT_EQ(call_builtin_words(builtin::create_actor, {box->get_handle(), 0, owner}).word(), 1u);
        call_builtin_words(builtin::release, {owner});
        physics::PhysXController* const walker = add_controller({0, lane, standing_height});
        step_main(30);
        const Vector3 box_start = box->get_sdk_actor()->get_global_position();

        // The move goes through at once and would put the body's face at 0.8, well inside the box
        // at 0.52. The body has to cover that way over the steps instead of in one jump.
        move(walker, {walk, lane, standing_height - 0.05f}, all_but_boxes);
        Recipient* const stepper = recipients.create(true);
        // The message carries nothing the action needs; its arrival is the signal to step once.
        stepper->action = [](core::Message*) { step_main(); };
        for (uint32_t index = 0; index < c.steps; ++index) {
            // The messages are due one main step apart on clock 1, the first of them at once, so a
            // single frame delivers them all in order.
            ASSERT_NE(core::post_message(with_clock(0x42, 1), 0, stepper->get_handle(),
                                         index * physics::main_step_ticks),
                      nullptr);
        }
        const uint32_t time_before = physics::physx_server.get_simulation_time();
        frame();
        // The walking speed below is worked out from this number of steps, so the frame must have
        // run exactly that many.
        ASSERT_EQ(physics::physx_server.get_simulation_time() - time_before, c.steps * physics::main_step_ticks);

        // The distance is the same 0.3 in both cases, so the frame of eight steps makes the slower
        // walk.
        const float walking_speed = walk / (static_cast<float>(c.steps) * physics::main_scene_time_step);
        const Vector3 standing = get_vector(walker, property::position);
        EXPECT_NEAR(standing.x, walk, 0.01f);
        // The body reaches its controller in the last step of the frame: no part of the way is
        // left over, and it has not run ahead.
        EXPECT_NEAR(sdk_actor_of(walker->get_controller_actor())->get_global_position().x, standing.x, 1e-4f);
        const Vector3 velocity = box->get_sdk_actor()->get_linear_velocity();
        // A body that jumped the whole way in one step would strike the box at several times this
        // speed.
        EXPECT_LT(std::sqrt(geometry::dot(velocity, velocity)), walking_speed + 1.0f);
        // The body's face ends at walk + 0.5: the box stands beyond it.
        EXPECT_GT(box->get_sdk_actor()->get_global_position().x, box_start.x + walk - 0.05f);

        step_main(60);
        const Vector3 rest = box->get_sdk_actor()->get_global_position();
        const geometry::Quaternion turn = box->get_sdk_actor()->get_global_orientation();
        // The expression is the z component of the box's up axis, that is, the cosine of its tilt.
        // A limit of 0.985 allows about 10 degrees.
        EXPECT_GT(1.0f - 2.0f * (turn.x * turn.x + turn.y * turn.y), 0.985f) << "toppled";
        EXPECT_NEAR(rest.z, 0.5f, 0.02f);
        // Touching bodies have their centres 0.5 + 0.5 = 1 apart, so 0.9 with some slack shows
        // that the box is still in front.
        EXPECT_GT(rest.x, standing.x + 0.9f) << "passed through";
        EXPECT_LT(rest.x, box_start.x + 1.5f) << "flung";
    }
}

// A step starts with the controllers putting their pushed actors where they
// stand, and only then do the actors take the poses the step starts from:
// drawn at the step's start, the pushed actor stands where its controller
// was moved to, not where it stood before the move.
TEST_F(PhysXControllers, ThePushedActorIsDrawnFromWhereItsControllerStood) {
    add_ground();
    physics::PhysXController* const controller = add_controller({0, 0, standing_height});
    step_main(5);
    move(controller, {0.4f, 0, standing_height - 0.05f});
    const Vector3 moved_to = get_vector(controller, property::position);
    // The move has to have happened, or the positions compared below would be equal whatever the
    // order within the step.
    ASSERT_NEAR(moved_to.x, 0.4f, 0.01f);
    step_main();
    physics::PhysXActor* const pushed = physics::physx_actor_server.get_actor(controller->get_pushed_actor());
    ASSERT_NE(pushed, nullptr);
    // Factor 0 shows the pose at the start of the last step, factor 1 the pose at its end. A start
    // pose taken too early would give x = 0 here instead of 0.4.
    call_builtin_words(builtin::set_interpolation, {word(0.0f)});
    const Vector3 drawn = get_vector(pushed, core::property_id::actor::interpolated_position);
    EXPECT_NEAR(drawn.x, moved_to.x, 1e-3f);
    EXPECT_NEAR(drawn.y, moved_to.y, 1e-3f);
    call_builtin_words(builtin::set_interpolation, {word(1.0f)});
    EXPECT_NEAR(get_vector(pushed, core::property_id::actor::interpolated_position).x,
                pushed->get_sdk_actor()->get_global_position().x, 1e-3f);
}

TEST_F(PhysXControllers, PropertiesResizeTurnAndLimitTheController) {
    // High up and without ground, so no contact interferes with the resizing and turning.
    physics::PhysXController* const controller = add_controller({0, 0, 5});
    ps::Actor* const own = sdk_actor_of(controller->get_controller_actor());
    ps::Actor* const pushed = sdk_actor_of(controller->get_pushed_actor());
    EXPECT_TRUE(set_float(controller, property::radius, 1.0f));
    EXPECT_FLOAT_EQ(get(controller, property::radius).get_float(), 1.0f);
    // The 0.2 is added to the new radius again: 1.0 + 0.2. The actor's existing shape changes, so
    // the pointer fetched at the start stays good.
    EXPECT_FLOAT_EQ(own->get_shape(0)->get_descriptor().radius, 1.2f);
    // The pushed actor keeps the skin it was made with.
    EXPECT_FLOAT_EQ(pushed->get_shape(0)->get_descriptor().radius, 1.0f + 0.1f + physics::skin_width);
    // The setter answers true even for a value it refuses, so success has to be judged by reading
    // the property back.
    for (const float refused : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_TRUE(set_float(controller, property::radius, refused));
        EXPECT_TRUE(set_float(controller, property::height, refused));
    }
    EXPECT_FLOAT_EQ(get(controller, property::radius).get_float(), 1.0f);
    EXPECT_FLOAT_EQ(get(controller, property::height).get_float(), height);

    EXPECT_TRUE(set_u32(controller, property::up_axis, 3));
    // Axis 3 does not exist and z stays in force; 0 below is a real axis and is not taken for an
    // unset value.
    EXPECT_EQ(get(controller, property::up_axis).get_u32(), 2u);
    EXPECT_TRUE(set_u32(controller, property::up_axis, 0));
    EXPECT_EQ(get(controller, property::up_axis).get_u32(), 0u);
    // A capsule shape lies along its own y axis. A turn of -90 degrees about z brings it onto x,
    // and the quaternion's z is then sin(-45 degrees) = -0.7071.
    EXPECT_NEAR(own->get_global_orientation().z, -0.70710678f, 1e-5f);

    EXPECT_TRUE(set_float(controller, property::slope_limit, 1.0f));
    // A limit of 1 is 90 degrees, whose cosine is 0. No slope is then too steep, so the handling
    // is switched off, while the property still reads back 1.
    EXPECT_FLOAT_EQ(controller->get_sdk_controller()->get_slope_limit(), 0.0f);
    EXPECT_FALSE(controller->get_sdk_controller()->is_slope_handling_on());
    EXPECT_NEAR(get(controller, property::slope_limit).get_float(), 1.0f, 1e-5f);
    EXPECT_TRUE(set_float(controller, property::slope_limit, 0.5f));
    EXPECT_NEAR(controller->get_sdk_controller()->get_slope_limit(), 0.70710678f, 1e-4f);
    // Above 1 is refused, and 0.5 from the line before stays.
    EXPECT_TRUE(set_float(controller, property::slope_limit, 1.5f));
    EXPECT_NEAR(get(controller, property::slope_limit).get_float(), 0.5f, 1e-4f);

    EXPECT_TRUE(set_float(controller, property::step_offset, -0.1f));
    EXPECT_FLOAT_EQ(get(controller, property::step_offset).get_float(), 0.5f);
    EXPECT_TRUE(set_u32(controller, property::interaction, 3));
    EXPECT_EQ(get(controller, property::interaction).get_u32(), 0u);
    EXPECT_TRUE(set_u32(controller, property::event_word, 0xFFFFFFFF));
    // The upper six bits are stored, the lower 26 are dropped.
    EXPECT_EQ(get(controller, property::event_word).get_u32(), 0xFC000000u);
}

TEST_F(PhysXControllers, ALinkedPlacementFollowsTheController) {
    add_ground();
    physics::PhysXController* const controller = add_controller({0, 0, standing_height});
    core::Placement* const placement = make_placement();
    EXPECT_TRUE(set_u32(controller, property::placement, placement->get_handle()));
    // Linking puts the placement where the controller stands straight away, without waiting for a
    // move or a step.
    EXPECT_NEAR(placement->get_world_position().z, standing_height, 1e-4f);
    move(controller, {0.3f, 0.2f, standing_height - 0.05f});
    // The move itself carries the placement along; no step has run yet.
    EXPECT_NEAR(placement->get_world_position().x, 0.3f, 1e-3f);
    EXPECT_NEAR(placement->get_world_position().y, 0.2f, 1e-3f);
    step_main();
    // After a step the tolerance is wider, since following the pushed actor may shift the
    // controller slightly.
    EXPECT_NEAR(placement->get_world_position().x, 0.3f, 1e-2f);
}

TEST_F(PhysXControllers, BadNumbersAnswerNeutrallyAndChangeNothing) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    add_ground();
    physics::PhysXController* const controller = add_controller({0, 0, standing_height});
    // One bad component is enough, whichever axis it is on. The answer is 0 and the controller
    // keeps its place, even where the other components were good.
    for (const Vector3 target : {Vector3{nan, 0, 0}, Vector3{0, infinity, 0}, Vector3{0, 0, -infinity}}) {
        EXPECT_EQ(move(controller, target), 0u);
        EXPECT_NEAR(get_vector(controller, property::position).x, 0.0f, 1e-6f);
        EXPECT_NEAR(get_vector(controller, property::position).z, standing_height, 1e-6f);
    }
    set_vector(controller, property::position, {nan, 0, 0});
    EXPECT_NEAR(get_vector(controller, property::position).z, standing_height, 1e-6f);
    // A handle that names no controller.
    EXPECT_EQ(call_builtin_words(controller_builtin::move, {0x12345678, all_groups, 0, 0, 0}).word(), 0u);

    const uint32_t owner = fill_descriptor();
    // A reference into the server, so the checks below see the descriptor as it is at each moment,
    // even after its release.
    const ps::CapsuleControllerDescriptor& lent = physics::physx_server.get_controller_descriptor().capsule;
    // Each setter gets all four values, and the fields must still hold what fill_descriptor wrote.
    for (const float bad : {nan, infinity, -infinity, -1.0f}) {
        call_builtin_words(controller_builtin::set_radius, {owner, word(bad)});
        call_builtin_words(controller_builtin::set_height, {owner, word(bad)});
        call_builtin_words(controller_builtin::set_step_offset, {owner, word(bad)});
        call_builtin_words(controller_builtin::set_slope_limit, {owner, word(bad)});
    }
    call_builtin_words(controller_builtin::set_up_axis, {owner, 3});
    call_builtin_words(controller_builtin::set_interaction, {owner, 3});
    EXPECT_FLOAT_EQ(lent.radius, radius);
    EXPECT_FLOAT_EQ(lent.height, height);
    EXPECT_FLOAT_EQ(lent.step_offset, 0.5f);
    EXPECT_NEAR(lent.slope_limit, 0.70710678f, 1e-4f);
    EXPECT_EQ(lent.up_direction, 2u);
    EXPECT_EQ(lent.interaction, 0u);
    // Only the owner changes it, and the release resets it.
    call_builtin_words(controller_builtin::set_radius, {owner + 1, word(2.0f)});
    EXPECT_FLOAT_EQ(lent.radius, radius);
    call_builtin_words(controller_builtin::release, {owner});
    EXPECT_FALSE(physics::physx_server.get_controller_descriptor().acquired);
    // Seen through the same reference: the release has set the radius back to zero, so the next
    // owner does not inherit 0.3.
    EXPECT_FLOAT_EQ(lent.radius, 0.0f);
}

TEST_F(PhysXControllers, DestroyingTheControllerTakesItsActorsAlong) {
    add_ground();
    ps::Scene* const scene = physics::physx_server.get_scene(physics::main_scene);
    const uint32_t actors = scene->get_actor_count();
    physics::PhysXController* const controller = add_controller({0, 0, standing_height});
    // The handles are copied while the controller lives, so that they can be looked up after it is
    // gone.
    const core::ObjectHandle own = controller->get_controller_actor();
    const core::ObjectHandle pushed = controller->get_pushed_actor();
    // The controller's own actor and the pushed one both count in the main scene.
    EXPECT_EQ(scene->get_actor_count(), actors + 2);
    // The world refuses a reset, with answer 0, as long as a controller lives.
    EXPECT_EQ(call_builtin_words(builtin::reset_world).word(), 0u);
    core::destroy_object(controller);
    EXPECT_EQ(physics::physx_actor_server.get_actor(own), nullptr);
    EXPECT_EQ(physics::physx_actor_server.get_actor(pushed), nullptr);
    // Back to the count from before, so neither of the two bodies is left in the scene.
    EXPECT_EQ(scene->get_actor_count(), actors);
    EXPECT_EQ(physics::physx_server.get_controller_manager()->get_controller_count(), 0u);
}

TEST_F(PhysXControllers, DestroyingTheControllersActorObjectLeavesItWithoutAnSdkController) {
    add_ground();
    ps::Scene* const scene = physics::physx_server.get_scene(physics::main_scene);
    const uint32_t actors = scene->get_actor_count();
    physics::PhysXController* const controller = add_controller({0, 0, standing_height});
    const core::ObjectHandle pushed = controller->get_pushed_actor();
    // The controller cannot go on without this actor: it loses its SDK controller and its pushed
    // actor, while the object itself stays and can still be called.
    core::destroy_object(physics::physx_actor_server.get_actor(controller->get_controller_actor()));
    EXPECT_EQ(controller->get_sdk_controller(), nullptr);
    EXPECT_EQ(physics::physx_actor_server.get_actor(pushed), nullptr);
    EXPECT_EQ(scene->get_actor_count(), actors);
    // The steps show that the stripped controller no longer takes part in following or placing
    // actors; the move after them answers 0 like one with a bad handle.
    step_main(2);
    EXPECT_EQ(move(controller, {1, 0, 0}), 0u);
}

}  // namespace
}  // namespace zolt::test
