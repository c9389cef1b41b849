/*
 * Drives script state machines over a small assembled code pack whose definition has two states.
 * Setting the next state or handing over a message picks a record of that definition: a change
 * ends the running state task, starts another with words from the definition and swaps the
 * listeners, while a transition without a target only starts a transition task. The fixture takes
 * its servers down in reverse order, because ending a machine also ends its task and listeners.
 * The last test posts broadcasts, which arrive through listeners and not by a direct call.
 */
#include "zolt/core/script/state_machine.h"
#include "support/world_round_trip.h"

#include <gtest/gtest.h>

#include "zolt/core/events/listener_server.h"
#include "zolt/core/events/message.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/script/state_machine_builtins.h"
#include "zolt/core/script/task_test_support.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"
#include "zolt/storage/save_world_support.h"

namespace zolt::core {
namespace {

using test::ScriptWorld;

// Entries 4 and 5 are the tasks state machines start; entry 6 the
// definition of two states. The data comes first: a label names the place
// before the padding .word adds.
const std::string machine_code =
    ".code 0 1\n"
    ".entry idle\n.entry idle\n.entry idle\n.entry idle\n"
    ".entry transition_task\n"
    ".entry state_task\n"
    ".entry definition\n"
    ".entry broken_definition\n"
    "definition:\n"
    "    .word 0, states\n"
    "states:\n"
    "    .word 100, 101, 0x500, 2, transitions0\n"
    "    .word 110, 111, 0x510, 3, transitions1\n"
    "transitions0:\n"
    "    .word 0x00000010, 0x77, 1\n"
    "    .word 0x80000020, 0, 1\n"
    "transitions1:\n"
    "    .word 0x80000030, 0, 0\n"
    "    .word 0x7C00FFFF, 0x99, -1\n"
    "    .word 0x00000040, 0, -1\n"
    "broken_definition:\n"
    "    .word 0, broken_states\n"
    "broken_states:\n"
    "    .word 1, 2, 3, 1000000, transitions0\n"
    "idle:\n    end_task\n"
    "transition_task:\n    set_r0 0\n    wait\n    end_task\n"
    "state_task:\n    set_r0 0\n    wait\n    end_task\n";

// The low bits are the place in the .entry list, counted from 0, so an entry added before these
// two shifts both constants. A state record is five words: two handed to the state's task, one
// handed on when the state is left, the number of transitions and their label. A transition is
// three: the pattern, a code word and the target state, where -1 means no change.
constexpr uint32_t definition_reference = 0x4006;
constexpr uint32_t broken_definition_reference = 0x4007;

// world_ is built before the constructor body registers the other servers and destroyed after the
// destructor body has unregistered them. Destroying a machine ends its state task, so the task
// server in world_ has to outlast state_machine_server.
class StateMachineTest : public ::testing::Test {
protected:
    StateMachineTest() : world_({machine_code}) {
        dictionary_server.register_server();
        listener_server.register_server();
        message_server.register_server();
        state_machine_server.register_server();
    }
    ~StateMachineTest() override {
        state_machine_server.unregister_server();
        message_server.unregister_server();
        listener_server.unregister_server();
        dictionary_server.unregister_server();
    }

    static StateMachine* make_machine(uint32_t reference = definition_reference) {
        return static_cast<StateMachine*>(state_machine_server.create_object_internal(reference));
    }
    static bool set_state(StateMachine* machine, int32_t state) {
        Property value;
        value.set_u32(property_type::unsigned_integer << 24, static_cast<uint32_t>(state));
        return machine->set_property(state_machine_property::next_state, value);
    }
    static Message* make_message(uint32_t id) {
        return static_cast<Message*>(message_server.create_object_internal(id));
    }
    static Task* state_task(const StateMachine* machine) { return find_task(machine->get_state_task()); }
    static bool listens(uint32_t pattern, const StateMachine* machine) {
        return listener_server.find_listener(pattern, machine->get_handle()) != nullptr;
    }

