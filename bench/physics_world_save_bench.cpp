// The physics world in saved games, per object: a world of 1000 dynamic
// boxes and 100 joints between them. Saving writes the scene block (zolt)
// against a plain copy of the same fields into a vector (vector); loading
// reads every server's records and builds both scenes (zolt) against a
// restart of the servers and building the same actor and joint objects
// straight from descriptors kept in a vector (vector), without records or
// checks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "support/byte_streams.h"
#include "zolt/core/object_server/alias_server.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_joint_server.h"
#include "zolt/physics/physx_server.h"

namespace {

using namespace zolt;
namespace ps = platform::physics;

// Joint n ties actors 2n and 2n + 1, so twice joint_count must not exceed actor_count; here the
// joints use actors 0 to 199 and the other 800 boxes stay unjointed.
constexpr uint32_t actor_count = 1000, joint_count = 100;

// Keeps the servers registered for its own lifetime. They are shared by the whole program, so two
// of these worlds must not exist at once; each benchmark builds one before its timed loop and
// drops it on return.
class PhysicsSaveWorld {
public:
    PhysicsSaveWorld() {
        ps::Scene::set_worker_threads_allowed(false);
        // Registered in the order of servers_ and unregistered in reverse by the destructor, so a
        // new entry has to be placed with both directions in mind.
        for (core::ServerBase* server : servers_) {
            server->register_server();
        }
        ps::Scene& scene = *physics::physx_server.get_scene(physics::main_scene);
        scene.set_gravity({0, 0, -9.81f});
        std::vector<physics::PhysXActor*> actors;
        for (uint32_t index = 0; index < actor_count; ++index) {
            // The descriptor holds only a pointer to this body, so the body has to outlive the
            // create_sdk_actor call below.
            ps::BodyDescriptor body;
            ps::ActorDescriptor descriptor;
            descriptor.body = &body;
            descriptor.density = 1.0f;
            // Rows of 32: index 33 gives 33 % 32 = 1 and 33 / 32 = 1, so its box stands at (1.5,
            // 1.5, 2). With an edge of 1 and a spacing of 1.5, neighbours start 0.5 apart. No
            // ground is made, so the boxes simply fall.
            descriptor.global_pose.position = {static_cast<float>(index % 32) * 1.5f,
                                               static_cast<float>(index / 32) * 1.5f, 2.0f};
            ps::ShapeDescriptor box;
            box.type = ps::ShapeType::box;
            box.half_extents = {0.5f, 0.5f, 0.5f};
            descriptor.shapes.push_back(box);
            auto* const actor =
                static_cast<physics::PhysXActor*>(physics::physx_actor_server.create_object_internal(0));
            actor->create_sdk_actor(physics::main_scene, descriptor);
            actors.push_back(actor);
        }
        for (uint32_t index = 0; index < joint_count; ++index) {
            ps::D6JointDescriptor joint;
            joint.actors[0] = actors[index * 2]->get_sdk_actor();
            joint.actors[1] = actors[index * 2 + 1]->get_sdk_actor();
            // The anchors meet halfway between the pair: actor 0 at x = 0 plus 0.75 and actor 1 at
            // x = 1.5 minus 0.75 both give 0.75. Each joint therefore starts satisfied. This needs
            // both actors in one row, which holds because a row has an even length: 30 and 31 are
            // a pair, 31 and 32 are not.
            joint.local_anchor[0] = {0.75f, 0, 0};
            joint.local_anchor[1] = {-0.75f, 0, 0};
            joint.x_motion = joint.y_motion = joint.z_motion = ps::joint_motion::locked;
            auto* const object =
                static_cast<physics::PhysXJoint*>(physics::physx_joint_server.create_object_internal(0));
            object->attach_sdk_joint(physics::physx_server.create_joint(joint));
        }
        // After these steps under gravity the bodies have moved and picked up speed, so what is
        // saved is no longer just the state from the descriptors.
        for (int step = 0; step < 10; ++step) {
            physics::physx_server.step_main_scene();
        }
    }
    ~PhysicsSaveWorld() {
        for (auto server = std::rbegin(servers_); server != std::rend(servers_); ++server) {
            (*server)->unregister_server();
        }
        // A program-wide setting that the constructor turned off; it is put back to true whatever
        // it was before.
        ps::Scene::set_worker_threads_allowed(true);
    }
    PhysicsSaveWorld(const PhysicsSaveWorld&) = delete;
    PhysicsSaveWorld& operator=(const PhysicsSaveWorld&) = delete;

private:
    core::ServerBase* const servers_[6] = {&core::alias_server,          &core::placement_server,
                                           &physics::physx_server,       &physics::physx_actor_server,
                                           &physics::physx_joint_server, &physics::physx_controller_server};
};

// Into one buffer kept for the whole run, as the save manager's file
// buffer is.
class BufferSaveStream final : public storage::SaveStream {
public:
    // The stream borrows the vector's storage and takes its size, not its capacity, so the vector
    // must be resized beforehand and left alone while the stream is in use.
    explicit BufferSaveStream(std::vector<uint8_t>& buffer) {
        set_buffer(buffer.data(), static_cast<uint32_t>(buffer.size()));
    }
    bool open(uint32_t) override { return true; }
    bool finish() override { return true; }
    uint32_t get_size() const { return get_used_size(); }

protected:
    // A flush neither stores the bytes elsewhere nor offers another buffer, it only sets the size
    // to zero. The buffer given at the start must therefore hold the whole save.
    void flush_buffer(uint8_t*&, uint32_t& size, uint32_t) override { size = 0; }
};

// From bytes kept for the whole run, as a memory slot's are: a copy of the
// saved world for every load would measure an allocation the game's load
// never makes.
class BufferLoadStream final : public storage::LoadStream {
public:
    // Borrows the bytes without copying them. A new stream is made for each load, which starts the
    // reading at the first byte again.
    explicit BufferLoadStream(std::vector<uint8_t>& bytes) {
        set_buffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    bool open(uint32_t) override { return true; }
};

// Copies the object's raw memory, padding included. A pointer inside, such as a joint's actors,
// goes in as an address, so the result measures copying and cannot be loaded back.
template <typename T>
void append(std::vector<uint8_t>& bytes, const T& value) {
    const auto* const first = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), first, first + sizeof value);
}

