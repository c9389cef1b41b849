// The properties of the four physics objects, read and written as a script
// does: one live object of each kind, made through the builtins, and a table
// of every kind of value each answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "physx_resource_test_support.h"
#include "zolt/physics/physx_cloth.h"
#include "zolt/physics/physx_cloth_server.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_joint.h"

namespace zolt::test {
namespace {

namespace ap = physics::actor_property;
namespace cp = physics::controller_property;
namespace lp = physics::cloth_property;
namespace jp = physics::joint_property;

// Its bits go through word() into the first component of a velocity, to show that one NaN lane
// makes the whole vector refused.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t cloth_resource = 0x50090051;

namespace calls {
// Each kind follows one pattern: acquire returns a handle, the setters take that handle as their
// first word, create reads from it, and release gives it back.
constexpr uint32_t controller_create = 376, controller_acquire = 484, controller_release = 485, controller_radius = 486,
                   controller_height = 487, controller_up_axis = 488, cloth_create = 374, cloth_acquire = 492,
                   cloth_release = 493, cloth_mesh = 494, cloth_position = 495, joint_create = 378, joint_acquire = 435,
                   joint_release = 436, joint_second_actor = 438, joint_anchor = 439, joint_axis = 440;
}  // namespace calls

// These values index both group_names and objects_, so their order must match the names below, and
// kind_count must stay last because it sizes both arrays.
enum Kind { actor, controller, cloth, joint, kind_count };
constexpr std::string_view group_names[kind_count] = {"actor", "controller", "cloth", "joint"};

std::vector<uint8_t> make_cloth_square() {
    physics::CookedMesh mesh;
    mesh.kind = physics::CookedMeshKind::cloth;
    make_floor_grid(0.5f, 4, 0.0f, &mesh.vertices, &mesh.indices);
    // One flag word per vertex, all zero at first, so the flag array always has the length of the
    // vertex array whatever size the grid has.
    mesh.vertex_flags.assign(mesh.vertices.size(), 0);
    mesh.vertex_flags[0] = physics::cloth_vertex_flag_attached;
    return physics::write_physics_resource({physics::write_cooked_mesh(mesh)});
}

class PhysXPropertyTables : public PhysXResourceWorld {
protected:
    void SetUp() override {
        // The base fixture comes first. Both servers are registered and the cloth resource is
        // added before start(), and the objects are made after it, because add_cloth names that
        // resource and creates its object through the cloth server.
        PhysXResourceWorld::SetUp();
        physics::physx_controller_server.register_server();
        physics::physx_cloth_server.register_server();
        add_resource(cloth_resource, make_cloth_square());
        start();
        objects_[actor] = add_box({0, 1, 5}, 0.25f);
        objects_[controller] = add_controller();
        objects_[cloth] = add_cloth();
        // The joint is made last because it takes the handle of the box. The cast undoes the
        // widening to ServerObject* that storing the box in objects_ caused.
        objects_[joint] = add_joint(static_cast<physics::PhysXActor*>(objects_[actor]));
        // The add functions only use EXPECT and return their object even when create fails. This
        // fatal check is what keeps a test body from running on such an object, since gtest skips
        // the body after a fatal failure in SetUp; TearDown still runs.
        for (const core::ServerObject* object : objects_) {
            ASSERT_EQ(get(object, ap::has_sdk_object).get_u32(), 1u);
        }
    }
    // Teardown mirrors SetUp: the servers leave in reverse order of registration, and the base
    // world goes last.
    void TearDown() override {
        physics::physx_cloth_server.unregister_server();
        physics::physx_controller_server.unregister_server();
        PhysXResourceWorld::TearDown();
    }

