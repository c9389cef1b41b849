// The physics world in saved games: a world saved mid-simulation loads back
// with every actor, shape, joint and controller as it was and saves to the
// same bytes; saved worlds that do not describe a world are refused and the
// running world is put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "physx_resource_test_support.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_joint.h"
#include "support/byte_streams.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_joint.h"
#include "zolt/physics/physx_world_record.h"
#include "zolt/storage/world_snapshot.h"

namespace zolt::test {
namespace {

namespace ps = platform::physics;
using geometry::Quaternion;
using geometry::Vector3;

constexpr uint32_t hull_resource = 0x50090010;
// The entry number add_mesh must give to the hull; SetUp checks it, since the damage cases search
// the save for this number.
constexpr uint32_t hull_mesh_entry = 1;

// Compares as bits do: 0 and -0 differ, and a NaN equals itself. Use it on values without padding,
// because padding bytes would be compared too.
std::vector<uint8_t> bytes_of(const void* data, size_t size) {
    const auto* const first = static_cast<const uint8_t*>(data);
    return {first, first + size};
}

// Every value the save carries, read back through the layer's getters.
struct ActorState {
    // Twelve bytes of position followed by sixteen of orientation; expect_same_world relies on the
    // position coming first.
    std::vector<uint8_t> pose;
    bool dynamic = false;
    bool sleeping = false;
    // Tells the comparison to leave out the orientation, which a controller's actor does not have
    // saved.
    bool controller_actor = false;
    uint32_t actor_flags = 0;
    uint16_t group = 0;
    ps::BodyDescriptor body;
    std::vector<ps::ShapeDescriptor> shapes;
    // Runs parallel to shapes: mesh_keys[i] names the mesh of shapes[i], and a shape without a
    // mesh has a zero key to keep the two in step.
    std::vector<physics::PhysXResourceInstanceId> mesh_keys;
};

// Keyed by handle because handles come back unchanged from a load, while the SDK objects behind
// them are built anew at other addresses.
struct WorldState {
    std::map<core::ObjectHandle, ActorState> actors;
    // The joints' actors as the handles of their objects, the descriptors without them.
    std::map<core::ObjectHandle, ps::D6JointDescriptor> joints;
    std::map<core::ObjectHandle, std::pair<core::ObjectHandle, core::ObjectHandle>> joint_actors;
    std::map<core::ObjectHandle, ps::CapsuleControllerDescriptor> controllers;
};

// Walks the whole instance cache to turn a mesh address into the key that outlives a load. An
// address that is not found gives the same zero key as a shape without a mesh.
physics::PhysXResourceInstanceId find_key(const void* mesh) {
    physics::PhysXResourceInstanceId key{};
    physics::physx_server.get_instance_cache().for_each([&](const auto& record) {
        if (record.mesh == mesh) {
            key = record.key;
        }
    });
    return key;
}

WorldState capture_world() {
    WorldState state;
    core::for_each_live_object(&physics::physx_actor_server, [&](core::ServerObject* object) {
        const ps::Actor* const actor = static_cast<physics::PhysXActor*>(object)->get_sdk_actor();
        // An actor object can exist without a body in a scene; there is nothing to compare then,
        // so it gets no entry.
        if (actor == nullptr) {
            return;
        }
        ActorState& out = state.actors[object->get_handle()];
        const Vector3 position = actor->get_global_position();
        const Quaternion orientation = actor->get_global_orientation();
        out.pose = bytes_of(&position, sizeof position);
        const std::vector<uint8_t> turn = bytes_of(&orientation, sizeof orientation);
        out.pose.insert(out.pose.end(), turn.begin(), turn.end());
        out.dynamic = actor->is_dynamic();
        out.controller_actor = static_cast<physics::PhysXActor*>(object)->is_controller_actor();
        out.sleeping = actor->is_sleeping();
        out.actor_flags = actor->get_actor_flags();
        out.group = actor->get_group();
        actor->save_body_to_desc(out.body);
        for (uint32_t index = 0; index < actor->get_shape_count(); ++index) {
            // A copy, so clearing the mesh pointers below leaves the real shape untouched.
            ps::ShapeDescriptor shape = actor->get_shape(index)->get_descriptor();
            const void* const mesh = shape.convex_mesh != nullptr ? static_cast<const void*>(shape.convex_mesh)
                                                                  : static_cast<const void*>(shape.triangle_mesh);
            // Pushed for every shape, mesh or not, so that the indices stay aligned with shapes.
            out.mesh_keys.push_back(mesh != nullptr ? find_key(mesh) : physics::PhysXResourceInstanceId{});
            // The addresses change when a load makes the meshes again; the key recorded above
            // stands in for them.
            shape.convex_mesh = nullptr;
            shape.triangle_mesh = nullptr;
            out.shapes.push_back(shape);
        }
    });
    core::for_each_live_object(&physics::physx_joint_server, [&](core::ServerObject* object) {
        if (const ps::D6Joint* const joint = static_cast<physics::PhysXJoint*>(object)->get_sdk_joint()) {
            ps::D6JointDescriptor& out = state.joints[object->get_handle()];
            joint->save_to_desc(out);
            // A pointer to the owning object would differ after a load and spoil the byte
            // comparison of the descriptors.
            out.user_data = nullptr;
            // A side left at 0 is fixed to the world and has no actor.
            core::ObjectHandle handles[2] = {0, 0};
            for (uint32_t side = 0; side < 2; ++side) {
                if (out.actors[side] != nullptr) {
                    handles[side] = physics::PhysXServer::get_encapsulating_actor(out.actors[side])->get_handle();
                }
                // Cleared once its handle is known, because expect_same_world compares this
                // descriptor with memcmp and the addresses differ between the two worlds.
                out.actors[side] = nullptr;
            }
            state.joint_actors[object->get_handle()] = {handles[0], handles[1]};
        }
    });
    core::for_each_live_object(&physics::physx_controller_server, [&](core::ServerObject* object) {
        if (const ps::Controller* const controller =
                static_cast<physics::PhysXController*>(object)->get_sdk_controller()) {
            ps::CapsuleControllerDescriptor& out = state.controllers[object->get_handle()];
            physics::copy_controller_to_descriptor(*controller, out);
            // Cleared as for joints, so that the captured state holds no pointer into the world it
            // came from.
            out.user_data = nullptr;
        }
    });
    return state;
}

// Field by field, bit for bit: the structures have padding.
void expect_same_world(const WorldState& before, const WorldState& after) {
    // An ASSERT inside a helper leaves just the helper: the failure is recorded, but the calling
    // test goes on to its next line.
    ASSERT_EQ(before.actors.size(), after.actors.size());
    for (const auto& [handle, was] : before.actors) {
        SCOPED_TRACE(testing::Message() << "actor 0x" << std::hex << handle);
        // Guards the at() below, which would throw for a handle that did not come back.
        ASSERT_EQ(after.actors.count(handle), 1u);
        const ActorState& now = after.actors.at(handle);
        // A controller's own actor is placed by its controller, which is
        // saved instead.
        if (was.controller_actor) {
            // The first 12 bytes are the position alone; the 16 bytes of orientation after it are
            // skipped.
            EXPECT_EQ(std::vector<uint8_t>(was.pose.begin(), was.pose.begin() + 12),
                      std::vector<uint8_t>(now.pose.begin(), now.pose.begin() + 12));
        } else {
            EXPECT_EQ(was.pose, now.pose);
        }
        EXPECT_EQ(was.dynamic, now.dynamic);
        EXPECT_EQ(was.sleeping, now.sleeping);
        EXPECT_EQ(was.actor_flags, now.actor_flags);
        EXPECT_EQ(was.group, now.group);
        const ps::BodyDescriptor& a = was.body;
        const ps::BodyDescriptor& b = now.body;
        // The sizes are three and four floats, given as plain numbers so that nothing beyond the
        // components is compared.
        EXPECT_EQ(bytes_of(&a.mass_local_pose.position, 12), bytes_of(&b.mass_local_pose.position, 12));
        EXPECT_EQ(bytes_of(&a.mass_local_pose.orientation, 16), bytes_of(&b.mass_local_pose.orientation, 16));
        // Pointers to members let one line check fields of the same type; a new vector field of
        // the body has to be added to this list or it goes unchecked.
        for (const auto field : {&ps::BodyDescriptor::mass_space_inertia, &ps::BodyDescriptor::linear_velocity,
                                 &ps::BodyDescriptor::angular_velocity}) {
            EXPECT_EQ(bytes_of(&(a.*field), 12), bytes_of(&(b.*field), 12));
        }
        for (const auto field :
             {&ps::BodyDescriptor::mass, &ps::BodyDescriptor::wake_up_counter, &ps::BodyDescriptor::linear_damping,
              &ps::BodyDescriptor::angular_damping, &ps::BodyDescriptor::max_angular_velocity,
              &ps::BodyDescriptor::ccd_motion_threshold, &ps::BodyDescriptor::sleep_linear_velocity,
              &ps::BodyDescriptor::sleep_angular_velocity, &ps::BodyDescriptor::sleep_energy_threshold,
              &ps::BodyDescriptor::sleep_damping}) {
            // Compared as bits, so a sign lost from a zero or a change in the last place counts as
            // a difference.
            EXPECT_EQ(std::bit_cast<uint32_t>(a.*field), std::bit_cast<uint32_t>(b.*field));
        }
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.solver_iteration_count, b.solver_iteration_count);
        // Must hold before the loop, which uses one index for both shape lists and both key lists.
        ASSERT_EQ(was.shapes.size(), now.shapes.size());
        for (size_t index = 0; index < was.shapes.size(); ++index) {
            const ps::ShapeDescriptor& s = was.shapes[index];
            const ps::ShapeDescriptor& t = now.shapes[index];
            EXPECT_EQ(s.type, t.type);
            EXPECT_EQ(bytes_of(&s.local_pose.position, 12), bytes_of(&t.local_pose.position, 12));
            EXPECT_EQ(bytes_of(&s.local_pose.orientation, 16), bytes_of(&t.local_pose.orientation, 16));
            EXPECT_EQ(std::tie(s.flags, s.group, s.material_index, s.capsule_flags, s.mesh_flags, s.mesh_paging_mode),
                      std::tie(t.flags, t.group, t.material_index, t.capsule_flags, t.mesh_flags, t.mesh_paging_mode));
            EXPECT_EQ(bytes_of(s.groups_mask.bits, 16), bytes_of(t.groups_mask.bits, 16));
            for (const auto field :
                 {&ps::ShapeDescriptor::density, &ps::ShapeDescriptor::mass, &ps::ShapeDescriptor::skin_width,
                  &ps::ShapeDescriptor::radius, &ps::ShapeDescriptor::height, &ps::ShapeDescriptor::plane_distance}) {
                EXPECT_EQ(std::bit_cast<uint32_t>(s.*field), std::bit_cast<uint32_t>(t.*field));
            }
            EXPECT_EQ(bytes_of(&s.half_extents, 12), bytes_of(&t.half_extents, 12));
            EXPECT_EQ(bytes_of(&s.plane_normal, 12), bytes_of(&t.plane_normal, 12));
            // The mesh itself is checked by its key, since capture_world cleared the pointers.
            EXPECT_EQ(was.mesh_keys[index], now.mesh_keys[index]);
        }
    }
    ASSERT_EQ(before.joints.size(), after.joints.size());
    for (const auto& [handle, was] : before.joints) {
        ASSERT_EQ(after.joints.count(handle), 1u);
        const ps::D6JointDescriptor& now = after.joints.at(handle);
        EXPECT_EQ(before.joint_actors.at(handle), after.joint_actors.at(handle));
        // Every field, less the padding holes after the slerp drive and the
        // flags, which copies need not keep.
        const size_t first_end = offsetof(ps::D6JointDescriptor, slerp_drive) + sizeof was.slerp_drive;
        const size_t second = offsetof(ps::D6JointDescriptor, drive_position);
        const size_t second_end = offsetof(ps::D6JointDescriptor, flags) + sizeof was.flags;
        // This works on raw bytes only because capture_world set the actor and user pointers to
        // null in both descriptors.
        EXPECT_EQ(std::memcmp(&was, &now, first_end), 0) << "joint 0x" << std::hex << handle;
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&was) + second,
                              reinterpret_cast<const char*>(&now) + second, second_end - second),
                  0)
            << "joint 0x" << std::hex << handle;
    }
    ASSERT_EQ(before.controllers.size(), after.controllers.size());
    for (const auto& [handle, was] : before.controllers) {
        ASSERT_EQ(after.controllers.count(handle), 1u);
        const ps::CapsuleControllerDescriptor& now = after.controllers.at(handle);
        EXPECT_EQ(bytes_of(&was.position, sizeof was.position), bytes_of(&now.position, sizeof now.position));
        EXPECT_EQ(std::tie(was.up_direction, was.interaction), std::tie(now.up_direction, now.interaction));
        for (const auto field :
             {&ps::CapsuleControllerDescriptor::slope_limit, &ps::CapsuleControllerDescriptor::skin_width,
              &ps::CapsuleControllerDescriptor::step_offset, &ps::CapsuleControllerDescriptor::radius,
              &ps::CapsuleControllerDescriptor::height}) {
            EXPECT_EQ(std::bit_cast<uint32_t>(was.*field), std::bit_cast<uint32_t>(now.*field));
        }
    }
}