// The fields the scene block carries, copied as the layer holds them.
void copy_world(const ps::Scene& scene, std::vector<uint8_t>& bytes) {
    // Clearing keeps the capacity, so a vector reserved by the caller is filled again each round
    // without allocating, as long as the world fits.
    bytes.clear();
    for (uint32_t index = 0; index < scene.get_actor_count(); ++index) {
        const ps::Actor& actor = *scene.get_actors()[index];
        append(bytes, actor.get_global_position());
        append(bytes, actor.get_global_orientation());
        append(bytes, actor.get_actor_flags());
        ps::BodyDescriptor body;
        actor.save_body_to_desc(body);
        append(bytes, body);
        for (uint32_t shape = 0; shape < actor.get_shape_count(); ++shape) {
            append(bytes, actor.get_shape(shape)->get_descriptor());
        }
    }
    for (uint32_t index = 0; index < scene.get_joint_count(); ++index) {
        ps::D6JointDescriptor joint;
        scene.get_joints()[index]->save_to_desc(joint);
        append(bytes, joint);
    }
}

// The world is not stepped between iterations, so every round writes the same state from the start
// of the same buffer.
void save_physics_zolt(benchmark::State& state) {
    PhysicsSaveWorld world;
    // 4u << 20 is 4194304 bytes, given as the size and not merely reserved, because the stream
    // takes its room from size().
    std::vector<uint8_t> buffer(4u << 20);
    size_t size = 0;
    for (auto _ : state) {
        BufferSaveStream stream(buffer);
        physics::physx_server.save_scenes(stream);
        size = stream.get_size();
        benchmark::DoNotOptimize(buffer.data());
    }
    // One iteration handles 1000 actors and 100 joints, so the rate reads as objects per second
    // over 1100 objects a round.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (actor_count + joint_count));
    state.counters["bytes"] = static_cast<double>(size);
}