    ScriptWorld world_;
};

TEST(StateMachinePattern, PatternsMatchByTheirBroadcastBitAndWildcards) {
    struct Case {
        uint32_t pattern;
        uint32_t id;
        bool matches;
    };
    // Bit 31 is the broadcast bit: a pattern without it takes both kinds of id, a pattern with it
    // only broadcasts. All ones in bits 26 to 30 match whatever the id has there, and all ones in
    // the low 16 bits do the same for those. Bit 16 lies outside both fields, so 0x7C00FFFF takes
    // 0x88001234 but not 0x00011234.
    const Case cases[] = {
        {0x00000010, 0x00000010, true},  {0x00000010, 0x80000010, true},  {0x80000010, 0x00000010, false},
        {0x80000010, 0x80000010, true},  {0x7C00FFFF, 0x00001234, true},  {0x7C00FFFF, 0x88001234, true},
        {0x7C00FFFF, 0x00011234, false}, {0x0400FFFF, 0x04005555, true},  {0x0400FFFF, 0x08005555, false},
        {0x7C000010, 0x14000010, true},  {0x7C000010, 0x14000011, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(does_pattern_match(c.pattern, c.id), c.matches) << std::hex << c.pattern << " " << c.id;
    }
}

TEST_F(StateMachineTest, SettingTheStateStartsTheStateTaskAndSwapsListeners) {
    StateMachine* const machine = make_machine();
    EXPECT_EQ(machine->get_state(), -1);
    ASSERT_TRUE(set_state(machine, 0));
    Task* const first = state_task(machine);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_state_machine(), machine->get_handle());
    // No message caused this change, so argument 0 is 0. Arguments 1 and 3 hold
    // no_transition_code_word because there is neither a state to leave nor a transition with
    // code. Arguments 5 and 7 are the first two words of state 0's record.
    EXPECT_EQ(first->get_argument(0), 0u);
    EXPECT_EQ(first->get_argument(1), no_transition_code_word);
    EXPECT_EQ(first->get_argument(3), no_transition_code_word);
    EXPECT_EQ(first->get_argument(5), 100u);
    EXPECT_EQ(first->get_argument(7), 101u);
    EXPECT_TRUE(listens(0x80000020, machine));
    const ObjectHandle first_handle = first->get_handle();

    ASSERT_TRUE(set_state(machine, 1));
    EXPECT_FALSE(test::is_alive(first_handle));
    Task* const second = state_task(machine);
    ASSERT_NE(second, nullptr);
    // 0x500 is the third word of state 0, the state being left, while 110 already comes from state
    // 1.
    EXPECT_EQ(second->get_argument(1), 0x500u);
    EXPECT_EQ(second->get_argument(5), 110u);
    EXPECT_FALSE(listens(0x80000020, machine));
    EXPECT_TRUE(listens(0x80000030, machine));

    Property read;
    ASSERT_TRUE(machine->get_property(42, read));
    EXPECT_EQ(read.get_u32(), 0u);
    ASSERT_TRUE(machine->get_property(state_machine_property::next_state, read));
    EXPECT_EQ(read.get_u32(), 1u);
    ASSERT_TRUE(machine->get_property(45, read));
    EXPECT_EQ(read.get_u32(), 2u);
    // Read-only ids and states the definition does not have are refused.
    EXPECT_FALSE(machine->set_property(state_machine_property::state, read));
    // The states here are 0 and 1. A refusal has to come before the old state is undone, so the
    // state and the very same task remain.
    EXPECT_FALSE(set_state(machine, 2));
    EXPECT_FALSE(set_state(machine, -1));
    EXPECT_EQ(machine->get_state(), 1);
    EXPECT_EQ(state_task(machine), second);
    // Other ids land in the property dictionary.
    Property extra;
    extra.set_u32(property_type::unsigned_integer << 24 | 0x777, 9);
    ASSERT_TRUE(machine->set_property(extra.id, extra));
    ASSERT_TRUE(machine->get_property(extra.id, read));
    EXPECT_EQ(read.get_u32(), 9u);
}

TEST_F(StateMachineTest, EachMessageIsHandledInTheStateTheMachineIsIn) {
    StateMachine* const machine = make_machine();
    ASSERT_TRUE(set_state(machine, 0));
    // State 0 knows only 0x10 and the broadcast 0x20.
    Message* const unknown = make_message(0x40);
    EXPECT_FALSE(machine->handle_message(unknown));
    EXPECT_EQ(machine->get_state(), 0);

    Message* const go = make_message(0x10);
    EXPECT_TRUE(machine->handle_message(go));
    EXPECT_EQ(machine->get_state(), 1);
    EXPECT_EQ(state_task(machine)->get_argument(0), go->get_handle());
    EXPECT_EQ(state_task(machine)->get_argument(3), 0x77u);

    // In state 1 the same id only starts code (the wildcard transition).
    const uint32_t tasks_before = task_server.get_live_count();
    const ObjectHandle state_task_before = machine->get_state_task();
    Message* const again = make_message(0x10);
    // 0x10 fails against 0x80000030, which wants a broadcast, and then matches 0x7C00FFFF. The
    // target there is -1, so the state task stays and one more task is started with the code word
    // 0x99.
    EXPECT_TRUE(machine->handle_message(again));
    EXPECT_EQ(machine->get_state(), 1);
    EXPECT_EQ(machine->get_state_task(), state_task_before);
    ASSERT_EQ(task_server.get_live_count(), tasks_before + 1);
    // The transition task was started last, so it stands at the tail; nothing may start another
    // task between the call and this line.
    const auto* const code_task = static_cast<const Task*>(task_server.get_live_list().get_tail());
    EXPECT_EQ(code_task->get_argument(0), again->get_handle());
    EXPECT_EQ(code_task->get_argument(1), 0x99u);

    // A broadcast back to state 0.
    Message* const back = make_message(0x80000030);
    // Both 0x80000030 and the wildcard match this id. The earlier entry wins and gives target 0,
    // so the order of a state's transitions matters.
    EXPECT_TRUE(machine->handle_message(back));
    EXPECT_EQ(machine->get_state(), 0);
    EXPECT_EQ(machine->get_transition_count(), 3u);
}

TEST_F(StateMachineTest, AMessageForAnEarlierStateStillReachesThePreHandlerAndTheFallbackTakesTheRest) {
    StateMachine* const machine = make_machine();
    StateMachine* const before = make_machine();
    StateMachine* const after = make_machine();
    // Two changes for the machine, one for each handler.
    ASSERT_TRUE(set_state(machine, 0));
    // Setting the state it is already in counts as a change too, which brings this machine to 2
    // while the handlers stand at 1.
    ASSERT_TRUE(set_state(machine, 0));
    ASSERT_TRUE(set_state(before, 0));
    ASSERT_TRUE(set_state(after, 0));
    Property link;
    link.set_u32(state_machine_property::pre_handler, before->get_handle());
    ASSERT_TRUE(machine->set_property(state_machine_property::pre_handler, link));
    link.set_u32(state_machine_property::fallback_handler, after->get_handle());
    ASSERT_TRUE(machine->set_property(state_machine_property::fallback_handler, link));

    Message* const stale = make_message(0x10);
    Property count;
    count.set_u32(state_machine_property::transition_count, 1);
    // The message is stamped with count 1. The machine is at 2 and passes over its own
    // transitions, while both handlers are at 1 and take the message from state 0 to state 1.
    ASSERT_TRUE(stale->set_property(state_machine_property::transition_count, count));
    EXPECT_TRUE(machine->handle_message(stale));
    EXPECT_EQ(machine->get_state(), 0);
    EXPECT_EQ(before->get_state(), 1);
    // Not handled by its own transitions, so the fallback handler took it.
    EXPECT_EQ(after->get_state(), 1);

    // A message it handles itself does not reach the fallback.
    Message* const current = make_message(0x10);
    EXPECT_TRUE(machine->handle_message(current));
    EXPECT_EQ(machine->get_state(), 1);
    EXPECT_EQ(after->get_transition_count(), 2u);
    // A machine that is its own pre-handler is not asked again.
    link.set_u32(state_machine_property::pre_handler, machine->get_handle());
    ASSERT_TRUE(machine->set_property(state_machine_property::pre_handler, link));
    // Without the check for itself, asking the pre-handler would call handle_message on the same
    // machine over and over.
    EXPECT_TRUE(machine->handle_message(make_message(0x80000030)));
    EXPECT_EQ(machine->get_state(), 0);
}

TEST_F(StateMachineTest, TheTransitionBuiltinsTellCodeFromStateChanges) {
    StateMachine* const machine = make_machine();
    const StateMachineHandle handle{machine->get_handle()};
    EXPECT_FALSE(has_state_transition(handle, 0x10));
    ASSERT_TRUE(set_state(machine, 1));
    EXPECT_TRUE(has_state_transition(handle, 0x1234));
    // 0x1234 is matched by the wildcard, whose target of -1 makes it code only; 0x80000030 meets
    // the entry with target 0 first.
    EXPECT_FALSE(has_state_transition_target(handle, 0x1234));
    EXPECT_TRUE(has_state_transition(handle, 0x80000030));
    EXPECT_TRUE(has_state_transition_target(handle, 0x80000030));
    EXPECT_FALSE(has_state_transition(handle, 0x00010000));
    // This handle names a task, so the builtin has to check the kind of object before it looks for
    // transitions.
    EXPECT_FALSE(has_state_transition(StateMachineHandle{task_server.get_live_list().get_head()->get_handle()}, 0x10));
}

TEST_F(StateMachineTest, ABrokenDefinitionRefusesStatesAndDestroyingAMachineEndsItsTaskAndListeners) {
    StateMachine* const broken = make_machine(broken_definition_reference);
    EXPECT_FALSE(set_state(broken, 0));
    StateMachine* const missing = make_machine(0x4000 | 300);
    EXPECT_FALSE(set_state(missing, 0));

    StateMachine* const machine = make_machine();
    ASSERT_TRUE(set_state(machine, 0));
    const ObjectHandle task = machine->get_state_task();
    const uint32_t listeners = listener_server.get_live_count();
    destroy_object(machine);
    EXPECT_FALSE(test::is_alive(task));
    // State 0 made one listener, for its one broadcast pattern; 0x10 has none and must be handed
    // over.
    EXPECT_EQ(listener_server.get_live_count(), listeners - 1);
}

TEST_F(StateMachineTest, AMachineRoundTripsThroughASavedWorld) {
    StateMachine* const machine = make_machine();
    ASSERT_TRUE(set_state(machine, 0));
    ASSERT_TRUE(set_state(machine, 1));
    const ObjectHandle handle = machine->get_handle();
    const ObjectHandle task = machine->get_state_task();
    ASSERT_TRUE(zolt::test::save_and_load_world(0x10000000));
    // Objects are looked up again by handle after the load. State, previous state and count were
    // brought to 1, 0 and 2, so a mix-up of these fields would show.
    StateMachine* const loaded = find_state_machine(handle);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->get_state(), 1);
    EXPECT_EQ(loaded->get_previous_state(), 0);
    EXPECT_EQ(loaded->get_transition_count(), 2u);
    EXPECT_EQ(loaded->get_state_task(), task);
    EXPECT_TRUE(listens(0x80000030, loaded));
    EXPECT_TRUE(loaded->handle_message(make_message(0x80000030)));
    EXPECT_EQ(loaded->get_state(), 0);
}

}  // namespace
}  // namespace zolt::core

