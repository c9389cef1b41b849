// Bullet keeps some settings for the whole process; whatever else uses Bullet
// in it (the benchmarks' raw worlds, another library) finds them as it left
// them once the physics layer's scenes and SDK are gone.
#include <gtest/gtest.h>

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btAlignedAllocator.h>

#include <cstdlib>

#include "physics_test_support.h"

namespace zolt::test {
namespace {

namespace ps = platform::physics;

// The expectations compare this function's address and never its result, so any body would do;
// 0.25 plays no part in a check.
btScalar peer_friction(const btCollisionObject*, const btCollisionObject*) {
    return 0.25f;
}

btScalar peer_restitution(const btCollisionObject*, const btCollisionObject*) {
    return 0.75f;
}

bool peer_child_pairs(const btCollisionShape*, const btCollisionShape*) {
    return false;
}

// The default initializers read Bullet's globals at the moment of construction, so
// BulletSettings{} is a snapshot, while five given values make a set to install. The aggregate
// form depends on the order of the fields.
struct BulletSettings {
    btShapePairCallback compound_child_pairs = gCompoundChildShapePairCallback;
    btShapePairCallback compound_compound_child_pairs = gCompoundCompoundChildShapePairCallback;
    CalculateCombinedCallback friction = gCalculateCombinedFrictionCallback;
    CalculateCombinedCallback restitution = gCalculateCombinedRestitutionCallback;
    btScalar deactivation_time = gDeactivationTime;

    void apply() const {
        gCompoundChildShapePairCallback = compound_child_pairs;
        gCompoundCompoundChildShapePairCallback = compound_compound_child_pairs;
        gCalculateCombinedFrictionCallback = friction;
        gCalculateCombinedRestitutionCallback = restitution;
        gDeactivationTime = deactivation_time;
    }
};

// The exact comparison with 1.5f is sound because 1.5 has an exact binary form, whether btScalar
// is float or double.
void expect_peer_settings(const char* when) {
    EXPECT_EQ(gCompoundChildShapePairCallback, &peer_child_pairs) << when;
    EXPECT_EQ(gCompoundCompoundChildShapePairCallback, &peer_child_pairs) << when;
    EXPECT_EQ(gCalculateCombinedFrictionCallback, &peer_friction) << when;
    EXPECT_EQ(gCalculateCombinedRestitutionCallback, &peer_restitution) << when;
    EXPECT_EQ(gDeactivationTime, 1.5f) << when;
}

// Counts frees as well as allocations, so a block that is merely given back through this allocator
// shows in calls too.
class CountingAllocator final : public ps::Allocator {
public:
    void* allocate(size_t size) override {
        ++calls;
        return std::malloc(size);
    }
    void* reallocate(void* block, size_t size) override {
        ++calls;
        return std::realloc(block, size);
    }
    void release(void* block) override {
        ++calls;
        std::free(block);
    }
    int calls = 0;
};

class ProcessHooks : public ::testing::Test {
protected:
    // found_ was filled when the fixture was constructed, which comes before SetUp, so it still
    // holds the values from before this overwrite.
    void SetUp() override {
        BulletSettings{&peer_child_pairs, &peer_child_pairs, &peer_friction, &peer_restitution, 1.5f}.apply();
    }
    // Runs even when an ASSERT has ended the test early, so the peer functions never stay
    // installed for the tests that follow.
    void TearDown() override { found_.apply(); }

