/*
 * Steps small worlds of planes and boxes on a live SDK and checks how elapsed time turns into
 * steps, which pairs collide, what contact reports carry, and what passes from one scene to the
 * next. The scene tests share a fixture whose helpers build and step in whatever scene_ points to,
 * so some tests reassign scene_ to steer them to another scene. Every simulate is paired with a
 * fetch_results, which makes the scene writable again and delivers the reports. The last test
 * makes its own SDK, as only one can live at a time.
 */
#include <gtest/gtest.h>

#include "physics_test_support.h"
#include "platform/physics/scene_world.h"

namespace zolt::test {
namespace {

namespace ps = platform::physics;

using SceneStepping = PhysicsWorld;

TEST_F(SceneStepping, WholeStepsOnlyAndNeverMoreThanTheIterationLimit) {
    // The rows form one sequence on one scene and can't be reordered: the third row's half step
    // counts only because the second left half a step behind, 0.5 + 0.5 = 1.
    struct Case {
        const char* name;
        float elapsed;
        uint64_t steps;
    };
    // One step limit: a long frame is cut, not carried into the next ones.
    const Case cases[] = {
        {"one maximum step", step, 1},
        {"a sub-step", step * 0.5f, 0},
        {"the sub-step's remainder completes a step", step * 0.5f, 1},
        {"a long frame is clamped", step * 10.0f, 1},
        {"nothing is carried over from it", step * 0.25f, 0},
    };
    // A running total, since the scene counts its steps from creation: after the five rows it is
    // 1, 1, 2, 3 and 3.
    uint64_t expected = 0;
    for (const Case& c : cases) {
        scene_->simulate(c.elapsed);
        // Holds for the rows with no whole step as well: simulate always opens a span that only a
        // fetch closes, even if nothing was stepped.
        EXPECT_FALSE(scene_->is_writable()) << c.name;
        ASSERT_TRUE(scene_->fetch_results(true)) << c.name;
        EXPECT_TRUE(scene_->is_writable()) << c.name;
        expected += c.steps;
        EXPECT_EQ(scene_->get_step_count(), expected) << c.name;
    }
    EXPECT_FALSE(scene_->fetch_results(true)) << "no step in flight";
}

TEST_F(SceneStepping, IterationLimitBoundsTheSubSteps) {
    // With room for three steps a frame, a hundred steps' worth of time yields 3 and not 100.
    scene_->set_timing({step, 3, ps::TimeStepMethod::fixed});
    scene_->simulate(step * 100.0f);
    scene_->fetch_results(true);
    EXPECT_EQ(scene_->get_step_count(), 3u);
}

TEST_F(SceneStepping, SeparateThreadSceneIsBusyUntilFetched) {
    ps::SceneDescriptor descriptor;
    descriptor.flags = ps::scene_flag::simulate_separate_thread | ps::scene_flag::disable_collisions;
    // 1/65536 is a power of two and exact in a float, so each simulate below passes exactly one
    // step's time and no rounding remainder can add or lose a step.
    descriptor.timing = {1.0f / 65536.0f, 1, ps::TimeStepMethod::fixed};
    ps::Scene* const threaded = sdk_->create_scene(descriptor);
    ASSERT_NE(threaded, nullptr);
    // Several rounds show that a fetch leaves the scene ready to be started again, not just
    // finished once.
    for (int round = 0; round < 3; ++round) {
        threaded->simulate(1.0f / 65536.0f);
        EXPECT_FALSE(threaded->is_writable());
        EXPECT_TRUE(threaded->fetch_results(true));
        EXPECT_TRUE(threaded->is_writable());
    }
    EXPECT_EQ(threaded->get_step_count(), 3u);
}

TEST_F(SceneStepping, MaterialsGetIndicesInOrderAndUnknownOnesAreTheDefault) {
    // Index 0 is taken before any material is created, which is why the created ones start at 1.
    ps::Material* const default_material = scene_->get_material_from_index(0);
    for (uint32_t expected = 1; expected <= 5; ++expected) {
        ps::Material* const material = scene_->create_material({});
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->get_index(), expected);
        EXPECT_EQ(scene_->get_material_from_index(expected), material);
    }
    // 6 is the first index not handed out and 0xFFFF the largest 16-bit one; both answer with
    // material 0.
    EXPECT_EQ(scene_->get_material_from_index(6), default_material);
    EXPECT_EQ(scene_->get_material_from_index(0xFFFF), default_material);
}

TEST_F(SceneStepping, DroppedBoxComesToRestOnThePlaneAtItsVisibleHeight) {
    add_ground(1.0f);
    ps::Actor* const box = add_box({0, 0, 2.0f}, 0.5f);
    ASSERT_NE(box, nullptr);
    // Four seconds, while the fall of 0.5 takes about a third of one. The shapes as given would
    // touch at 1.04 + 0.54 = 1.58; the expected 1.5 is that less the skin of both, 0.08.
    run_steps(240);
    EXPECT_NEAR(box->get_global_position().z, 1.5f, 0.001f);
    EXPECT_NEAR(box->get_linear_velocity().z, 0.0f, 0.01f);
}

TEST_F(SceneStepping, GroupsWithCollisionOffPassThroughEachOther) {
    scene_->set_group_collision_flag(1, 2, false);
    // Set as (1, 2) and read as (2, 1): the flag belongs to the pair of groups, whatever their
    // order.
    EXPECT_FALSE(scene_->get_group_collision_flag(2, 1));
    EXPECT_TRUE(scene_->get_group_collision_flag(1, 1));
    add_ground(0.0f, 1);
    ps::Actor* const passing = add_box({0, 0, 1.0f}, 0.5f, 2);
    // Set 3 to the side so that the two boxes, each about 1 wide, never meet and the ground alone
    // decides where they end.
    ps::Actor* const resting = add_box({3, 0, 1.0f}, 0.5f, 1);
    run_steps(120);
    EXPECT_LT(passing->get_global_position().z, -1.0f);
    EXPECT_NEAR(resting->get_global_position().z, 0.5f, 0.001f);
}

// The pair filter keeps what it needs beside Bullet's objects: a change of
// group or of the collision flag after creation must reach it at once.
TEST_F(SceneStepping, AShapeMovedToAnotherGroupAndAnActorTurnedOffFallThroughAtOnce) {
    // Refuses nothing at first, because the ground and all three boxes start in group 1; the rule
    // bites only once a shape moves to group 2.
    scene_->set_group_collision_flag(1, 2, false);
    add_ground(0.0f, 1);
    ps::Actor* const regrouped = add_box({0, 0, 0.6f}, 0.5f, 1);
    ps::Actor* const turned_off = add_box({3, 0, 0.6f}, 0.5f, 1);
    ps::Actor* const kept = add_box({6, 0, 0.6f}, 0.5f, 1);
    run_steps(60);
    for (const ps::Actor* box : {regrouped, turned_off, kept}) {
        EXPECT_NEAR(box->get_global_position().z, 0.5f, 0.01f);
    }
    regrouped->get_shape(0)->set_group(2);
    turned_off->raise_actor_flag(ps::actor_flag::disable_collision);
    // A box at rest for a while may have gone to sleep, and a sleeping body would hang in place
    // even with nothing under it.
    regrouped->wake_up(1.0f);
    turned_off->wake_up(1.0f);
    // One second of free fall is about 4.9, so a box let go at 0.5 ends near -4.4, far past the -1
    // asked for. The kept box shows that the ground itself still holds.
    run_steps(60);
    EXPECT_LT(regrouped->get_global_position().z, -1.0f) << "group 2 meets nothing of group 1";
    EXPECT_LT(turned_off->get_global_position().z, -1.0f) << "collides with nothing";
    EXPECT_NEAR(kept->get_global_position().z, 0.5f, 0.01f);
}

// A scene where nothing can refuse a pair skips the per-pair checks; each
// way of refusing one, given once a box rests there, must part the box from
// the ground at the next steps.
TEST_F(SceneStepping, EachWayOfRefusingAPairTakesEffectInASceneThatRefusedNone) {
    using Refuse = void (*)(ps::Scene&, ps::Actor & ground, ps::Actor & box);
    // The lambdas capture nothing and so convert to a plain function pointer; each gets the scene
    // and both actors, whichever of them it needs.
    struct Case {
        const char* name;
        Refuse refuse;
    };
    const Case cases[] = {
        {"collision turned off",
         [](ps::Scene&, ps::Actor&, ps::Actor& box) { box.raise_actor_flag(ps::actor_flag::disable_collision); }},
        {"pair ignored", [](ps::Scene& scene, ps::Actor& ground,
                            ps::Actor& box) { scene.set_actor_pair_flags(ground, box, ps::pair_flag::ignore_pair); }},
        {"group kept from itself",
         [](ps::Scene& scene, ps::Actor&, ps::Actor&) { scene.set_group_collision_flag(0, 0, false); }},
        {"group past the table", [](ps::Scene&, ps::Actor&, ps::Actor& box) { box.get_shape(0)->set_group(40); }},
    };
    for (const Case& c : cases) {
        // Each case needs a scene of its own: a refusal left from the case before would mean that
        // this scene had already refused a pair.
        sdk_->release_scene(scene_);
        ps::SceneDescriptor descriptor;
        descriptor.gravity = {0, 0, -9.81f};
        descriptor.timing = {step, 1, ps::TimeStepMethod::fixed};
        scene_ = sdk_->create_scene(descriptor);
        ASSERT_NE(scene_, nullptr);
        ps::Actor* const ground = add_ground();
        ps::Actor* const box = add_box({0, 0, 0.6f}, 0.5f);
        run_steps(60);
        // Without proof that the box rested on the ground first, the fall below could come from a
        // pair that never collided at all.
        ASSERT_NEAR(box->get_global_position().z, 0.5f, 0.01f) << c.name;
        c.refuse(*scene_, *ground, *box);
        box->wake_up(1.0f);
        run_steps(60);
        EXPECT_LT(box->get_global_position().z, -1.0f) << c.name;
    }
}

// A released scene's collision pools go to the next scene made, which
// steps as one made with fresh pools; a scene made while another lives, or
// with pools of another size, makes its own.
TEST_F(SceneStepping, ASceneMadeAfterOneIsReleasedTakesItsCollisionPoolsAndStepsAlike) {
    // Gives the same gravity and timing as the fixture's first scene, so that positions from both
    // can be compared exactly.
    ps::SceneDescriptor descriptor;
    descriptor.gravity = {0, 0, -9.81f};
    descriptor.timing = {step, 1, ps::TimeStepMethod::fixed};
    // A box dropped onto the ground and onto another box, so that pairs
    // and contacts come from the pools and go back to them.
    const auto drop_boxes = [&] {
        // The helpers use scene_ as it stands at each call, so the same lambda fills and steps
        // whichever scene is current.
        add_ground();
        ps::Actor* const low = add_box({0, 0, 0.6f}, 0.5f);
        // Shifted by 0.2 so that it lands off centre on the low box; its x is returned as well, to
        // catch sideways differences.
        ps::Actor* const high = add_box({0.2f, 0, 2.0f}, 0.5f);
        run_steps(90);
        return std::vector<float>{low->get_global_position().z, high->get_global_position().x,
                                  high->get_global_position().z};
    };
    // The configuration's address stands for the identity of the pools. It is kept past the
    // scene's release but only compared, never read through.
    const btCollisionConfiguration* const first = &scene_->get_world().configuration;
    const std::vector<float> fresh = drop_boxes();
    sdk_->release_scene(scene_);
    scene_ = sdk_->create_scene(descriptor);
    ASSERT_NE(scene_, nullptr);
    EXPECT_EQ(&scene_->get_world().configuration, first);
    // The pools just taken over are in use by scene_, so this one can't share them.
    ps::Scene* const beside = sdk_->create_scene(descriptor);
    ASSERT_NE(beside, nullptr);
    EXPECT_NE(&beside->get_world().configuration, first);
    sdk_->release_scene(beside);
    // Compares the floats exactly, not nearly: a pool that kept anything of the earlier run and
    // changed the steps would show in the last bit.
    EXPECT_EQ(drop_boxes(), fresh);

    sdk_->release_scene(scene_);
    const uint32_t usual_pool_size = ps::Scene::get_initial_pool_size();
    ps::Scene::set_initial_pool_size(16);
    scene_ = sdk_->create_scene(descriptor);
    // The pool size is shared by all scenes, so it is put back right after the creation it was
    // meant for and before an ASSERT can leave the test.
    ps::Scene::set_initial_pool_size(usual_pool_size);
    ASSERT_NE(scene_, nullptr);
    const btCollisionConfiguration* const small = &scene_->get_world().configuration;
    // Past its pools Bullet takes pairs from the heap: the same steps still.
    EXPECT_EQ(drop_boxes(), fresh);
    sdk_->release_scene(scene_);
    // The scene just released had pools of size 16, while this one asks for the usual size and
    // must not be given them.
    scene_ = sdk_->create_scene(descriptor);
    ASSERT_NE(scene_, nullptr);
    EXPECT_NE(&scene_->get_world().configuration, small);
}

TEST_F(SceneStepping, ContactReportsArriveInFetchAndOnlyForGroupsThatAskForThem) {
    struct Recorder final : ps::ContactReport {
        void on_contact_notify(const ps::ContactPair& pair, uint32_t events) override {
            // Copies the pair, so the checks can look at it after the callback has returned.
            pairs.push_back(pair);
            event_bits.push_back(events);
        }
        std::vector<ps::ContactPair> pairs;
        std::vector<uint32_t> event_bits;
    } recorder;
    scene_->set_contact_report(&recorder);
    ps::Actor* const ground = add_ground();
    // Starts at its resting height, so it touches the ground from the beginning and the silence
    // below is due to the flags alone.
    ps::Actor* const box = add_box({0, 0, 0.5f}, 0.5f);
    run_steps(10);
    EXPECT_TRUE(recorder.pairs.empty()) << "no group pair asks for reports";

    // The pair has been touching for ten steps, yet its start is still reported: the start counts
    // from when the groups first ask for it.
    scene_->set_actor_group_pair_flags(0, 0, ps::pair_flag::notify_on_start_touch);
    run_steps(1);
    ASSERT_EQ(recorder.pairs.size(), 1u);
    EXPECT_EQ(recorder.event_bits[0], ps::pair_flag::notify_on_start_touch);
    run_steps(3);
    EXPECT_EQ(recorder.pairs.size(), 1u) << "start of touch is reported once";

    scene_->set_actor_group_pair_flags(0, 0, ps::pair_flag::notify_on_touch);
    // Calls simulate and fetch by hand in place of run_steps, to look at the recorder between the
    // two.
    scene_->simulate(step);
    EXPECT_EQ(recorder.pairs.size(), 1u) << "reports wait for the fetch";
    scene_->fetch_results(true);
    ASSERT_EQ(recorder.pairs.size(), 2u);
    const ps::ContactPair& pair = recorder.pairs[1];
    // Either actor may come first in a pair, so the checks work out the order and turn the signs
    // to match. With the ground first the normal is -1 in z, and times -1 it is 1 again.
    const bool box_first = pair.actors[0] == box;
    EXPECT_EQ(pair.actors[box_first ? 1 : 0], ground);
    ASSERT_GE(pair.patch_count, 1u);
    EXPECT_EQ(&pair.shapes[0]->get_actor(), pair.actors[0]);
    // The normal points from the second actor to the first; the box weighs
    // its mass times g on the plane.
    const float sign = box_first ? 1.0f : -1.0f;
    EXPECT_NEAR(pair.patches[0].normal.z * sign, 1.0f, 1e-3f);
    // The contact force still varies from step to step, so anything from half to one and a half
    // times the weight passes.
    EXPECT_NEAR(pair.sum_normal_force.z * sign, box->get_mass() * 9.81f, box->get_mass() * 0.5f);
}

// A body of two boxes side by side rests on the plane through a manifold
// for each box: the pair's patches come from its first pair of shapes only,
// its forces from both.
TEST_F(SceneStepping, AContactPairOverSeveralManifoldsSumsTheForcesOfAll) {
    struct Recorder final : ps::ContactReport {
        // Each report overwrites the one before, so after a run only the latest pair is left.
        void on_contact_notify(const ps::ContactPair& pair, uint32_t) override { last = pair; }
        ps::ContactPair last;
    } recorder;
    scene_->set_contact_report(&recorder);
    add_ground();
    ps::ActorDescriptor actor;
    actor.global_pose.position = {0, 0, 0.5f};
    actor.body = &body_;
    actor.density = 1.0f;
    // With centres at -0.6 and 0.6 and half extents of 0.54 the boxes leave a gap of 0.12 between
    // them, so each has its own contact with the plane.
    for (const float x : {-0.6f, 0.6f}) {
        ps::ShapeDescriptor box;
        box.type = ps::ShapeType::box;
        box.half_extents = {0.5f + skin, 0.5f + skin, 0.5f + skin};
        box.local_pose.position = {x, 0, 0};
        actor.shapes.push_back(box);
    }
    ps::Actor* const body = scene_->create_actor(actor);
    ASSERT_NE(body, nullptr);
    run_steps(30);
    // Asks for reports only after 30 steps, when the landing is over and the force is close to the
    // plain weight.
    scene_->set_actor_group_pair_flags(0, 0, ps::pair_flag::notify_on_touch);
    run_steps(1);
    ASSERT_EQ(recorder.last.patch_count, 1u);
    const bool body_first = recorder.last.actors[0] == body;
    const ps::Shape* const own = recorder.last.shapes[body_first ? 0 : 1];
    EXPECT_EQ(&own->get_actor(), body);
    const float sign = body_first ? 1.0f : -1.0f;
    EXPECT_NEAR(recorder.last.sum_normal_force.z * sign, body->get_mass() * 9.81f, body->get_mass() * 0.5f)
        << "both boxes bear on the plane";
}

// Two scenes step alike; the report of one reads no details. It gets the
// same pairs with the same normal force, and nothing else.
TEST_F(SceneStepping, APairWhoseDetailsNobodyWantsKeepsItsActorsAndNormalForce) {
    struct Recorder final : ps::ContactReport {
        explicit Recorder(bool wanted) : details(wanted) {}
        void on_contact_notify(const ps::ContactPair& pair, uint32_t) override { pairs.push_back(pair); }
        // Answering false must leave a pair without shapes and patches, but with its actors and
        // normal force.
        bool wants_pair_details(const ps::Actor&, const ps::Actor&) override { return details; }
        bool details;
        std::vector<ps::ContactPair> pairs;
    };
    Recorder full(true);
    Recorder bare(false);
    ps::Scene* scenes[2] = {scene_, nullptr};
    ps::SceneDescriptor descriptor;
    descriptor.gravity = {0, 0, -9.81f};
    descriptor.timing = {step, 1, ps::TimeStepMethod::fixed};
    scenes[1] = sdk_->create_scene(descriptor);
    ASSERT_NE(scenes[1], nullptr);
    ps::Actor* boxes[2] = {};
    for (int index = 0; index < 2; ++index) {
        // The helpers act on scene_, so it is switched to build the same world in each scene.
        scene_ = scenes[index];
        scene_->set_actor_group_pair_flags(0, 0, ps::pair_flag::notify_on_touch);
        scene_->set_contact_report(index == 0 ? &full : &bare);
        add_ground();
        boxes[index] = add_box({0, 0, 0.6f}, 0.5f);
        boxes[index]->set_angular_velocity({0, 0, 2.0f});
    }
    // The scenes take turns, one step each. The box falls 0.1 in about 9 steps, so roughly half of
    // the 20 rounds have a contact to report.
    for (int round = 0; round < 20; ++round) {
        for (ps::Scene* scene : scenes) {
            scene_ = scene;
            run_steps(1);
        }
    }
    ASSERT_EQ(full.pairs.size(), bare.pairs.size());
    // Two empty lists would be equal in size and the loop below would check nothing.
    ASSERT_FALSE(full.pairs.empty());
    for (size_t index = 0; index < full.pairs.size(); ++index) {
        const ps::ContactPair& with = full.pairs[index];
        const ps::ContactPair& without = bare.pairs[index];
        // The two scenes have different actors, so the pairs are compared by whether the box comes
        // first, not by pointer.
        EXPECT_EQ(with.actors[0] == boxes[0], without.actors[0] == boxes[1]) << index;
        EXPECT_EQ(with.sum_normal_force.x, without.sum_normal_force.x) << index;
        EXPECT_EQ(with.sum_normal_force.y, without.sum_normal_force.y) << index;
        EXPECT_EQ(with.sum_normal_force.z, without.sum_normal_force.z) << index;
        EXPECT_GE(with.patch_count, 1u) << index;
        EXPECT_EQ(without.patch_count, 0u) << index;
        EXPECT_EQ(without.shapes[0], nullptr) << index;
        EXPECT_EQ(without.shapes[1], nullptr) << index;
    }
    // The stepping loop left scene_ at the second scene, which is about to be released; the
    // fixture gets its own back first.
    scene_ = scenes[0];
    sdk_->release_scene(scenes[1]);
}

// A step without a report queues nothing, but still keeps track of what
// touches: a report attached later hears of the pairs that start touching
// after it, not of one that started long before.
TEST_F(SceneStepping, AReportAttachedWhileAPairTouchesHearsOnlyOfLaterStartsOfTouch) {
    struct Recorder final : ps::ContactReport {
        void on_contact_notify(const ps::ContactPair& pair, uint32_t) override {
            // Two entries for each report, so a size of 2 below means exactly one pair.
            actors.push_back(pair.actors[0]);
            actors.push_back(pair.actors[1]);
        }
        std::vector<const ps::Actor*> actors;
    } recorder;
    scene_->set_actor_group_pair_flags(0, 0, ps::pair_flag::notify_on_start_touch);
    add_ground();
    add_box({0, 0, 0.6f}, 0.5f);
    const ps::Actor* const falling = add_box({3, 0, 4.0f}, 0.5f);
    run_steps(30);
    // Half a second of falling brings the box from 4 to about 2.7. It lands after about 51 steps
    // in all, well inside the 90 that follow once the report is attached.
    ASSERT_GT(falling->get_global_position().z, 1.0f) << "still in the air";
    scene_->set_contact_report(&recorder);
    run_steps(90);
    ASSERT_EQ(recorder.actors.size(), 2u);
    EXPECT_TRUE(recorder.actors[0] == falling || recorder.actors[1] == falling);
}

// The steps flush subnormal numbers, but the caller's arithmetic is its own:
// scripts and drawing after a step keep their tiny numbers.
TEST_F(SceneStepping, AStepLeavesTheCallersSubnormalNumbersAlone) {
    // Flushing is a mode of each thread, so the worker threads are ruled out to keep the stepping
    // on the thread whose arithmetic is checked below.
    ps::Scene::set_worker_threads_allowed(false);
    add_ground();
    add_box({0, 0, 2.0f}, 0.5f);
    run_steps(5);
    // volatile keeps the compiler from working out the division beforehand, which would never meet
    // the processor's mode at run time.
    volatile float smallest_normal = 1.17549435e-38f;
    const float quarter = smallest_normal / 4.0f;
    EXPECT_GT(quarter, 0.0f);
    // The line above checks a subnormal result, this one a subnormal operand. Were it read as
    // zero, both sides would be zero and the comparison false.
    EXPECT_GT(quarter * 2.0f, quarter) << "a subnormal operand is not read as zero";
    ps::Scene::set_worker_threads_allowed(true);
}

TEST(PhysicsSdk, CreationFailsWithTheErrorAsked) {
    HeapAllocator allocator;
    RecordedOutput output;
    ps::SdkCreateError error = ps::SdkCreateError::no_error;
    EXPECT_EQ(ps::create_physics_sdk(0x02070000, allocator, output, {}, &error), nullptr);
    EXPECT_EQ(error, ps::SdkCreateError::wrong_version);
    // Arms a single failure: the next creation fails with this error and the one after it
    // succeeds.
    ps::fail_next_sdk_creation(ps::SdkCreateError::connection_error);
    EXPECT_EQ(ps::create_physics_sdk(ps::sdk_version, allocator, output, {}, &error), nullptr);
    EXPECT_EQ(error, ps::SdkCreateError::connection_error);
    ps::PhysicsSdk* const sdk = ps::create_physics_sdk(ps::sdk_version, allocator, output, {}, &error);
    ASSERT_NE(sdk, nullptr);
    // error still held connection_error from the call before, so success has to write it and not
    // just leave it alone.
    EXPECT_EQ(error, ps::SdkCreateError::no_error);
    EXPECT_EQ(ps::create_physics_sdk(ps::sdk_version, allocator, output, {}, &error), nullptr) << "one at a time";
    EXPECT_TRUE(sdk->set_parameter(ps::parameter::skin_width, 0.04f));
    EXPECT_FLOAT_EQ(sdk->get_parameter(ps::parameter::skin_width), 0.04f);
    EXPECT_FALSE(sdk->set_parameter(ps::parameter::count, 1.0f));
    // As only one SDK can live at a time, one left behind here would make every later fixture fail
    // in its SetUp.
    ps::release_physics_sdk(sdk);
}

}  // namespace
}  // namespace zolt::test