namespace joint_builtin {
// Builtin numbers of the joint descriptor; it is acquired and released separately from the actor
// descriptor of the shared helpers.
constexpr uint32_t create = 378, acquire = 435, release = 436, first_actor = 437, second_actor = 438, anchor = 439,
                   axis = 440, x_motion = 444, y_motion = 445, z_motion = 446, swing1_motion = 447;
}  // namespace joint_builtin

namespace controller_builtin {
constexpr uint32_t create = 376, acquire = 484, release = 485, set_radius = 486, set_height = 487, set_up_axis = 488;
}  // namespace controller_builtin

// Adds the controller server and one hull resource to the resource world, and builds or saves
// worlds for the cases. The controller server matters to every save here: without it registered,
// the save holds no scene block.
class PhysXWorldSave : public PhysXResourceWorld {
protected:
    void SetUp() override {
        PhysXResourceWorld::SetUp();
        physics::physx_controller_server.register_server();
        PhysicsResourceBuilder hull;
        const uint32_t mesh = hull.add_mesh(physics::CookedMeshKind::convex, make_box_corners({0.4f, 0.3f, 0.2f}));
        // The hull's number is built into hull_mesh_entry, so a builder that numbers differently
        // is caught here and not in a damage case.
        EXPECT_EQ(mesh, hull_mesh_entry);
        // The shape names the mesh by its entry and sits 0.1 off along x, so the hull also tests a
        // local pose that is not the identity.
        const uint32_t shape =
            hull.add_shape(make_resource_mesh_shape(physics::resource_shape::convex, mesh, {0.1f, 0, 0}));
        // The resource is complete before start() is called, and build_world then makes an actor
        // from it.
        add_resource(hull_resource, hull.build({shape}));
        start();
    }
    void TearDown() override {
        // Registered last and so unregistered first, while the servers that the base class tears
        // down are still there.
        physics::physx_controller_server.unregister_server();
        PhysXResourceWorld::TearDown();
    }

