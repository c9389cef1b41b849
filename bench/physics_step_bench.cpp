#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bullet_world.h"
#include "platform/physics/physics_scene.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_server.h"

namespace {

namespace physics = zolt::physics;
namespace ps = zolt::platform::physics;

// 1000 crates of edge 1 dropped in a 10 x 10 x 10 grid onto a plane; each
// round times the first 120 steps, while they fall, land and settle. The
// engine's side walks its actors around every step as builtin 405 does.
constexpr int grid = 10;
constexpr int box_count = grid * grid * grid;
constexpr int steps_per_round = 120;
constexpr float spacing = 1.2f;
constexpr float half_size = 0.5f;
// The Bullet peer's settings, given to the engine's bodies too.
constexpr float gravity = zolt::bench::BulletWorld::gravity;
constexpr float friction = zolt::bench::BulletWorld::friction;
constexpr float angular_damping = zolt::bench::BulletWorld::angular_damping;
constexpr float sleep_linear_velocity = zolt::bench::BulletWorld::sleep_linear_velocity;
constexpr float sleep_angular_velocity = zolt::bench::BulletWorld::sleep_angular_velocity;

float get_coordinate(int index) {
    return (static_cast<float>(index) - grid / 2) * spacing;
}

float get_height(int level) {
    return half_size + 0.1f + static_cast<float>(level) * spacing;
}

void create_engine_actor(const ps::ActorDescriptor& descriptor) {
    auto* const actor = static_cast<physics::PhysXActor*>(physics::physx_actor_server.create_object_internal(0));
    actor->create_sdk_actor(physics::main_scene, descriptor);
}

void build_engine_world() {
    physics::physx_server.register_server();
    physics::physx_actor_server.register_server();
    physics::physx_server.get_scene(physics::main_scene)->set_gravity({0, 0, gravity});
    physics::PhysXActorDescriptor& descriptor = physics::physx_server.get_actor_descriptor();
    ps::ShapeDescriptor plane;
    plane.type = ps::ShapeType::plane;
    plane.plane_distance = physics::skin_width;
    plane.skin_width = physics::skin_width;
    descriptor.actor.shapes = {plane};
    create_engine_actor(descriptor.actor);
    ps::ShapeDescriptor box;
    box.type = ps::ShapeType::box;
    const float size = half_size + physics::skin_width;
    box.half_extents = {size, size, size};
    box.skin_width = physics::skin_width;
    descriptor.actor.shapes = {box};
    descriptor.actor.body = &descriptor.body;
    descriptor.actor.density = 1.0f;
    for (int x = 0; x < grid; ++x) {
        for (int y = 0; y < grid; ++y) {
            for (int level = 0; level < grid; ++level) {
                descriptor.actor.global_pose.position = {get_coordinate(x), get_coordinate(y), get_height(level)};
                create_engine_actor(descriptor.actor);
            }
        }
    }
    descriptor.reset();
}

void tear_down_engine_world() {
    physics::physx_actor_server.unregister_server();
    physics::physx_server.unregister_server();
}

// The C heap of a game that has run a while: small blocks of every size taken
// in turn and every other one given back, so that later blocks land in the
// holes, scattered. Everything goes back when it ends.
class UsedHeap {
public:
    UsedHeap() {
        std::mt19937 random(1);
        std::vector<void*> taken(block_count);
        for (void*& block : taken) {
            block = std::malloc(16 + random() % 600);
        }
        for (void* block : taken) {
            if (random() % 2 == 0) {
                kept_.push_back(block);
            } else {
                std::free(block);
            }
        }
    }
    UsedHeap(const UsedHeap&) = delete;
    UsedHeap& operator=(const UsedHeap&) = delete;
    ~UsedHeap() {
        for (void* block : kept_) {
            std::free(block);
        }
    }

private:
    static constexpr int block_count = 400000;
    std::vector<void*> kept_;
};

void step_engine_world(benchmark::State& state, bool used_heap) {
    ps::Scene::set_worker_threads_allowed(false);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<UsedHeap> heap = used_heap ? std::make_unique<UsedHeap>() : nullptr;
        build_engine_world();
        state.ResumeTiming();
        for (int step = 0; step < steps_per_round; ++step) {
            physics::physx_server.step_main_scene();
        }
        state.PauseTiming();
        tear_down_engine_world();
        heap.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * steps_per_round);
}

// The same world in Bullet alone.
struct BoxWorld : zolt::bench::BulletWorld {
    btStaticPlaneShape plane{btVector3(0, 0, 1), 0};
    btBoxShape box{btVector3(half_size, half_size, half_size)};

    BoxWorld() {
        add_body(0.0f, &plane, btVector3(0, 0, 0));
        const float size = 2.0f * (half_size + physics::skin_width);
        const float mass = size * size * size;
        // The engine weighs its crate with the skin, the inertia too; Bullet
        // would take the box without it, and a crate that turns more readily
        // settles differently, with other work for the solver.
        const float moment = mass * size * size / 6.0f;
        const btVector3 inertia(moment, moment, moment);
        for (int x = 0; x < grid; ++x) {
            for (int y = 0; y < grid; ++y) {
                for (int level = 0; level < grid; ++level) {
                    add_body(mass, inertia, &box, btVector3(get_coordinate(x), get_coordinate(y), get_height(level)));
                }
            }
        }
    }
    // The bodies go before the shapes they use.
    ~BoxWorld() {
        for (auto& body : bodies) {
            world.removeRigidBody(body.get());
        }
        bodies.clear();
    }
};

void step_bullet_world(benchmark::State& state, bool used_heap) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<UsedHeap> heap = used_heap ? std::make_unique<UsedHeap>() : nullptr;
        auto world = std::make_unique<BoxWorld>();
        state.ResumeTiming();
        for (int step = 0; step < steps_per_round; ++step) {
            world->world.stepSimulation(physics::main_scene_time_step, 0, physics::main_scene_time_step);
        }
        state.PauseTiming();
        world.reset();
        heap.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * steps_per_round);
}

void physics_step_zolt(benchmark::State& state) {
    step_engine_world(state, false);
}

void physics_step_bullet(benchmark::State& state) {
    step_bullet_world(state, false);
}

void physics_step_used_heap_zolt(benchmark::State& state) {
    step_engine_world(state, true);
}

void physics_step_used_heap_bullet(benchmark::State& state) {
    step_bullet_world(state, true);
}

}  // namespace

BENCHMARK(physics_step_zolt)->Name("physics_step/zolt/1000")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(physics_step_bullet)->Name("physics_step/bullet/1000")->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The same after the heap has been used, as a game's has.
BENCHMARK(physics_step_used_heap_zolt)
    ->Name("physics_step_used_heap/zolt/1000")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(physics_step_used_heap_bullet)
    ->Name("physics_step_used_heap/bullet/1000")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