    static core::ServerObject* add_controller() {
        using namespace calls;
        // The words after owner are raw 32-bit values: floats must pass through word(), while
        // integers such as the axis number 2 go in as they are.
        const uint32_t owner = call_builtin_words(controller_acquire).word();
        call_builtin_words(controller_radius, {owner, word(0.3f)});
        call_builtin_words(controller_height, {owner, word(1.0f)});
        call_builtin_words(controller_up_axis, {owner, 2});
        // The server object has to exist before the create call, which takes its handle as the
        // first argument.
        core::ServerObject* const object = physics::physx_controller_server.create_object_internal(0);
        EXPECT_EQ(call_builtin_words(controller_create, {object->get_handle(), 0, owner, word(1.0f), 0, 1}).word(), 1u);
        call_builtin_words(controller_release, {owner});
        return object;
    }
    static core::ServerObject* add_cloth() {
        using namespace calls;
        const uint32_t owner = call_builtin_words(cloth_acquire).word();
        call_builtin_words(cloth_mesh, {owner, cloth_resource, 0});
        // A plain 0 can stand for a float here because 0.0f has all bits clear; the cloth is
        // placed at (0, 0, 2).
        call_builtin_words(cloth_position, {owner, 0, 0, word(2.0f)});
        core::ServerObject* const object = physics::physx_cloth_server.create_object_internal(0);
        EXPECT_EQ(call_builtin_words(cloth_create, {object->get_handle(), 0, owner}).word(), 1u);
        call_builtin_words(cloth_release, {owner});
        return object;
    }
    // A hinge from the world to the box.
    static core::ServerObject* add_joint(physics::PhysXActor* box) {
        using namespace calls;
        const uint32_t owner = call_builtin_words(joint_acquire).word();
        // Only the second side gets an actor. The first is left unset, which makes that side the
        // world.
        call_builtin_words(joint_second_actor, {owner, box->get_handle()});
        // Side 0 is anchored in the world at (0, 0, 5), side 1 in the box's own frame at (0, -1,
        // 0). With the box centred at (0, 1, 5) both name the same point, so the joint starts with
        // its anchors together. Moving the box in SetUp means changing these too.
        call_builtin_words(joint_anchor, {owner, 0, 0, 0, word(5)});
        call_builtin_words(joint_anchor, {owner, 1, 0, word(-1), 0});
        for (const uint32_t which : {0u, 1u}) {
            // Both sides get the same pair of perpendicular directions, (1, 0, 0) and (0, 1, 0),
            // so the two frames agree while the box is unturned.
            call_builtin_words(joint_axis, {owner, which, word(1), 0, 0, 0, word(1), 0});
        }
        core::ServerObject* const object = physics::physx_joint_server.create_object_internal(0);
        EXPECT_EQ(call_builtin_words(joint_create, {object->get_handle(), owner}).word(), 1u);
        call_builtin_words(joint_release, {owner});
        return object;
    }