    // Saves every registered server, the scene block included, while save_block writes that block
    // alone.
    static std::vector<uint8_t> save_world() {
        ByteSaveStream stream;
        core::save_all_servers(stream);
        return stream.get_bytes();
    }
    // Returns the answer of the load, because several cases expect false.
    static bool load_world(const std::vector<uint8_t>& bytes) {
        ByteLoadStream stream(bytes);
        return core::load_all_servers(stream);
    }
    static std::vector<uint8_t> save_block() {
        ByteSaveStream stream;
        physics::physx_server.save_scenes(stream);
        return stream.get_bytes();
    }

    // A hinge about x, at the anchors in each actor's frame (the world's for none).
    physics::PhysXJoint* add_joint(const physics::PhysXActor* first, const physics::PhysXActor* second,
                                   const Vector3& first_anchor, const Vector3& second_anchor) {
        using namespace joint_builtin;
        const uint32_t owner = call_builtin_words(acquire).word();
        // Leaving the first actor unset ties that side to the world, and its anchor is then a
        // point in world space.
        if (first != nullptr) {
            call_builtin_words(first_actor, {owner, first->get_handle()});
        }
        call_builtin_words(second_actor, {owner, second->get_handle()});
        // The number after the owner picks the side, 0 for the first actor and 1 for the second;
        // each anchor is given in its own side's frame.
        call_builtin_words(anchor, {owner, 0, word(first_anchor.x), word(first_anchor.y), word(first_anchor.z)});
        call_builtin_words(anchor, {owner, 1, word(second_anchor.x), word(second_anchor.y), word(second_anchor.z)});
        for (const uint32_t which : {0u, 1u}) {
            // Two vectors for each side, (1, 0, 0) and (0, 1, 0), the same on both, so boxes that
            // are not turned start with their joint frames aligned.
            call_builtin_words(axis, {owner, which, word(1), word(0), word(0), word(0), word(1), word(0)});
        }
        // Locking x, y and z keeps the two anchors together, which is what makes the chain hang.
        for (const uint32_t motion : {x_motion, y_motion, z_motion, swing1_motion}) {
            call_builtin_words(motion, {owner, ps::joint_motion::locked});
        }
        auto* const joint = static_cast<physics::PhysXJoint*>(physics::physx_joint_server.create_object_internal(0));
        EXPECT_EQ(call_builtin_words(create, {joint->get_handle(), owner}).word(), 1u);
        // Released as soon as the joint exists, since the next joint acquires the descriptor again
        // and a save wants nothing lent.
        call_builtin_words(release, {owner});
        return joint;
    }

