// Fused runs of instructions against the same instructions run one by one:
// every program runs once with its code object's fusion table and once with
// the table emptied, and both runs must end alike (faults, positions, stack
// words and registers), whichever test of the run's instructions fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "libs/system/time_base.h"
#include "zolt/core/main_thread/scheduler.h"
#include "zolt/core/script/code_fusion.h"
#include "zolt/core/script/task_test_support.h"

namespace zolt::core {
namespace {

using test::ScriptWorld;

// A cooperative thread that is due for as long as it lives: every slice end
// gives way.
class FusionDueThread {
public:
    FusionDueThread() { schedule_thread(&thread_, get_time() - 1); }
    ~FusionDueThread() { unlink_thread(&thread_); }

private:
    static void step(Thread*) {}
    Thread thread_{step};
};

struct FusionOutcome {
    uint32_t result = 0;
    bool alive = false;
    uint32_t program_counter = 0;
    uint32_t stack_index = 0;
    uint32_t frame_base = 0;
    std::vector<uint32_t> words;  // the stack and two words above it
    std::vector<uint32_t> registers;
    uint32_t saved_bytes = 0;
    uint32_t resumed_result = 0;  // a second run of a task that gave way
    uint32_t resumed_r0 = 0;

    bool operator==(const FusionOutcome&) const = default;
};

void PrintTo(const FusionOutcome& outcome, std::ostream* out) {
    *out << "result " << outcome.result << " alive " << outcome.alive << " pc " << outcome.program_counter << " sp "
         << outcome.stack_index << " fb " << outcome.frame_base << " saved " << outcome.saved_bytes << " resumed "
         << outcome.resumed_result << " resumed r0 " << outcome.resumed_r0 << " registers";
    for (const uint32_t word : outcome.registers) {
        *out << " " << word;
    }
    *out << " words";
    for (const uint32_t word : outcome.words) {
        *out << " " << word;
    }
}

CodeObject* get_test_code() {
    return code_server.find_code_object(1, 0);
}

void empty_fusion_table(CodeObject* code) {
    // The test owns the table: emptied, it runs every instruction alone. The
    // entry past the code end stays, as the loop's only test of the end.
    auto* const table = const_cast<uint16_t*>(code->get_fusion_table());
    std::fill(table, table + code->get_code_size(), uint16_t{0});
}

bool has_runs(const CodeObject* code) {
    const uint16_t* const table = code->get_fusion_table();
    return std::any_of(table, table + code->get_code_size(), [](uint16_t run) { return run != 0; });
}

// Runs the code's first entry once, and again when it gave way; with `due`,
// every slice end gives way. Both versions of a program run in one world,
// so that the handles their frames hold are the same.
FusionOutcome run_program(ScriptWorld& world, bool due) {
    ScriptContext& context = ScriptWorld::context();
    std::memset(context.stack, 0, sizeof context.stack);
    Task* const task = world.start(0x4000);
    EXPECT_NE(task, nullptr);
    if (task == nullptr) {
        return {};
    }
    const ObjectHandle handle = task->get_handle();
    FusionOutcome outcome;
    {
        std::unique_ptr<FusionDueThread> due_thread = due ? std::make_unique<FusionDueThread>() : nullptr;
        outcome.result = ScriptWorld::execute(task);
    }
    outcome.alive = test::is_alive(handle);
    outcome.program_counter = context.program_counter;
    outcome.stack_index = context.stack_index;
    outcome.frame_base = context.frame_base;
    const uint32_t shown = std::min(context.stack_index + 2, operand_stack_size);
    outcome.words.assign(context.stack, context.stack + shown);
    outcome.registers.assign(context.registers, context.registers + register_count);
    if (outcome.alive) {
        outcome.saved_bytes = task->get_stack_byte_count();
        outcome.resumed_result = ScriptWorld::execute(task);
        outcome.resumed_r0 = context.registers[0];
        if (test::is_alive(handle)) {
            destroy_object(task);
        }
    }
    return outcome;
}

void expect_alike(const std::string& body, bool due = false) {
    SCOPED_TRACE(body);
    ScriptWorld world({".code 0 1\n.entry start\nstart:\n" + body});
    CodeObject* const code = get_test_code();
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(has_runs(code));
    const FusionOutcome fused = run_program(world, due);
    empty_fusion_table(code);
    const FusionOutcome apart = run_program(world, due);
    EXPECT_EQ(fused, apart);
}

std::string repeat(const std::string& line, int count) {
    std::string lines;
    for (int n = 0; n < count; ++n) {
        lines += line;
    }
    return lines;
}

TEST(FusionTable, MarksRunsOnlyWhereTheirWholeEncodingLiesInsideTheCode) {
    const auto number = [](Opcode opcode) { return static_cast<uint8_t>(opcode); };
    const uint8_t statement[] = {number(Opcode::push_local1), 0, number(Opcode::push_byte), 7, number(Opcode::add),
                                 number(Opcode::pop_local1),  1};
    std::vector<uint16_t> table;
    fusion::build_fusion_table(statement, sizeof statement, table);
    ASSERT_EQ(table.size(), sizeof statement + 1);
    EXPECT_EQ(table[0], fusion::pair_store_runs + fusion::get_pair_run(0, 2, 0));
    EXPECT_EQ(table[2], fusion::top_store_runs + 2 * fusion::operation_count + 0);
    EXPECT_EQ(table[4], fusion::operation_store_runs + 0);
    EXPECT_EQ(table[5], 0);
    EXPECT_EQ(table[7], fusion::code_end_run);
    // Without the store's operand the store is not part of the run.
    fusion::build_fusion_table(statement, sizeof statement - 1, table);
    EXPECT_EQ(table[0], fusion::pair_runs + fusion::get_pair_run(0, 2, 0));
    EXPECT_EQ(table[4], 0);
    // A run cut by the code end is no run.
    fusion::build_fusion_table(statement, 4, table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[4], fusion::code_end_run);
    // A jump whose word lies past the code end is no run either.
    const uint8_t count_down[] = {
        number(Opcode::decrement), number(Opcode::dup1), number(Opcode::jump_if_not_zero), 0, 0, 0, 0, 0};
    fusion::build_fusion_table(count_down, sizeof count_down, table);
    EXPECT_EQ(table[0], fusion::count_down_run);
    fusion::build_fusion_table(count_down, sizeof count_down - 1, table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(fusion::get_run_length(fusion::count_down_run), 3u);
    EXPECT_EQ(fusion::get_run_length(0), 0u);
    // A local made a float starts a longer run when an operation follows.
    const uint8_t scaled[] = {number(Opcode::push_local1), 0, number(Opcode::signed_to_float),
                              number(Opcode::push_local1), 2, number(Opcode::multiply_float),
                              number(Opcode::pop_local1),  1};
    fusion::build_fusion_table(scaled, sizeof scaled, table);
    EXPECT_EQ(table[0], fusion::float_pair_store_runs + 0 * fusion::operation_count + 7);
    EXPECT_EQ(fusion::get_run_length(table[0]), 5u);
    fusion::build_fusion_table(scaled, sizeof scaled - 2, table);
    EXPECT_EQ(table[0], fusion::float_pair_runs + 0 * fusion::operation_count + 7);
    fusion::build_fusion_table(scaled, 4, table);
    EXPECT_EQ(table[0], fusion::local_to_float_run);
    // ... and added to the word under it, into a local.
    const uint8_t statement_tail[] = {number(Opcode::push_local1), 0, number(Opcode::signed_to_float),
                                      number(Opcode::push_local1), 2, number(Opcode::multiply_float),
                                      number(Opcode::add_float),   number(Opcode::pop_local1), 1};
    fusion::build_fusion_table(statement_tail, sizeof statement_tail, table);
    EXPECT_EQ(table[0], fusion::float_statement_runs + 0);
    EXPECT_EQ(fusion::get_run_length(table[0]), 6u);
    fusion::build_fusion_table(statement_tail, sizeof statement_tail - 1, table);
    EXPECT_EQ(table[0], fusion::float_pair_runs + 0 * fusion::operation_count + 7);
}

// Each row breaks one test a run makes once for its instructions, or passes
// them all; with the table emptied the same code shows what the single
// instructions do.
TEST(InterpreterFusion, FusedRunsEndAsTheirInstructionsApart) {
    const std::string near_full_stack = repeat("    reserve 255\n", 8);
    const std::string rows[] = {
        // Every operation with every kind of second operand.
        "    push_word 5\n    push_word 9\n    push_local1 0\n    push_local1 1\n    add\n    pop_local1 0\n"
        "    push_local1 0\n    push_argument1 0\n    subtract\n    pop_r1\n    push_local1 0\n    pop_r0\n    "
        "end_task\n",
        "    push_word 7\n    push_local1 0\n    push_byte 31\n    multiply_signed\n    push_local1 0\n    add\n"
        "    push_word 65521\n    modulo_signed\n    pop_local1 0\n    push_local1 0\n    push_byte 255\n"
        "    bitwise_and\n    pop_r0\n    end_task\n",
        "    push_word 1.5\n    push_local1 0\n    push_word 0.25\n    multiply_float\n    push_local1 0\n"
        "    add_float\n    push_local1 0\n    subtract_float\n    pop_r0\n    end_task\n",
        "    push_word 3\n    set_r0 40\n    push_local1 0\n    push_r0\n    add\n    push_one\n    subtract\n"
        "    pop_local1 0\n    push_local1 0\n    push_one\n    add\n    pop_local1 0\n    push_local1 0\n    pop_r0\n"
        "    end_task\n",
        // The second operand is the word the first pushed.
        "    push_word 5\n    push_local1 0\n    push_local1 1\n    multiply_signed\n    pop_r0\n    end_task\n",
        // Locals past the stack, at the first or the second push or the store.
        "    push_word 5\n    push_local1 3\n    push_byte 2\n    add\n    end_task\n",
        "    push_word 5\n    push_local1 0\n    push_local1 2\n    add\n    end_task\n",
        "    push_word 5\n    push_local1 0\n    push_byte 2\n    add\n    pop_local1 1\n    end_task\n",
        "    push_word 5\n    push_byte 2\n    add\n    pop_local1 0\n    end_task\n",
        "    push_word 5\n    push_word 6\n    push_byte 2\n    add\n    pop_local1 1\n    end_task\n",
        "    push_word 5\n    push_word 6\n    add\n    pop_local1 0\n    end_task\n",
        "    push_word 5\n    push_word 6\n    push_word 7\n    add\n    pop_local1 1\n    end_task\n",
        // Arguments inside and outside the frame.
        "    push_word 7\n    push_word 3\n    call_local f\n    drop2\n    end_task\n"
        "f:\n    push_argument1 0\n    push_argument1 1\n    subtract\n    pop_r0\n    return_to_caller\n",
        "    push_word 7\n    call_local f\n    drop1\n    end_task\n"
        "f:\n    push_argument1 0\n    push_argument1 1\n    subtract\n    pop_r0\n    return_to_caller\n",
        "    push_argument1 0\n    push_byte 1\n    add\n    pop_r0\n    end_task\n",
        // Division by zero in each kind of run.
        "    push_word 5\n    push_local1 0\n    push_byte 0\n    modulo_signed\n    pop_local1 0\n    end_task\n",
        "    push_word 5\n    push_zero\n    modulo_signed\n    pop_local1 0\n    end_task\n",
        "    push_word 5\n    push_word 9\n    push_byte 0\n    modulo_signed\n    pop_local1 0\n    end_task\n",
        "    push_word -7\n    push_local1 0\n    push_byte 3\n    modulo_signed\n    pop_r0\n    end_task\n",
        // Stack room: the second push is the 2048th word, then one past it.
        near_full_stack + "    reserve 6\n    push_local1 0\n    push_byte 1\n    add\n    pop_r0\n    end_task\n",
        near_full_stack + "    reserve 7\n    push_local1 0\n    push_byte 1\n    add\n    pop_r0\n    end_task\n",
        near_full_stack + "    reserve 7\n    push_byte 1\n    add\n    pop_r0\n    end_task\n",
        near_full_stack + "    reserve 8\n    push_local1 0\n    pop_r0\n    end_task\n",
        near_full_stack + "    reserve 7\n    push_local1 0\n    pop_r0\n    end_task\n",
        near_full_stack + "    reserve 8\n    decrement\n    dup1\n    jump_if_not_zero 0\n    end_task\n",
        // Too few words for the operation.
        "    push_byte 1\n    add\n    pop_r0\n    end_task\n",
        "    push_word 4\n    compare_signed\n    jump_if_zero 0\n    end_task\n",
        "    add\n    pop_local1 0\n    end_task\n",
        "    decrement\n    dup1\n    jump_if_not_zero 0\n    end_task\n",
        // Counting down, to a target inside and past the code end.
        "    push_word 300\nnext:\n    decrement\n    dup1\n    jump_if_not_zero next\n    set_r0 1\n    end_task\n",
        "    push_word 2\n    decrement\n    dup1\n    jump_if_not_zero 100000\n    end_task\n",
        "    push_word 1\n    decrement\n    dup1\n    jump_if_not_zero 100000\n    set_r0 3\n    end_task\n",
        // Compare and jump past the code end, taken and not taken.
        "    push_word 5\n    push_local1 0\n    push_byte 9\n    compare_signed\n    jump_if_negative 100000\n"
        "    set_r0 1\n    end_task\n",
        "    push_word 5\n    push_local1 0\n    push_byte 9\n    compare_signed\n    jump_if_positive 100000\n"
        "    set_r0 1\n    end_task\n",
        "    push_word 5\n    push_word 9\n    compare_signed\n    jump_if_negative 100000\n    set_r0 1\n    "
        "end_task\n",
        // Locals to r0 and to floats.
        "    push_word -7\n    push_local1 0\n    signed_to_float\n    pop_r0\n    push_local1 0\n    pop_r1\n    "
        "end_task\n",
        "    push_word -7\n    push_local1 1\n    signed_to_float\n    end_task\n",
        "    push_word -7\n    push_local1 1\n    pop_r0\n    end_task\n",
        // A local made a float and taken by an operation, with and without
        // the store, and each test the run makes failing in turn: the
        // local, the second push, the divisor and the store's local.
        "    push_word -7\n    push_word 0.5\n    push_local1 0\n    signed_to_float\n    push_local1 1\n"
        "    multiply_float\n    push_word 0.25\n    add_float\n    pop_local1 1\n    push_local1 0\n"
        "    signed_to_float\n    push_word 2.0\n    multiply_float\n    pop_r0\n    push_local1 1\n    pop_r1\n"
        "    end_task\n",
        "    push_word 3\n    push_local1 0\n    signed_to_float\n    push_r0\n    subtract_float\n    pop_r0\n"
        "    end_task\n",
        "    push_word -7\n    push_local1 1\n    signed_to_float\n    push_byte 2\n    add\n    end_task\n",
        "    push_word -7\n    push_local1 0\n    signed_to_float\n    push_local1 2\n    add_float\n    end_task\n",
        "    push_word 9\n    push_local1 0\n    signed_to_float\n    push_zero\n    push_byte 0\n"
        "    modulo_signed\n    pop_local1 0\n    end_task\n",
        "    push_word 9\n    push_local1 0\n    signed_to_float\n    push_byte 0\n    modulo_signed\n"
        "    pop_local1 0\n    end_task\n",
        "    push_word 9\n    push_local1 0\n    signed_to_float\n    push_byte 3\n    modulo_signed\n"
        "    pop_local1 0\n    push_local1 0\n    pop_r0\n    end_task\n",
        "    push_word 9\n    push_local1 0\n    signed_to_float\n    push_one\n    add\n    pop_local1 1\n"
        "    end_task\n",
        near_full_stack +
            "    reserve 7\n    push_local1 0\n    signed_to_float\n    push_byte 1\n    add\n"
            "    pop_r0\n    end_task\n",
        near_full_stack +
            "    reserve 8\n    push_local1 0\n    signed_to_float\n    push_byte 1\n    add\n"
            "    pop_r0\n    end_task\n",
        // `total = total * k + low * scale`: a local made a float, scaled and
        // added to the word under it, into a local, with each kind of scale;
        // then each test that run makes failing in turn: the stack room, the
        // local, the scale's local, the store's local and the word under it.
        "    push_word 1.5\n    push_word -7\n    push_word 0.25\n    push_local1 0\n    push_word 0.999\n"
        "    multiply_float\n    push_local1 1\n    signed_to_float\n    push_local1 2\n    multiply_float\n"
        "    add_float\n    pop_local1 0\n    push_local1 0\n    push_local1 1\n    signed_to_float\n    push_word 3.0\n"
        "    multiply_float\n    add_float\n    pop_local1 1\n    push_local1 0\n    pop_r0\n    push_local1 1\n"
        "    pop_r1\n    end_task\n",
        "    push_word 9\n    push_word 2.0\n    push_local1 0\n    signed_to_float\n    push_local1 2\n"
        "    multiply_float\n    add_float\n    pop_local1 0\n    push_local1 0\n    pop_r0\n    end_task\n",
        "    set_r0 0x3F000000\n    push_word 9\n    push_word 2.0\n    push_local1 0\n    signed_to_float\n"
        "    push_r0\n    multiply_float\n    add_float\n    pop_local1 0\n    push_local1 0\n    push_local1 0\n"
        "    signed_to_float\n    push_byte 3\n    multiply_float\n    add_float\n    pop_local1 0\n    end_task\n",
        "    push_word 9\n    push_word 2.0\n    push_local1 0\n    signed_to_float\n    push_one\n"
        "    multiply_float\n    add_float\n    pop_local1 0\n    push_local1 0\n    pop_r0\n    end_task\n",
        "    push_word 9\n    push_word 2.0\n    push_local1 2\n    signed_to_float\n    push_byte 1\n"
        "    multiply_float\n    add_float\n    pop_local1 0\n    end_task\n",
        "    push_word 9\n    push_word 2.0\n    push_local1 0\n    signed_to_float\n    push_local1 3\n"
        "    multiply_float\n    add_float\n    pop_local1 0\n    end_task\n",
        "    push_word 9\n    push_word 2.0\n    push_local1 0\n    signed_to_float\n    push_byte 1\n"
        "    multiply_float\n    add_float\n    pop_local1 1\n    end_task\n",
        "    push_word 9\n    push_local1 0\n    signed_to_float\n    push_byte 1\n    multiply_float\n    add_float\n"
        "    pop_local1 0\n    end_task\n",
        "    push_word 9\n    push_word 2.0\n    push_local1 0\n    signed_to_float\n    push_argument1 0\n"
        "    multiply_float\n    add_float\n    pop_local1 0\n    end_task\n",
        near_full_stack +
            "    reserve 6\n    push_local1 0\n    signed_to_float\n    push_byte 1\n    multiply_float\n"
            "    add_float\n    pop_local1 0\n    push_local1 0\n    pop_r0\n    end_task\n",
        near_full_stack +
            "    reserve 7\n    push_local1 0\n    signed_to_float\n    push_byte 1\n    multiply_float\n"
            "    add_float\n    pop_local1 0\n    end_task\n",
        // A run as the code's last bytes: the task ends after it.
        "    push_word 5\n    push_word 9\n    push_local1 1\n    push_one\n    add\n    pop_local1 0\n",
    };
    for (const std::string& row : rows) {
        expect_alike(row);
    }
    // Every conditional jump after a comparison, below, equal and above, for
    // both kinds of compare run.
    const char* const jumps[] = {"jump_if_zero",         "jump_if_not_zero", "jump_if_negative",
                                 "jump_if_not_positive", "jump_if_positive", "jump_if_not_negative"};
    for (const char* const jump : jumps) {
        for (const char* const value : {"3", "5", "-8"}) {
            const std::string tail = std::string("    compare_signed\n    ") + jump +
                                     " taken\n    set_r0 1\n    end_task\ntaken:\n    set_r0 2\n    end_task\n";
            expect_alike(std::string("    push_word ") + value + "\n    push_word 5\n    push_local1 0\n" +
                         "    push_local1 1\n" + tail);
            expect_alike(std::string("    push_word ") + value + "\n    push_word 5\n" + tail);
        }
    }
}

// The slice's last instruction falls on each instruction of a run: the
// slice ends right after it, and the saved task resumes there.
TEST(InterpreterFusion, ASliceEndsInsideARunWhereItEndsApart) {
    // The program's own instructions before the runs: push_word and the nops.
    for (int nops = 3472; nops < 3500; ++nops) {
        SCOPED_TRACE(nops);
        expect_alike("    push_word 41\n" + repeat("    nop\n", nops) +
                         "    push_local1 0\n    push_local1 0\n    signed_to_float\n    push_word 0.5\n"
                         "    multiply_float\n    add_float\n    pop_local1 0\n"
                         "    push_local1 0\n    push_byte 1\n    add\n    pop_local1 0\n"
                         "    push_local1 0\n    push_word 3\n    compare_signed\n    jump_if_zero 0\n"
                         "    push_local1 0\n    signed_to_float\n    push_word 0.5\n    multiply_float\n"
                         "    pop_local1 0\n    push_local1 0\n    pop_r0\n    end_task\n",
                     true);
    }
}

// Code rewritten in place (as the fuzz harnesses rewrite it) runs as it
// now reads once its table is built again.
TEST(InterpreterFusion, RewrittenCodeRunsAsItReadsOnceItsTableIsBuiltAgain) {
    ScriptWorld world(
        {".code 0 1\n.entry start\nstart:\n    push_word 5\n    push_local1 0\n    push_byte 2\n    add\n    pop_r0\n"
         "    end_task\n"});
    CodeObject* const code = get_test_code();
    ASSERT_NE(code, nullptr);
    // push_word 5 is 8 bytes; the run starts after it.
    ASSERT_EQ(code->get_fusion_table()[8], fusion::pair_runs + fusion::get_pair_run(0, 2, 0));
    auto* const bytes = const_cast<uint8_t*>(code->get_code_start());
    ASSERT_EQ(bytes[12], static_cast<uint8_t>(Opcode::add));
    bytes[12] = static_cast<uint8_t>(Opcode::subtract);
    code->rebuild_fusion_table();
    EXPECT_EQ(code->get_fusion_table()[8], fusion::pair_runs + fusion::get_pair_run(0, 2, 1));
    Task* const task = world.start(0x4000);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    EXPECT_EQ(ScriptWorld::context().registers[0], 3u);
}

}  // namespace
}  // namespace zolt::core
