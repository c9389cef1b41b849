/*
 * Times a crowd of kinematic capsules walking circles over a floor with low boxes, once with the
 * engine's controllers and once with Bullet's. Shared functions give start places, obstacles and
 * the walk as pure functions of index and frame, so both sides receive the same course. The
 * engine's side moves its controllers directly and then steps the scene, while Bullet's side sets
 * a walk direction and lets the world step carry the characters. One iteration is 60 frames, and
 * the items reported are single character moves.
 */
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bullet_world.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_scene.h"
#include "zolt/physics/physx_server.h"

namespace {

namespace physics = zolt::physics;
namespace ps = zolt::platform::physics;
using zolt::geometry::Vector3;

// 100 capsule characters on a floor among boxes, each walking a circle of
// its own at 3 m/s under gravity, one move a frame and one step of the
// world; beside Bullet's own kinematic character controller making the same
// moves in a world of the same shapes.
constexpr int character_count = 100;
constexpr int grid = 10;
constexpr float spacing = 3.0f;
constexpr float frame_time = 1.0f / 60.0f;
constexpr float walking_speed = 3.0f;
// The distance of one frame's fall from rest, about 0.0027 m. It is a constant, so the engine's
// characters are pressed down by the same amount each frame and build up no falling speed.
constexpr float fall_per_frame = 9.81f * frame_time * frame_time;
constexpr float radius = 0.3f, height = 1.0f, step_offset = 0.35f;
// Height of the capsule's centre at the start: 0.3 + 0.5 + 0.1 = 0.9. The height counts the
// straight part alone, so the radius is added, and 0.1 stays free below the capsule.
constexpr float standing_height = radius + height * 0.5f + 0.1f;
constexpr int frames_per_round = 60;

// The walk of a character in a frame: a circle, each starting elsewhere on it.
Vector3 get_walk(int character, int frame) {
    // The heading turns by 0.05 radians a frame and the step is 3 / 60 = 0.05 m, so the circle has
    // a radius of about 1 m and closes after some 126 frames. The character's index is added in
    // radians as its starting angle.
    const float angle = static_cast<float>(frame) * 0.05f + static_cast<float>(character);
    const float distance = walking_speed * frame_time;
    return {std::cos(angle) * distance, std::sin(angle) * distance, 0};
}

// Lays the characters out row by row: number 37 stands in column 7 of row 3, at x = 21 and y = 9.
Vector3 get_start(int character) {
    return {static_cast<float>(character % grid) * spacing, static_cast<float>(character / grid) * spacing,
            standing_height};
}

// A low box between every four characters: something to bump into and climb.
Vector3 get_obstacle(int index) {
    // Half a cell further than the character of the same index: number 37 is at 22.5 and 10.5. The
    // centre height equals the half height, so the box rests on the floor, and its top at 0.3 is
    // below the step offset of 0.35.
    return {(static_cast<float>(index % grid) + 0.5f) * spacing, (static_cast<float>(index / grid) + 0.5f) * spacing,
            0.15f};
}
constexpr float obstacle_half = 0.4f, obstacle_half_height = 0.15f;

void character_move_zolt(benchmark::State& state) {
    // Set before the server is registered and its scene fetched, so that it holds from the first
    // step.
    ps::Scene::set_worker_threads_allowed(false);
    physics::physx_server.register_server();
    ps::Scene& scene = *physics::physx_server.get_scene(physics::main_scene);
    scene.set_gravity({0, 0, -9.81f});
    ps::ActorDescriptor floor;
    ps::ShapeDescriptor plane;
    plane.type = ps::ShapeType::plane;
    // The plane takes in skin_width here and the boxes do so below. Bullet's shapes are built
    // without it.
    plane.plane_distance = physics::skin_width;
    floor.shapes.push_back(plane);
    scene.create_actor(floor);
    for (int index = 0; index < character_count; ++index) {
        ps::ActorDescriptor obstacle;
        obstacle.global_pose.position = get_obstacle(index);
        ps::ShapeDescriptor box;
        box.type = ps::ShapeType::box;
        box.half_extents = {obstacle_half + physics::skin_width, obstacle_half + physics::skin_width,
                            obstacle_half_height + physics::skin_width};
        obstacle.shapes.push_back(box);
        scene.create_actor(obstacle);
    }
    ps::ControllerManager& manager = *physics::physx_server.get_controller_manager();
    std::vector<ps::Controller*> characters;
    for (int index = 0; index < character_count; ++index) {
        ps::CapsuleControllerDescriptor descriptor;
        descriptor.up_direction = ps::axis_z;
        descriptor.radius = radius;
        descriptor.height = height;
        descriptor.step_offset = step_offset;
        const Vector3 start = get_start(index);
        descriptor.position = {start.x, start.y, start.z};
        characters.push_back(manager.create_controller(scene, descriptor));
    }
    // Runs on across iterations, so the walk continues where the last iteration stopped instead of
    // jumping back to its start.
    int frame = 0;
    for (auto _ : state) {
        for (int round = 0; round < frames_per_round; ++round, ++frame) {
            for (int index = 0; index < character_count; ++index) {
                const Vector3 walk = get_walk(index, frame);
                // The vector is a displacement for this frame, not a velocity. The fall has to be
                // added by hand, as get_walk leaves z at zero.
                characters[index]->move({walk.x, walk.y, -fall_per_frame}, 0xFFFFFFFF, 0.001f, 1.0f);
            }
            scene.simulate(frame_time);
            scene.fetch_results(true);
        }
    }
    state.SetItemsProcessed(state.iterations() * frames_per_round * character_count);
    // The controllers go back to their manager while the server that owns it is still registered.
    for (ps::Controller* character : characters) {
        manager.release_controller(character);
    }
    physics::physx_server.unregister_server();
}

void character_move_bullet(benchmark::State& state) {
    zolt::bench::BulletWorld bullet;
    btGhostPairCallback ghost_pairs;
    // Bullet fills a ghost object's list of overlapping objects through this callback. It must be
    // in place before the ghosts are added, or the characters would find nothing to collide with.
    bullet.broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghost_pairs);
    btStaticPlaneShape plane(btVector3(0, 0, 1), 0);
    bullet.add_body(0.0f, &plane, btVector3(0, 0, 0));
    // One shape serves all the obstacle bodies. Mass 0 makes them static, and add_body then skips
    // the inertia.
    btBoxShape box(btVector3(obstacle_half, obstacle_half, obstacle_half_height));
    for (int index = 0; index < character_count; ++index) {
        const Vector3 at = get_obstacle(index);
        bullet.add_body(0.0f, &box, btVector3(at.x, at.y, at.z));
    }
    // The radius is 0.1 larger than the engine's, so with the centre at 0.9 the bottom is at 0.9 -
    // 0.5 - 0.4 = 0, right on the floor.
    btCapsuleShapeZ capsule(radius + 0.1f, height);
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> characters;
    for (int index = 0; index < character_count; ++index) {
        auto ghost = std::make_unique<btPairCachingGhostObject>();
        const Vector3 start = get_start(index);
        btTransform transform;
        transform.setIdentity();
        transform.setOrigin(btVector3(start.x, start.y, start.z));
        ghost->setWorldTransform(transform);
        ghost->setCollisionShape(&capsule);
        ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
        auto character =
            std::make_unique<btKinematicCharacterController>(ghost.get(), &capsule, step_offset, btVector3(0, 0, 1));
        character->setGravity(btVector3(0, 0, -9.81f));
        // The mask names static and default objects but not the character group, so these
        // characters pass through one another.
        bullet.world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                        btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
        // As an action, the controller is updated by the world inside stepSimulation; there is no
        // separate move call here.
        bullet.world.addAction(character.get());
        ghosts.push_back(std::move(ghost));
        characters.push_back(std::move(character));
    }
    int frame = 0;
    for (auto _ : state) {
        for (int round = 0; round < frames_per_round; ++round, ++frame) {
            for (int index = 0; index < character_count; ++index) {
                const Vector3 walk = get_walk(index, frame);
                // Bullet takes this as the displacement for one simulation step, so the distance
                // per frame is passed unscaled. Falling is left to the controller's own gravity.
                characters[index]->setWalkDirection(btVector3(walk.x, walk.y, 0));
            }
            // With 0 substeps Bullet makes exactly one step of the given length, without splitting
            // it or saving up time.
            bullet.world.stepSimulation(frame_time, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * frames_per_round * character_count);
    // Locals are destroyed in reverse order, so the ghosts and characters die before the world.
    // Taking them out first keeps the world from holding pointers to dead objects.
    for (int index = 0; index < character_count; ++index) {
        bullet.world.removeAction(characters[index].get());
        bullet.world.removeCollisionObject(ghosts[index].get());
    }
}

}  // namespace

BENCHMARK(character_move_zolt)->Name("character_move/zolt/100")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(character_move_bullet)->Name("character_move/bullet/100")->Unit(benchmark::kMillisecond)->MinTime(1.0);