    ps::Scene* create_scene(ps::PhysicsSdk& sdk, uint32_t flags) {
        ps::SceneDescriptor descriptor;
        descriptor.gravity = {0, 0, -9.81f};
        descriptor.flags = flags;
        descriptor.timing = {step_, 1, ps::TimeStepMethod::fixed};
        return sdk.create_scene(descriptor);
    }
    // A box landing on a plane, so that the scene's combining rules and
    // sleep are at work while it lives.
    void land_a_box(ps::Scene& scene) {
        // No body is given, which makes this actor static; the box below becomes dynamic through
        // its body.
        ps::ActorDescriptor ground;
        ps::ShapeDescriptor plane;
        plane.type = ps::ShapeType::plane;
        plane.plane_normal = {0, 0, 1};
        ground.shapes.push_back(plane);
        ASSERT_NE(scene.create_actor(ground), nullptr);
        ps::BodyDescriptor body;
        ps::ActorDescriptor box;
        box.global_pose.position = {0, 0, 1.0f};
        // Only a pointer to the local body is stored, so body has to live at least until
        // create_actor has returned.
        box.body = &body;
        box.density = 1.0f;
        ps::ShapeDescriptor shape;
        shape.type = ps::ShapeType::box;
        shape.half_extents = {0.5f, 0.5f, 0.5f};
        box.shapes.push_back(shape);
        ASSERT_NE(scene.create_actor(box), nullptr);
        // Sixty steps of 1/60 s make one second. A failing ASSERT leaves only this helper, not the
        // test that called it.
        for (int index = 0; index < 60; ++index) {
            scene.simulate(step_);
            ASSERT_TRUE(scene.fetch_results(true));
        }
    }

    static constexpr float step_ = 1.0f / 60.0f;
    const BulletSettings found_ = BulletSettings{};
    // The SDK gets both by reference, so each test releases its SDK before the fixture and these
    // members go.
    CountingAllocator allocator_;
    RecordedOutput output_;
};

TEST_F(ProcessHooks, TheLastSceneToGoPutsBackWhatTheFirstFound) {
    ps::PhysicsSdk* const sdk = ps::create_physics_sdk(ps::sdk_version, allocator_, output_, {}, nullptr);
    ASSERT_NE(sdk, nullptr);
    ps::Scene* const main = create_scene(*sdk, 0);
    ASSERT_NE(main, nullptr);
    EXPECT_NE(gCalculateCombinedFrictionCallback, &peer_friction) << "a scene combines friction its own way";
    ps::Scene* const threaded = create_scene(*sdk, ps::scene_flag::simulate_separate_thread);
    ASSERT_NE(threaded, nullptr);
    land_a_box(*threaded);
    land_a_box(*main);
    // The scene that found the peer settings goes first, while the other lives. Settings put back
    // here would show that the restore hangs on the first scene instead of on the last.
    sdk->release_scene(main);
    EXPECT_NE(gCalculateCombinedFrictionCallback, &peer_friction) << "a scene still lives";
    EXPECT_NE(gDeactivationTime, 1.5f) << "a scene still lives";
    sdk->release_scene(threaded);
    expect_peer_settings("after the last scene");
    // After a full restore a new first scene has to take the settings over again. This one is
    // never released by itself, so the release of the SDK must end it and put the settings back.
    ps::Scene* const again = create_scene(*sdk, 0);
    ASSERT_NE(again, nullptr);
    land_a_box(*again);
    ps::release_physics_sdk(sdk);
    expect_peer_settings("after the SDK went with its scene");
}

TEST_F(ProcessHooks, BulletAllocatesNothingThroughAnSdkThatIsGone) {
    ps::PhysicsSdk* const sdk = ps::create_physics_sdk(ps::sdk_version, allocator_, output_, {}, nullptr);
    ASSERT_NE(sdk, nullptr);
    void* const during = btAlignedAlloc(64, 16);
    EXPECT_GT(allocator_.calls, 0) << "the SDK's allocator serves Bullet";
    // The block came from the SDK's allocator, so it goes back before the SDK does.
    btAlignedFree(during);
    ps::release_physics_sdk(sdk);
    // Read after the release, so that whatever the SDK frees on its way out is not held against
    // Bullet.
    const int calls = allocator_.calls;
    void* const after = btAlignedAlloc(64, 16);
    ASSERT_NE(after, nullptr);
    // The free lies inside the counted span as well: neither taking the block nor giving it back
    // may reach the old allocator.
    btAlignedFree(after);
    EXPECT_EQ(allocator_.calls, calls);
}

}  // namespace
}  // namespace zolt::test