void save_physics_vector(benchmark::State& state) {
    PhysicsSaveWorld world;
    std::vector<uint8_t> bytes;
    // Reserving is enough here, since append grows the size itself; it keeps reallocation out of
    // the timing.
    bytes.reserve(4u << 20);
    for (auto _ : state) {
        copy_world(*physics::physx_server.get_scene(physics::main_scene), bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (actor_count + joint_count));
}

// The world is saved once, outside the timing, and the same bytes are loaded in every iteration
// over whatever the previous load left.
void load_physics_zolt(benchmark::State& state) {
    PhysicsSaveWorld world;
    test::ByteSaveStream saved;
    core::save_all_servers(saved);
    std::vector<uint8_t> bytes = saved.get_bytes();
    bool loaded = true;
    for (auto _ : state) {
        BufferLoadStream stream(bytes);
        // The load stands on the left of && so that it runs even after an earlier failure; the
        // other way round, later iterations would time nothing.
        loaded = core::load_all_servers(stream) && loaded;
    }
    // The count also shows that a load replaces the world: if it added to it, two loads would
    // already leave more than 1000 actors.
    if (!loaded || physics::physx_server.get_scene(physics::main_scene)->get_actor_count() != actor_count) {
        state.SkipWithError("the load failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (actor_count + joint_count));
}

// Every server restarted as a load does, then the actors and joints built
// from the descriptors alone.
void load_physics_vector(benchmark::State& state) {
    PhysicsSaveWorld world;
    const ps::Scene& scene = *physics::physx_server.get_scene(physics::main_scene);
    std::vector<ps::ActorDescriptor> actors;
    // Sized in full before the loop, because the actor descriptors keep pointers to its elements
    // and growing it would leave them dangling.
    std::vector<ps::BodyDescriptor> bodies(scene.get_actor_count());
    for (uint32_t index = 0; index < scene.get_actor_count(); ++index) {
        const ps::Actor& actor = *scene.get_actors()[index];
        actor.save_body_to_desc(bodies[index]);
        ps::ActorDescriptor descriptor;
        descriptor.global_pose = {actor.get_global_position(), actor.get_global_orientation()};
        descriptor.body = &bodies[index];
        // One shape is enough, as the world gives each actor a single box.
        descriptor.shapes.push_back(actor.get_shape(0)->get_descriptor());
        actors.push_back(descriptor);
    }
    std::vector<std::pair<uint32_t, ps::D6JointDescriptor>> joints;
    for (uint32_t index = 0; index < scene.get_joint_count(); ++index) {
        ps::D6JointDescriptor joint;
        scene.get_joints()[index]->save_to_desc(joint);
        // The actor pointers in the descriptor belong to the scene that the first restart ends, so
        // the index is kept to find the new pair. This counts on the scene listing actors and
        // joints in the order they were created.
        joints.push_back({index, joint});
    }
    for (auto _ : state) {
        core::restart_servers();
        // Looked up again after every restart instead of using the reference taken before the
        // loop.
        ps::Scene& fresh = *physics::physx_server.get_scene(physics::main_scene);
        std::vector<ps::Actor*> made;
        made.reserve(actors.size());
        for (const ps::ActorDescriptor& descriptor : actors) {
            auto* const object =
                static_cast<physics::PhysXActor*>(physics::physx_actor_server.create_object_internal(0));
            made.push_back(fresh.create_actor(descriptor));
            object->attach_loaded_sdk_actor(made.back());
        }
        // Taken by reference, so each round overwrites the last round's actor pointers in place.
        // Joint 3, for example, gets made[6] and made[7], which is why all actors have to be built
        // first.
        for (auto& [index, joint] : joints) {
            joint.actors[0] = made[index * 2];
            joint.actors[1] = made[index * 2 + 1];
            auto* const object =
                static_cast<physics::PhysXJoint*>(physics::physx_joint_server.create_object_internal(0));
            object->attach_sdk_joint(fresh.create_joint(joint));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (actor_count + joint_count));
}

// Each side is the median of several runs, as the programs' are: one run
// of a second moved by a fifth with what else the host was doing.
#define ZOLT_WORLD_BENCHMARK(function, name) \
    BENCHMARK(function)->Name(name)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)

ZOLT_WORLD_BENCHMARK(save_physics_zolt, "physics_world_save/zolt");
ZOLT_WORLD_BENCHMARK(save_physics_vector, "physics_world_save/vector");
ZOLT_WORLD_BENCHMARK(load_physics_zolt, "physics_world_load/zolt");
ZOLT_WORLD_BENCHMARK(load_physics_vector, "physics_world_load/vector");

}  // namespace