namespace zolt::core {
namespace {

// Posted broadcasts reach a state machine through the listeners its states
// make, on the clock they are delivered on (the frame clock 1 here, which
// moves on every frame).
TEST(StateMachineDelivery, PostedBroadcastsChangeTheStateThroughTheStatesListeners) {
    test::SaveWorld world;
    auto* const machine = static_cast<StateMachine*>(state_machine_server.create_object_internal(test::machine_entry));
    Property value;
    value.set_u32(state_machine_property::next_state, 0);
    ASSERT_TRUE(machine->set_property(state_machine_property::next_state, value));
    // Broadcast 0x20: the state's listener takes it to state 1.
    ASSERT_NE(post_message(0x84000020, 0, 0, 0), nullptr);
    // 0x84000020 has the broadcast bit and 1 in bits 26 to 30, the frame clock. Delivery waits for
    // that clock, so frames have to pass before the state is looked at.
    test::SaveWorld::frames(2);
    EXPECT_EQ(machine->get_state(), 1);
    // State 1 listens for 0x30 instead; 0x20 is no longer heard.
    ASSERT_NE(post_message(0x84000020, 0, 0, 0), nullptr);
    test::SaveWorld::frames(2);
    EXPECT_EQ(machine->get_state(), 1);
    ASSERT_NE(post_message(0x84000030, 0, 0, 0), nullptr);
    test::SaveWorld::frames(2);
    EXPECT_EQ(machine->get_state(), 0);
    EXPECT_EQ(machine->get_transition_count(), 3u);
}

}  // namespace
}  // namespace zolt::core