    static physics::PhysXController* add_controller(const Vector3& at) {
        using namespace controller_builtin;
        const uint32_t owner = call_builtin_words(acquire).word();
        call_builtin_words(set_radius, {owner, word(0.3f)});
        call_builtin_words(set_height, {owner, word(1.0f)});
        // Axis 2 is z, the same up axis the scene descriptors use.
        call_builtin_words(set_up_axis, {owner, 2});
        auto* const controller =
            static_cast<physics::PhysXController*>(physics::physx_controller_server.create_object_internal(0));
        EXPECT_EQ(call_builtin_words(create, {controller->get_handle(), 0, owner, word(1.0f), 2, 1}).word(), 1u);
        call_builtin_words(release, {owner});
        // The descriptor calls above set no position, so the controller is moved to its place once
        // it exists.
        controller->get_sdk_controller()->set_position({at.x, at.y, at.z});
        return controller;
    }

    // Ground, a stack, a hull, a chain of two boxes under a hinge, a box in
    // the secondary scene, a controller, and the scene settings that only
    // saves carry.
    void build_world() {
        add_ground();
        for (int level = 0; level < 3; ++level) {
            // Heights are 0.5, 1.51 and 2.52: boxes of side 1 with a gap of 0.01 between them, so
            // they start apart and settle while the world steps.
            stack_.push_back(add_box({4.0f, 0.0f, 0.5f + 1.01f * static_cast<float>(level)}));
        }
        hull_ = add_resource_actor(hull_resource, true, {-3.0f, 0.0f, 2.0f});
        chain_[0] = add_box({0.0f, 6.0f, 5.75f}, 0.25f);
        chain_[1] = add_box({0.0f, 6.0f, 5.25f}, 0.25f);
        // The first box is centred at 5.75 with half size 0.25, so its top is at 6, and both
        // anchors name that same point: (0, 6, 6) in the world and 0.25 above the box's centre.
        add_joint(nullptr, chain_[0], {0, 6, 6}, {0, 0, 0.25f});
        // The bottom of the upper box and the top of the lower one are both at 5.5, so this joint
        // starts without strain as well.
        add_joint(chain_[0], chain_[1], {0, 0, -0.25f}, {0, 0, 0.25f});
        add_box({0.0f, 0.0f, 3.0f}, 0.5f, physics::secondary_scene);
        add_controller({-6.0f, 0.0f, 1.0f});
        sleeper_ = add_box({8.0f, 8.0f, 0.5f});
        ps::Actor& sleeping = *sleeper_->get_sdk_actor();
        // A damping set on this box alone, so a load that gave the body default values would be
        // noticed.
        sleeping.set_linear_damping(0.25f);
        // The test expects this box to be still asleep after 20 steps, so nothing is placed near
        // enough to wake it.
        sleeping.put_to_sleep();
        lifter_ = add_box({-8.0f, 8.0f, 3.0f}, 0.25f);
        // A kinematic body keeps its height of 3 without support, and the first test moves it by a
        // target after the load.
        EXPECT_TRUE(set_u32(lifter_, core::property_id::actor::kinematic, 1));
        ps::Scene& scene = *physics::physx_server.get_scene(physics::main_scene);
        // Set as (2, 5); the first test reads it back as (5, 2).
        scene.set_group_collision_flag(2, 5, false);
        ps::FilterSettings filter;
        filter.operations[1] = 2;
        filter.value = true;
        // The bits chosen lie at both ends of the constants, in the first word of the first and
        // the top bit of the last word of the second, so a save that cut either short would lose
        // one.
        filter.constants[0].bits[0] = 0x11;
        filter.constants[1].bits[3] = 0x80000000u;
        scene.set_filter_settings(filter);
        // Pair flags belong to two shapes and not to one actor, so the save has to find both
        // shapes again. This is one of the two pairs counted after the load.
        scene.set_shape_pair_flags(*stack_[0]->get_sdk_actor()->get_shape(0), *stack_[1]->get_sdk_actor()->get_shape(0),
                                   ps::pair_flag::ignore_pair);
        call_builtin_words(builtin::set_gravity, {0, 0, word(-9.81f)});
    }

    std::vector<physics::PhysXActor*> stack_;
    physics::PhysXActor* hull_ = nullptr;
    physics::PhysXActor* chain_[2] = {};
    physics::PhysXActor* sleeper_ = nullptr;
    physics::PhysXActor* lifter_ = nullptr;
};

