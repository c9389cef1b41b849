/*
 * Times two workloads, closest-hit rays against a static level and a pile of crates falling on a
 * floor, each through the engine and through Bullet alone. The meshes come from the sample's
 * description, compiled once and shared, while the rays, pillar positions, floor and crate
 * positions come from helpers that both sides call. The Bullet functions register the engine for a
 * moment to take its prepared hull points and margins, so that both sides collide the same shapes.
 * The ray functions build one world and query it throughout, since rays change nothing; the crate
 * functions rebuild theirs each round with the clock paused, since stepping moves the crates.
 */
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bullet_world.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_queries.h"
#include "platform/physics/physics_scene.h"
#include "zcontent/lib/physics_description.h"
#include "zolt/physics/physics_resource_format.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_server.h"

namespace {

namespace physics = zolt::physics;
namespace ps = zolt::platform::physics;
using zolt::geometry::Vector3;

// 10000 rays from points inside the sample level's three rooms in random
// directions, at most 20 m long, against its rooms and its two pillars, as
// zcontent builds them; then 1000 hulls of the sample's crate dropped onto a
// 40 x 40 m floor of 800 triangles, 120 steps a round. Each beside the same
// world in Bullet alone.
constexpr int ray_count = 10000;
// The engine takes this as the ray's reach; the Bullet side scales the unit direction by it to get
// an end point.
constexpr float ray_length = 20.0f;
// Crates along each axis of the pile, so 10 * 10 * 10 = 1000 bodies.
constexpr int grid = 10;
constexpr int steps_per_round = 120;
constexpr float spacing = 1.3f;
constexpr float gravity = zolt::bench::BulletWorld::gravity;

// The three meshes taken from the sample's resources, kept as cooked vertices and indices from
// which either side builds its own shapes.
struct SampleGeometry {
    physics::CookedMesh rooms;
    physics::CookedMesh crate;
    physics::CookedMesh pillar;
};

// Follows the resource from its actor entry to the first shape in the list, and from there to that
// shape's mesh; further shapes are ignored. The steps are chained with ||, so a later read runs
// only if the earlier ones succeeded and filled what it needs. A failed read ends the program, as
// there would be nothing sensible to time.
physics::CookedMesh read_first_mesh(const zolt::tools::PhysicsResource& resource) {
    const physics::PhysicsResourceView view{resource.id, resource.data.data(),
                                            static_cast<uint32_t>(resource.data.size())};
    std::vector<uint32_t> shapes;
    physics::ResourceShapeEntry shape;
    physics::CookedMesh mesh;
    if (!physics::read_actor_entry(view, &shapes, nullptr) ||
        !physics::read_shape_entry(view, shapes[0], &shape, nullptr) ||
        !physics::read_cooked_mesh(view, shape.mesh_entry,
                                   shape.type == physics::resource_shape::convex ? physics::CookedMeshKind::convex
                                                                                 : physics::CookedMeshKind::triangle,
                                   &mesh, nullptr)) {
        std::abort();
    }
    return mesh;
}

// Compiles the description on the first call and hands out the same object afterwards. The
// benchmarks call it ahead of their timing loops, so the compile is not measured. The meshes hold
// their own vertices and indices, so they outlive the local list of resources.
const SampleGeometry& get_sample_geometry() {
    static const SampleGeometry geometry = [] {
        std::vector<zolt::tools::PhysicsResource> resources;
        std::string error;
        if (!zolt::tools::compile_physics_description_file(
                std::string(ZOLT_BENCH_CONTENT_SOURCE) + "/level/physics.json", &resources, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        SampleGeometry out;
        for (const auto& resource : resources) {
            // Resources are picked by id and others are passed over. A mesh whose id does not turn
            // up stays empty.
            if (resource.id == 0x50090001) {
                out.rooms = read_first_mesh(resource);
            } else if (resource.id == 0x5009000A) {
                out.crate = read_first_mesh(resource);
            } else if (resource.id == 0x5009000B) {
                out.pillar = read_first_mesh(resource);
            }
        }
        return out;
    }();
    return geometry;
}

// Both worlds place their pillars from this list, the first in the room that starts at x = 8 and
// the second in the room that starts at y = 8.
const Vector3 pillar_positions[] = {{12.5f, 4.8f, 0}, {2.5f, 10.5f, 0}};

std::vector<ps::Ray> make_rays() {
    // A fixed seed gives both benchmarks the same rays, run after run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const Vector3 room_corners[] = {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}};
    std::vector<ps::Ray> rays;
    for (int index = 0; index < ray_count; ++index) {
        // Rays take the rooms in turn: ray 0 starts in the first, ray 1 in the second, ray 3 in
        // the first again. The offsets keep an origin 0.2 m or more inside an 8 m square. With
        // three draws of 0.5, ray 1 starts at (8 + 4, 4, 1.5) = (12, 4, 1.5).
        const Vector3& corner = room_corners[index % 3];
        const Vector3 origin =
            corner + Vector3{0.2f + 7.6f * unit(random), 0.2f + 7.6f * unit(random), 0.2f + 2.6f * unit(random)};
        // Three normal draws scaled to unit length give directions spread evenly over the sphere;
        // uniform draws would crowd towards the corners of a cube. The unit length also makes
        // ray_length a distance in metres.
        Vector3 direction{normal(random), normal(random), normal(random)};
        direction = direction * (1.0f / std::sqrt(zolt::geometry::length_squared(direction)));
        rays.push_back({origin, direction});
    }
    return rays;
}

// The static meshes carry no skin, unlike the hulls below.
ps::ShapeDescriptor make_mesh_shape(ps::TriangleMesh* mesh) {
    ps::ShapeDescriptor shape;
    shape.type = ps::ShapeType::triangle_mesh;
    shape.triangle_mesh = mesh;
    shape.skin_width = 0.0f;
    return shape;
}

ps::ShapeDescriptor make_hull_shape(ps::ConvexMesh* mesh) {
    ps::ShapeDescriptor shape;
    shape.type = ps::ShapeType::convex;
    shape.convex_mesh = mesh;
    shape.skin_width = physics::skin_width;
    return shape;
}

// Makes an actor in the main scene from the descriptor as it stands. Callers refill one descriptor
// held by the server between calls, so a field set for one actor carries over to the next until it
// is changed or reset.
void create_engine_actor(const ps::ActorDescriptor& descriptor) {
    auto* const actor = static_cast<physics::PhysXActor*>(physics::physx_actor_server.create_object_internal(0));
    actor->create_sdk_actor(physics::main_scene, descriptor);
}

// The engine's world of the sample level: its rooms and two pillars.
struct EngineLevel {
    // Builds the level through the engine. The rooms are created before a position is written to
    // the shared descriptor, so they stay at its starting pose while the pillars move it. No body
    // is set, as nothing here is meant to move.
    EngineLevel() {
        ps::Scene::set_worker_threads_allowed(false);
        physics::physx_server.register_server();
        physics::physx_actor_server.register_server();
        ps::PhysicsSdk& sdk = *physics::physx_server.get_sdk();
        const SampleGeometry& geometry = get_sample_geometry();
        rooms = sdk.create_triangle_mesh({geometry.rooms.vertices, geometry.rooms.indices, {}});
        pillar = sdk.create_convex_mesh({geometry.pillar.vertices});
        physics::PhysXActorDescriptor& descriptor = physics::physx_server.get_actor_descriptor();
        descriptor.actor.shapes = {make_mesh_shape(rooms)};
        create_engine_actor(descriptor.actor);
        for (const Vector3& position : pillar_positions) {
            descriptor.actor.global_pose.position = position;
            descriptor.actor.shapes = {make_hull_shape(pillar)};
            create_engine_actor(descriptor.actor);
        }
        // The descriptor belongs to the server and holds pointers to these meshes, so it is
        // cleared once the last actor is made.
        descriptor.reset();
    }
    // Unregisters in the reverse of the order in the constructor.
    ~EngineLevel() {
        physics::physx_actor_server.unregister_server();
        physics::physx_server.unregister_server();
    }
    ps::TriangleMesh* rooms = nullptr;
    ps::ConvexMesh* pillar = nullptr;
};

// A Bullet world around one static triangle mesh, used for the rooms as well as the floor.
// Bullet's mesh shape reads the vertex and index arrays in place, so the two vectors must stay
// unchanged after the constructor. The members are declared in order of dependence, so the mesh
// goes first on destruction, then the array view, then the vectors.
struct MeshWorld : zolt::bench::BulletWorld {
    std::vector<float> points;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> arrays;
    std::unique_ptr<btBvhTriangleMeshShape> mesh;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;

    explicit MeshWorld(const physics::CookedMesh& floor) {
        for (const Vector3& vertex : floor.vertices) {
            points.insert(points.end(), {vertex.x, vertex.y, vertex.z});
        }
        indices.assign(floor.indices.begin(), floor.indices.end());
        // Three ints to a triangle and three packed floats to a vertex, so both strides are 12
        // bytes. The floor gives 2400 / 3 = 800 triangles.
        arrays = std::make_unique<btTriangleIndexVertexArray>(static_cast<int>(indices.size() / 3), indices.data(),
                                                              3 * sizeof(int), static_cast<int>(floor.vertices.size()),
                                                              points.data(), 3 * sizeof(float));
        mesh = std::make_unique<btBvhTriangleMeshShape>(arrays.get(), true, true);
        // Zero mass makes the body static.
        add_body(0.0f, mesh.get(), btVector3(0, 0, 0));
    }
    // The bodies go before the shapes they use.
    ~MeshWorld() {
        // The bodies belong to the base class, whose members are destroyed after this class's own.
        // Left to that order, they would still point at shapes already freed.
        for (auto& body : bodies) {
            world.removeRigidBody(body.get());
        }
        bodies.clear();
    }
    // Bullet copies the points, so the caller's vector may be a temporary, but it must not be
    // empty because its first element is addressed. The world keeps the shape, and the returned
    // pointer stays good when more hulls are added, since only the owning pointers move. Many
    // bodies can share one hull.
    btCollisionShape* add_hull(const std::vector<Vector3>& hull_points, float margin) {
        auto hull = std::make_unique<btConvexHullShape>(&hull_points[0].x, static_cast<int>(hull_points.size()),
                                                        static_cast<int>(sizeof(Vector3)));
        hull->setMargin(margin);
        shapes.push_back(std::move(hull));
        return shapes.back().get();
    }
};

void physics_rays_zolt(benchmark::State& state) {
    // Holds the engine's servers registered until the function returns, so it has to come before
    // the scene is fetched.
    const EngineLevel level;
    const std::vector<ps::Ray> rays = make_rays();
    ps::Scene& scene = *physics::physx_server.get_scene(physics::main_scene);
    uint32_t hits = 0;
    for (auto _ : state) {
        for (const ps::Ray& ray : rays) {
            ps::RaycastHit hit;
            hits +=
                ps::raycast_closest(scene, ray, ps::ShapesType::all_shapes, 0xFFFFFFFF, ray_length,
                                    ps::raycast_bit::impact | ps::raycast_bit::normal | ps::raycast_bit::distance, hit)
                    ? 1
                    : 0;
        }
    }
    // Uses the count, so that the compiler cannot drop the queries as dead work.
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * ray_count);
}

void physics_rays_bullet(benchmark::State& state) {
    const SampleGeometry& geometry = get_sample_geometry();
    MeshWorld bullet(geometry.rooms);
    // The same hulls the engine's pillars collide with.
    ps::Scene::set_worker_threads_allowed(false);
    // The engine is registered just long enough to prepare the pillar's hull. Its points and
    // margin are handed to Bullet before the server is unregistered, and the timed loop uses
    // Bullet alone.
    physics::physx_server.register_server();
    ps::ConvexMesh* const pillar = physics::physx_server.get_sdk()->create_convex_mesh({geometry.pillar.vertices});
    btCollisionShape* const hull = bullet.add_hull(pillar->get_inner_points(), pillar->get_margin());
    for (const Vector3& position : pillar_positions) {
        bullet.add_body(0.0f, hull, btVector3(position.x, position.y, position.z));
    }
    physics::physx_server.unregister_server();
    const std::vector<ps::Ray> rays = make_rays();
    uint32_t hits = 0;
    for (auto _ : state) {
        for (const ps::Ray& ray : rays) {
            const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
            const btVector3 to = from + btVector3(ray.direction.x, ray.direction.y, ray.direction.z) * ray_length;
            // A new callback for each ray: it remembers the closest hit so far, and one carried
            // over would hide farther hits of the next ray.
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            bullet.world.rayTest(from, to, callback);
            hits += callback.hasHit() ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * ray_count);
}

// Lays 21 x 21 = 441 vertices 2 m apart, from -20 to 20 on both axes, at z = 0.
physics::CookedMesh make_floor() {
    physics::CookedMesh floor;
    floor.kind = physics::CookedMeshKind::triangle;
    constexpr int cells = 20;
    constexpr float half_size = 20.0f;
    const float step = 2.0f * half_size / cells;
    for (int y = 0; y <= cells; ++y) {
        for (int x = 0; x <= cells; ++x) {
            floor.vertices.push_back({-half_size + step * x, -half_size + step * y, 0});
        }
    }
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            const uint32_t a = y * (cells + 1) + x;
            // A row holds cells + 1 = 21 vertices, so the vertex above a is a + 21. The first cell
            // gives 0, 1, 22 and 0, 22, 21, both counter-clockwise seen from above, so the faces
            // point up.
            floor.indices.insert(floor.indices.end(), {a, a + 1, a + cells + 2, a, a + cells + 2, a + cells + 1});
        }
    }
    return floor;
}

// Gives the place of a crate mesh's origin, not of its centre of mass. Along x and y the pile runs
// from -5 * 1.3 = -6.5 to 4 * 1.3 = 5.2, well inside the floor; the levels run from 0.1 to 0.1 + 9
// * 1.3 = 11.8.
Vector3 get_hull_position(int x, int y, int level) {
    return {(x - grid / 2) * spacing, (y - grid / 2) * spacing, 0.1f + level * spacing};
}

void physics_hulls_zolt(benchmark::State& state) {
    const physics::CookedMesh floor = make_floor();
    const SampleGeometry& geometry = get_sample_geometry();
    ps::Scene::set_worker_threads_allowed(false);
    for (auto _ : state) {
        state.PauseTiming();
        physics::physx_server.register_server();
        physics::physx_actor_server.register_server();
        physics::physx_server.get_scene(physics::main_scene)->set_gravity({0, 0, gravity});
        ps::PhysicsSdk& sdk = *physics::physx_server.get_sdk();
        ps::TriangleMesh* const floor_mesh = sdk.create_triangle_mesh({floor.vertices, floor.indices, {}});
        ps::ConvexMesh* const crate = sdk.create_convex_mesh({geometry.crate.vertices});
        physics::PhysXActorDescriptor& descriptor = physics::physx_server.get_actor_descriptor();
        descriptor.actor.shapes = {make_mesh_shape(floor_mesh)};
        // The floor is created while the descriptor has no body. The body is set afterwards, so
        // that the crates can move and the floor cannot.
        create_engine_actor(descriptor.actor);
        descriptor.actor.shapes = {make_hull_shape(crate)};
        descriptor.actor.body = &descriptor.body;
        descriptor.actor.density = 1.0f;
        // The Bullet side nests its loops the same way, so the crates enter both worlds in the
        // same order.
        for (int x = 0; x < grid; ++x) {
            for (int y = 0; y < grid; ++y) {
                for (int level = 0; level < grid; ++level) {
                    descriptor.actor.global_pose.position = get_hull_position(x, y, level);
                    create_engine_actor(descriptor.actor);
                }
            }
        }
        // Drops the pointers to this round's meshes before the servers are unregistered.
        descriptor.reset();
        state.ResumeTiming();
        for (int step = 0; step < steps_per_round; ++step) {
            physics::physx_server.step_main_scene();
        }
        state.PauseTiming();
        physics::physx_actor_server.unregister_server();
        physics::physx_server.unregister_server();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * steps_per_round);
}

void physics_hulls_bullet(benchmark::State& state) {
    const physics::CookedMesh floor = make_floor();
    const SampleGeometry& geometry = get_sample_geometry();
    ps::Scene::set_worker_threads_allowed(false);
    physics::physx_server.register_server();
    ps::ConvexMesh* const crate = physics::physx_server.get_sdk()->create_convex_mesh({geometry.crate.vertices});
    // The points are copied, and the mass, centroid and inertia are read into locals, while the
    // server is still registered; the rounds below do not touch the engine's mesh again.
    const std::vector<Vector3> inner = crate->get_inner_points();
    const float margin = crate->get_margin();
    // At the density of 1 that the engine's crates use, mass equals volume.
    const float mass = crate->get_volume();
    const Vector3 centroid = crate->get_centroid();
    // The crate's tensor is diagonal: its principal axes are the mesh's.
    const float* const tensor = crate->get_inertia();
    const btVector3 inertia(tensor[0], tensor[1], tensor[2]);
    physics::physx_server.unregister_server();
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<MeshWorld>(floor);
        // The hull about its centre of mass, as the engine's body holds it.
        std::vector<Vector3> centred = inner;
        // Bullet takes a body's origin as its centre of mass, so the points are shifted by the
        // centroid here and the body is shifted back by it below. A point p ends at (p - centroid)
        // + (position + centroid) = position + p, where the engine has it.
        for (Vector3& point : centred) {
            point = point - centroid;
        }
        btCollisionShape* const hull = world->add_hull(centred, margin);
        for (int x = 0; x < grid; ++x) {
            for (int y = 0; y < grid; ++y) {
                for (int level = 0; level < grid; ++level) {
                    const Vector3 at = get_hull_position(x, y, level) + centroid;
                    // The inertia is passed in because Bullet's own estimate for a hull comes from
                    // its bounding box.
                    world->add_body(mass, inertia, hull, btVector3(at.x, at.y, at.z));
                }
            }
        }
        state.ResumeTiming();
        for (int step = 0; step < steps_per_round; ++step) {
            // No substeps are allowed, so each call is a single step of the engine's own step
            // length.
            world->world.stepSimulation(physics::main_scene_time_step, 0, physics::main_scene_time_step);
        }
        state.PauseTiming();
        // Frees the thousand bodies while the clock is paused.
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * steps_per_round);
}

}  // namespace

// The middle part of the name tells the two sides apart, so one workload or one side can be picked
// with a filter. The rays run for at least one second and the heavier crate rounds for two.
BENCHMARK(physics_rays_zolt)->Name("physics_rays/zolt/10000")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(physics_rays_bullet)->Name("physics_rays/bullet/10000")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(physics_hulls_zolt)->Name("physics_hulls/zolt/1000")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(physics_hulls_bullet)->Name("physics_hulls/bullet/1000")->Unit(benchmark::kMillisecond)->MinTime(2.0);