    core::ServerObject* objects_[kind_count] = {};
};

// Every id of a kind answers its own type by its bare key, but those that
// only a setter takes.
TEST_F(PhysXPropertyTables, EveryIdAnswersItsTypeByItsBareKey) {
    const uint32_t set_only[] = {ap::kinematic_target_position, ap::kinematic_target_orientation, ap::material,
                                 ap::group};
    for (int kind = 0; kind < kind_count; ++kind) {
        for (const core::PropertyIdRow& row : core::property_id_rows) {
            if (row.group != group_names[kind]) {
                continue;
            }
            // The set-only list holds actor ids, so it is consulted for the actor alone; an equal
            // id in another group would still be expected to answer.
            const bool answered =
                kind != actor || std::find(std::begin(set_only), std::end(set_only), row.id) == std::end(set_only);
            // The mask drops the type byte at the top and leaves the key. The answer must be the
            // full typed id, or 0 for a set-only one.
            EXPECT_EQ(core::get_property_type(objects_[kind], row.id & 0xFFFFFF), answered ? row.id : 0u)
                << row.group << "." << row.name;
            // The XOR flips the low three bits of the type byte, so the type always differs while
            // the key stays: type 1 becomes 6. A row of type 7 would become type 0, the bare key,
            // which does answer, so such a row would break this check.
            const uint32_t other_type = row.id ^ 0x07000000u;
            EXPECT_EQ(core::get_property_type(objects_[kind], other_type), 0u) << row.group << "." << row.name;
        }
    }
}

// One case per kind of value: a set through the typed id, its answer, and
// what the bare key reads back after it.
TEST_F(PhysXPropertyTables, EachKindOfValueSetsAndReadsBackAcrossTheObjects) {
    // (0, 0, root, root) has length 1 and is a quarter turn about z. It is compared bit for bit
    // after the set, so it must come back without being rescaled.
    const float root = std::sqrt(0.5f);
    struct Case {
        const char* name;
        Kind kind;
        uint32_t id;
        std::array<uint32_t, 4> value;
        // Tells whether the id can be set, not whether the value was taken: damping -1 answers
        // true and leaves the old value, while a read-only id answers false.
        bool answer;
        // What the bare key reads after the set, unless it keeps what it
        // read before.
        std::array<uint32_t, 4> read_back;
        bool keeps = false;
    };
    constexpr bool kept = true;
    const uint32_t one = word(1), two = word(2), three = word(3), half = word(0.5f), nan_word = word(nan);
    // The rows run in order on the same live objects, so state carries over: the refused damping
    // of -1 must leave the 0.5 set by the row before it. The event word keeps only its top six
    // bits, 0xFFFFFFFF reading back as 0xFC000000. The refused cloth link reads 0 and is therefore
    // not marked as kept.
    const Case cases[] = {
        {"actor word", actor, ap::user_value, {7}, true, {7}},
        {"actor event word keeps its top bits", actor, ap::event_word, {0xFFFFFFFF}, true, {0xFC000000}},
        {"actor float", actor, ap::linear_damping, {half}, true, {half}},
        {"actor float refused", actor, ap::linear_damping, {word(-1)}, true, {}, kept},
        {"actor vector", actor, ap::linear_velocity, {one, two, three}, true, {one, two, three}},
        {"actor vector refused", actor, ap::linear_velocity, {nan_word, 0, 0}, true, {}, kept},
        {"actor quaternion",
         actor,
         ap::orientation,
         {0, 0, word(root), word(root)},
         true,
         {0, 0, word(root), word(root)}},
        {"actor read-only float", actor, ap::mass, {one}, false, {}, kept},
        {"controller word", controller, cp::interaction, {1}, true, {1}},
        {"controller float", controller, cp::height, {two}, true, {two}},
        {"controller float refused", controller, cp::radius, {0}, true, {}, kept},
        {"controller vector", controller, cp::position, {one, two, three}, true, {one, two, three}},
        {"controller read-only link", controller, cp::pushed_actor, {0}, false, {}, kept},
        {"cloth word", cloth, lp::solver_iterations, {9}, true, {9}},
        {"cloth inverted flag", cloth, lp::collision_enabled, {0}, true, {0}},
        {"cloth float", cloth, lp::damping_coefficient, {half}, true, {half}},
        {"cloth float refused", cloth, lp::damping_coefficient, {two}, true, {}, kept},
        {"cloth vector", cloth, lp::external_acceleration, {one, two, three}, true, {one, two, three}},
        {"cloth link refused", cloth, lp::mesh, {0x12345}, true, {0}},
        {"joint word", joint, jp::recipient, {0x5}, true, {0x5}},
        {"joint vector", joint, jp::drive_linear_velocity, {one, two, three}, true, {one, two, three}},
        {"joint quaternion",
         joint,
         jp::drive_orientation,
         {0, 0, word(root), word(root)},
         true,
         {0, 0, word(root), word(root)}},
        {"joint quaternion refused", joint, jp::drive_orientation, {0, 0, 0, two}, true, {}, kept},
        {"joint read-only word", joint, jp::state, {5}, false, {}, kept},
        {"has SDK object is read only", cloth, lp::has_sdk_object, {0}, false, {}, kept},
    };
    for (const Case& c : cases) {
        core::Property value;
        value.id = c.id;
        std::copy(c.value.begin(), c.value.end(), value.value);
        core::ServerObject* const object = objects_[c.kind];
        // Must be read before the set, since the rows marked kept compare against it.
        const core::Property before = get(object, c.id);
        EXPECT_EQ(object->set_property(c.id, value), c.answer) << c.name;
        const core::Property back = get(object, c.id & 0xFFFFFF);
        EXPECT_EQ(back.id, c.id) << c.name;
        // All four lanes are compared as raw bits. Lanes a row does not list are zero, so a
        // narrower value must also read back zero in the lanes it does not use.
        for (int lane = 0; lane < 4; ++lane) {
            const uint32_t expected = c.keeps ? before.value[lane] : c.read_back[lane];
            EXPECT_EQ(back.value[lane], expected) << c.name << " lane " << lane;
        }
    }
    // A set by the bare key, and a get with another type's id, fall to what
    // every object answers.
    core::Property value;
    value.set_u32(ap::user_value & 0xFFFFFF, 3);
    EXPECT_FALSE(objects_[actor]->set_property(ap::user_value & 0xFFFFFF, value));
    core::Property out;
    EXPECT_FALSE(objects_[joint]->get_property(core::make_property_id(core::property_type::floating, 0x12C), out));
    // The handle belongs to the base properties and does answer to a bare key, on a joint as well,
    // unlike the mistyped id above.
    EXPECT_TRUE(objects_[joint]->get_property(core::base_property::handle & 0xFFFFFF, out));
    EXPECT_EQ(out.get_u32(), objects_[joint]->get_handle());
}

}  // namespace
}  // namespace zolt::test
