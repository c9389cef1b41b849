#pragma once
// A Bullet world as plainly as Bullet is used, with the engine's sleep rule
// and body settings so that it settles like the engine's scene: the peer of
// the physics benchmarks.
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace zolt::bench {

struct BulletWorld {
    static constexpr float gravity = -9.81f;
    static constexpr float friction = 1.0f;
    static constexpr float angular_damping = 0.05f;
    static constexpr float sleep_linear_velocity = 0.15f;
    static constexpr float sleep_angular_velocity = 0.14f;

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    // The sleep delay is Bullet's for the whole process: the world puts back
    // what it found.
    const btScalar found_deactivation_time = gDeactivationTime;

    BulletWorld() {
        gDeactivationTime = 0.4f;
        world.setGravity(btVector3(0, 0, gravity));
    }
    BulletWorld(const BulletWorld&) = delete;
    BulletWorld& operator=(const BulletWorld&) = delete;
    ~BulletWorld() {
        for (auto& body : bodies) {
            world.removeRigidBody(body.get());
        }
        gDeactivationTime = found_deactivation_time;
    }
    void add_body(float mass, btCollisionShape* shape, const btVector3& position) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f) {
            shape->calculateLocalInertia(mass, inertia);
        }
        add_body(mass, inertia, shape, position);
    }
    // With the inertia the engine gives the same shape, where Bullet's own
    // guess differs (a hull's is its bounding box's).
    void add_body(float mass, const btVector3& inertia, btCollisionShape* shape, const btVector3& position) {
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(position);
        info.m_friction = friction;
        info.m_angularDamping = angular_damping;
        info.m_linearSleepingThreshold = sleep_linear_velocity;
        info.m_angularSleepingThreshold = sleep_angular_velocity;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
};

}  // namespace zolt::bench
