/*
 * Times a pinned square of cloth falling and swinging, once through the engine's servers and once
 * as a bare Bullet soft body, so that the two costs can be compared. Both sides start from the
 * same grid, which holds points, triangles and attachment flags, and both read the same gravity,
 * height and solver iteration count. A round builds a new world with the clock paused, runs its
 * steps with the clock on, and tears the world down with the clock paused again. A round therefore
 * starts from the flat cloth and not from where the last one ended.
 */
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "zolt/physics/physx_cloth.h"
#include "zolt/physics/physx_cloth_server.h"
#include "zolt/physics/physx_server.h"

namespace {

namespace physics = zolt::physics;
namespace ps = zolt::platform::physics;

// A 32 x 32 cloth of 1 m square hanging from its top corners, dropped flat so
// that it falls and swings; each round times 240 steps. The engine steps it
// as builtin 405 does, its gravity, sleep and attachment rules around each
// step; the peer is the same soft body in Bullet alone.
constexpr int cells = 32;
constexpr int steps_per_round = 240;
constexpr float gravity = -9.81f;
constexpr float height = 10.0f;
constexpr int solver_iterations = 5;

// Builds the points row by row, 33 x 33 = 1089 of them, with one flag pushed per point so that
// both arrays share an index. The cloth lies in the xy plane, across gravity. The attached corners
// are points 32 * 33 = 1056 and 1056 + 32 = 1088.
ps::ClothMeshDescription make_grid() {
    ps::ClothMeshDescription mesh;
    for (int y = 0; y <= cells; ++y) {
        for (int x = 0; x <= cells; ++x) {
            mesh.points.push_back({static_cast<float>(x) / cells, static_cast<float>(y) / cells, 0.0f});
            const bool corner = y == cells && (x == 0 || x == cells);
            mesh.vertex_flags.push_back(corner ? ps::cloth_vertex_flag::attached : 0);
        }
    }
    const auto at = [](int x, int y) { return static_cast<uint32_t>(y * (cells + 1) + x); };
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            // Two triangles share the cell's diagonal: the first cell gives 0, 1, 34 and 0, 34,
            // 33. The whole grid comes to 2 * 32 * 32 = 2048 triangles.
            mesh.triangles.insert(mesh.triangles.end(), {at(x, y), at(x + 1, y), at(x + 1, y + 1)});
            mesh.triangles.insert(mesh.triangles.end(), {at(x, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    }
    return mesh;
}

void cloth_zolt(benchmark::State& state) {
    ps::Scene::set_worker_threads_allowed(false);
    const ps::ClothMeshDescription grid = make_grid();
    for (auto _ : state) {
        state.PauseTiming();
        // The cloth server is registered after the physics server and unregistered before it. The
        // scene and the SDK are fetched from the physics server, so it has to be registered before
        // the lines below.
        physics::physx_server.register_server();
        physics::physx_cloth_server.register_server();
        physics::physx_server.get_scene(physics::main_scene)->set_gravity({0, 0, gravity});
        ps::ClothDescriptor descriptor;
        descriptor.cloth_mesh = physics::physx_server.get_sdk()->create_cloth_mesh(grid);
        // The pose lifts the cloth here, while the mesh stays at z = 0; the Bullet side adds the
        // same height to its points.
        descriptor.global_pose.position = {0, 0, height};
        descriptor.solver_iterations = solver_iterations;
        auto* const cloth = static_cast<physics::PhysXCloth*>(physics::physx_cloth_server.create_object_internal(0));
        cloth->create_sdk_cloth(physics::main_scene, descriptor);
        state.ResumeTiming();
        for (int step = 0; step < steps_per_round; ++step) {
            physics::physx_server.step_main_scene();
        }
        state.PauseTiming();
        physics::physx_cloth_server.unregister_server();
        physics::physx_server.unregister_server();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * steps_per_round);
}

// The same cloth as Bullet's soft body alone.
struct SoftWorld {
    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // Takes pointers to the four members above, so it is declared after them and destroyed before
    // them.
    btSoftRigidDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::unique_ptr<btSoftBody> cloth;

    explicit SoftWorld(const ps::ClothMeshDescription& grid) {
        world.setGravity(btVector3(0, 0, gravity));
        btSoftBodyWorldInfo& info = world.getWorldInfo();
        // Soft bodies take their gravity from this info and not from the world, so it is set in
        // both places.
        info.m_gravity.setValue(0, 0, gravity);
        info.m_sparsesdf.Initialize();
        std::vector<btVector3> points;
        std::vector<btScalar> masses(grid.points.size(), 1);
        for (const ps::Vector3& point : grid.points) {
            points.emplace_back(point.x, point.y, point.z + height);
        }
        cloth = std::make_unique<btSoftBody>(&info, static_cast<int>(points.size()), points.data(), masses.data());
        for (size_t corner = 0; corner < grid.triangles.size(); corner += 3) {
            const int a = static_cast<int>(grid.triangles[corner]), b = static_cast<int>(grid.triangles[corner + 1]),
                      c = static_cast<int>(grid.triangles[corner + 2]);
            // The last argument skips a link that exists already. Neighbouring triangles share
            // edges, so 6144 calls leave 3136 links; duplicates would stiffen the inner edges and
            // add solver work.
            cloth->appendLink(a, b, nullptr, true);
            cloth->appendLink(b, c, nullptr, true);
            cloth->appendLink(c, a, nullptr, true);
            cloth->appendFace(a, b, c);
        }
        // Spreads 1 kg over the points by face area, so it needs the faces appended first and
        // replaces the masses given to the constructor.
        cloth->setTotalMass(1.0f, true);
        cloth->m_cfg.piterations = solver_iterations;
        cloth->m_cfg.collisions = btSoftBody::fCollision::SDF_RS;
        // The engine's cloth is as thick as its descriptor says, and Bullet's
        // margin is that thickness: a thicker peer would refit its trees
        // less often for the same motion.
        cloth->getCollisionShape()->setMargin(ps::ClothDescriptor{}.thickness);
        for (size_t index = 0; index < grid.vertex_flags.size(); ++index) {
            if (grid.vertex_flags[index] != 0) {
                // Zero mass pins a point. This comes after setTotalMass, which works out the
                // masses anew and would free the corners.
                cloth->setMass(static_cast<int>(index), 0);
            }
        }
        world.addSoftBody(cloth.get());
    }
    // The world still points at the cloth, and the cloth member is destroyed before the world, so
    // it is taken out first.
    ~SoftWorld() { world.removeSoftBody(cloth.get()); }
};

void cloth_bullet(benchmark::State& state) {
    const ps::ClothMeshDescription grid = make_grid();
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<SoftWorld>(grid);
        state.ResumeTiming();
        for (int step = 0; step < steps_per_round; ++step) {
            // With no substeps allowed, Bullet advances once by exactly the time passed, so one
            // call is one step.
            world->world.stepSimulation(physics::main_scene_time_step, 0, physics::main_scene_time_step);
        }
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * steps_per_round);
}

}  // namespace

BENCHMARK(cloth_zolt)->Name("cloth_step/zolt/32x32")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(cloth_bullet)->Name("cloth_step/bullet/32x32")->Unit(benchmark::kMillisecond)->MinTime(2.0);
