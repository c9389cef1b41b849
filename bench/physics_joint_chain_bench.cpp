#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "bullet_world.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_joint.h"
#include "zolt/physics/physx_joint_server.h"
#include "zolt/physics/physx_server.h"

namespace {

namespace physics = zolt::physics;
namespace ps = zolt::platform::physics;

// A chain of 50 links hanging from a fixed point by ball joints, released
// sideways so that it swings; each round times 240 steps. The engine's
// side walks its actors around every step as builtin 405 does.
constexpr int link_count = 50;
constexpr int steps_per_round = 240;
constexpr float half_length = 0.15f;
constexpr float half_width = 0.05f;
constexpr float top = 20.0f;
constexpr float gravity = zolt::bench::BulletWorld::gravity;

// Laid out along +x from the anchor, so that the chain falls and swings.
btVector3 get_link_centre(int index) {
    return {(2.0f * static_cast<float>(index) + 1.0f) * half_length, 0.0f, top};
}

void build_engine_chain() {
    physics::physx_server.register_server();
    physics::physx_actor_server.register_server();
    physics::physx_joint_server.register_server();
    physics::physx_server.get_scene(physics::main_scene)->set_gravity({0, 0, gravity});
    physics::PhysXActorDescriptor& descriptor = physics::physx_server.get_actor_descriptor();
    ps::ShapeDescriptor box;
    box.type = ps::ShapeType::box;
    box.half_extents = {half_length + physics::skin_width, half_width + physics::skin_width,
                        half_width + physics::skin_width};
    box.skin_width = physics::skin_width;
    descriptor.actor.shapes = {box};
    descriptor.actor.body = &descriptor.body;
    descriptor.actor.density = 1.0f;
    descriptor.body.angular_damping = zolt::bench::BulletWorld::angular_damping;
    ps::Actor* previous = nullptr;
    for (int index = 0; index < link_count; ++index) {
        const btVector3 centre = get_link_centre(index);
        descriptor.actor.global_pose.position = {centre.x(), centre.y(), centre.z()};
        auto* const actor = static_cast<physics::PhysXActor*>(physics::physx_actor_server.create_object_internal(0));
        actor->create_sdk_actor(physics::main_scene, descriptor.actor);
        ps::D6JointDescriptor joint;
        joint.actors[0] = previous;
        joint.actors[1] = actor->get_sdk_actor();
        joint.x_motion = joint.y_motion = joint.z_motion = ps::joint_motion::locked;
        joint.local_anchor[0] = previous != nullptr ? ps::Vector3{half_length, 0, 0} : ps::Vector3{0, 0, top};
        joint.local_anchor[1] = {-half_length, 0, 0};
        auto* const object = static_cast<physics::PhysXJoint*>(physics::physx_joint_server.create_object_internal(0));
        object->attach_sdk_joint(physics::physx_server.create_joint(joint));
        previous = actor->get_sdk_actor();
    }
    descriptor.reset();
}

void tear_down_engine_chain() {
    physics::physx_joint_server.unregister_server();
    physics::physx_actor_server.unregister_server();
    physics::physx_server.unregister_server();
}

void joint_chain_zolt(benchmark::State& state) {
    ps::Scene::set_worker_threads_allowed(false);
    for (auto _ : state) {
        state.PauseTiming();
        build_engine_chain();
        state.ResumeTiming();
        for (int step = 0; step < steps_per_round; ++step) {
            physics::physx_server.step_main_scene();
        }
        state.PauseTiming();
        tear_down_engine_chain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * steps_per_round);
}

// The same chain in Bullet alone, with the constraint the engine's joints
// are made of.
struct ChainWorld : zolt::bench::BulletWorld {
    btBoxShape box{btVector3(half_length, half_width, half_width)};
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> joints;
    float swept_radius = 0.0f;

    ChainWorld() {
        btVector3 low, high;
        box.getAabb(btTransform::getIdentity(), low, high);
        const btVector3 half = (high - low) * 0.5f;
        swept_radius = half[half.minAxis()];
        // The engine's link weighs its whole box, skin and all, at density 1,
        // and turns as that box does; Bullet's own guess from the box without
        // the skin is a quarter of the mass and turns far more readily.
        const float length = half_length + physics::skin_width;
        const float width = half_width + physics::skin_width;
        const float mass = 8.0f * length * width * width;
        const btVector3 inertia(mass / 3.0f * (width * width + width * width),
                                mass / 3.0f * (length * length + width * width),
                                mass / 3.0f * (length * length + width * width));
        btTransform bottom_of_previous;
        bottom_of_previous.setIdentity();
        bottom_of_previous.setOrigin(btVector3(0, 0, top));
        btTransform top_of_link;
        top_of_link.setIdentity();
        top_of_link.setOrigin(btVector3(-half_length, 0, 0));
        for (int index = 0; index < link_count; ++index) {
            add_body(mass, inertia, &box, get_link_centre(index));
            btRigidBody& link = *bodies.back();
            // The engine sweeps a thin body's fast steps, so that a link
            // cannot pass a wall between two; the same work here.
            link.setCcdMotionThreshold(swept_radius);
            link.setCcdSweptSphereRadius(swept_radius);
            btRigidBody& above = index == 0 ? btTypedConstraint::getFixedBody() : *bodies[bodies.size() - 2];
            joints.push_back(
                std::make_unique<btGeneric6DofSpring2Constraint>(above, link, bottom_of_previous, top_of_link));
            for (int axis = 3; axis < 6; ++axis) {
                joints.back()->setLimit(axis, 1.0f, -1.0f);
            }
            world.addConstraint(joints.back().get(), true);
            bottom_of_previous.setOrigin(btVector3(half_length, 0, 0));
        }
    }
    // The joints go before the bodies, the bodies before the shape.
    ~ChainWorld() {
        for (auto& joint : joints) {
            world.removeConstraint(joint.get());
        }
        for (auto& body : bodies) {
            world.removeRigidBody(body.get());
        }
        bodies.clear();
    }
};

void joint_chain_bullet(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<ChainWorld>();
        state.ResumeTiming();
        for (int step = 0; step < steps_per_round; ++step) {
            world->world.stepSimulation(physics::main_scene_time_step, 0, physics::main_scene_time_step);
        }
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * steps_per_round);
}

}  // namespace

BENCHMARK(joint_chain_zolt)->Name("joint_chain/zolt/50")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(joint_chain_bullet)->Name("joint_chain/bullet/50")->Unit(benchmark::kMillisecond)->MinTime(2.0);