TEST_F(PhysXWorldSave, MidSimulationSaveLoadsEveryObjectBackAndSavesToTheSameBytes) {
    build_world();
    step_main(20);
    // The secondary scene is stepped as well, so both scenes are saved after they have moved.
    call_builtin_words(builtin::step_secondary);
    const WorldState before = capture_world();
    // One ground, three stacked boxes, the hull, two chain boxes, the box in the secondary scene,
    // the controller's own actor, the sleeper and the lifter make 11.
    ASSERT_GE(before.actors.size(), 11u);
    ASSERT_EQ(before.joints.size(), 2u);
    ASSERT_EQ(before.controllers.size(), 1u);
    // Checked before the save; otherwise the comparison of sleeping states could pass with no
    // sleeping body in the world.
    EXPECT_TRUE(before.actors.at(sleeper_->get_handle()).sleeping);
    const std::vector<uint8_t> first = save_world();

    ASSERT_TRUE(load_world(first));
    const WorldState after = capture_world();
    // Nothing is stepped between the load and this comparison, so any difference comes from saving
    // or loading.
    expect_same_world(before, after);
    ps::Scene& scene = *physics::physx_server.get_scene(physics::main_scene);
    EXPECT_FALSE(scene.get_group_collision_flag(5, 2));
    // The neighbouring pair still collides, so the load did not simply switch off everything for
    // group 2.
    EXPECT_TRUE(scene.get_group_collision_flag(2, 4));
    EXPECT_EQ(scene.get_filter_settings().constants[1].bits[3], 0x80000000u);
    EXPECT_EQ(scene.get_filter_settings().constants[0].bits[0], 0x11u);
    EXPECT_EQ(scene.get_material_count(), 6u);
    EXPECT_EQ(scene.get_pair_count(), 2u) << "the controller's ignore pair and the shape pair";
    // Taken before the world steps on, because a single step would change the poses and with them
    // the bytes.
    EXPECT_EQ(save_world(), first);

    // The world goes on: the chain still hangs from its hinge, joints are
    // back on their actors' lists, the kinematic box holds where it is
    // moved, and the objects can go.
    set_vector(lifter_, core::property_id::actor::kinematic_target_position, {-8.0f, 8.0f, 3.5f});
    step_main(30);
    EXPECT_EQ(get(lifter_, core::property_id::actor::kinematic).get_u32(), 1u);
    // The target lies 0.5 above the box's old height of 3, so reaching 3.5 shows that the loaded
    // body still follows targets.
    EXPECT_NEAR(lifter_->get_sdk_actor()->get_global_position().z, 3.5f, 1e-4f);
    EXPECT_NE(chain_[0]->get_joint_list_head(), nullptr);
    // Thirty steps of free fall would take the box well over a unit down; staying within 0.1 of
    // 5.75 means the loaded joint holds.
    EXPECT_NEAR(chain_[0]->get_sdk_actor()->get_global_position().z, 5.75f, 0.1f);
    core::destroy_object(chain_[0]);
    // Both joints name chain_[0], one as its second actor and one as its first, so destroying it
    // takes both with it and leaves none.
    EXPECT_EQ(physics::physx_joint_server.get_live_count(), 0u);
}

// The block with every handle of a live actor, joint or controller object
// replaced by its number in the order the block names them first: handles
// depend on what the process made and freed before.
std::vector<uint8_t> number_handles(std::vector<uint8_t> block) {
    std::set<uint32_t> live;
    // Handles of these three servers count as live; any other word in the block is left as it is.
    for (const core::ServerBase* server : std::initializer_list<const core::ServerBase*>{
             &physics::physx_actor_server, &physics::physx_joint_server, &physics::physx_controller_server}) {
        core::for_each_live_object(server, [&](core::ServerObject* object) { live.insert(object->get_handle()); });
    }
    std::map<uint32_t, uint32_t> numbers;
    // Goes forward a byte at a time because the records contain one-byte and two-byte fields, so a
    // handle need not lie on a four-byte boundary. The condition leaves up to three last bytes
    // unread, where no whole word fits.
    for (size_t at = 0; at + sizeof(uint32_t) <= block.size();) {
        uint32_t word = 0;
        std::memcpy(&word, &block[at], sizeof word);
        if (live.count(word) == 0) {
            ++at;
            continue;
        }
        // try_emplace keeps an existing entry, so a handle that comes again gets its first number.
        // The first handle met becomes 0xABCD0000, the next new one 0xABCD0001.
        const uint32_t number =
            numbers.try_emplace(word, 0xABCD0000u + static_cast<uint32_t>(numbers.size())).first->second;
        std::memcpy(&block[at], &number, sizeof number);
        // Steps over the whole replaced word, so that no part of the new number is taken for the
        // start of another handle.
        at += sizeof number;
    }
    return block;
}

