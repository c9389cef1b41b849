/*
 * Checks that script game objects can be found by a network key, that a message given to one
 * starts a handler task or moves a state machine, and that messages from the network are held to
 * stricter rules than local ones. The fixture loads a small script program, then registers the
 * servers whose objects the tests create. Tests build objects and messages through those servers,
 * set properties that attach handlers, and judge the result by the tasks an object owns and by
 * which handles still resolve. The key table is shared by the objects, so its free entry count is
 * compared with the full size to show that entries are returned.
 */
#include "zolt/network/game_server.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/world_round_trip.h"
#include "zolt/core/events/listener_server.h"
#include "zolt/core/events/message.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/script/state_machine.h"
#include "zolt/core/script/task.h"
#include "zolt/core/script/task_server.h"
#include "zolt/core/script/task_test_support.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/network/game_builtins.h"

namespace zolt::servers {
namespace {

using core::Task;

// Entry 4 is the handler task of game objects and of state-machine
// transitions; entry 6 a machine whose state 0 goes to state 1 on 0x10.
const std::string game_code =
    ".code 0 1\n"
    ".entry idle\n.entry idle\n.entry idle\n.entry idle\n"
    ".entry handler_task\n"
    ".entry idle\n"
    ".entry definition\n"
    "definition:\n"
    "    .word 0, states\n"
    "states:\n"
    "    .word 0, 0, 0, 1, transitions0\n"
    "    .word 0, 0, 0, 0, transitions0\n"
    "transitions0:\n"
    "    .word 0x00000010, 0, 1\n"
    "idle:\n    end_task\n"
    "handler_task:\n    set_r0 0\n    wait\n    end_task\n";

// The final digit picks entry 6, counting the .entry lines of game_code from 0, which is the one
// labelled definition. Inserting or removing an entry above it means changing this value too.
constexpr uint32_t machine_reference = 0x4006;
// Only passed through: the handler task receives this number unchanged as its argument 1, while
// the code that runs is the handler_task entry.
constexpr uint32_t handler_code_reference = 0x12345;

class GameServerTest : public ::testing::Test {
protected:
    // The servers must be registered before a test body runs, since make_object and make_message
    // create through them.
    GameServerTest() : world_({game_code}) {
        core::dictionary_server.register_server();
        core::listener_server.register_server();
        core::message_server.register_server();
        core::state_machine_server.register_server();
        game_server.register_server();
    }
    // Unregisters in the reverse of the constructor's order, so the game server goes first, while
    // the servers registered before it are still there.
    ~GameServerTest() override {
        game_server.unregister_server();
        core::state_machine_server.unregister_server();
        core::message_server.unregister_server();
        core::listener_server.unregister_server();
        core::dictionary_server.unregister_server();
    }

    static GameObject* make_object() { return static_cast<GameObject*>(game_server.create_object_internal(0)); }
    // A failed assertion here returns from this helper only; the calling test carries on with the
    // property unset.
    static void set_handle_property(ServerObject* object, uint32_t id, uint32_t value) {
        Property property;
        // The property's type is the top byte of its id: 0x3000500 gives 0x03000000.
        property.set_u32(id & 0xFF000000u, value);
        ASSERT_TRUE(object->set_property(id, property));
    }
    static core::Message* make_message(uint32_t id, ObjectHandle recipient, DeliveryMode mode) {
        auto* const message = static_cast<core::Message*>(core::message_server.create_object_internal(id));
        message->set_recipient(recipient);
        message->set_delivery_mode(static_cast<uint32_t>(mode));
        return message;
    }
    // Live handler tasks owned by the object.
    static std::vector<Task*> tasks_of(const GameObject* object) {
        // The pointers refer to task slots, not copies, so a test can still read a slot's handle
        // after its task has ended.
        std::vector<Task*> tasks;
        for (uint32_t slot = 0; slot < core::task_server.get_built_slot_count(); ++slot) {
            Task& task = core::task_server.get_slot(slot);
            // A slot may remain after its task is gone, so a task counts only if its handle still
            // leads back to this same slot.
            if (core::find_task(task.get_handle()) == &task && task.get_owner() == object) {
                tasks.push_back(&task);
            }
        }
        return tasks;
    }
    // Takes a handle rather than a pointer, because the message may already be destroyed when this
    // is asked.
    static bool is_live(ObjectHandle message) { return core::message_server.get_typed_object(message) != nullptr; }

