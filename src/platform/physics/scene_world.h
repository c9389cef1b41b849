#pragma once
// The Bullet objects behind one scene, and the worker that runs its steps when
// the scene simulates on a thread of its own.
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zolt::platform::physics {

class PhysicsSdk;
class Scene;

// One job at a time: run starts it, wait returns when it is done.
class SceneWorker {
public:
    SceneWorker();
    ~SceneWorker();
    void run(std::function<void()> job);
    void wait();

private:
    void loop();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The pair filter runs for every overlapping pair every step: what it needs
// of a rigid object is kept on the object itself, so that it reads no actor
// or shape. User index 2 holds these bits, user index 3 the group of the
// object's own shape (a compound has none: its children are filtered one by
// one).
namespace filter_bit {
constexpr int collision_disabled = 1, own_shape = 2;
}  // namespace filter_bit

// The scene its near callback filters for.
struct SceneDispatcher final : btCollisionDispatcher {
    SceneDispatcher(btCollisionConfiguration* configuration, Scene& owner)
        : btCollisionDispatcher(configuration), scene(owner) {}
    Scene& scene;
};

// The scene's collision configuration, taken from the SDK's kept one when
// it can be and given back to the SDK once the world using it is gone.
struct KeptConfiguration {
    explicit KeptConfiguration(PhysicsSdk& sdk);
    ~KeptConfiguration();
    KeptConfiguration(const KeptConfiguration&) = delete;
    KeptConfiguration& operator=(const KeptConfiguration&) = delete;
    PhysicsSdk& owner;
    uint32_t pool_size;
    // Soft-rigid algorithms too, for cloth.
    std::unique_ptr<btSoftBodyRigidBodyCollisionConfiguration> configuration;
};

struct SceneWorld {
    explicit SceneWorld(Scene& scene);
    ~SceneWorld();

    // Both of Bullet's pools at the given entries. Past its pools Bullet
    // falls back on the heap; a process that makes scenes by the thousand
    // and steps none asks for small ones.
    static btDefaultCollisionConstructionInfo get_pool_sizes(uint32_t entries);

    KeptConfiguration kept;
    btSoftBodyRigidBodyCollisionConfiguration& configuration = *kept.configuration;
    SceneDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world;
    std::unique_ptr<btOverlapFilterCallback> no_pairs;
    std::unique_ptr<SceneWorker> worker;
};

// Broad-phase groups: static bodies meet only moving ones and cloth.
constexpr int moving_filter_group = 1, static_filter_group = 2, cloth_filter_group = 4;

}  // namespace zolt::platform::physics