// The scene block of a world with every kind of record, against the bytes
// the format gave when it was fixed: a faster writer must not move a byte.
TEST_F(PhysXWorldSave, AWorldSavesToTheBytesOfItsFormat) {
    build_world();
    // A general rotation, so the expected bytes include rows other than those of the identity.
    stack_[2]->get_sdk_actor()->set_global_orientation(geometry::normalize(Quaternion{0.1f, -0.3f, 0.2f, 0.9f}));
    // Joins two actors of different kinds, a box and a hull, besides the joints of the chain.
    add_joint(stack_[0], hull_, {0.5f, 0, 0}, {-0.5f, 0, 0});
    const std::vector<uint8_t> block = save_block();
    // Only this copy is compared with the file; the raw block with its real handles is kept for
    // the checks after the load.
    const std::vector<uint8_t> numbered = number_handles(block);
    const std::string path = std::string(ZOLT_TEST_SOURCE_PATH) + "/zolt/physics/physics_world_block.bin";
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << path;
    const std::vector<uint8_t> expected{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Checked first so that the loop cannot run past the end of the shorter list.
    ASSERT_EQ(numbered.size(), expected.size());
    for (size_t index = 0; index < numbered.size(); ++index) {
        // Stops at the first byte that differs, whose offset leads to the record that moved.
        ASSERT_EQ(numbered[index], expected[index]) << "byte " << index;
    }
    // Saved again, and after a load, the block is the same.
    EXPECT_EQ(save_block(), block);
    ASSERT_TRUE(load_world(save_world()));
    // Compared with the handles still in place, which also shows that a load gives the objects
    // their old handles.
    EXPECT_EQ(save_block(), block);
}

// Hands its bytes on every 61: records written in place meet the buffer's
// end at every offset and go through the stream's general copy there.
class SmallBufferSaveStream final : public storage::SaveStream {
public:
    // The base class writes into this buffer and calls flush_buffer to have it emptied.
    SmallBufferSaveStream() { set_buffer(buffer_, sizeof buffer_); }
    bool open(uint32_t) override { return true; }
    bool finish() override {
        // Hands over what is left in a buffer that is not yet full; without it the tail of the
        // save would be missing.
        flush_used();
        return true;
    }
    const std::vector<uint8_t>& get_bytes() const { return bytes_; }

protected:
    // Copies the used bytes away and leaves the buffer reference as it was, so the stream goes on
    // writing into the same 61 bytes.
    void flush_buffer(uint8_t*& buffer, uint32_t&, uint32_t used) override {
        bytes_.insert(bytes_.end(), buffer, buffer + used);
    }

private:
    // 61 is 15 × 4 + 1, so in a run of four-byte words the first buffer end cuts a word after one
    // byte, the next after two and the third after three.
    uint8_t buffer_[61];
    std::vector<uint8_t> bytes_;
};

TEST_F(PhysXWorldSave, RecordsAcrossTheStreamBuffersEndWriteTheSameBytes) {
    build_world();
    add_joint(stack_[0], hull_, {0.5f, 0, 0}, {-0.5f, 0, 0});
    SmallBufferSaveStream small;
    physics::physx_server.save_scenes(small);
    // Must come before the bytes are read, since the last part of the block is still in the buffer
    // until then.
    ASSERT_TRUE(small.finish());
    // save_block writes the same world through the ordinary test stream, so the two outputs may
    // differ only if the buffer's end changes what is written.
    EXPECT_EQ(small.get_bytes(), save_block());
}

TEST_F(PhysXWorldSave, EmptyWorldWritesEachSceneAsItsListsEnds) {
    const std::vector<uint8_t> block = save_block();
    ps::Scene& main = *physics::physx_server.get_scene(physics::main_scene);
    // A four-byte count and the default material without an index, followed by an index and a
    // record for each further material. With six materials that is six times 4 plus the record
    // size.
    const uint32_t material_bytes = 4 + physics::world_record::material_size +
                                    (main.get_material_count() - 1) * (4 + physics::world_record::material_size);
    // Each scene still writes its words and filter settings when it has no actors, so an empty
    // scene has a fixed size.
    const uint32_t scene_bytes = 4 + 4 + 4 + 4 + 4 + physics::world_record::filter_settings_size + 4;
    // Scene 1 has only its default material; scene descriptions have no bounds or limits.
    EXPECT_EQ(block.size(), 2 * 14 + material_bytes + (4 + physics::world_record::material_size) + 2 * scene_bytes);
    EXPECT_EQ(load_world(save_world()), true);
    // Loading an empty world must not add anything, such as a second set of materials.
    EXPECT_EQ(save_block(), block);
}

TEST_F(PhysXWorldSave, RotationsReadFromASaveWriteTheSameRows) {
    // The memory of loaded rotations is shared by the process, so rows left by an earlier load
    // could otherwise answer for these.
    physics::world_record::forget_loaded_rotations();
    // Rows of a turn that a quaternion does not give back bit for bit.
    const float turned[12] = {0.36f, 0.48f, -0.8f, -0.8f, 0.6f, 0.0f, 0.48f, 0.64f, 0.6f, 1.0f, 2.0f, 3.0f};
    ps::Pose pose;
    // The first nine floats are the rows of the rotation and the last three the position, here (1,
    // 2, 3).
    ASSERT_TRUE(physics::world_record::words_to_pose(turned, pose));
    float back[12];
    physics::world_record::pose_to_words(pose, back);
    // The quaternion alone would give slightly different rows; they match because loading
    // remembers the rows that belong to the quaternion it made.
    EXPECT_EQ(std::memcmp(back, turned, sizeof back), 0);
    // Turning the x axis gives the first column, which is elements 0, 3 and 6 of the array: 0.36,
    // -0.8 and 0.48. This would fail if rows and columns were exchanged.
    const Vector3 turned_x = geometry::rotate(pose.orientation, {1, 0, 0});
    EXPECT_NEAR(turned_x.x, 0.36f, 1e-5f);
    EXPECT_NEAR(turned_x.y, -0.8f, 1e-5f);
    EXPECT_NEAR(turned_x.z, 0.48f, 1e-5f);
    // The 0.5 makes the first two rows no longer perpendicular, so this is not a rotation.
    const float sheared[12] = {1, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // The rows are perpendicular and of length 1, but the determinant is -1: a reflection, which
    // no quaternion can express.
    const float mirrored[12] = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_FALSE(physics::world_record::words_to_pose(sheared, pose));
    EXPECT_FALSE(physics::world_record::words_to_pose(mirrored, pose));
}

// The identity takes a short way through a save; it must round-trip as any
// other turn does: rows near the identity that load as the identity
// quaternion (a last bit off, a negative zero) write those rows again, and rows that another quaternion made
// load as the quaternion saved last with them.
TEST_F(PhysXWorldSave, IdentityTurnsRoundTripAsOtherTurnsDo) {
    // Loaded and saved rotations are remembered separately, and both memories are emptied so that
    // the case starts from nothing.
    physics::world_record::forget_loaded_rotations();
    physics::world_record::forget_saved_rotations();
    const geometry::Quaternion identity{0, 0, 0, 1};
    ps::Pose pose;
    float back[12];
    // 0.99999994f is the float just below 1, and -0.0f equals 0 in a comparison but has other
    // bits. Both are lost if the rows are rebuilt from the quaternion.
    const float near_identity[2][12] = {{1, 0, 0, 0, 1, 0, 0, 0, 0.99999994f, 4, 5, 6},
                                        {1, -0.0f, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6}};
    for (const auto& rows : near_identity) {
        ASSERT_TRUE(physics::world_record::words_to_pose(rows, pose));
        // The quaternion has to be the identity bit for bit, since that is what sends the pose
        // down the short way.
        ASSERT_EQ(std::memcmp(&pose.orientation, &identity, sizeof identity), 0);
        physics::world_record::pose_to_words(pose, back);
        EXPECT_EQ(std::memcmp(back, rows, sizeof back), 0);
        // Both sets of rows give the same quaternion, so the first is forgotten before the second
        // is loaded.
        physics::world_record::forget_loaded_rotations();
    }

    // The opposite quaternion describes the same turn and gives the same rows, so the rows alone
    // cannot tell which of the two was saved.
    const geometry::Quaternion negated{0, 0, 0, -1};
    const float identity_rows[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (const bool identity_last : {true, false}) {
        SCOPED_TRACE(identity_last ? "identity saved last" : "negated saved last");
        physics::world_record::forget_saved_rotations();
        // The order of the two saves is what is tested: both write identity_rows, and the one
        // written last decides what a load returns.
        for (const geometry::Quaternion& turn :
             identity_last ? std::array{negated, identity} : std::array{identity, negated}) {
            physics::world_record::pose_to_words({{0, 0, 0}, turn}, back);
            EXPECT_EQ(std::memcmp(back, identity_rows, sizeof back), 0);
        }
        ASSERT_TRUE(physics::world_record::words_to_pose(identity_rows, pose));
        const geometry::Quaternion& expected = identity_last ? identity : negated;
        // Compared by bits, because as rotations the two answers would be equal and a mix-up would
        // pass.
        EXPECT_EQ(std::memcmp(&pose.orientation, &expected, sizeof expected), 0);
        // Otherwise the second pass could be answered from what the first one loaded.
        physics::world_record::forget_loaded_rotations();
    }
}

// A joint that broke is saved broken: after the load it answers state 2,
// stays on its actor's list and holds nothing, so the box it held falls on;
// the world saves to the bytes it came from. A save whose record lacks the
// broken mark, as saves before it, brings the joint back whole.
TEST_F(PhysXWorldSave, ABrokenJointLoadsBrokenAndHoldsNothing) {
    namespace jp = physics::joint_property;
    physics::PhysXActor* const box = add_box({0.0f, 6.0f, 5.25f}, 0.25f);
    // Kept as handles, because after a load the objects are looked up again and not reached
    // through the old pointers.
    const core::ObjectHandle box_handle = box->get_handle();
    physics::PhysXJoint* const joint = add_joint(nullptr, box, {0, 6, 5.5f}, {0, 0, 0.25f});
    const core::ObjectHandle handle = joint->get_handle();
    ps::D6JointDescriptor weak;
    joint->save_to_descriptor(weak);
    // The box has side 0.5 and density 1, so its mass is 0.125 and its weight about 1.2. A limit
    // of 0.1 is far below that, and the joint breaks within the three steps.
    weak.max_force = 0.1f;
    ASSERT_TRUE(joint->get_sdk_joint()->load_from_desc(weak));
    step_main(3);
    ASSERT_EQ(get(joint, jp::state).get_u32(), 2u);
    // Saved after the break, so these bytes carry the broken mark.
    const std::vector<uint8_t> saved = save_world();

    // Looks the joint up on each use, so it answers for the world loaded last.
    const auto loaded = [handle] { return physics::physx_joint_server.get_joint(handle); };
    const auto box_z = [box_handle] {
        return physics::physx_actor_server.get_actor(box_handle)->get_sdk_actor()->get_global_position().z;
    };
    ASSERT_TRUE(load_world(saved));
    ASSERT_NE(loaded(), nullptr);
    EXPECT_EQ(get(loaded(), jp::state).get_u32(), 2u);
    EXPECT_EQ(get(loaded(), jp::has_sdk_object).get_u32(), 1u);
    EXPECT_EQ(get(loaded(), jp::second_actor).get_u32(), box_handle);
    // A broken joint keeps its place on the actor's list, so destroying the actor can still find
    // it.
    EXPECT_EQ(physics::physx_actor_server.get_actor(box_handle)->get_joint_list_head(), loaded());
    EXPECT_EQ(save_world(), saved);
    const float fell_from = box_z();
    step_main(30);
    // Thirty steps of 0.01667 make half a second, in which free fall covers about 1.2. The world
    // has no ground to stop the box, and half a unit leaves room for damping.
    EXPECT_LT(box_z(), fell_from - 0.5f) << "nothing holds the box";
    EXPECT_EQ(get(loaded(), jp::state).get_u32(), 2u);

    // The joint flags stand 92 bytes into the joint's entry: its handle, two
    // actor handles, six vectors and two floats.
    std::vector<uint8_t> older = saved;
    // The entry begins with its own handle, 0 for the world side and the box's handle. Twelve
    // bytes together are distinct enough to find it by.
    const std::vector<uint32_t> entry = {handle, 0, box_handle};
    std::vector<uint8_t> pattern(entry.size() * 4);
    std::memcpy(pattern.data(), entry.data(), pattern.size());
    const auto found = std::search(older.begin(), older.end(), pattern.begin(), pattern.end());
    ASSERT_NE(found, older.end());
    uint32_t flags = 0;
    std::memcpy(&flags, &*(found + 92), 4);
    // Finding the mark set here also confirms that 92 is the right offset before the word is
    // changed.
    EXPECT_EQ(flags & physics::world_record::joint_flag_broken, physics::world_record::joint_flag_broken);
    flags &= ~physics::world_record::joint_flag_broken;
    std::memcpy(&*(found + 92), &flags, 4);
    ASSERT_TRUE(load_world(older));
    // Without the mark the joint comes back in state 1, although its low force limit is saved too;
    // nothing has been stepped since the load.
    EXPECT_EQ(get(loaded(), jp::state).get_u32(), 1u);
}

// Each case damages one field of the saved world; the load refuses it and
// the snapshot the save manager keeps puts the running world back.
TEST_F(PhysXWorldSave, DamagedWorldsAreRefusedAndTheRunningWorldStays) {
    build_world();
    step_main(5);
    const std::vector<uint8_t> world = save_world();
    // No step lies between this save and the one above, so the block appears in the full save byte
    // for byte and can be found by searching.
    const std::vector<uint8_t> block = save_block();
    const auto block_at =
        static_cast<size_t>(std::search(world.begin(), world.end(), block.begin(), block.end()) - world.begin());
    ASSERT_LT(block_at, world.size());
    // Finds a run of words by value, starting at the block so that equal words in other servers'
    // parts are not taken for it.
    const auto find = [&](const std::vector<uint32_t>& words) {
        std::vector<uint8_t> pattern(words.size() * 4);
        std::memcpy(pattern.data(), words.data(), pattern.size());
        const auto found = std::search(world.begin() + static_cast<std::ptrdiff_t>(block_at), world.end(),
                                       pattern.begin(), pattern.end());
        EXPECT_NE(found, world.end());
        return static_cast<size_t>(found - world.begin());
    };
    // The first material index and the ground's shape, the first actor of the main scene.
    const size_t materials = block_at + 28;
    // Skips the four-byte count and the default material, which has no index of its own.
    const size_t first_index = materials + 4 + physics::world_record::material_size;
    // After the five indexed materials comes the ground's entry: its handle (4), its placement of
    // twelve floats (48) and 11 more bytes (4 + 2 + 1 + 4), after which its first shape starts.
    const size_t ground_shape = first_index + 5 * (4 + physics::world_record::material_size) + 4 + 48 + 4 + 2 + 1 + 4;
    // The entry number alone is a common value, so the words before and after it are part of the
    // pattern.
    const size_t hull_key = find({hull_resource, hull_mesh_entry, std::bit_cast<uint32_t>(1.0f)});
    // The hinge's first side is the world, saved as 0, followed by the box's handle. Four bytes
    // further on is therefore the second actor.
    const size_t world_joint = find({0, chain_[0]->get_handle()});
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        uint32_t size;
    };
    // The offsets follow the record layout: a shape is its type (4), its pose (48), 4 more bytes,
    // the group (2) and the material (2). In a placement the nine rotation floats take 36 bytes,
    // so + 36 hits the position's x.
    const Case cases[] = {
        {"bounds byte is neither 0 nor 1", block_at + 12, 2, 1},
        {"no materials", materials, 0, 4},
        {"material index going back", first_index, 0, 4},
        {"unknown material index of a shape", ground_shape + 4 + 48 + 4 + 2, 999, 2},
        {"shape group beyond the groups", ground_shape + 4 + 48 + 4, 40, 2},
        {"wheel shape", ground_shape, 4, 4},
        {"plane turned by a sheared matrix", ground_shape + 4 + 4, std::bit_cast<uint32_t>(0.5f), 4},
        {"shape entry past its resource", hull_key + 4, 99, 4},
        {"mesh in a resource that is not there", hull_key, 0x50090011, 4},
        {"joint naming a missing actor", world_joint + 4, chain_[0]->get_handle() + 0x10000, 4},
        {"actor handle of another server", ground_shape - (48 + 4 + 2 + 1 + 4) - 4, 0x01300001, 4},
        {"actor placed beyond any world", ground_shape - (48 + 4 + 2 + 1 + 4) + 36, std::bit_cast<uint32_t>(1e30f), 4},
    };
    const std::vector<uint8_t> running = save_world();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy, so exactly one field is wrong in every load.
        std::vector<uint8_t> damaged = world;
        // Copies the first size bytes of value, which are its low bytes on a little-endian
        // machine: 999 in two bytes is E7 03.
        std::memcpy(damaged.data() + c.offset, &c.value, c.size);
        storage::WorldSnapshot snapshot;
        // Taken before the load, because a refused load has already given up the running world by
        // the time it fails.
        ASSERT_TRUE(snapshot.take());
        EXPECT_FALSE(load_world(damaged));
        ASSERT_TRUE(snapshot.restore());
        // The restored world must save to the same bytes, which also gives the next case the same
        // starting point.
        EXPECT_EQ(save_world(), running);
    }
    // Cut anywhere inside the block: the world left has both scenes, empty.
    for (const size_t cut : {block_at + 3, block_at + block.size() / 2, block_at + block.size() - 1}) {
        // The cuts fall in the first scene description, in the middle of the block and one byte
        // before its end. No snapshot is restored here, so what the failed load leaves behind can
        // be seen.
        EXPECT_FALSE(load_world(std::vector<uint8_t>(world.begin(), world.begin() + static_cast<std::ptrdiff_t>(cut))));
        for (uint32_t scene = 0; scene < physics::scene_count; ++scene) {
            ASSERT_NE(physics::physx_server.get_scene(scene), nullptr) << "cut at " << cut;
            EXPECT_EQ(physics::physx_server.get_scene(scene)->get_actor_count(), 0u);
        }
    }
}

// The restart for a load builds no scenes, the scene block does. A world
// saved without the controller server has no block: it loads with both
// scenes built as a restart builds them, and steps.
TEST_F(PhysXWorldSave, AWorldWithoutTheSceneBlockLoadsWithBothScenes) {
    // Taken out before the save, since the block is written only with this server registered.
    physics::physx_controller_server.unregister_server();
    const std::vector<uint8_t> bare = save_world();
    ASSERT_TRUE(load_world(bare));
    for (uint32_t scene = 0; scene < physics::scene_count; ++scene) {
        ASSERT_NE(physics::physx_server.get_scene(scene), nullptr);
        EXPECT_EQ(physics::physx_server.get_scene(scene)->get_actor_count(), 0u);
    }
    // Six materials mean the main scene got its full set and not just the default one.
    EXPECT_EQ(physics::physx_server.get_scene(physics::main_scene)->get_material_count(), 6u);
    step_main(2);
    // TearDown unregisters this server, so it has to be registered again by then.
    physics::physx_controller_server.register_server();
}

}  // namespace
}  // namespace zolt::test