    // As a member it is built before the constructor body registers the servers and destroyed
    // after the destructor body has unregistered them.
    test::ScriptWorld world_;
};

TEST_F(GameServerTest, KeysSharingABucketAreFoundAndRemovedApart) {
    GameObject* const five = make_object();
    GameObject* const other = make_object();
    game_server.insert_key(*five, 5);
    game_server.insert_key(*other, 30005);
    EXPECT_EQ(game_server.find_key(5), five->get_handle());
    EXPECT_EQ(game_server.find_key(30005), other->get_handle());
    // 60005 lies the same 30000 beyond 30005 as that does beyond 5, but is not registered, so a
    // lookup has to compare the whole key and not just find the bucket occupied.
    EXPECT_EQ(game_server.find_key(60005), 0u);
    game_server.remove_key(*five);
    EXPECT_EQ(game_server.find_key(5), 0u);
    EXPECT_EQ(game_server.find_key(30005), other->get_handle());
    // Registering again moves the object to its new key.
    game_server.insert_key(*other, 77);
    EXPECT_EQ(game_server.find_key(30005), 0u);
    EXPECT_EQ(game_server.find_key(77), other->get_handle());
    // One entry is in use: the first object's was given back by remove_key, and moving the other
    // from 30005 to 77 must not leave its old entry behind.
    EXPECT_EQ(game_server.get_free_key_entry_count(), game_key_entry_count - 1);
    core::destroy_object(other);
    EXPECT_EQ(game_server.find_key(77), 0u);
    EXPECT_EQ(game_server.get_free_key_entry_count(), game_key_entry_count);
}

TEST_F(GameServerTest, EndingOneOfTwoObjectsWithOneKeyKeepsTheOther) {
    GameObject* const first = make_object();
    GameObject* const second = make_object();
    game_server.insert_key(*first, 9);
    game_server.insert_key(*second, 9);
    // Removal has to match the object as well as the key; going by key 9 alone could drop the
    // entry of the object that lives on.
    core::destroy_object(second);
    EXPECT_EQ(game_server.find_key(9), first->get_handle());
}

TEST_F(GameServerTest, AHandlerPropertyStartsAnOwnedTaskWithTheMessage) {
    GameObject* const object = make_object();
    core::Message* const message = make_message(0x20, 0, DeliveryMode::normal);
    // With no handler set, the object reports the message as not handled and starts no task.
    EXPECT_FALSE(object->handle_message(message));
    EXPECT_TRUE(tasks_of(object).empty());

    set_handle_property(object, game_object_property::message_handler, handler_code_reference);
    EXPECT_TRUE(object->handle_message(message));
    const std::vector<Task*> tasks = tasks_of(object);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->get_context_handle(), object->get_handle());
    EXPECT_EQ(tasks[0]->get_argument(0), message->get_handle());
    EXPECT_EQ(tasks[0]->get_argument(1), handler_code_reference);
    // Ending the object ends its task.
    core::destroy_object(object);
    EXPECT_EQ(core::find_task(tasks[0]->get_handle()), nullptr);
}

TEST_F(GameServerTest, AStateMachineAndAHandlerBothRun) {
    GameObject* const object = make_object();
    auto* const machine =
        static_cast<core::StateMachine*>(core::state_machine_server.create_object_internal(machine_reference));
    Property state;
    // Puts the machine in state 0, the only state of the definition that has a transition, before
    // the message arrives.
    state.set_u32(core::property_type::unsigned_integer << 24, 0);
    ASSERT_TRUE(machine->set_property(core::state_machine_property::next_state, state));
    set_handle_property(object, game_object_property::state_machine, machine->get_handle());
    set_handle_property(object, game_object_property::message_handler, handler_code_reference);
    // Id 0x10 matches that transition, so the machine goes to state 1; the object's own handler
    // must still get its task from the same message.
    EXPECT_TRUE(object->handle_message(make_message(0x10, object->get_handle(), DeliveryMode::normal)));
    EXPECT_EQ(machine->get_state(), 1);
    EXPECT_EQ(tasks_of(object).size(), 1u);
}

TEST_F(GameServerTest, NetworkMessagesReachOnlyTheObjectsTheyMayReach) {
    GameObject* const object = make_object();
    set_handle_property(object, game_object_property::message_handler, handler_code_reference);
    struct Case {
        const char* what;
        DeliveryMode mode;
        bool accepts;
        uint32_t key;
        bool by_key;
        bool reaches;
    };
    // The first three cases run while the object has key 0, so 41 is still unknown when the third
    // uses it. The last two share key 41 and differ only in the recipient, so order matters here.
    const Case cases[] = {
        {"client message to an object that does not accept them", DeliveryMode::from_client, false, 0, false, false},
        {"client message to an accepting object", DeliveryMode::from_client, true, 0, false, true},
        {"host message to an unregistered key", DeliveryMode::from_host, false, 0, true, false},
        {"host message to a registered key", DeliveryMode::from_host, false, 41, true, true},
        {"host message naming the handle, not the key", DeliveryMode::from_host, false, 41, false, false},
    };
    for (const Case& c : cases) {
        object->set_accepts_client_messages(c.accepts);
        game_server.insert_key(*object, c.key);
        const uint32_t recipient = c.by_key ? 41 : object->get_handle();
        core::Message* const message = make_message(0x20, recipient, c.mode);
        // Read before delivery, as a message that reaches nobody is destroyed by deliver and its
        // pointer must not be used afterwards.
        const ObjectHandle handle = message->get_handle();
        // Handler tasks wait, so those of earlier cases are still counted: the total after each
        // case runs 0, 1, 1, 2, 2. Only the difference tells whether this message arrived.
        const size_t before = tasks_of(object).size();
        core::Message::deliver(message);
        EXPECT_EQ(tasks_of(object).size() - before, c.reaches ? 1u : 0u) << c.what;
        if (!c.reaches) {
            EXPECT_FALSE(is_live(handle)) << c.what;
        }
    }
}

TEST_F(GameServerTest, KeysAndFlagsComeBackWithASavedGame) {
    GameObject* const object = make_object();
    object->set_accepts_client_messages(true);
    game_server.insert_key(*object, 30007);
    set_handle_property(object, 0x3000500, 12);
    // The handle outlasts the load but the pointer may not, so the object is looked up again
    // afterwards.
    const ObjectHandle handle = object->get_handle();
    ASSERT_TRUE(zolt::test::save_and_load_world(0x10000000));
    GameObject* const loaded = find_game_object(handle);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(game_server.find_key(30007), handle);
    EXPECT_EQ(loaded->get_network_key(), 30007u);
    EXPECT_TRUE(loaded->accepts_client_messages());
    Property property;
    ASSERT_TRUE(loaded->get_property(0x3000500, property));
    EXPECT_EQ(property.get_u32(), 12u);
    // Exactly one entry in use shows that loading restores the key without also keeping the entry
    // from before the load.
    EXPECT_EQ(game_server.get_free_key_entry_count(), game_key_entry_count - 1);
}

TEST_F(GameServerTest, BuiltinsIgnoreBadHandlesAndKeyZero) {
    GameObject* const object = make_object();
    network::accept_client_messages({0x12345678});
    network::register_game_object_key(5, {0x12345678});
    // The handle is good here and the key is not: 0 must take no entry from the table.
    network::register_game_object_key(0, {object->get_handle()});
    EXPECT_FALSE(object->accepts_client_messages());
    EXPECT_EQ(game_server.get_free_key_entry_count(), game_key_entry_count);
    // The same calls with a live handle and a nonzero key do take effect, so the earlier ones were
    // ignored because of their arguments.
    network::accept_client_messages({object->get_handle()});
    network::register_game_object_key(5, {object->get_handle()});
    EXPECT_TRUE(object->accepts_client_messages());
    EXPECT_EQ(game_server.find_key(5), object->get_handle());
}

}  // namespace
}  // namespace zolt::servers
