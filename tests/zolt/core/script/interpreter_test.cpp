/*
 * Assembles small script programs from text, runs them as tasks in the interpreter and checks what
 * they leave behind. A ScriptWorld takes the sources, and its start turns a code reference into a
 * task: 0x4000 + n is entry n of the code object declared as `.code 0 1`. run drives the due
 * tasks, while execute runs the one given and returns 1 when its slice ended for another due
 * thread, 0 when it ended, waited or gave way to another task. Results come from a report array
 * whose handle is in r1, the shared script context, or a stopped task's saved registers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "libs/io/pack_format.h"
#include "libs/system/time_base.h"
#include "support/child_process.h"
#include "support/fake_clock.h"
#include "support/game_folder.h"
#include "zolt/core/main_thread/scheduler.h"
#include "zolt/program/engine.h"
#include "zolt/core/resources/language.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/resources/resource_builtins.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/core/script/code_server.h"
#include "zolt/core/script/interpreter_state.h"
#include "zolt/core/script/opcode_table.h"
#include "zolt/core/script/task_test_support.h"
#include "zolt/core/script_objects/string_object.h"

namespace zolt::core {
namespace {

using test::ScriptWorld;

// Appends the word on top of the stack to the report array named by r1.
const char* const report = "    push_r1\n    pop_r0\n    append_element\n";

// Pushes the value and then runs `report`, which copies r1 into r0 before it appends. r0 is
// overwritten on the way, so a program has to load r0 for a `wait` after its report, and r1 must
// still hold the array's handle.
std::string reporting(uint32_t value) {
    return "    push_word " + std::to_string(value) + "\n" + report;
}

// A task that counts to five, giving way to every task due now after each
// step, and then reports its count.
const char* const counting_task =
    "counter:\n"
    "    set_r2 0\n"
    "count:\n"
    "    set_r0 0\n"
    "    wait\n"
    "    push_r2\n"
    "    increment\n"
    "    pop_r2\n"
    "    push_r2\n"
    "    push_word 5\n"
    "    compare_signed\n"
    "    jump_if_negative count\n"
    "    push_r2\n"
    "    push_r1\n"
    "    pop_r0\n"
    "    append_element\n"
    "    end_task\n";

struct FaultCase {
    const char* name;
    // Goes between the program's first wait and its report of 999. The cases are assembled into
    // one code object, so a label must be unique in the whole source, and a case may use the
    // shared labels bad_return, bad_caller and code_end.
    const char* code;
};

// Each program gives way once, then faults; nothing after the fault runs.
const FaultCase fault_cases[] = {
    {"invalid opcode", "    .byte 250\n"},
    {"highest invalid opcode", "    .byte 255\n"},
    {"jump outside the code", "    jump 100000\n"},
    {"jump to exactly the code end", "    jump code_end\n"},
    {"conditional jump outside", "    push_zero\n    jump_if_zero 100000\n"},
    {"local call outside", "    call_local 100000\n"},
    {"return offset outside", "    call_local bad_return\n"},
    {"forged caller code object", "    call_local bad_caller\n"},
    {"operand stack overflow", "overflow:\n    push_zero\n    jump overflow\n"},
    {"endless recursion", "recursion:\n    call_local recursion\n"},
    {"endless recursion through a code reference", "recursion_by_reference:\n    call code(recursion_by_reference)\n"},
    {"operand stack underflow", "    drop1\n"},
    {"pop into registers from an empty stack", "    pop_all\n"},
    {"pick below the stack", "    push_zero\n    pick 1\n"},
    {"poke below the stack", "    push_zero\n    push_zero\n    poke 1\n"},
    {"local above the stack", "    push_local1 0\n"},
    {"argument below the entry frame", "    push_argument1 0\n"},
    {"release below the stack", "    release 1\n"},
    {"reserve past the stack",
     "    reserve 255\n    reserve 255\n    reserve 255\n    reserve 255\n    reserve 255\n"
     "    reserve 255\n    reserve 255\n    reserve 255\n    reserve 255\n"},
    {"unsigned division by zero", "    push_one\n    push_zero\n    divide_unsigned\n"},
    {"signed division by zero", "    push_one\n    push_zero\n    divide_signed\n"},
    {"unsigned remainder by zero", "    push_one\n    push_zero\n    modulo_unsigned\n"},
    {"signed remainder by zero", "    push_one\n    push_zero\n    modulo_signed\n"},
    {"float division by zero", "    push_word 1.0\n    push_word 0.0\n    divide_float\n"},
    {"float division by minus zero", "    push_word 1.0\n    push_word 0x80000000\n    divide_float\n"},
    {"float remainder by zero", "    push_word 1.0\n    push_word 0.0\n    modulo_float\n"},
    {"reciprocal of zero", "    push_word 0.0\n    reciprocal\n"},
    {"square root of a negative number", "    push_word -1.0\n    square_root\n"},
    {"logarithm of zero", "    push_word 0.0\n    logarithm\n"},
    {"vector division by zero", "    push_words3 1.0, 2.0, 0.0\n    divide_vector2\n"},
    {"normalising a zero quaternion", "    push_words4 0.0, 0.0, 0.0, 0.0\n    normalize_quaternion\n"},
};

std::string make_fault_source() {
    // counter becomes entry 0 and case i becomes entry 1 + i, so the first case is started as
    // 0x4001. The test computes its references from this order.
    std::string source = ".code 0 1\n.entry counter\n";
    for (size_t index = 0; index < std::size(fault_cases); ++index) {
        source += ".entry fault" + std::to_string(index) + "\n";
    }
    // A `code(label)` reference names an entry, not an offset, so this label needs an entry of its
    // own. Declared after the cases, it leaves their entry numbers as they are.
    source += ".entry recursion_by_reference\n";
    source += counting_task;
    for (size_t index = 0; index < std::size(fault_cases); ++index) {
        // The 1 shows that the program got as far as its wait, and a 999 would show that it went
        // on past the fault. r0 is set to the delay after the report because the report overwrites
        // it.
        source += "fault" + std::to_string(index) + ":\n" + reporting(1) + "    set_r0 0\n    wait\n" +
                  fault_cases[index].code + reporting(999) + "    end_task\n";
    }
    // On entry to a called frame the top word is the return offset, with the caller's code object
    // and its frame base below. poke pops its value and then counts down from the new top, so
    // `poke 0` replaces the return offset with 100000 and `poke 1` the code object handle with
    // 0x04412345. code_end has to stay the last label, since one case jumps to exactly the end of
    // the code.
    source +=
        "bad_return:\n"
        "    push_word 100000\n"
        "    poke 0\n"
        "    return_to_caller\n"
        "bad_caller:\n"
        "    push_word 0x04412345\n"
        "    poke 1\n"
        "    return_to_caller\n"
        "code_end:\n";
    return source;
}

TEST(Interpreter, AFaultEndsOnlyItsTaskWhileAnotherGoesOn) {
    // One world serves the whole table, so a fault that damaged state shared between tasks would
    // also show up in the cases run after it.
    ScriptWorld world({make_fault_source()});
    for (size_t index = 0; index < std::size(fault_cases); ++index) {
        SCOPED_TRACE(fault_cases[index].name);
        ArrayObject* const reports = test::make_report_array();
        Task* const counter = world.start(0x4000);
        Task* const faulty = world.start(0x4000 + 1 + static_cast<uint32_t>(index));
        ASSERT_NE(counter, nullptr);
        ASSERT_NE(faulty, nullptr);
        const ObjectHandle faulty_handle = faulty->get_handle();
        counter->set_argument(1, reports->get_handle());
        faulty->set_argument(1, reports->get_handle());
        world.run();
        EXPECT_FALSE(test::is_alive(faulty_handle));
        // counter starts first and waits, then the faulty task reports 1 and waits. counter still
        // has four rounds to go when the fault comes, so its 5 proves that it went on, and the
        // missing 999 proves that the other did not.
        EXPECT_EQ(test::read_array(reports), (std::vector<uint32_t>{1, 5}));
        EXPECT_EQ(task_server.get_live_count(), 0u);
        destroy_object(reports);
    }
}

// Programs whose last instruction's operand would lie past the code end.
TEST(Interpreter, AnOperandPastTheCodeEndIsAFault) {
    // Emits the bare opcode byte. Writing the mnemonic would make the assembler add the operand,
    // and the code could not stop short of it.
    const auto opcode_byte = [](Opcode opcode) { return ".byte " + std::to_string(static_cast<int>(opcode)); };
    // The first three endings have no operand byte at all. push_words2 gets seven bytes, fewer
    // than the eight its two words take. append_text has a length of 1000 with no text behind it,
    // so here it is the length read from the code that leads past the end.
    const std::string endings[] = {opcode_byte(Opcode::push_word), opcode_byte(Opcode::push_byte),
                                   opcode_byte(Opcode::poke),
                                   opcode_byte(Opcode::push_words2) + "\n    .byte 0, 0, 0, 1, 0, 0, 0",
                                   opcode_byte(Opcode::append_text) + "\n    .byte 0, 0\n    .word 1000"};
    for (const std::string& ending : endings) {
        SCOPED_TRACE(ending);
        // push_zero is one byte at offset 0, which puts the faulting opcode at offset 1, the
        // program counter expected below.
        ScriptWorld world({std::string(".code 0 1\n.entry start\nstart:\n    push_zero\n    ") + ending + "\n"});
        Task* const task = world.start(0x4000);
        ASSERT_NE(task, nullptr);
        const ObjectHandle handle = task->get_handle();
        EXPECT_EQ(ScriptWorld::execute(task), 0u);
        EXPECT_FALSE(test::is_alive(handle));
        // The program counter is left on the faulting opcode.
        EXPECT_EQ(ScriptWorld::context().program_counter, 1u);
    }
}

TEST(Interpreter, TasksForMissingCodeAreNotCreatedAndEntriesPastTheCodeEndAtOnce) {
    // `.entry 5000` declares an entry whose offset lies far beyond the single instruction of this
    // code. The entry itself exists, so a task can be created for it, and the offset matters once
    // the task is executed.
    ScriptWorld world({".code 0 1\n.entry start\n.entry 5000\nstart:\n    end_task\n"});
    // The entries are 0 and 1, so 2 is missing, and no code object has the key 9. Both starts give
    // null and add nothing to the live count checked at the end.
    EXPECT_EQ(world.start(0x4000 + 2), nullptr);
    EXPECT_EQ(world.start(make_code_reference(0, 9, 0)), nullptr);
    Task* const past_end = world.start(0x4001);
    ASSERT_NE(past_end, nullptr);
    const ObjectHandle handle = past_end->get_handle();
    EXPECT_EQ(ScriptWorld::execute(past_end), 0u);
    EXPECT_FALSE(test::is_alive(handle));
    EXPECT_EQ(task_server.get_live_count(), 0u);
}

TEST(Interpreter, ComputesWithLocalsAndArgumentsAcrossCodeObjects) {
    // The first code object stores 6 and 7 in its locals and pushes both with one push_local2 as
    // arguments of the other code object, which leaves 42 in r0. The caller drops the two words,
    // passes 42 on to add_ten and ends with 52. Arguments are thus removed by the caller, and
    // results come back in r0.
    ScriptWorld world(
        {".code 0 1\n"
         ".entry start\n"
         "start:\n"
         "    reserve 2\n"
         "    push_word 6\n"
         "    pop_local1 0\n"
         "    push_word 7\n"
         "    pop_local1 1\n"
         "    push_local2 0\n"
         "    call code(0, 2, 0)\n"
         "    drop2\n"
         "    push_r0\n"
         "    call_local add_ten\n"
         "    drop1\n"
         "    end_task\n"
         "add_ten:\n"
         "    push_argument1 0\n"
         "    push_word 10\n"
         "    add\n"
         "    pop_r0\n"
         "    return_to_caller\n",
         ".code 0 2\n"
         ".entry multiply\n"
         "multiply:\n"
         "    set_r0 0\n"
         "    wait\n"
         "    push_argument2 0\n"
         "    multiply_signed\n"
         "    pop_r0\n"
         "    return_to_caller\n"});
    Task* const task = world.start(0x4000);
    ASSERT_NE(task, nullptr);
    // The callee gives way once: while it waits its code object is held.
    world.start(0x4000);
    EXPECT_EQ(world.run(), 0u);
    // find_code_object takes the key first, so 2, 0 is the object declared as `.code 0 2`.
    const CodeObject* const callee = code_server.find_code_object(2, 0);
    const CodeObject* const caller = code_server.find_code_object(1, 0);
    ASSERT_NE(callee, nullptr);
    // Both tasks compute the same value, so it does not matter which of them wrote the shared
    // register last. The counts of zero that follow show that each hold taken for a start or a
    // call was given back.
    EXPECT_EQ(ScriptWorld::context().registers[0], 52u);
    EXPECT_EQ(callee->get_reference_count(), 0u);
    EXPECT_EQ(caller->get_reference_count(), 0u);
    EXPECT_EQ(task_server.get_live_count(), 0u);
}

TEST(Interpreter, ACallIntoAnotherCodeObjectHoldsItUntilTheReturn) {
    ScriptWorld world(
        {".code 0 1\n.entry start\nstart:\n    call code(0, 2, 0)\n    set_r0 0\n    wait\n    end_task\n",
         ".code 0 2\n.entry callee\ncallee:\n    set_r0 0\n    wait\n    return_to_caller\n"});
    Task* const task = world.start(0x4000);
    Task* const other = world.start(0x4000);
    ASSERT_NE(other, nullptr);
    CodeObject* const caller = code_server.find_code_object(1, 0);
    // A task holds the code object it starts in before it has run at all, so two started tasks
    // already give the caller a count of 2.
    EXPECT_EQ(task->get_held_code_count(), 1u);
    EXPECT_EQ(caller->get_reference_count(), 2u);
    // Both tasks stop in the callee, then both in the caller.
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    CodeObject* const callee = code_server.find_code_object(2, 0);
    EXPECT_EQ(task->get_held_code_count(), 2u);
    // Just the first task has been executed so far, so the callee is held once although both tasks
    // are going to call it.
    EXPECT_EQ(callee->get_reference_count(), 1u);
    // This slice returns from the callee, which gives up the hold on it, and stops at the caller's
    // own wait.
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    EXPECT_EQ(task->get_held_code_count(), 1u);
    EXPECT_EQ(callee->get_reference_count(), 0u);
    EXPECT_EQ(caller->get_reference_count(), 2u);
    world.run();
    EXPECT_EQ(caller->get_reference_count(), 0u);
}

TEST(Interpreter, CallsThatFindNothingAreSkippedAndPushNothing) {
    // The three misses are an entry number that is too high, a key with no code object and,
    // through call_popped, a reference whose first number matches no code here. The word from
    // push_one is all that may remain: a skipped call pushes no frame, and call_popped still takes
    // its reference off the stack.
    ScriptWorld world(
        {".code 0 1\n"
         ".entry start\n"
         "start:\n"
         "    push_one\n"
         "    call code(0, 1, 500)\n"
         "    call code(0, 99, 0)\n"
         "    push_word code(3, 1, 0)\n"
         "    call_popped\n"
         "    end_task\n"});
    world.start(0x4000);
    world.run();
    EXPECT_EQ(ScriptWorld::context().stack_index, 1u);
    EXPECT_EQ(task_server.get_live_count(), 0u);
}

// Calls through a reference into the running code object take a shorter
// path than other calls; what they leave must not differ.
TEST(Interpreter, ACallThroughAReferenceIntoTheRunningCodeIsALocalCallToTheEntry) {
    // sum(10) adds 10 + 9 + ... + 1 = 55, which ends up in r1. n is kept in a local because the
    // levels of the recursion share the registers. `frame` copies its three frame words into r2,
    // r3 and r4; what the call_local gave is moved to r5, r6 and r7 before the call by reference
    // fills them again.
    ScriptWorld world(
        {".code 0 1\n"
         ".entry start\n"
         ".entry sum\n"
         ".entry frame\n"
         "start:\n"
         "    push_byte 10\n"
         "    call code(sum)\n"
         "    drop1\n"
         "    push_r0\n"
         "    pop_r1\n"
         "    call_local frame\n"
         "    push_r2\n    pop_r5\n    push_r3\n    pop_r6\n    push_r4\n    pop_r7\n"
         "    call code(frame)\n"
         "    end_task\n"
         // sum(n) = n + sum(n - 1), with n kept in a local.
         "sum:\n"
         "    reserve 1\n"
         "    push_argument1 0\n    pop_local1 0\n"
         "    push_local1 0\n    jump_if_not_zero sum_recurse\n"
         "    set_r0 0\n    return_to_caller\n"
         "sum_recurse:\n"
         "    push_local1 0\n    decrement\n    call code(0, 1, 1)\n    drop1\n"
         "    push_r0\n    push_local1 0\n    add\n    pop_r0\n    return_to_caller\n"
         // r2, r3, r4 = return offset, code object, caller frame base.
         "frame:\n"
         "    pick 0\n    pop_r2\n    pick 1\n    pop_r3\n    pick 2\n    pop_r4\n    return_to_caller\n"});
    Task* const task = world.start(0x4000);
    ASSERT_NE(task, nullptr);
    const ObjectHandle code_object = code_server.get_code_object_handle(0, 1);
    world.run();
    const uint32_t* const r = ScriptWorld::context().registers;
    EXPECT_EQ(r[1], 55u);
    EXPECT_EQ(r[6], code_object);
    EXPECT_EQ(r[3], code_object);
    // Both calls are made from the entry frame, whose base is 0, so the saved frame base is 0 on
    // either path.
    EXPECT_EQ(r[7], 0u);
    EXPECT_EQ(r[4], 0u);
    // Both return just past their call: six one-byte instructions, then the
    // second call's opcode, padding and operand.
    EXPECT_EQ(r[2], r[5] + 12);
    EXPECT_EQ(ScriptWorld::context().stack_index, 0u);
}

// The loop remembers the last reference it entered; selecting another code
// object of the chain in between must send a key-0 call there.
TEST(Interpreter, AKeyZeroCallFollowsASelectionMadeBetweenTwoCalls) {
    // Entry 1 is `mark` in both code objects, but it counts in r3 in the first and in r4 in the
    // second. Between two identical calls the program sets property 0x0300001C of the object in r5
    // to one, which selects the second code object. A count of 1 in each register means that the
    // second call was resolved anew.
    ScriptWorld world(
        {".code 0 1\n"
         ".entry start\n"
         ".entry mark\n"
         "start:\n"
         "    call code(0, 0, 1)\n"
         "    push_r5\n    pop_r0\n    set_r2 0x0300001C\n    push_one\n    set_property\n"
         "    call code(0, 0, 1)\n"
         "    end_task\n"
         "mark:\n"
         "    push_r3\n    increment\n    pop_r3\n    return_to_caller\n",
         ".code 0 2\n"
         ".entry other\n"
         ".entry mark\n"
         "other:\n"
         "    end_task\n"
         "mark:\n"
         "    push_r4\n    increment\n    pop_r4\n    return_to_caller\n"});
    Task* const task = world.start(0x4000);
    ASSERT_NE(task, nullptr);
    const CodeObject* const other = code_server.find_code_object(2, 0);
    ASSERT_NE(other, nullptr);
    ASSERT_FALSE(other->is_selected());
    // The handle exists once the code is loaded, so it cannot be written into the source and is
    // passed in through r5.
    task->set_argument(5, other->get_handle());
    world.run();
    EXPECT_TRUE(other->is_selected());
    EXPECT_EQ(ScriptWorld::context().registers[3], 1u);
    EXPECT_EQ(ScriptWorld::context().registers[4], 1u);
}

TEST(Interpreter, ACallThroughAReferenceToAnEntryPastTheCodeEndFaultsWithItsFramePushed) {
    // push_one leaves one word and the call adds its three frame words before the entry's offset
    // turns out to lie outside the code, so the stack index and the frame base are both 4. The
    // program counter stays on the call's opcode, at offset 1 behind the one-byte push.
    ScriptWorld world(
        {".code 0 1\n.entry start\n.entry 5000\nstart:\n    push_one\n    call code(0, 1, 1)\n"
         "    end_task\n"});
    Task* const task = world.start(0x4000);
    ASSERT_NE(task, nullptr);
    const ObjectHandle handle = task->get_handle();
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    EXPECT_FALSE(test::is_alive(handle));
    EXPECT_EQ(ScriptWorld::context().program_counter, 1u);
    EXPECT_EQ(ScriptWorld::context().stack_index, 4u);
    EXPECT_EQ(ScriptWorld::context().frame_base, 4u);
}

TEST(Interpreter, ReturningFromTheEntryFrameEndsTheTaskWhateverIsOnTheStack) {
    // The two zeros lie where a called frame would have its return offset and code object. The
    // entry frame has no caller, so they must not be taken for a return address: the words are
    // dropped and the task ends. Had the code after the return run, its push would leave the stack
    // index above 0.
    ScriptWorld world(
        {".code 0 1\n.entry start\nstart:\n    push_zero\n    push_zero\n    return_to_caller\n"
         "    push_zero\n    end_task\n"});
    Task* const task = world.start(0x4000);
    const ObjectHandle handle = task->get_handle();
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    EXPECT_FALSE(test::is_alive(handle));
    EXPECT_EQ(ScriptWorld::context().stack_index, 0u);
}

TEST(Interpreter, ATaskThatDestroysItselfStopsAtOnce) {
    // The task passes its own handle to destroy_object. If the loop went on after that call, with
    // a task that no longer exists, the 2 would appear in the array.
    ScriptWorld world({std::string(".code 0 1\n.entry start\nstart:\n") + reporting(1) +
                       "    get_task\n    destroy_object\n" + reporting(2) + "    end_task\n"});
    ArrayObject* const reports = test::make_report_array();
    Task* const task = world.start(0x4000);
    task->set_argument(1, reports->get_handle());
    const ObjectHandle handle = task->get_handle();
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    EXPECT_FALSE(test::is_alive(handle));
    EXPECT_EQ(test::read_array(reports), (std::vector<uint32_t>{1}));
}

TEST(Interpreter, StackOpcodesMoveWordsAsGroups) {
    // Before pop_even the stack is 40 50 10 30 30 40 200 -2, bottom first. pop_even takes four
    // words, the top one into r0, and pop_r1 takes the other 30, which leaves 40 50 10. push_byte
    // yields 200 without a sign, while push_signed_byte extends -2 to 0xFFFFFFFE.
    ScriptWorld world(
        {".code 0 1\n"
         ".entry start\n"
         "start:\n"
         "    push_words3 10, 20, 30\n"
         "    poke 0\n"  // 10 30
         "    push_words2 40, 50\n"
         "    swap2\n"   // 40 50 10 30
         "    dup1\n"    // 40 50 10 30 30
         "    pick 4\n"  // ... 30 40
         "    push_byte 200\n"
         "    push_signed_byte -2\n"
         "    pop_even\n"  // r0 = -2, r2 = 200, r4 = 40, r6 = 30
         "    pop_r1\n"    // 30
         "    end_task\n"});
    world.start(0x4000);
    world.run();
    const ScriptContext& context = ScriptWorld::context();
    EXPECT_EQ(context.registers[0], 0xFFFFFFFEu);
    EXPECT_EQ(context.registers[2], 200u);
    EXPECT_EQ(context.registers[4], 40u);
    EXPECT_EQ(context.registers[6], 30u);
    EXPECT_EQ(context.registers[1], 30u);
    ASSERT_EQ(context.stack_index, 3u);
    EXPECT_EQ(context.stack[0], 40u);
    EXPECT_EQ(context.stack[1], 50u);
    EXPECT_EQ(context.stack[2], 10u);
}

TEST(Interpreter, ANewTaskStartsWithItsCreatorsRegistersAndRunsFirstWhenDueNow) {
    // start_task takes a code reference from the top of the stack and a delay from below it. With
    // -11111 the new task runs before its creator's next report, which gives 1, 77, 3. With 0 it
    // runs when the creator gives way, which gives 1, 3, 78. `started` uses the array in r1
    // without being handed it, so r1 is inherited as well as r3.
    const std::string source = std::string(".code 0 1\n.entry first\n.entry later\n.entry started\n") + "first:\n" +
                               reporting(1) +
                               "    set_r3 77\n"
                               "    push_word -11111\n"
                               "    push_word code(started)\n"
                               "    start_task\n" +
                               reporting(3) + "    end_task\n" + "later:\n" + reporting(1) +
                               "    set_r3 78\n"
                               "    push_zero\n"
                               "    push_word code(started)\n"
                               "    start_task\n" +
                               reporting(3) + "    set_r0 0\n    wait\n    end_task\n" + "started:\n" +
                               "    push_r3\n" + report + "    end_task\n";
    ScriptWorld world({source});
    for (const auto& [entry, expected] :
         {std::pair{0x4000u, std::vector<uint32_t>{1, 77, 3}}, std::pair{0x4001u, std::vector<uint32_t>{1, 3, 78}}}) {
        ArrayObject* const reports = test::make_report_array();
        Task* const task = world.start(entry);
        // A task started by the test has no creator whose registers it could take, so they begin
        // at zero.
        for (uint32_t n = 0; n < register_count; ++n) {
            EXPECT_EQ(task->get_argument(n), 0u);
        }
        task->set_argument(1, reports->get_handle());
        world.run();
        EXPECT_EQ(test::read_array(reports), expected);
        EXPECT_EQ(task_server.get_live_count(), 0u);
    }
}

TEST(Interpreter, WaitingWithNoDelayGivesWayToEveryTaskDueNow) {
    // wait reads its delay from r0 and leaves its result there. The result is pushed straight
    // away, because the report sequence overwrites r0 before it appends the word from the stack.
    ScriptWorld world({std::string(".code 0 1\n.entry a\n.entry b\n.entry c\n") + "a:\n" + reporting(1) +
                       "    set_r0 0\n    wait\n    push_r0\n" + report + reporting(4) + "    end_task\n" + "b:\n" +
                       reporting(2) + "    end_task\n" + "c:\n" + reporting(3) + "    end_task\n"});
    ArrayObject* const reports = test::make_report_array();
    for (uint32_t entry = 0; entry < 3; ++entry) {
        world.start(0x4000 + entry)->set_argument(1, reports->get_handle());
    }
    world.run();
    // The waiting task reads 1: it gave way.
    EXPECT_EQ(test::read_array(reports), (std::vector<uint32_t>{1, 2, 3, 1, 4}));
}

// A cooperative thread of the scheduler that is due for as long as it lives.
class DueThread {
public:
    // A time one unit before now makes the thread due at once, without the clock having to move.
    DueThread() { schedule_thread(&thread_, get_time() - 1); }
    // The scheduler was given the address of a member, so the thread must be taken out of its list
    // before this object's storage goes.
    ~DueThread() { unlink_thread(&thread_); }

private:
    static void step(Thread*) {}
    Thread thread_{step};
};

TEST(Interpreter, ASliceEndsAfter3500InstructionsOnlyWhenAnotherThreadIsDue) {
    // The loop takes seven instructions a round and runs to 10000, some 70000 instructions in all,
    // so a slice of 3500 cannot finish it.
    ScriptWorld world(
        {".code 0 1\n"
         ".entry start\n"
         "start:\n"
         "    set_r0 0\n"
         "loop:\n"
         "    push_r0\n"
         "    increment\n"
         "    pop_r0\n"
         "    push_r0\n"
         "    push_word 10000\n"
         "    compare_signed\n"
         "    jump_if_negative loop\n"
         "    end_task\n"});
    Task* const task = world.start(0x4000);
    const ObjectHandle handle = task->get_handle();
    {
        DueThread due;
        EXPECT_EQ(ScriptWorld::execute(task), 1u);
        // 1 + 7 x 499 + 6 instructions.
        EXPECT_EQ(task->get_argument(0), 500u);
        // The last of the six instructions is compare_signed. Its result is the single word, 4
        // bytes, kept along with the saved frame, and the jump that takes it comes first in the
        // next slice.
        EXPECT_EQ(task->get_stack_byte_count(), 4u + saved_frame_minimum_size);
    }
    // The due thread is gone, so the remaining 9500 rounds run in one call, although they are far
    // more than 3500 instructions.
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    EXPECT_FALSE(test::is_alive(handle));
    EXPECT_EQ(ScriptWorld::context().registers[0], 10000u);
}

// A constant pushed right before a float addition, subtraction or product
// runs with it at once; the result must be the one the two instructions
// give apart (a nop between them keeps them apart).
TEST(Interpreter, AConstantAndTheFloatOperationAfterItGiveTheResultTheyGiveApart) {
    // The pairs put a NaN on either side, mix the signs of zero, add opposite infinities,
    // overflow, and use the smallest denormal. These are the inputs where operand order or an
    // extra rounding step could change the result's bits.
    const char* const operands[][2] = {
        {"1.5", "2.25"},       {"0x7FC00000", "1.0"},   {"1.0", "0x7FC00000"},        {"-0.0", "0.0"},
        {"0.0", "-0.0"},       {"-0.0", "-0.0"},        {"0x7F800000", "0xFF800000"}, {"3.4e38", "3.4e38"},
        {"0x00000001", "0.5"}, {"-7.25", "0x80000000"},
    };
    const char* const operations[] = {"add_float", "subtract_float", "multiply_float"};
    std::string source = ".code 0 1\n";
    std::string bodies;
    uint32_t entry = 0;
    for (const auto& pair : operands) {
        for (const char* operation : operations) {
            // The two spacings make neighbouring entries: an even number for the version without
            // the nop and the next odd number for the one with it. Ten pairs, three operations and
            // two spacings give 60 entries, which the loop below walks two at a time.
            for (const char* between : {"", "    nop\n"}) {
                source += ".entry case" + std::to_string(entry) + "\n";
                bodies += "case" + std::to_string(entry++) + ":\n    push_word " + pair[0] + "\n    push_word " +
                          pair[1] + "\n" + between + "    " + operation + "\n    pop_r0\n    end_task\n";
            }
        }
    }
    ScriptWorld world({source + bodies});
    for (uint32_t index = 0; index < entry; index += 2) {
        SCOPED_TRACE(index);
        uint32_t results[2];
        for (uint32_t apart = 0; apart < 2; ++apart) {
            Task* const task = world.start(0x4000 + index + apart);
            ASSERT_EQ(ScriptWorld::execute(task), 0u);
            EXPECT_EQ(ScriptWorld::context().stack_index, 0u);
            results[apart] = ScriptWorld::context().registers[0];
        }
        // The results are compared as words, not as floats: equal NaNs would count as different
        // and the two zeros as equal in a float comparison.
        EXPECT_EQ(results[0], results[1]);
    }
}

// The slice's last instruction is such a constant: the slice ends after
// it, before the float operation, with the constant on the stack.
TEST(Interpreter, ASliceCanEndBetweenAConstantAndItsFloatOperation) {
    // The nops set where the slice ends within the loop. Two set instructions and nine nops make
    // 11, 317 rounds of 11 add 3487, and the two left up to 3500 are push_r0 and `push_word 1.0`.
    std::string source = ".code 0 1\n.entry start\nstart:\n    set_r0 0.0\n    set_r1 0\n";
    for (int nop = 0; nop < 9; ++nop) {
        source += "    nop\n";
    }
    source +=
        "loop:\n"
        "    push_r0\n    push_word 1.0\n    add_float\n    pop_r0\n"
        "    push_r1\n    increment\n    pop_r1\n"
        "    push_r1\n    push_word 1000\n    compare_signed\n    jump_if_negative loop\n"
        "    end_task\n";
    ScriptWorld world({source});
    Task* const task = world.start(0x4000);
    {
        DueThread due;
        // 11 + 11 x 317 + 2 instructions.
        EXPECT_EQ(ScriptWorld::execute(task), 1u);
        EXPECT_EQ(task->get_argument(1), 317u);
        // The two words, 8 bytes, are the old r0 and the constant. Had the addition run as well,
        // there would be one.
        EXPECT_EQ(task->get_stack_byte_count(), 8u + saved_frame_minimum_size);
    }
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    // Sums of 1.0 up to 1000.0 are exact in a float, so an addition lost or repeated where the
    // slice was cut would change this word.
    EXPECT_EQ(ScriptWorld::context().registers[0], 0x447A0000u);  // 1000.0
}

// `push_one; add; pop_local1 c` runs at once; a nop moved from before the
// statement to between the one and the addition keeps the three apart at
// the same code offsets, so both versions must end alike, faults included.
TEST(Interpreter, AnIncrementIntoALocalEndsAsTheThreeInstructionsApart) {
    struct Row {
        const char* label;
        const char* locals;  // pushed first, local 0 lowest
        int from;
        int into;
        const char* after;
    };
    // The wrapping row computes 0xFFFFFFFF + 1 = 0. In "into the word it pushed" local 0 is the
    // only word below, so local 1 is the very slot the sum is popped from, just above the stack.
    // Local 200 lies past the stack. The last row has nothing after pop_local1, so execution runs
    // on to the end of the code.
    const Row rows[] = {
        {"into another local", "push_word 5\n    push_word 9\n", 0, 1, "    end_task\n"},
        {"into itself, wrapping", "push_word 0xFFFFFFFF\n", 0, 0, "    end_task\n"},
        {"into the word it pushed", "push_word 5\n", 0, 1, "    end_task\n"},
        {"past the stack", "push_word 5\n", 0, 200, "    end_task\n"},
        {"as the code's last bytes", "push_word 5\n    push_word 9\n", 1, 0, ""},
    };
    // Each version is a code object of its own, so the last row can end
    // the code with the statement.
    const auto program = [](const Row& row, bool at_once) {
        // The nop is one byte in either place, so the addition and the pop keep their offsets, and
        // a program counter left by a fault can be compared directly between the versions.
        return std::string(".code 0 1\n.entry start\nstart:\n    ") + row.locals + (at_once ? "    nop\n" : "") +
               "    push_local1 " + std::to_string(row.from) + "\n    push_one\n" + (at_once ? "" : "    nop\n") +
               "    add\n    pop_local1 " + std::to_string(row.into) + "\n" + row.after;
    };
    struct Outcome {
        uint32_t result;
        bool alive;
        uint32_t program_counter;
        uint32_t stack_index;
        std::vector<uint32_t> words;  // up to two above the stack
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Outcome outcomes[2];
        for (int apart = 0; apart < 2; ++apart) {
            ScriptWorld world({program(row, apart == 0)});
            Task* const task = world.start(0x4000);
            const ObjectHandle handle = task->get_handle();
            Outcome& outcome = outcomes[apart];
            outcome.result = ScriptWorld::execute(task);
            outcome.alive = test::is_alive(handle);
            const ScriptContext& context = ScriptWorld::context();
            outcome.program_counter = context.program_counter;
            outcome.stack_index = context.stack_index;
            // The two words above the stack index are included because the pushed local and the
            // one pass through those slots when the instructions run apart. In the first row they
            // hold 6 and 1 afterwards, and the joined form has to leave the same.
            outcome.words.assign(context.stack, context.stack + context.stack_index + 2);
        }
        EXPECT_EQ(outcomes[0].result, outcomes[1].result);
        EXPECT_EQ(outcomes[0].alive, outcomes[1].alive);
        EXPECT_EQ(outcomes[0].program_counter, outcomes[1].program_counter);
        EXPECT_EQ(outcomes[0].stack_index, outcomes[1].stack_index);
        EXPECT_EQ(outcomes[0].words, outcomes[1].words);
    }
}

// The slice's last instruction is the one pushed, the addition or the pop:
// the slice ends right after it, with what it left on the stack.
TEST(Interpreter, ASliceCanEndInsideAnIncrementIntoALocal) {
    struct Row {
        int nops;
        uint32_t words;  // on the stack when the slice ends
    };
    // 1 + nops + 1 instructions come before the one pushed.
    const Row rows[] = {{3497, 3}, {3496, 2}, {3495, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.nops);
        std::string source = ".code 0 1\n.entry start\nstart:\n    push_word 41\n";
        for (int nop = 0; nop < row.nops; ++nop) {
            source += "    nop\n";
        }
        source += "    push_local1 0\n    push_one\n    add\n    pop_local1 0\n    pop_r0\n    end_task\n";
        ScriptWorld world({source});
        Task* const task = world.start(0x4000);
        {
            DueThread due;
            EXPECT_EQ(ScriptWorld::execute(task), 1u);
            EXPECT_EQ(task->get_stack_byte_count(), 4u * row.words + saved_frame_minimum_size);
        }
        EXPECT_EQ(ScriptWorld::execute(task), 0u);
        // Wherever the statement was cut, its remaining instructions run once when the task goes
        // on, so local 0 ends as 41 + 1.
        EXPECT_EQ(ScriptWorld::context().registers[0], 42u);
    }
}

TEST(Interpreter, ABuiltinCallRunsTheSliceTestBeforeTheNextInstruction) {
    ScriptWorld world({".code 0 1\n.entry start\nstart:\n    call builtin(230)\n    set_r0 5\n    end_task\n"});
    Task* const task = world.start(0x4000);
    const ObjectHandle handle = task->get_handle();
    {
        DueThread due;
        EXPECT_EQ(ScriptWorld::execute(task), 1u);
        // The builtin leaves 0xFFFFFFFF in r0. Finding that word saved, and not 5, shows that the
        // slice ended between the call and the next instruction, after one instruction rather than
        // 3500.
        EXPECT_EQ(task->get_argument(0), 0xFFFFFFFFu);
    }
    // With no other thread due it goes on at the next instruction.
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    EXPECT_EQ(ScriptWorld::context().registers[0], 5u);
    EXPECT_FALSE(test::is_alive(handle));
}

// A task calling builtins in a tight loop gives way within a few calls of
// another thread falling due, however seldom the time after a call is read.
TEST(Interpreter, ATaskCallingBuiltinsInALoopGivesWaySoonAfterAThreadFallsDue) {
    test::FakeClock clock;
    ScriptWorld world(
        {".code 0 1\n.entry start\nstart:\n    set_r3 1000\nloop:\n    call builtin(230)\n    push_r3\n"
         "    decrement\n    dup1\n    pop_r3\n    jump_if_not_zero loop\n    set_r0 5\n    end_task\n"});
    Task* const task = world.start(0x4000);
    const ObjectHandle handle = task->get_handle();
    {
        Thread thread{[](Thread*) {}};
        // The thread is due 300 units from now, which the clock reaches in three reads of a
        // millisecond each, so 100 units make a millisecond.
        schedule_thread(&thread, get_time() + 300);
        // Every read moves the clock on a millisecond: the thread falls due
        // at the third read from here.
        clock.set_step_per_read(1);
        EXPECT_EQ(ScriptWorld::execute(task), 1u);
        // The task saved its registers as it gave way.
        const uint32_t calls = 1000 - task->get_argument(3);
        EXPECT_GE(calls, 1u);
        EXPECT_LE(calls, 48u);
        clock.set_step_per_read(0);
    }
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    EXPECT_EQ(ScriptWorld::context().registers[0], 5u);
    EXPECT_FALSE(test::is_alive(handle));
}

TEST(Interpreter, ABuiltinCallGivesWayWhenAnotherEventCameFirst) {
    ScriptWorld world({".code 0 1\n.entry start\nstart:\n    call builtin(230)\n    set_r0 5\n    end_task\n"});
    Task* const task = world.start(0x4000);
    Task* const other = world.start(0x4000);
    // A started task already has a wake queued. It is cancelled first, and the task is then
    // scheduled anew to come before the other events.
    other->cancel_wake();
    other->schedule(test::clock_0_selector, delay_now_first);
    const ObjectHandle handle = task->get_handle();
    // The first due event is the other task's: the builtin call gives way.
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    EXPECT_TRUE(test::is_alive(handle));
    EXPECT_EQ(task->get_argument(0), 0xFFFFFFFFu);
    world.run();
    EXPECT_EQ(task_server.get_live_count(), 0u);
}

// A call out that leaves the code as it was skips the code lookup after it;
// one during which the running code moved, or went, must not.
TEST(Interpreter, TheCodeIsLookedUpAgainAfterACallOutThatMovedOrReleasedIt) {
    test::PackFolder packs;
    // Filler: a resource of 50000 bytes to be loaded beneath the code, so that its release leaves
    // a gap the code can move into.
    tools::PackDescription below{6, io::pack_engine_version, {}};
    below.resources.push_back(test::make_resource(0x10000300, test::make_random_bytes(50000, 1)));
    tools::PackDescription code{4, io::pack_engine_version, {test::make_code_resource(0, 1, 3)}};
    packs.add_pack("below.pack", below);
    packs.add_pack("code.pack", code);
    test::CodeServers servers(packs);
    // The marks are applied in two steps so that pack 6 is loaded before pack 4. The check further
    // down that the code moved to a lower address depends on this order.
    mark_resource_packs(6, 0xFFFFFFFF);
    apply_resource_marks(true);
    mark_resource_packs(4, 0xFFFFFFFF);
    apply_resource_marks(true);
    CodeObject* const object = code_server.find_code_object(1, 0);
    ASSERT_NE(object, nullptr);
    ScriptContext context;
    context.code_object = object->get_handle();
    ASSERT_TRUE(refresh_code(context));
    const uint8_t* const before = context.code_start;

    // see_code notes the state of the code before a call out. Nothing has happened since, so the
    // refresh succeeds and the code start is unchanged.
    SeenCode seen = see_code(context);
    EXPECT_TRUE(refresh_code_since(context, seen));
    EXPECT_EQ(context.code_start, before);

    // Releasing the filler opens the gap, shaking moves the code down into it, and the
    // notification lets the code object take up its new address. Without the assertion that the
    // address did fall, the checks after it could pass with nothing having moved.
    unmark_resource_packs(6, 0xFFFFFFFF);
    resource_server.get_loader().shake_resources();
    notify_all_resources_moved();
    ASSERT_LT(object->get_code_start(), before);
    EXPECT_TRUE(refresh_code_since(context, seen));
    EXPECT_EQ(context.code_start, object->get_code_start());
    // The context keeps the fusion table next to the code start, and both must be renewed together
    // after a move.
    EXPECT_EQ(context.code_fusion, object->get_fusion_table());

    // The state is noted afresh, so that the false below comes from the destroyed object and not
    // from the earlier move.
    seen = see_code(context);
    destroy_object(object);
    EXPECT_FALSE(refresh_code_since(context, seen));
}

struct ScalarCase {
    const char* operands;  // pushed in order
    const char* opcode;
    // The whole word left in r0, so a float result is given by its bits.
    uint32_t expected;
};

// Comparisons give -1, 0 or 1 as a word, and 0 when a NaN takes part. Rotations use the count
// modulo 32, so rotating 0x80000001 right by 33 moves it one place, to 0xC0000000. minimum_float
// keeps the first operand unless the second is smaller, which is why a NaN survives on one side
// only. power has its base on top: 3.0, 2.0 gives 2 to the third, 8.0. interpolate at 0.0 gives
// the operand just below the factor, here 3.0. wrapped_difference turns 0.9 - 0.1 = 0.8 into about
// -0.2.
const ScalarCase scalar_cases[] = {
    {"1, 2", "compare_unsigned", 0xFFFFFFFF},
    {"-1, 2", "compare_unsigned", 1},
    {"-1, 2", "compare_signed", 0xFFFFFFFF},
    {"0x7FC00000, 1.0", "compare_float", 0},
    {"0x7FC00000", "sign_float", 0},
    {"-1.5", "float_to_unsigned", 0xFFFFFFFF},
    {"3.0e9", "float_to_signed", 0x80000000},
    {"0x7FC00000", "float_to_signed", 0x80000000},
    {"0x80000001, 0", "rotate_left", 0x80000001},
    {"0x80000001, 32", "rotate_left", 0x80000001},
    {"0x80000001, 33", "rotate_right", 0xC0000000},
    {"0x80000000, 4", "shift_right_arithmetic", 0xF8000000},
    {"0x80000000, -1", "divide_signed", 0x80000000},
    {"0x80000000, -1", "modulo_signed", 0},
    {"-7, 2", "modulo_signed", 0xFFFFFFFF},
    {"1.0, 0x7FC00000", "divide_float", 0x7FC00000},
    {"0x7FC00000, 1.0", "minimum_float", 0x7FC00000},
    {"1.0, 0x7FC00000", "minimum_float", 0x3F800000},
    {"0x80000000", "absolute", 0x80000000},
    {"3.0, 2.0", "power", 0x41000000},
    {"1.0, 3.0, 0.0", "interpolate", 0x40400000},
    {"0.9, 0.1", "wrapped_difference", 0xBE4CCCD0},
    {"0.0", "negate_float", 0x80000000},
    {"-2.5", "round", 0xC0000000},
    {"5, 0", "logical_and", 0},
    {"5, 0", "logical_xor", 1},
    {"1.0, 2.0, 1.0, 2.0", "compare_vector2", 0},
    {"0x80000000, 0", "test_vector2", 0},
};

TEST(Interpreter, ScalarOpcodesFollowTheirWordKinds) {
    std::string source = ".code 0 1\n";
    for (size_t index = 0; index < std::size(scalar_cases); ++index) {
        source += ".entry case" + std::to_string(index) + "\n";
    }
    for (size_t index = 0; index < std::size(scalar_cases); ++index) {
        const ScalarCase& row = scalar_cases[index];
        std::string pushes;
        std::string operands = row.operands;
        for (size_t start = 0; start < operands.size();) {
            const size_t comma = operands.find(',', start);
            // Without a further comma, npos - start is still longer than what is left, and substr
            // stops at the end of the string, so the last operand needs no case of its own.
            pushes += "    push_word " + operands.substr(start, comma - start) + "\n";
            start = comma == std::string::npos ? operands.size() : comma + 1;
        }
        source +=
            "case" + std::to_string(index) + ":\n" + pushes + "    " + row.opcode + "\n    pop_r0\n    end_task\n";
    }
    ScriptWorld world({source});
    for (size_t index = 0; index < std::size(scalar_cases); ++index) {
        SCOPED_TRACE(std::string(scalar_cases[index].opcode) + " " + scalar_cases[index].operands);
        Task* const task = world.start(0x4000 + static_cast<uint32_t>(index));
        EXPECT_EQ(ScriptWorld::execute(task), 0u);
        EXPECT_EQ(ScriptWorld::context().registers[0], scalar_cases[index].expected);
        // pop_r0 took the result, so an empty stack shows that the opcode used up its operands and
        // pushed exactly one word.
        EXPECT_EQ(ScriptWorld::context().stack_index, 0u);
    }
}

struct VectorCase {
    const char* operands;  // pushed in order: a vector's x last
    const char* opcode;
    std::vector<uint32_t> stack;  // bottom first
};

// normalize_vector2 finds a second vector below its operand and gives that one back, here 1.0,
// 2.0, when the length is zero. cross_vector3 multiplies the top vector by the lower one: y cross
// x gives z = -1. Quaternions have w at the bottom, and quaternion_difference of q and -q is the
// identity with w positive. Unpacking 0x80FF8000 puts the FF byte on top as 1.0. Packing clamps to
// 0..1, turns a NaN into 0 and cuts fractions off, so 0.5 becomes 127, or 7F.
const VectorCase vector_cases[] = {
    {"2.0, 1.0, 0.0, 0.0", "normalize_vector2", {0x40000000, 0x3F800000}},
    {"0.0, 0.0, 0.0, 0.0, 4.0, 3.0", "normalize_vector3", {0x00000000, 0x3F4CCCCD, 0x3F19999A}},
    {"0.0, 0.0, 1.0, 0.0, 1.0, 0.0", "cross_vector3", {0xBF800000, 0, 0}},
    {"1.0, 0.0, 0.0, 0.0, 0.5, 0.5, 0.5, 0.5", "multiply_quaternion", {0x3F000000, 0x3F000000, 0x3F000000, 0x3F000000}},
    {"0.5, 0.5, 0.5, 0.5, 1.0, 0.0, 0.0, 0.0", "multiply_quaternion", {0x3F000000, 0x3F000000, 0x3F000000, 0x3F000000}},
    {"-0.5, -0.5, -0.5, -0.5, 0.5, 0.5, 0.5, 0.5", "quaternion_difference", {0x3F800000, 0, 0, 0}},
    {"0x80FF8000", "unpack_color3", {0, 0x3F008081, 0x3F800000}},
    {"0x80FF8000", "unpack_color4", {0x3F008081, 0, 0x3F008081, 0x3F800000}},
    {"0.5, -0.2, 1.5", "pack_color3", {0xFFFF007F}},
    {"0.5, 0.5, 0.5, 0x7FC00000", "pack_color4", {0x7F007F7F}},
    {"4.0, 3.0", "length_vector2", {0x40A00000}},
    {"2.0, 1.0, 4.0, 3.0", "dot_vector2", {0x41300000}},
    {"1.0, 2.0, 3.0, 2.0", "scale_vector3", {0x40000000, 0x40800000, 0x40C00000}},
    {"3.0, 4.0, 1.0, 2.0, 0.0", "interpolate_vector2", {0x3F800000, 0x40000000}},
    {"1.0, 0.0, 0.0, 0.0", "quaternion_y_axis", {0, 0x3F800000, 0}},
    {"1.0, 0.0, 0.0, 0.0", "negate_quaternion_w", {0xBF800000, 0, 0, 0}},
    {"1.0, 0.0, 2.0, 3.0", "conjugate_quaternion", {0x3F800000, 0x80000000, 0xC0000000, 0xC0400000}},
};

TEST(Interpreter, VectorOpcodesKeepXOnTop) {
    std::string source = ".code 0 1\n";
    for (size_t index = 0; index < std::size(vector_cases); ++index) {
        source += ".entry case" + std::to_string(index) + "\n";
    }
    for (size_t index = 0; index < std::size(vector_cases); ++index) {
        std::string pushes;
        const std::string operands = vector_cases[index].operands;
        for (size_t start = 0; start < operands.size();) {
            const size_t comma = operands.find(',', start);
            pushes += "    push_word " + operands.substr(start, comma - start) + "\n";
            start = comma == std::string::npos ? operands.size() : comma + 1;
        }
        source +=
            "case" + std::to_string(index) + ":\n" + pushes + "    " + vector_cases[index].opcode + "\n    end_task\n";
    }
    ScriptWorld world({source});
    for (size_t index = 0; index < std::size(vector_cases); ++index) {
        SCOPED_TRACE(std::string(vector_cases[index].opcode) + " " + vector_cases[index].operands);
        Task* const task = world.start(0x4000 + static_cast<uint32_t>(index));
        EXPECT_EQ(ScriptWorld::execute(task), 0u);
        const ScriptContext& context = ScriptWorld::context();
        // The complete stack is compared, so an operand left behind or a word too many fails the
        // case as well as a wrong value does.
        EXPECT_EQ(std::vector<uint32_t>(context.stack, context.stack + context.stack_index), vector_cases[index].stack);
    }
}

TEST(Interpreter, ElementStringAndPropertyOpcodesReachObjectsByHandle) {
    // Element and property opcodes take the object's handle from r0, which is why r1 or r3 is
    // copied there before them. The length 2 read from [9, 7] is left at the bottom of the stack
    // through the string work and popped into r7 at the end. The string grows from `n=` to
    // `n=007`, and append_substring adds its last unit once more. Setting the length to 1 then
    // cuts the array to [9].
    ScriptWorld world(
        {".code 0 1\n"
         ".entry start\n"
         "start:\n"
         "    push_r1\n"
         "    pop_r0\n"
         "    push_word 7\n"
         "    append_element\n"
         "    push_r1\n"
         "    pop_r0\n"
         "    push_word 9\n"
         "    push_zero\n"
         "    insert_element\n"  // [9, 7]
         "    push_r1\n"
         "    pop_r0\n"
         "    set_r2 0x300001A\n"
         "    get_property\n"  // r0 = length 2
         "    push_r0\n"
         "    push_r3\n"
         "    pop_r0\n"
         "    append_text \"n=\"\n"
         "    push_word 0x43\n"
         "    push_word 7\n"
         "    append_unsigned\n"
         "    push_word 1\n"
         "    push_word -1\n"
         "    push_r3\n"
         "    append_substring\n"  // the last unit again
         "    push_r1\n"
         "    pop_r0\n"
         "    set_r2 0x300001A\n"
         "    push_one\n"
         "    set_property\n"  // length 1
         "    pop_r7\n"
         "    end_task\n"});
    ArrayObject* const array = test::make_report_array();
    String* const string = string_server.create_string();
    Task* const task = world.start(0x4000);
    task->set_argument(1, array->get_handle());
    task->set_argument(3, string->get_handle());
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    EXPECT_EQ(test::read_array(array), (std::vector<uint32_t>{9}));
    EXPECT_EQ(ScriptWorld::context().registers[7], 2u);
    // get_property replaces r0 with the value it read, whereas set_property leaves the property's
    // number there.
    EXPECT_EQ(ScriptWorld::context().registers[0], 0x300001Au);
    EXPECT_EQ(std::u16string(string->get_text(), string->get_length()), u"n=0077");
}

TEST(Interpreter, CreatedObjectsBelongToTheTasksContext) {
    // r5, r6 and r7 receive the results of three creations: an array, type 60 and type 13 for a
    // code object that is not there; the last two give 0. The array then becomes the task's
    // context and is read back into r4. The long wait keeps the task alive, so that its saved
    // registers and its objects can be examined.
    ScriptWorld world(
        {".code 0 1\n"
         ".entry second\n"
         "second:\n"
         "    set_r0 7\n"
         "    set_r2 4\n"
         "    create_object\n"
         "    push_r0\n"
         "    pop_r5\n"
         "    set_r0 60\n"
         "    create_object\n"
         "    push_r0\n"
         "    pop_r6\n"
         "    set_r0 13\n"
         "    set_r2 code(0, 9, 0)\n"
         "    create_object\n"
         "    push_r0\n"
         "    pop_r7\n"
         "    shake_resources\n"
         "    push_r5\n"
         "    pop_r0\n"
         "    set_context\n"
         "    get_context\n"
         "    push_r0\n"
         "    pop_r4\n"
         "    set_r0 0x7FFFFFFF\n"
         "    wait\n"
         "    end_task\n"});
    Task* const task = world.start(0x4000);
    ASSERT_EQ(ScriptWorld::execute(task), 0u);
    const ObjectHandle array = task->get_argument(5);
    ASSERT_NE(get_object(array), nullptr);
    EXPECT_EQ(get_handle_server_type(array), server_type::array);
    EXPECT_EQ(get_object(array)->get_owner(), task);
    // The array was created before set_context ran, so its own context is still the task. The
    // task's context, checked below, is the array itself.
    EXPECT_EQ(get_object(array)->get_context_handle(), task->get_handle());
    EXPECT_EQ(task->get_argument(6), 0u);
    EXPECT_EQ(task->get_argument(7), 0u);
    EXPECT_EQ(task->get_argument(4), array);
    EXPECT_EQ(task->get_context_handle(), array);
    // The array is the task's child: it goes when the task ends.
    destroy_object(task);
    EXPECT_EQ(get_object(array), nullptr);
}

// The engine's run loop starts code reference 0x4001; builtin 182 stores
// the result where the test can see it, and builtin 188 ends the loop.
TEST(Interpreter, AProgramThatCallsQuitEndsTheEnginesRunLoop) {
    test::PackFolder packs;
    tools::PackDescription description;
    // The loop starts entry 1, so `zero` is there to fill entry 0. `first` gets 6 x 7 = 42 from
    // the second code object and hands it to builtin 182 before it quits.
    description.resources = {tools::make_code_pack_resource(test::assemble_one(".code 0 1\n"
                                                                               ".entry zero\n"
                                                                               ".entry first\n"
                                                                               "zero:\n"
                                                                               "    end_task\n"
                                                                               "first:\n"
                                                                               "    reserve 2\n"
                                                                               "    push_word 6\n"
                                                                               "    pop_local1 0\n"
                                                                               "    push_word 7\n"
                                                                               "    pop_local1 1\n"
                                                                               "    push_local2 0\n"
                                                                               "    call code(0, 2, 0)\n"
                                                                               "    drop2\n"
                                                                               "    push_r0\n"
                                                                               "    call builtin(182)\n"
                                                                               "    drop1\n"
                                                                               "    call builtin(188)\n"
                                                                               "    end_task\n")),
                             tools::make_code_pack_resource(test::assemble_one(".code 0 2\n"
                                                                               ".entry multiply\n"
                                                                               "multiply:\n"
                                                                               "    push_argument2 0\n"
                                                                               "    multiply_signed\n"
                                                                               "    pop_r0\n"
                                                                               "    return_to_caller\n"))};
    packs.add_pack("code.pack", description);
    packs.add_pack_bytes("textures.pack", test::read_sample_textures_pack());
    packs.write_pack_list();
    // The engine is started and stopped in a child process, so its global state stays apart from
    // that of the other tests. If the loop failed to end by itself, the line looked for below
    // would be missing.
    const test::ChildResult result = test::run_in_child([] {
        start_engine();
        // The checks make sure the servers the program needs are there, without registering one a
        // second time if it already is.
        if (!resource_server.is_registered()) {
            resource_server.register_server();
        }
        if (!code_server.is_registered()) {
            code_server.register_server();
        }
        if (!task_server.is_registered()) {
            task_server.register_server();
        }
        run_engine();
        // Reached after the run loop has returned. The value set by the program is printed before
        // the engine is stopped, and the parent process finds it in the captured standard error.
        std::fprintf(stderr, "language %u\n", current_language);
        stop_engine();
    });
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    EXPECT_NE(result.standard_error.find("language 42\n"), std::string::npos) << result.standard_error;
}

}  // namespace
}  // namespace zolt::core
