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
#include "zolt/core/object_server/object_handle.h"
#include "zolt/core/script/code_blocks.h"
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
    // The test owns the table: emptied, each offset names its own byte's
    // body and every instruction runs alone. The entry past the code end
    // stays, as the loop's only test of the end.
    auto* const table = const_cast<uint16_t*>(code->get_fusion_table());
    std::copy(code->get_code_start(), code->get_code_start() + code->get_code_size(), table);
}

// The run the table names at the offset: where a block may start, the run
// the block mark keeps.
uint32_t table_run(const CodeObject* code, uint32_t offset) {
    const int32_t leader = code->get_blocks()->find_leader(offset);
    return leader != blocks::no_leader ? code->get_blocks()->get_leader(leader).original
                                       : code->get_fusion_table()[offset];
}

bool has_runs(const CodeObject* code) {
    const uint16_t* const table = code->get_fusion_table();
    return std::any_of(table, table + code->get_code_size(), [](uint16_t run) { return run >= fusion::first_run; });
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

// The outcome with every word that may be the handle of an array, a
// dictionary or a task made one mark: a program that creates an array gets another handle each
// time it runs.
FusionOutcome without_object_handles(FusionOutcome outcome) {
    const auto mark = [](uint32_t& word) {
        const uint32_t type = get_handle_server_type(word);
        if (get_handle_generation(word) != 0 &&
            (type == server_type::array || type == server_type::task || type == server_type::dictionary)) {
            word = 0xA11A7000u;
        }
    };
    for (uint32_t* const word : {&outcome.result, &outcome.resumed_result, &outcome.resumed_r0}) {
        mark(*word);
    }
    std::for_each(outcome.words.begin(), outcome.words.end(), mark);
    std::for_each(outcome.registers.begin(), outcome.registers.end(), mark);
    return outcome;
}

// As expect_alike, for programs that create objects.
void expect_alike_but_object_handles(const std::string& body, bool due = false) {
    SCOPED_TRACE(body);
    ScriptWorld world({".code 0 1\n.entry start\nstart:\n" + body});
    CodeObject* const code = get_test_code();
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(has_runs(code));
    const FusionOutcome fused = without_object_handles(run_program(world, due));
    empty_fusion_table(code);
    const FusionOutcome apart = without_object_handles(run_program(world, due));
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
    // The runs, then as many record numbers, then the statement's record.
    ASSERT_EQ(table.size(), 2 * (sizeof statement + 1) + fusion::loop_step_entries);
    EXPECT_EQ(table[0], fusion::pair_store_runs + fusion::get_pair_run(0, 2, 0));
    EXPECT_EQ(table[2], fusion::top_store_runs + 2 * fusion::operation_count + 0);
    EXPECT_EQ(table[4], fusion::operation_store_runs + 0);
    EXPECT_EQ(fusion::get_run(table.data(), 5), 0u);
    // Where no run starts the table names the byte's own body.
    EXPECT_EQ(table[5], number(Opcode::pop_local1));
    EXPECT_EQ(table[6], 1);
    EXPECT_EQ(table[7], fusion::code_end_run);
    // Without the store's operand the store is not part of the run.
    fusion::build_fusion_table(statement, sizeof statement - 1, table);
    EXPECT_EQ(table[0], fusion::pair_runs + fusion::get_pair_run(0, 2, 0));
    EXPECT_EQ(fusion::get_run(table.data(), 4), 0u);
    // A run cut by the code end is no run.
    fusion::build_fusion_table(statement, 4, table);
    EXPECT_EQ(fusion::get_run(table.data(), 0), 0u);
    EXPECT_EQ(table[4], fusion::code_end_run);
    // A jump whose word lies past the code end is no run either.
    const uint8_t count_down[] = {
        number(Opcode::decrement), number(Opcode::dup1), number(Opcode::jump_if_not_zero), 0, 0, 0, 0, 0};
    fusion::build_fusion_table(count_down, sizeof count_down, table);
    EXPECT_EQ(table[0], fusion::count_down_run);
    fusion::build_fusion_table(count_down, sizeof count_down - 1, table);
    EXPECT_EQ(fusion::get_run(table.data(), 0), 0u);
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

// Runs the world's code from its start to its end and answers its first
// register.
uint32_t run_to_end(ScriptWorld& world) {
    Task* const task = world.start(0x4000);
    EXPECT_NE(task, nullptr);
    if (task != nullptr) {
        EXPECT_EQ(ScriptWorld::execute(task), 0u);
    }
    return ScriptWorld::context().registers[0];
}

// The run marked at the code start of each body.
uint32_t get_first_run(const std::string& body) {
    ScriptWorld world({".code 0 1\n.entry start\nstart:\n" + body});
    const CodeObject* const code = get_test_code();
    if (code == nullptr) {
        return 0xFFFFFFFFu;
    }
    const uint32_t run = table_run(code, 0);
    return run >= fusion::first_run ? run : 0;
}

TEST(FusionTable, MarksWholeStatementsAndTheLoopTestABackEdgeJumpsTo) {
    const std::string hash = "    push_local1 1\n    push_byte 31\n    multiply_signed\n    push_local1 3\n    add\n"
                             "    push_word 65521\n    modulo_signed\n    pop_local1 1\n";
    const std::string mask = "    push_local1 1\n    push_byte 255\n    bitwise_and\n    pop_local1 4\n";
    const std::string blend = "    push_local1 0\n    push_word 0.999\n    multiply_float\n    push_local1 4\n"
                              "    signed_to_float\n    push_local1 2\n    multiply_float\n    add_float\n    pop_local1 0\n";
    const std::string count_up = "    push_local1 3\n    push_one\n    add\n    pop_local1 3\n    jump test\n";
    const std::string test = "test:\n    push_local1 3\n    push_argument1 0\n    compare_signed\n"
                             "    jump_if_not_negative 0\n";
    EXPECT_EQ(get_first_run(hash + "    end_task\n"), fusion::hash_statement_run);
    EXPECT_EQ(get_first_run(hash + mask + "    end_task\n"), fusion::masked_hash_statement_run);
    EXPECT_EQ(get_first_run(blend + "    end_task\n"), fusion::float_blend_run);
    // `i = i + 1` against an argument is a step run like any other loop's
    // step, its operands decoded once into its record.
    EXPECT_EQ(get_first_run(count_up + test + "    end_task\n"), fusion::step_runs + 2 * fusion::source_count + 1);
    EXPECT_EQ(fusion::get_run_length(fusion::masked_hash_statement_run), 12u);
    EXPECT_EQ(fusion::get_run_length(fusion::count_up_run), 9u);
    // The back edge to a test against anything else is a step run by the
    // kind of the test's limit; to anything but a test, the increment alone.
    const uint32_t increment = fusion::pair_store_runs + fusion::get_pair_run(0, 4, 0);
    EXPECT_EQ(get_first_run(count_up + "test:\n    push_local1 3\n    push_byte 9\n    compare_signed\n"
                                       "    jump_if_negative 0\n    end_task\n"),
              fusion::step_runs + 2 * fusion::source_count + 2);
    EXPECT_EQ(get_first_run("    push_local1 3\n    push_byte 4\n    add\n    pop_local1 3\n    jump test\n"
                            "test:\n    push_local1 3\n    push_r0\n    compare_signed\n    jump_if_negative 0\n"
                            "    end_task\n"),
              fusion::step_runs + fusion::source_count + 5);
    EXPECT_EQ(get_first_run("    push_local1 3\n    push_local1 1\n    subtract\n    pop_local1 3\n    jump test\n"
                            "test:\n    push_local1 3\n    push_zero\n    compare_float\n    jump_if_negative 0\n"
                            "    end_task\n"),
              fusion::step_runs + 4);
    EXPECT_EQ(fusion::get_run_length(fusion::step_runs + 4), 9u);
    EXPECT_EQ(get_first_run("    push_local1 3\n    push_word 2\n    add\n    pop_local1 3\n    jump test\n"
                            "test:\n    push_local1 3\n    push_byte 9\n    compare_signed\n    jump_if_negative 0\n"
                            "    end_task\n"),
              fusion::pair_store_runs + fusion::get_pair_run(0, 3, 0));
    EXPECT_EQ(get_first_run(count_up + "test:\n    push_local1 3\n    push_argument1 0\n    compare_signed\n"
                                       "    drop1\n    end_task\n"),
              increment);
    // A test whose jump word lies past the code end is no test to fuse.
    ScriptWorld world({".code 0 1\n.entry start\nstart:\n" + count_up + test});
    CodeObject* const code = get_test_code();
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(table_run(code, 0), fusion::step_runs + 2 * fusion::source_count + 1);
    std::vector<uint16_t> table;
    fusion::build_fusion_table(code->get_code_start(), code->get_code_size() - 1, table);
    EXPECT_EQ(table[0], increment);
}

// A step run's operands are decoded once into its record: constant steps
// that are subtracted negated, and the frame it needs as one reach.
TEST(FusionTable, DecodesALoopStepsOperandsIntoItsRecord) {
    struct Row {
        std::string body;
        fusion::LoopStep expected;
    };
    // The step is at offset 0 and its test at 12; the test's jump word at
    // 20 or 24 after a word limit.
    const Row rows[] = {
        {"    push_local1 3\n    push_byte 4\n    subtract\n    pop_local1 2\n    jump test\ntest:\n"
         "    push_local1 1\n    push_word 70000\n    compare_float\n    jump_if_not_positive 2\n",
         {2, 28, 0u - 4u, 70000, 3, 2, 1, 0b011, 0, 1, 4, 0, 0, 0, 0, 0}},
        {"    push_local1 0\n    push_local1 6\n    subtract\n    pop_local1 0\n    jump test\ntest:\n"
         "    push_local1 0\n    push_local1 9\n    compare_signed\n    jump_if_zero 0\n",
         {0, 24, 6, 9, 0, 0, 0, 0b010, 1, 0, 9, 0, 0, 0, 0, 0}},
        {"    push_local1 5\n    push_zero\n    subtract\n    pop_local1 5\n    jump test\ntest:\n"
         "    push_local1 5\n    push_argument1 7\n    compare_signed\n    jump_if_positive 1\n",
         {1, 24, 0, 7, 5, 5, 5, 0b100, 0, 0, 6, 0, 0, 0, 0, 0}},
        {"    push_local1 1\n    push_one\n    add\n    pop_local1 1\n    jump test\ntest:\n"
         "    push_local1 1\n    push_r0\n    compare_signed\n    jump_if_not_negative 3\n",
         {3, 24, 1, 0, 1, 1, 1, 0b110, 0, 0, 2, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        ScriptWorld world({".code 0 1\n.entry start\nstart:\n" + row.body});
        const CodeObject* const code = get_test_code();
        ASSERT_NE(code, nullptr);
        const uint32_t run = table_run(code, 0);
        ASSERT_GE(run, fusion::step_runs);
        ASSERT_LT(run, fusion::value_element_runs);
        fusion::LoopStep step;
        std::memcpy(&step, fusion::find_loop_step(code->get_fusion_table(), code->get_code_size(), 0), sizeof step);
        const fusion::LoopStep& expected = row.expected;
        EXPECT_EQ(step.target, expected.target);
        EXPECT_EQ(step.past, expected.past);
        EXPECT_EQ(step.step, expected.step);
        EXPECT_EQ(step.limit, expected.limit);
        EXPECT_EQ(step.counter, expected.counter);
        EXPECT_EQ(step.store, expected.store);
        EXPECT_EQ(step.tested, expected.tested);
        EXPECT_EQ(step.taken, expected.taken);
        EXPECT_EQ(step.subtract, expected.subtract);
        EXPECT_EQ(step.float_compare, expected.float_compare);
        EXPECT_EQ(step.reach, expected.reach);
    }
    // Each step run has its own record; a test jumping past the code end
    // leaves the step to a shorter run.
    const auto step = [](const std::string& test) {
        return "    push_local1 0\n    push_byte 2\n    add\n    pop_local1 0\n    jump " + test + "\n" + test +
               ":\n    push_local1 0\n    push_byte 9\n    compare_signed\n";
    };
    ScriptWorld world({".code 0 1\n.entry start\nstart:\n" + step("far") + "    jump_if_zero 4000\n" + step("near") +
                       "    jump_if_zero 0\n"});
    const CodeObject* const code = get_test_code();
    ASSERT_NE(code, nullptr);
    const uint16_t* const table = code->get_fusion_table();
    EXPECT_EQ(table_run(code, 0), fusion::pair_store_runs + fusion::get_pair_run(0, 2, 0));
    ASSERT_EQ(table_run(code, 24), fusion::step_runs + 1 * fusion::source_count + 2);
    // The statement at 0 and the far test have the first records, the step
    // the third.
    EXPECT_EQ(fusion::find_loop_step(table, code->get_code_size(), 24),
              table + 2 * code->get_code_size() + 2 + 2 * fusion::loop_step_entries);
}

// A statement run's record holds its operands decoded: frame offsets (an
// argument's below the frame base), constants, the store, the jump's
// condition, and what the frame and the stack index have to hold for it to
// run.
TEST(FusionTable, DecodesAStatementsOperandsIntoItsRecord) {
    struct Case {
        const char* source;
        uint32_t run;
        fusion::StatementRecord expected;
    };
    const uint32_t below = 0u - 4u;
    const Case cases[] = {
        {"    push_local1 3\n    push_byte 7\n    add\n    pop_local1 5\n",
         fusion::pair_store_runs + fusion::get_pair_run(0, 2, 0), {3, 7, 6, 0, 5, 0, {}}},
        {"    push_argument1 2\n    push_local1 4\n    subtract\n",
         fusion::pair_runs + fusion::get_pair_run(1, 0, 1), {below - 2, 4, 4, 6, 0, 0, {}}},
        {"    push_local1 0\n    push_word 9\n    multiply_float\n    pop_local1 1\n",
         fusion::pair_store_runs + fusion::get_pair_run(0, 3, 7), {0, 9, 2, 0, 1, 0, {}}},
        {"    push_local1 1\n    push_argument1 0\n    compare_float\n    jump_if_negative 0\n",
         fusion::compare_float_jump_runs + 0 * fusion::source_count + 1, {1, below, 2, 4, 0, 0b001, {}}},
        {"    push_argument1 1\n    push_one\n    compare_signed\n    jump_if_not_zero 0\n",
         fusion::compare_jump_runs + 1 * fusion::source_count + 4, {below - 1, 1, 0, 5, 0, 0b101, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ScriptWorld world({std::string(".code 0 1\n.entry start\nstart:\n") + c.source + "    end_task\n"});
        const CodeObject* const code = get_test_code();
        ASSERT_NE(code, nullptr);
        const uint16_t* const table = code->get_fusion_table();
        ASSERT_EQ(table_run(code, 0), c.run);
        ASSERT_TRUE(fusion::has_statement_record(table_run(code, 0)));
        fusion::StatementRecord record{};
        std::memcpy(&record, fusion::find_loop_step(table, code->get_code_size(), 0), sizeof record);
        EXPECT_EQ(record.first, c.expected.first);
        EXPECT_EQ(record.second, c.expected.second);
        EXPECT_EQ(record.reach, c.expected.reach);
        EXPECT_EQ(record.low, c.expected.low);
        EXPECT_EQ(record.store, c.expected.store);
        EXPECT_EQ(record.taken, c.expected.taken);
    }
    // A push of r0 has no record, nor a division: their runs start with the
    // first push alone.
    EXPECT_FALSE(fusion::has_statement_record(fusion::pair_runs + fusion::get_pair_run(0, 5, 0)));
    EXPECT_FALSE(fusion::has_statement_record(fusion::pair_store_runs + fusion::get_pair_run(0, 2, 4)));
}

// One body runs each class of instruction: push_zero is a push of one, the
// signed quotient a signed remainder, and a float comparison has runs of its
// own.
TEST(FusionTable, MarksRunsByTheClassOfTheirInstructions) {
    const uint32_t zero = 4;
    const uint32_t remainder = 4;
    EXPECT_EQ(get_first_run("    push_local1 0\n    push_zero\n    add\n    pop_local1 1\n    end_task\n"),
              fusion::pair_store_runs + fusion::get_pair_run(0, zero, 0));
    EXPECT_EQ(get_first_run("    push_local1 0\n    push_byte 2\n    divide_signed\n    pop_local1 1\n    end_task\n"),
              fusion::pair_store_runs + fusion::get_pair_run(0, 2, remainder));
    EXPECT_EQ(get_first_run("    divide_signed\n    pop_local1 1\n    end_task\n"),
              fusion::operation_store_runs + remainder);
    EXPECT_EQ(get_first_run("    push_zero\n    compare_signed\n    jump_if_zero 0\n    end_task\n"),
              fusion::top_compare_jump_runs + zero);
    EXPECT_EQ(get_first_run("    push_word 4.0\n    compare_float\n    jump_if_zero 0\n    end_task\n"),
              fusion::top_compare_float_jump_runs + 3);
    EXPECT_EQ(get_first_run("    push_local1 2\n    jump_if_zero 0\n    end_task\n"), fusion::test_jump_runs + 0);
    EXPECT_EQ(get_first_run("    push_r0\n    pop_local1 2\n    end_task\n"), fusion::move_runs + 5);
    EXPECT_EQ(get_first_run("    push_zero\n    push_local1 0\n    pop_r0\n    set_element\n    end_task\n"),
              fusion::element_runs + zero);
    EXPECT_EQ(get_first_run("    push_local1 1\n    push_local1 0\n    pop_r0\n    get_element\n    end_task\n"),
              fusion::element_runs + 0);
    EXPECT_EQ(get_first_run("    push_local1 1\n    push_local1 0\n    compare_float\n    jump_if_zero 0\n"
                            "    end_task\n"),
              fusion::compare_float_jump_runs + 0);
    EXPECT_EQ(fusion::get_run_length(fusion::compare_float_jump_runs), 4u);
    EXPECT_EQ(fusion::get_run_length(fusion::top_compare_float_jump_runs), 3u);
    EXPECT_EQ(fusion::get_run_length(fusion::test_jump_runs + 5), 2u);
    EXPECT_EQ(fusion::get_run_length(fusion::move_runs), 2u);
    EXPECT_EQ(fusion::get_run_length(fusion::element_runs + 5), 4u);
    // A write pushes its value first: the value's kind and the index's
    // name the run. An append is a run of its own.
    EXPECT_EQ(get_first_run("    push_zero\n    push_local1 3\n    push_local1 0\n    pop_r0\n    set_element\n"
                            "    end_task\n"),
              fusion::value_element_runs + zero * fusion::source_count + 0);
    EXPECT_EQ(get_first_run("    push_word 9\n    push_r0\n    push_local1 0\n    pop_r0\n    set_element\n"
                            "    end_task\n"),
              fusion::value_element_runs + 3 * fusion::source_count + 5);
    EXPECT_EQ(get_first_run("    push_word 9\n    push_r0\n    push_local1 0\n    pop_r0\n    get_element\n"
                            "    end_task\n"),
              0u);
    EXPECT_EQ(get_first_run("    push_one\n    push_local1 0\n    pop_r0\n    append_element\n    end_task\n"),
              fusion::append_runs + zero);
    EXPECT_EQ(fusion::get_run_length(fusion::value_element_runs + 35), 5u);
    EXPECT_EQ(fusion::get_run_length(fusion::append_runs + 5), 4u);
    // A word read and tested at once; read and kept, it is a read alone.
    EXPECT_EQ(get_first_run("    push_byte 2\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n"
                            "    jump_if_zero 0\n    end_task\n"),
              fusion::element_test_runs + 2);
    EXPECT_EQ(get_first_run("    push_byte 2\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n"
                            "    pop_local1 1\n    end_task\n"),
              fusion::element_runs + 2);
    EXPECT_EQ(fusion::get_run_length(fusion::element_test_runs + 5), 6u);
}

// An array word written as the whole body of a counted loop, with the step
// and the test it goes back to, is one run with its operands in a record:
// where the write or the step cannot be one, the shorter runs.
TEST(FusionTable, MarksAnArrayWriteAndTheLoopsStepAsOneRun) {
    const auto loop = [](const std::string& value, const std::string& index, const std::string& step,
                         const std::string& limit, const std::string& comparison, const std::string& array = "1") {
        return "    " + value + "\n    " + index + "\n    push_local1 " + array + "\n    pop_r0\n    set_element\n"
               "    push_local1 2\n    " + step + "\n    add\n    pop_local1 2\n    jump test\ntest:\n"
               "    push_local1 2\n    " + limit + "\n    " + comparison + "\n    jump_if_negative 0\n    end_task\n";
    };
    const uint32_t local_step = fusion::element_step_runs;
    const uint32_t constant_step = fusion::element_step_runs + 1;
    const uint32_t zero = 4;
    struct Row {
        std::string body;
        uint32_t run;
    };
    const Row rows[] = {
        {loop("push_zero", "push_local1 2", "push_local1 3", "push_argument1 0", "compare_signed"), local_step},
        {loop("push_local1 4", "push_local1 2", "push_one", "push_local1 5", "compare_signed"), constant_step},
        {loop("push_local1 4", "push_local1 2", "push_one", "push_argument1 0", "compare_signed"), constant_step},
        {loop("push_word 9", "push_local1 0", "push_byte 2", "push_word 90", "compare_signed"), constant_step},
        {loop("push_byte 9", "push_local1 2", "push_zero", "push_zero", "compare_signed"), constant_step},
        // A value from an argument or r0, an index that is no local, a limit
        // in r0 and a float comparison leave the write and the step apart.
        {loop("push_argument1 0", "push_local1 2", "push_one", "push_byte 9", "compare_signed"),
         fusion::value_element_runs + 1 * fusion::source_count + 0},
        {loop("push_r0", "push_local1 2", "push_one", "push_byte 9", "compare_signed"),
         fusion::value_element_runs + 5 * fusion::source_count + 0},
        {loop("push_zero", "push_byte 2", "push_one", "push_byte 9", "compare_signed"),
         fusion::value_element_runs + zero * fusion::source_count + 2},
        {loop("push_zero", "push_local1 2", "push_one", "push_r0", "compare_signed"),
         fusion::value_element_runs + zero * fusion::source_count + 0},
        {loop("push_zero", "push_local1 2", "push_one", "push_byte 9", "compare_float"),
         fusion::value_element_runs + zero * fusion::source_count + 0},
        // A step that is no loop's.
        {"    push_zero\n    push_local1 2\n    push_local1 1\n    pop_r0\n    set_element\n    push_local1 2\n"
         "    push_one\n    add\n    pop_local1 2\n    end_task\n",
         fusion::value_element_runs + zero * fusion::source_count + 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        EXPECT_EQ(get_first_run(row.body), row.run);
    }
    EXPECT_EQ(fusion::get_run_length(local_step), 14u);
    EXPECT_EQ(fusion::get_run_length(constant_step), 14u);
    // The record: the write's operands, the limit as a frame word below the
    // base for an argument, and the reach of every local the run reads.
    struct RecordRow {
        std::string body;
        uint32_t value;
        uint8_t value_local;
        uint8_t index;
        uint8_t array;
        uint32_t limit;
        uint8_t limit_in_frame;
        uint16_t reach;
    };
    const RecordRow records[] = {
        {loop("push_zero", "push_local1 2", "push_local1 3", "push_argument1 2", "compare_signed"), 0, 0, 2, 1,
         0u - 6u, 1, 3},
        {loop("push_local1 7", "push_local1 2", "push_one", "push_local1 5", "compare_signed"), 7, 1, 2, 1, 5, 1, 8},
        {loop("push_word 0x80000000", "push_local1 9", "push_byte 3", "push_word 70000", "compare_signed"),
         0x80000000u, 0, 9, 1, 70000, 0, 9},
        {loop("push_one", "push_local1 2", "push_byte 3", "push_byte 200", "compare_signed", "12"), 1, 0, 2, 12, 200,
         0, 11},
    };
    for (const RecordRow& row : records) {
        SCOPED_TRACE(row.body);
        ScriptWorld world({".code 0 1\n.entry start\nstart:\n" + row.body});
        const CodeObject* const code = get_test_code();
        ASSERT_NE(code, nullptr);
        const uint32_t run = table_run(code, 0);
        ASSERT_GE(run, fusion::element_step_runs);
        ASSERT_LT(run, fusion::code_end_run);
        fusion::LoopStep step;
        std::memcpy(&step, fusion::find_loop_step(code->get_fusion_table(), code->get_code_size(), 0), sizeof step);
        EXPECT_EQ(step.value, row.value);
        EXPECT_EQ(step.value_local, row.value_local);
        EXPECT_EQ(step.index, row.index);
        EXPECT_EQ(step.array, row.array);
        EXPECT_EQ(step.limit, row.limit);
        EXPECT_EQ(step.limit_in_frame, row.limit_in_frame);
        EXPECT_EQ(step.reach, row.reach);
        EXPECT_EQ(step.counter, 2);
        EXPECT_EQ(step.store, 2);
    }
}

// The statement runs and the loop's back edge against their instructions
// apart: results that wrap or go negative, and each test the run makes
// failing in turn.
TEST(InterpreterFusion, StatementRunsEndAsTheirInstructionsApart) {
    const std::string near_full_stack = repeat("    reserve 255\n", 8);
    const auto hash = [](const std::string& a, const std::string& k, const std::string& b, const std::string& m,
                         const std::string& c) {
        return "    push_local1 " + a + "\n    push_byte " + k + "\n    multiply_signed\n    push_local1 " + b +
               "\n    add\n    push_word " + m + "\n    modulo_signed\n    pop_local1 " + c + "\n";
    };
    const auto mask = [](const std::string& x, const std::string& y) {
        return "    push_local1 " + x + "\n    push_byte 255\n    bitwise_and\n    pop_local1 " + y + "\n";
    };
    const auto blend = [](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
        return "    push_local1 " + a + "\n    push_word 0.999\n    multiply_float\n    push_local1 " + b +
               "\n    signed_to_float\n    push_local1 " + c + "\n    multiply_float\n    add_float\n    pop_local1 " +
               d + "\n";
    };
    const std::string show = "    push_local1 0\n    pop_r0\n    push_local1 1\n    pop_r1\n    end_task\n";
    // Locals 0 to 2, as pushed.
    const auto locals = [](const std::string& a, const std::string& b, const std::string& c) {
        return "    push_word " + a + "\n    push_word " + b + "\n    push_word " + c + "\n";
    };
    const std::string rows[] = {
        // (a * k + b) % m: plain, wrapping, negative, by a negative divisor,
        // and the one quotient that does not fit.
        locals("7", "3", "0") + hash("0", "31", "1", "65521", "0") + show,
        locals("0x7FFFFFFF", "12345", "0") + hash("0", "255", "1", "65521", "2") + show,
        locals("-100000", "-3", "0") + hash("0", "31", "1", "1000", "1") + show,
        locals("100000", "3", "0") + hash("0", "31", "1", "-7", "1") + show,
        locals("0", "0x80000000", "0") + hash("0", "31", "1", "-1", "0") + show,
        // Division by zero, and each local past the stack: a, b (one past
        // the product's word), the store; b as the product's own word.
        locals("7", "3", "0") + hash("0", "31", "1", "0", "0") + show,
        locals("7", "3", "0") + hash("3", "31", "1", "65521", "0") + show,
        locals("7", "3", "0") + hash("0", "31", "4", "65521", "0") + show,
        locals("7", "3", "0") + hash("0", "31", "1", "65521", "3") + show,
        locals("7", "3", "0") + hash("0", "31", "3", "65521", "0") + show,
        // ... then `low = x & 255`: from the hash's own local or another,
        // and each of its locals past the stack.
        locals("7", "3", "0") + hash("0", "31", "1", "65521", "1") + mask("1", "2") + show,
        locals("7", "3", "0") + hash("0", "31", "1", "65521", "1") + mask("0", "1") + show,
        locals("7", "3", "0") + hash("0", "31", "1", "65521", "1") + mask("3", "2") + show,
        locals("7", "3", "0") + hash("0", "31", "1", "65521", "1") + mask("1", "3") + show,
        // Stack room: the hash's second push is the 2048th word, then one
        // past it.
        near_full_stack + "    reserve 6\n" + hash("0", "31", "1", "65521", "0") + mask("0", "1") + show,
        near_full_stack + "    reserve 7\n" + hash("0", "31", "1", "65521", "0") + show,
        // a * k + float(b) * c: plain, with b the scaled word, c the scaled
        // or the converted word, each local past the stack, and the stack
        // room for the third push and one word less.
        locals("2.0", "-7", "0.25") + blend("0", "1", "2", "0") + show,
        locals("2.0", "-7", "0.25") + blend("0", "3", "2", "1") + show,
        locals("2.0", "-7", "0.25") + blend("0", "1", "3", "1") + show,
        locals("2.0", "-7", "0.25") + blend("0", "1", "4", "1") + show,
        locals("2.0", "-7", "0.25") + blend("3", "1", "2", "0") + show,
        locals("2.0", "-7", "0.25") + blend("0", "4", "2", "0") + show,
        locals("2.0", "-7", "0.25") + blend("0", "1", "5", "0") + show,
        locals("2.0", "-7", "0.25") + blend("0", "1", "2", "3") + show,
        near_full_stack + "    reserve 5\n" + blend("0", "1", "2", "0") + show,
        near_full_stack + "    reserve 6\n" + blend("0", "1", "2", "0") + show,
    };
    for (const std::string& row : rows) {
        expect_alike(row);
    }
    // `i = i + 1` and the jump back to the loop's test of i against an
    // argument, with every conditional jump below, at and above the limit.
    const std::string call = "    push_word 300\n    call_local f\n    drop1\n    end_task\nf:\n";
    const std::string jumps[] = {"jump_if_zero",         "jump_if_not_zero", "jump_if_negative",
                                 "jump_if_not_positive", "jump_if_positive", "jump_if_not_negative"};
    for (const std::string& jump : jumps) {
        for (const char* const start : {"298", "299", "300"}) {
            // Not taken, the loop goes round again, three times at most.
            expect_alike(std::string("    push_word 0\n    pop_r0\n") + call + "    push_word " + start +
                         "\n    jump step\ntest:\n    push_local1 0\n    push_argument1 0\n    compare_signed\n    " +
                         jump + " done\n    push_r0\n    push_one\n    add\n    pop_r0\n    push_r0\n"
                         "    push_byte 3\n    compare_signed\n    jump_if_negative step\n    end_task\n"
                         "step:\n    push_local1 0\n    push_one\n    add\n    pop_local1 0\n    jump test\n"
                         "done:\n    push_local1 0\n    pop_r1\n    return_to_caller\n");
        }
    }
    // The loop itself, once through the slice's end and once giving way
    // there; then each test the run makes failing in turn.
    const std::string loop = "    push_zero\n    push_zero\ntest:\n    push_local1 0\n    push_argument1 0\n"
                             "    compare_signed\n    jump_if_not_negative done\n";
    const std::string back = "    jump test\ndone:\n    push_local1 0\n    pop_r0\n    push_local1 1\n    pop_r1\n"
                             "    return_to_caller\n";
    const std::string step = "    push_local1 0\n    push_one\n    add\n    pop_local1 0\n";
    const std::string long_call = "    push_word 5000\n    call_local f\n    drop1\n    end_task\nf:\n";
    expect_alike(long_call + loop + step + back);
    expect_alike(long_call + loop + step + back, true);
    const std::string loop_rows[] = {
        // The counter, the store and the tested local apart, and each past
        // the stack.
        call + "    push_zero\n    push_zero\ntest:\n    push_local1 0\n    push_argument1 0\n    compare_signed\n"
               "    jump_if_not_negative done\n    push_local1 0\n    pop_local1 1\n    push_local1 1\n"
               "    push_one\n    add\n    pop_local1 0\n" + back,
        call + "    push_zero\n    push_zero\ntest:\n    push_local1 1\n    push_argument1 0\n    compare_signed\n"
               "    jump_if_not_negative done\n    push_local1 0\n    pop_local1 1\n" + step + back,
        call + loop + "    push_local1 2\n    push_one\n    add\n    pop_local1 0\n" + back,
        call + loop + "    push_local1 0\n    push_one\n    add\n    pop_local1 2\n" + back,
        call + "    push_zero\n    push_zero\n" + step + "    jump test\ntest:\n    push_local1 2\n"
               "    push_argument1 0\n    compare_signed\n    jump_if_not_negative done\n" + back,
        // An argument outside the frame, and the loop's exit past the code end.
        "    push_zero\n" + step + "    jump test\ntest:\n    push_local1 0\n    push_argument1 0\n"
        "    compare_signed\n    jump_if_not_negative 0\n    end_task\n",
        call + "    push_zero\n    push_zero\n" + step + "    jump test\ntest:\n    push_local1 0\n"
               "    push_argument1 1\n    compare_signed\n    jump_if_not_negative 0\n    end_task\n",
        call + loop + "    push_local1 0\n    push_one\n    add\n    pop_local1 0\n    jump far\nfar:\n"
                      "    push_local1 0\n    push_argument1 0\n    compare_signed\n    jump_if_negative 100000\n" +
            back,
        // Stack room: the loop's second push is the 2048th word, then one
        // past it.
        near_full_stack + call + "    reserve 2\n" + step + "    jump test\ntest:\n    push_local1 0\n"
                                 "    push_argument1 0\n    compare_signed\n    jump_if_not_negative 0\n    end_task\n",
        near_full_stack + call + "    reserve 3\n" + step + "    jump test\ntest:\n    push_local1 0\n"
                                 "    push_argument1 0\n    compare_signed\n    jump_if_not_negative 0\n    end_task\n",
    };
    for (const std::string& row : loop_rows) {
        expect_alike(row);
    }
}

// The slice's last instruction falls on each instruction of the statement
// runs and the back edge.
TEST(InterpreterFusion, ASliceEndsInsideAStatementRunWhereItEndsApart) {
    // The program's own instructions before the runs: three pushes, the
    // call, the nops and the frame's two pushes.
    for (int nops = 3455; nops < 3500; ++nops) {
        SCOPED_TRACE(nops);
        expect_alike("    push_word 2\n    call_local f\n    drop1\n    end_task\nf:\n" + repeat("    nop\n", nops) +
                         "    push_zero\n    push_word 7\n    push_zero\n    push_word 0.5\n"
                         "test:\n    push_local1 0\n    push_argument1 0\n    compare_signed\n"
                         "    jump_if_not_negative done\n"
                         "    push_local1 1\n    push_byte 31\n    multiply_signed\n    push_local1 0\n    add\n"
                         "    push_word 65521\n    modulo_signed\n    pop_local1 1\n"
                         "    push_local1 1\n    push_byte 255\n    bitwise_and\n    pop_local1 2\n"
                         "    push_local1 3\n    push_word 0.999\n    multiply_float\n    push_local1 2\n"
                         "    signed_to_float\n    push_local1 3\n    multiply_float\n    add_float\n    pop_local1 3\n"
                         "    push_local1 0\n    push_one\n    add\n    pop_local1 0\n    jump test\n"
                         "done:\n    push_local1 3\n    pop_r0\n    push_local1 1\n    pop_r1\n    return_to_caller\n",
                     true);
    }
}

// The runs of each class of instruction against their instructions apart:
// each kind of operand, results that wrap, and each test the run makes
// failing in turn.
TEST(InterpreterFusion, RunsOfEachClassEndAsTheirInstructionsApart) {
    const std::string near_full_stack = repeat("    reserve 255\n", 8);
    const std::string rows[] = {
        // Zero as an operand.
        "    push_word 5\n    push_word 9\n    push_local1 1\n    push_zero\n    add\n    pop_local1 0\n"
        "    push_local1 0\n    push_zero\n    subtract\n    pop_r0\n    push_zero\n    push_local1 1\n"
        "    multiply_signed\n    pop_r1\n    end_task\n",
        // The signed quotient: rounding toward zero, by a negative divisor,
        // by zero, and the one quotient that does not fit (and its
        // remainder), in each kind of run.
        "    push_word -7\n    push_word 0\n    push_local1 0\n    push_byte 2\n    divide_signed\n    pop_local1 1\n"
        "    push_local1 1\n    push_word -3\n    divide_signed\n    pop_r0\n    push_local1 0\n    push_byte 2\n"
        "    divide_signed\n    pop_r1\n    end_task\n",
        "    push_word 9\n    push_word 3\n    push_local1 0\n    push_local1 1\n    add\n    divide_signed\n"
        "    pop_local1 0\n    push_local1 0\n    pop_r0\n    end_task\n",
        "    push_word 5\n    push_local1 0\n    push_zero\n    divide_signed\n    pop_local1 0\n    end_task\n",
        "    push_word 5\n    push_zero\n    divide_signed\n    pop_r0\n    end_task\n",
        "    push_word 9\n    push_word 0\n    push_local1 0\n    push_local1 1\n    multiply_signed\n"
        "    divide_signed\n    pop_local1 0\n    end_task\n",
        "    push_word 0x80000000\n    push_local1 0\n    push_word -1\n    divide_signed\n    pop_r0\n"
        "    push_local1 0\n    push_word -1\n    modulo_signed\n    pop_r1\n    end_task\n",
        // A value tested against 0: from a local past the stack, a jump
        // past the code end taken and not, and the stack room for the push
        // exactly and one word over.
        "    push_word 5\n    push_local1 1\n    jump_if_zero 0\n    end_task\n",
        "    push_word 0\n    push_local1 0\n    jump_if_zero 100000\n    set_r0 1\n    end_task\n",
        "    push_word 1\n    push_local1 0\n    jump_if_zero 100000\n    set_r0 1\n    end_task\n",
        near_full_stack + "    reserve 7\n    push_local1 0\n    jump_if_zero 0\n    set_r0 1\n    end_task\n",
        near_full_stack + "    reserve 8\n    push_local1 0\n    jump_if_zero 0\n    set_r0 1\n    end_task\n",
        // A value stored into a local: from a local, zero, r0 and an
        // argument; into the top word; from and into a local past the
        // stack; and the stack room exactly and one word over.
        "    push_word 5\n    push_word 6\n    push_local1 0\n    pop_local1 1\n    push_zero\n    pop_local1 0\n"
        "    set_r0 9\n    push_r0\n    pop_local1 0\n    push_local1 0\n    pop_r0\n    push_local1 1\n    pop_r1\n"
        "    end_task\n",
        "    push_word 7\n    call_local f\n    drop1\n    end_task\nf:\n    push_zero\n    push_argument1 0\n"
        "    pop_local1 0\n    push_local1 0\n    pop_r0\n    push_argument1 1\n    pop_local1 0\n    return_to_caller\n",
        "    push_word 5\n    push_word 6\n    push_byte 9\n    pop_local1 1\n    push_local1 1\n    pop_r0\n    end_task\n",
        "    push_word 5\n    push_local1 1\n    pop_local1 0\n    end_task\n",
        "    push_word 5\n    push_local1 0\n    pop_local1 1\n    end_task\n",
        near_full_stack + "    reserve 7\n    push_local1 0\n    pop_local1 1\n    push_local1 1\n    pop_r0\n    end_task\n",
        near_full_stack + "    reserve 8\n    push_local1 0\n    pop_local1 1\n    end_task\n",
    };
    for (const std::string& row : rows) {
        expect_alike(row);
    }
    // A float comparison with a constant and with a local, below, equal,
    // above and unordered, before every conditional jump.
    const char* const jumps[] = {"jump_if_zero",         "jump_if_not_zero", "jump_if_negative",
                                 "jump_if_not_positive", "jump_if_positive", "jump_if_not_negative"};
    for (const char* const jump : jumps) {
        const std::string tail = std::string("    ") + jump + " taken\n    set_r0 1\n    end_task\ntaken:\n    set_r0 2\n"
                                 "    end_task\n";
        for (const char* const value : {"1.0", "4.0", "5.5", "0x7FC00000"}) {
            expect_alike(std::string("    push_word ") + value + "\n    push_word 4.0\n    compare_float\n" + tail);
            expect_alike(std::string("    push_word ") + value + "\n    push_word 4.0\n    push_local1 0\n"
                                                                   "    push_local1 1\n    compare_float\n" + tail);
        }
        // The value against 0, from a local and from r0.
        for (const char* const value : {"-3", "0", "5"}) {
            expect_alike(std::string("    push_word ") + value + "\n    push_local1 0\n" + tail);
            expect_alike(std::string("    set_r0 ") + value + "\n    push_r0\n" + tail);
        }
    }
}

// An array word read or written at an index pushed: the array made first,
// its three words 10, 11 and 12; locals array, index, read.
TEST(InterpreterFusion, ArrayWordRunsEndAsTheirInstructionsApart) {
    const std::string array = "    push_zero\n    push_zero\n    push_zero\n    set_r0 7\n    push_byte 4\n    pop_r2\n"
                              "    create_object\n    push_r0\n    pop_local1 0\n"
                              "    push_byte 10\n    push_local1 0\n    pop_r0\n    append_element\n"
                              "    push_byte 11\n    push_local1 0\n    pop_r0\n    append_element\n"
                              "    push_byte 12\n    push_local1 0\n    pop_r0\n    append_element\n";
    const auto write = [](const std::string& value, const std::string& index) {
        return "    " + value + "\n    " + index + "\n    push_local1 0\n    pop_r0\n    set_element\n    push_r0\n"
               "    pop_local1 2\n";
    };
    const auto read = [](const std::string& index) {
        return "    " + index + "\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 2\n";
    };
    const auto test = [](const std::string& index, const std::string& jump) {
        return "    " + index + "\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n    " + jump +
               " tested\n    push_byte 1\n    pop_local1 2\n    end_task\ntested:\n    push_byte 2\n    pop_local1 2\n";
    };
    const auto append = [](const std::string& value) {
        return "    " + value + "\n    push_local1 0\n    pop_r0\n    append_element\n    push_r0\n    pop_local1 2\n";
    };
    const std::string show = "    push_local1 2\n    pop_r1\n    end_task\n";
    const std::string near_full_stack = repeat("    reserve 255\n", 8);
    const std::string rows[] = {
        // Each kind of index, read and written.
        array + "    push_byte 1\n    pop_local1 1\n" + write("push_byte 77", "push_local1 1") + read("push_local1 1") +
            show,
        array + write("push_byte 55", "push_zero") + read("push_byte 2") + read("push_one") + show,
        array + "    set_r0 2\n" + write("push_byte 55", "push_r0") + read("push_word 2") + show,
        // An index out of range: read as 0; written, the array grows.
        array + read("push_byte 9") + show,
        array + write("push_byte 77", "push_byte 9") + read("push_byte 9") + read("push_byte 5") + show,
        array + write("push_byte 77", "push_word 0x7FFFFFFF") + show,
        // A handle that is not an array, and one that names nothing.
        array + "    get_task\n    push_r0\n    pop_local1 0\n" + read("push_byte 1") + show,
        array + "    push_word 12345\n    pop_local1 0\n" + write("push_byte 77", "push_byte 1") + read("push_byte 1") +
            show,
        array + "    push_local1 0\n    pop_r0\n    destroy_object\n" + read("push_byte 1") + show,
        // The array's local and the index's local past the stack; the
        // array as the index just pushed, with nothing under it to write.
        array + "    push_byte 1\n    push_local1 4\n    pop_r0\n    get_element\n" + show,
        array + "    push_local1 3\n    push_local1 0\n    pop_r0\n    get_element\n" + show,
        array + "    push_local1 0\n    push_local1 3\n    pop_r0\n    get_element\n    push_r0\n    pop_r1\n    end_task\n",
        "    set_r0 7\n    push_byte 4\n    pop_r2\n    create_object\n    push_r0\n    push_local1 0\n    pop_r0\n"
        "    set_element\n    end_task\n",
        // Stack room: the array's push is the 2048th word, then one past it.
        array + near_full_stack + "    reserve 3\n" + read("push_byte 1") + show,
        array + near_full_stack + "    reserve 4\n" + read("push_byte 1") + show,
        // Each kind of value written (the index last pushed being r0 too).
        array + "    push_byte 66\n    pop_local1 1\n" + write("push_local1 1", "push_zero") + read("push_zero") + show,
        array + write("push_word 0x12345678", "push_one") + write("push_one", "push_byte 2") + read("push_one") + show,
        array + "    set_r0 2\n" + write("push_r0", "push_r0") + read("push_byte 2") + show,
        array + "    push_local1 0\n    call_local f\n    drop1\n" + show + "f:\n    reserve 3\n    push_argument1 0\n"
                "    pop_local1 0\n" + write("push_argument1 0", "push_byte 1") + write("push_zero", "push_argument1 1") +
                "    return_to_caller\n",
        // A value written out of range, at an index that could never fit,
        // through a handle that is no array or names nothing.
        array + write("push_zero", "push_byte 7") + read("push_byte 6") + show,
        array + write("push_zero", "push_word 0xFFFFFFFF") + show,
        array + "    get_task\n    push_r0\n    pop_local1 0\n" + write("push_one", "push_byte 1") + show,
        array + "    push_local1 0\n    pop_r0\n    destroy_object\n" + write("push_one", "push_byte 1") + show,
        // The value's local, the index's and the array's just past the
        // stack, and the array as the index just pushed.
        array + write("push_local1 3", "push_byte 1") + show,
        array + write("push_zero", "push_local1 4") + show,
        array + "    push_zero\n    push_byte 1\n    push_local1 5\n    pop_r0\n    set_element\n" + show,
        array + "    push_zero\n    push_local1 0\n    push_local1 4\n    pop_r0\n    set_element\n" + show,
        // The array's local just past the stack where a handle was left.
        array + "    push_local1 0\n    push_local1 0\n    push_local1 0\n    drop3\n    push_zero\n    push_byte 1\n"
                "    push_local1 5\n    pop_r0\n    set_element\n" + show,
        // The array as the value just pushed: nothing, then the array's own
        // handle written into it.
        array + "    push_zero\n    push_byte 1\n    push_local1 3\n    pop_r0\n    set_element\n" + show,
        array + "    push_local1 0\n    push_byte 1\n    push_local1 3\n    pop_r0\n    set_element\n" +
            read("push_byte 1") + show,
        // Stack room for a write: the array's push is the 2048th word, then
        // one past it.
        array + near_full_stack + "    reserve 2\n" + write("push_zero", "push_byte 1") + show,
        array + near_full_stack + "    reserve 3\n" + write("push_zero", "push_byte 1") + show,
        // Words read and tested: each kind of index, each way the test
        // goes, a word out of range, a negative word.
        array + "    push_byte 1\n    pop_local1 1\n" + test("push_local1 1", "jump_if_zero") + show,
        array + test("push_zero", "jump_if_not_zero") + show,
        array + "    set_r0 2\n" + test("push_r0", "jump_if_positive") + show,
        array + test("push_word 9", "jump_if_zero") + show,
        array + write("push_word 0xFFFFFFFF", "push_one") + test("push_one", "jump_if_negative") + show,
        array + write("push_word 0xFFFFFFFF", "push_one") + test("push_one", "jump_if_not_negative") + show,
        array + test("push_byte 2", "jump_if_not_positive") + show,
        // ... through a handle that is no array, names nothing, or lies just
        // past the stack where a handle was left; the test's jump past the
        // code end; the stack room exactly and one word over.
        array + "    get_task\n    push_r0\n    pop_local1 0\n" + test("push_byte 1", "jump_if_zero") + show,
        array + "    push_local1 0\n    pop_r0\n    destroy_object\n" + test("push_byte 1", "jump_if_zero") + show,
        array + "    push_local1 0\n    push_local1 0\n    drop2\n    push_byte 1\n    push_local1 4\n    pop_r0\n"
                "    get_element\n    push_r0\n    jump_if_zero 0\n" + show,
        array + "    push_byte 1\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n    jump_if_zero 100000\n" +
            show,
        array + "    push_zero\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n    jump_if_zero 100000\n" +
            show,
        array + near_full_stack + "    reserve 3\n" + test("push_byte 1", "jump_if_zero") + show,
        array + near_full_stack + "    reserve 4\n" + test("push_byte 1", "jump_if_zero") + show,
        // Appends of each kind of value, past the capacity, to a handle
        // that is no array or names nothing, from locals just past the
        // stack, and with the stack room exactly and one word over.
        array + "    push_byte 3\n    pop_local1 1\n" + append("push_local1 1") + append("push_word 9") +
            append("push_zero") + append("push_r0") + read("push_byte 6") + show,
        array + "    push_local1 0\n    call_local f\n    drop1\n" + show + "f:\n    reserve 3\n    push_argument1 0\n"
                "    pop_local1 0\n" + append("push_argument1 0") + "    return_to_caller\n",
        array + "    get_task\n    push_r0\n    pop_local1 0\n" + append("push_one") + show,
        array + "    push_word 12345\n    pop_local1 0\n" + append("push_one") + show,
        array + "    push_local1 0\n    pop_r0\n    destroy_object\n" + append("push_one") + show,
        array + append("push_local1 3") + show,
        array + "    push_one\n    push_local1 4\n    pop_r0\n    append_element\n" + show,
        array + "    push_one\n    push_local1 3\n    pop_r0\n    append_element\n" + show,
        array + near_full_stack + "    reserve 3\n" + append("push_zero") + show,
        array + near_full_stack + "    reserve 4\n" + append("push_zero") + show,
    };
    for (const std::string& row : rows) {
        expect_alike_but_object_handles(row);
    }
}

// A loop's step and its test: each kind of step and limit, stepping up and
// down, every result of the test; then each test the run makes failing in
// turn. The loop goes round three times at most.
TEST(InterpreterFusion, StepRunsEndAsTheirInstructionsApart) {
    const std::string call = "    push_word 0\n    pop_r0\n    push_word 44\n    call_local f\n    drop1\n    end_task\nf:\n";
    const auto loop = [](const std::string& start, const std::string& step, const std::string& operation,
                         const std::string& limit, const std::string& comparison, const std::string& jump) {
        return "    push_word " + start + "\n    push_byte 3\n    push_word 44\n    jump step\ntest:\n"
               "    push_local1 0\n    " + limit + "\n    " + comparison + "\n    " + jump + " done\n"
               "    push_r0\n    push_one\n    add\n    pop_r0\n    push_r0\n    push_byte 3\n    compare_signed\n"
               "    jump_if_negative step\n    end_task\n"
               "step:\n    push_local1 0\n    " + step + "\n    " + operation + "\n    pop_local1 0\n    jump test\n"
               "done:\n    push_local1 0\n    pop_r1\n    return_to_caller\n";
    };
    for (const char* const step : {"push_local1 1", "push_byte 3", "push_one", "push_zero"}) {
        for (const char* const limit : {"push_local1 2", "push_byte 44", "push_word 44", "push_zero", "push_r0",
                                        "push_argument1 0"}) {
            for (const char* const jump : {"jump_if_not_negative", "jump_if_zero"}) {
                for (const char* const start : {"38", "41", "44"}) {
                    expect_alike(call + loop(start, step, "add", limit, "compare_signed", jump));
                }
            }
        }
    }
    expect_alike(call + loop("47", "push_local1 1", "subtract", "push_local1 2", "compare_signed", "jump_if_negative"));
    // A constant step subtracted, and counters at the edges of the signed
    // range, stepping over them.
    for (const char* const step : {"push_byte 3", "push_one", "push_zero"}) {
        expect_alike(call + loop("50", step, "subtract", "push_byte 44", "compare_signed", "jump_if_negative"));
    }
    expect_alike(call + loop("0x7FFFFFFE", "push_one", "add", "push_word 0x7FFFFFFF", "compare_signed",
                             "jump_if_positive"));
    expect_alike(call + loop("0x7FFFFFFF", "push_byte 255", "add", "push_word 0x80000000", "compare_signed",
                             "jump_if_not_positive"));
    expect_alike(call + loop("0x80000001", "push_byte 3", "subtract", "push_word 0x80000000", "compare_signed",
                             "jump_if_negative"));
    expect_alike(call + loop("0xFFFFFFFF", "push_local1 1", "subtract", "push_word 0x7FFFFFFF", "compare_signed",
                             "jump_if_positive"));
    expect_alike(call + loop("0x40800000", "push_one", "add", "push_word 4.0", "compare_float", "jump_if_positive"));
    expect_alike(call + loop("0x7FC00000", "push_one", "add", "push_word 4.0", "compare_float", "jump_if_zero"));
    const std::string near_full_stack = repeat("    reserve 255\n", 8);
    const std::string rows[] = {
        // The counter, the step, the store, the tested local and the limit
        // past the stack; the step and the limit the word just pushed.
        call + "    push_zero\n    push_byte 3\n    push_local1 2\n    push_local1 1\n    add\n    pop_local1 0\n"
               "    jump test\ntest:\n    push_local1 0\n    push_byte 9\n    compare_signed\n    jump_if_zero 0\n"
               "    return_to_caller\n",
        call + "    push_zero\n    push_byte 3\n    push_local1 5\n    push_local1 1\n    add\n    pop_local1 0\n"
               "    jump test\ntest:\n    push_local1 0\n    push_byte 9\n    compare_signed\n    jump_if_zero 0\n"
               "    return_to_caller\n",
        call + "    push_zero\n    push_byte 3\n    push_local1 0\n    push_local1 3\n    add\n    pop_local1 0\n"
               "    jump test\ntest:\n    push_local1 0\n    push_byte 9\n    compare_signed\n    jump_if_zero 0\n"
               "    push_local1 0\n    pop_r1\n    return_to_caller\n",
        call + "    push_zero\n    push_byte 3\n    push_local1 0\n    push_local1 2\n    add\n    pop_local1 0\n"
               "    jump test\ntest:\n    push_local1 0\n    push_byte 9\n    compare_signed\n    jump_if_zero 0\n"
               "    return_to_caller\n",
        call + "    push_zero\n    push_byte 3\n    push_local1 0\n    push_local1 1\n    add\n    pop_local1 2\n"
               "    jump test\ntest:\n    push_local1 0\n    push_byte 9\n    compare_signed\n    jump_if_zero 0\n"
               "    return_to_caller\n",
        call + "    push_zero\n    push_byte 3\n    push_local1 0\n    push_local1 1\n    add\n    pop_local1 0\n"
               "    jump test\ntest:\n    push_local1 2\n    push_byte 9\n    compare_signed\n    jump_if_zero 0\n"
               "    return_to_caller\n",
        call + "    push_zero\n    push_byte 3\n    push_local1 0\n    push_local1 1\n    add\n    pop_local1 0\n"
               "    jump test\ntest:\n    push_local1 0\n    push_local1 2\n    compare_signed\n    jump_if_zero 0\n"
               "    pop_r1\n    return_to_caller\n",
        call + "    push_zero\n    push_byte 3\n    push_local1 0\n    push_local1 1\n    add\n    pop_local1 0\n"
               "    jump test\ntest:\n    push_local1 0\n    push_local1 3\n    compare_signed\n    jump_if_zero 0\n"
               "    return_to_caller\n",
        call + "    push_zero\n    push_byte 3\n    push_local1 0\n    push_local1 1\n    add\n    pop_local1 0\n"
               "    jump test\ntest:\n    push_local1 0\n    push_argument1 1\n    compare_signed\n    jump_if_zero 0\n"
               "    return_to_caller\n",
        // The test's jump past the code end, taken and not.
        call + "    push_zero\n    push_byte 3\n    push_local1 0\n    push_local1 1\n    add\n    pop_local1 0\n"
               "    jump test\ntest:\n    push_local1 0\n    push_byte 3\n    compare_signed\n    jump_if_zero 100000\n"
               "    return_to_caller\n",
        call + "    push_zero\n    push_byte 3\n    push_local1 0\n    push_local1 1\n    add\n    pop_local1 0\n"
               "    jump test\ntest:\n    push_local1 0\n    push_byte 4\n    compare_signed\n    jump_if_zero 100000\n"
               "    return_to_caller\n",
        // Stack room: the test's second push is the 2048th word, then one
        // past it.
        near_full_stack + "    reserve 6\n    push_local1 0\n    push_byte 1\n    add\n    pop_local1 0\n    jump test\n"
                          "test:\n    push_local1 0\n    push_byte 1\n    compare_signed\n    jump_if_zero 0\n"
                          "    end_task\n",
        near_full_stack + "    reserve 7\n    push_local1 0\n    push_byte 1\n    add\n    pop_local1 0\n    jump test\n"
                          "test:\n    push_local1 0\n    push_byte 1\n    compare_signed\n    jump_if_zero 0\n"
                          "    end_task\n",
    };
    for (const std::string& row : rows) {
        expect_alike(row);
    }
}

// An array word written as a counted loop's whole body, with the loop's
// step and test: each kind of value, step and limit, indexes inside the
// array and past its end, every result of the test; then each test the run
// makes failing in turn. Locals: the array (10, 11, 12), the value 77, the
// counter, the step, the limit; the array's words and the counter end in
// registers.
TEST(InterpreterFusion, ElementStepRunsEndAsTheirInstructionsApart) {
    const std::string call = "    push_word 0\n    pop_r0\n    push_byte 3\n    call_local f\n    drop1\n    end_task\nf:\n";
    const std::string array = "    push_zero\n    set_r0 7\n    push_byte 4\n    pop_r2\n    create_object\n    push_r0\n"
                              "    pop_local1 0\n    push_byte 10\n    push_local1 0\n    pop_r0\n    append_element\n"
                              "    push_byte 11\n    push_local1 0\n    pop_r0\n    append_element\n"
                              "    push_byte 12\n    push_local1 0\n    pop_r0\n    append_element\n";
    const std::string show = "    push_byte 0\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n    pop_r3\n"
                             "    push_byte 2\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n    pop_r4\n"
                             "    push_byte 3\n    push_local1 0\n    pop_r0\n    get_element\n    push_r0\n    pop_r5\n"
                             "    push_local1 2\n    pop_r1\n    end_task\n";
    struct Loop {
        std::string start = "0";
        std::string value = "push_local1 1";
        std::string step = "push_one";
        std::string operation = "add";
        std::string limit = "push_argument1 0";
        std::string jump = "jump_if_not_negative";
        std::string index = "push_local1 2";
        std::string array = "push_local1 0";
        std::string locals = "";
        std::string entry = "test";
    };
    const auto program = [&](const Loop& loop) {
        return call + array + "    push_byte 77\n    push_word " + loop.start + "\n    push_byte 2\n    push_byte 3\n" +
               loop.locals + "    jump " + loop.entry + "\ntest:\n    push_local1 2\n    " + loop.limit +
               "\n    compare_signed\n    " + loop.jump + " done\nwrite:\n    " + loop.value + "\n    " + loop.index +
               "\n    " + loop.array + "\n    pop_r0\n    set_element\n    push_local1 2\n    " + loop.step +
               "\n    " + loop.operation + "\n    pop_local1 2\n    jump test\ndone:\n" + show;
    };
    for (const char* const value : {"push_local1 1", "push_byte 200", "push_word 0x80000000", "push_zero", "push_one"}) {
        Loop loop;
        loop.value = value;
        expect_alike_but_object_handles(program(loop));
    }
    for (const char* const step : {"push_local1 3", "push_byte 1", "push_one"}) {
        for (const char* const limit : {"push_local1 4", "push_argument1 0", "push_byte 3", "push_word 3", "push_zero"}) {
            // Stopping below the limit, and at it (the index one past the
            // array's end: it grows).
            for (const char* const jump : {"jump_if_not_negative", "jump_if_positive"}) {
                for (const char* const start : {"0", "1", "4"}) {
                    Loop loop;
                    loop.step = step;
                    loop.limit = limit;
                    loop.jump = jump;
                    loop.start = start;
                    expect_alike_but_object_handles(program(loop));
                }
            }
        }
    }
    // Stepping down to below 0, and over the edges of the signed range
    // both ways (writing at the step's index).
    for (const char* const step : {"push_local1 3", "push_byte 1", "push_one"}) {
        Loop loop;
        loop.step = step;
        loop.operation = "subtract";
        loop.jump = "jump_if_negative";
        loop.limit = "push_zero";
        loop.start = "2";
        expect_alike_but_object_handles(program(loop));
        loop.index = "push_local1 3";
        loop.start = "0x80000001";
        loop.limit = "push_word 0x7FFFFFFE";
        loop.jump = "jump_if_not_positive";
        expect_alike_but_object_handles(program(loop));
    }
    // Stopping only at the limit: then, through the slice's end (writing
    // inside the array), and once giving way there.
    for (const char* const limit : {"push_local1 4", "push_argument1 0", "push_byte 3"}) {
        Loop loop;
        loop.limit = limit;
        loop.jump = "jump_if_zero";
        expect_alike_but_object_handles(program(loop));
        loop.start = "1";
        loop.step = "push_local1 3";
        expect_alike_but_object_handles(program(loop));
    }
    Loop long_loop;
    long_loop.index = "push_local1 3";
    long_loop.limit = "push_word 5000";
    expect_alike_but_object_handles(program(long_loop));
    expect_alike_but_object_handles(program(long_loop), true);
    Loop upward;
    upward.index = "push_local1 3";
    upward.start = "0x7FFFFFFE";
    upward.limit = "push_word 0x80000001";
    upward.jump = "jump_if_zero";
    expect_alike_but_object_handles(program(upward));
    const std::string near_full_stack = repeat("    reserve 255\n", 7);
    std::vector<Loop> rows(17);
    // The value, the index and the array past the stack; the index the
    // value just pushed and the array the index just pushed.
    rows[0].value = "push_local1 5";
    rows[1].value = "push_local1 4";
    rows[2].index = "push_local1 5";
    rows[3].index = "push_local1 6";
    rows[4].array = "push_local1 6";
    rows[5].array = "push_local1 7";
    rows[6].index = "push_local1 1";
    // The index the value just pushed, where the word above the stack
    // before the run is an index inside the array too.
    rows[16].value = "push_byte 2";
    rows[16].index = "push_local1 5";
    rows[16].start = "3";
    rows[16].jump = "jump_if_positive";
    // No array, the step and the limit past the stack, and an argument
    // past the caller's (the loop entered at the write, so that the first
    // test is the run's).
    rows[7].array = "push_local1 1";
    rows[8].step = "push_local1 6";
    rows[9].limit = "push_local1 6";
    rows[9].entry = "write";
    rows[10].limit = "push_argument1 1";
    rows[10].entry = "write";
    // The step and the limit the counter just pushed.
    rows[11].step = "push_local1 5";
    rows[11].start = "1";
    rows[12].limit = "push_local1 5";
    // Stack room: the array's push is the 2047th and the 2048th word, then
    // one past it.
    rows[13].locals = near_full_stack + "    reserve 250\n";
    rows[14].locals = near_full_stack + "    reserve 251\n";
    rows[15].locals = near_full_stack + "    reserve 252\n";
    for (const Loop& row : rows) {
        expect_alike_but_object_handles(program(row));
    }
    // An argument below the frame: no call.
    expect_alike_but_object_handles(array + "    push_byte 77\n    push_zero\n    push_byte 2\n    push_byte 3\n"
                                            "    jump write\ntest:\n    push_local1 2\n    push_argument1 0\n"
                                            "    compare_signed\n    jump_if_not_negative done\nwrite:\n    push_local1 1\n"
                                            "    push_local1 2\n    push_local1 0\n    pop_r0\n    set_element\n"
                                            "    push_local1 2\n    push_one\n    add\n    pop_local1 2\n"
                                            "    jump test\ndone:\n" + show);
}

// The slice's last instruction falls on each instruction of an array word
// written as a loop's body and the loop's step and test.
TEST(InterpreterFusion, ASliceEndsInsideAnElementStepRunWhereItEndsApart) {
    for (int nops = 3430; nops < 3490; ++nops) {
        SCOPED_TRACE(nops);
        expect_alike_but_object_handles(
            "    set_r0 7\n    push_byte 40\n    pop_r2\n    create_object\n    push_r0\n"
            "    push_byte 1\n    push_byte 39\n    push_local1 0\n    pop_r0\n    set_element\n"
            "    push_word 40\n    call_local f\n    drop2\n    end_task\nf:\n" + repeat("    nop\n", nops) +
                "    push_zero\n    push_byte 3\n    push_argument1 1\n    jump test\n"
                "test:\n    push_local1 0\n    push_argument1 0\n    compare_signed\n    jump_if_not_negative done\n"
                "    push_local1 1\n    push_local1 0\n    push_local1 2\n    pop_r0\n    set_element\n"
                "    push_local1 0\n    push_byte 3\n    add\n    pop_local1 0\n    jump test\n"
                "done:\n    push_local1 0\n    pop_r0\n    return_to_caller\n",
            true);
    }
}

// The slice's last instruction falls on each instruction of the runs of
// each class, in a loop that runs all of them.
TEST(InterpreterFusion, ASliceEndsInsideARunOfEachClassWhereItEndsApart) {
    // The program's own instructions before the runs: the array made and
    // filled, the call, the nops.
    for (int nops = 3420; nops < 3500; ++nops) {
        SCOPED_TRACE(nops);
        expect_alike_but_object_handles(
            "    set_r0 7\n    push_byte 4\n    pop_r2\n    create_object\n    push_r0\n"
            "    push_byte 3\n    push_local1 0\n    pop_r0\n    append_element\n"
            "    push_word 9\n    call_local f\n    drop2\n    end_task\nf:\n" + repeat("    nop\n", nops) +
                "    push_zero\n    push_word 2.0\n    push_zero\n    push_argument1 1\n    pop_local1 2\n"
                "test:\n    push_local1 0\n    push_argument1 0\n    compare_signed\n    jump_if_not_negative done\n"
                "    push_local1 0\n    push_byte 2\n    divide_signed\n    pop_r1\n"
                "    push_local1 1\n    push_word 4.0\n    compare_float\n    jump_if_positive done\n"
                "    push_byte 5\n    push_zero\n    push_local1 2\n    pop_r0\n    set_element\n"
                "    push_byte 7\n    push_local1 2\n    pop_r0\n    append_element\n"
                "    push_local1 0\n    push_local1 2\n    pop_r0\n    get_element\n"
                "    push_r0\n    jump_if_zero done\n    push_local1 1\n    pop_local1 1\n"
                "    push_local1 0\n    push_byte 2\n    add\n    pop_local1 0\n    jump test\n"
                "done:\n    push_local1 0\n    pop_r0\n    return_to_caller\n",
            true);
    }
}

// A store, the back edge after it and a local's test at the top it goes
// back to (`while b ~= 0`) are one run; before a test of anything else, or
// before anything but a test, the store is no run.
TEST(FusionTable, MarksAStoreWithTheLocalsTestItGoesBackTo) {
    const std::string store = "    pop_local1 3\n    jump test\n";
    EXPECT_EQ(get_first_run(store + "test:\n    push_local1 4\n    jump_if_zero 0\n    end_task\n"),
              fusion::store_test_run);
    EXPECT_EQ(get_first_run(store + "test:\n    push_r0\n    jump_if_not_zero 0\n    end_task\n"), 0u);
    EXPECT_EQ(get_first_run(store + "test:\n    push_local1 4\n    pop_r0\n    end_task\n"), 0u);
    EXPECT_EQ(get_first_run(store + "test:\n    push_local1 4\n    push_one\n    compare_signed\n"
                                    "    jump_if_zero 0\n    end_task\n"),
              0u);
    EXPECT_EQ(fusion::get_run_length(fusion::store_test_run), 4u);
    EXPECT_EQ(fusion::get_run_length(fusion::code_end_run), 0u);
    // A test whose jump word lies past the code end is no test to fuse.
    ScriptWorld world({".code 0 1\n.entry start\nstart:\n" + store + "test:\n    push_local1 4\n    jump_if_zero 0\n"});
    CodeObject* const code = get_test_code();
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(table_run(code, 0), fusion::store_test_run);
    std::vector<uint16_t> table;
    fusion::build_fusion_table(code->get_code_start(), code->get_code_size() - 1, table);
    EXPECT_EQ(fusion::get_run(table.data(), 0), 0u);
}

// Locals a, b: `while b ~= 0 do a, b = b, a % b end` and its like.
TEST(InterpreterFusion, StoreTestRunsEndAsTheirInstructionsApart) {
    const std::string near_full_stack = repeat("    reserve 255\n", 8);
    const std::string store = "store:\n    pop_local1 1\n    jump test\n";
    const std::string rows[] = {
        "    push_word 1071\n    push_word 462\ntest:\n    push_local1 1\n    jump_if_zero done\n"
        "    push_local1 1\n    push_local1 0\n    push_local1 1\n    modulo_signed\n    pop_local1 1\n"
        "    pop_local1 0\n    jump test\ndone:\n    push_local1 0\n    pop_r0\n    end_task\n",
        // The store into a local past the stack, the test's local past the
        // stack after the store, and a store from the empty stack.
        "    push_word 5\n    push_word 6\n    jump store\ntest:\n    push_local1 0\n    jump_if_zero 0\n"
        "    end_task\n" + store,
        "    push_word 5\n    push_word 6\n    push_word 7\n    jump store\ntest:\n    push_local1 2\n"
        "    jump_if_zero 0\n    end_task\n" + store,
        "    jump store\ntest:\n    push_local1 0\n    jump_if_zero 0\n    end_task\n" + store,
        // The test's jump past the code end, taken and not taken.
        "    push_word 0\n    push_word 0\n    push_word 0\n    jump store\ntest:\n    push_local1 1\n"
        "    jump_if_zero 100000\n    set_r0 1\n    end_task\n" + store,
        "    push_word 0\n    push_word 0\n    push_word 4\n    jump store\ntest:\n    push_local1 1\n"
        "    jump_if_zero 100000\n    set_r0 1\n    end_task\n" + store,
        // A full stack: the store makes the push's room.
        near_full_stack + "    reserve 8\n    jump store\ntest:\n    push_local1 0\n    jump_if_zero 0\n"
                          "    set_r0 1\n    end_task\n" + store,
    };
    for (const std::string& row : rows) {
        expect_alike(row);
    }
    // The stored local and another tested, before every conditional jump,
    // with the value below, at and above 0.
    const char* const jumps[] = {"jump_if_zero",         "jump_if_not_zero", "jump_if_negative",
                                 "jump_if_not_positive", "jump_if_positive", "jump_if_not_negative"};
    for (const char* const jump : jumps) {
        const std::string tail = std::string("    ") + jump + " taken\n    set_r0 1\n    end_task\ntaken:\n" +
                                 "    set_r0 2\n    end_task\n" + store;
        for (const char* const value : {"-3", "0", "5"}) {
            for (const char* const push : {"push_local1 1", "push_local1 0"}) {
                expect_alike(std::string("    push_word ") + value + "\n    push_word 9\n    push_word " + value +
                             "\n    jump store\ntest:\n    " + push + "\n" + tail);
            }
        }
    }
}

// The slice's last instruction falls on each instruction of a Euclid loop
// whose last store goes back to the local's test.
TEST(InterpreterFusion, ASliceEndsInsideAStoreTestRunWhereItEndsApart) {
    for (int nops = 3470; nops < 3500; ++nops) {
        SCOPED_TRACE(nops);
        expect_alike("    push_word 1071\n    push_word 462\n    push_word -1000\n" + repeat("    nop\n", nops) +
                         "test:\n    push_local1 1\n    jump_if_zero done\n"
                         "    push_local1 2\n    push_byte 2\n    divide_signed\n    pop_local1 2\n"
                         "    push_local1 1\n    push_local1 0\n    push_local1 1\n    modulo_signed\n"
                         "    pop_local1 1\n    pop_local1 0\n    jump test\n"
                         "done:\n    push_local1 0\n    pop_r0\n    push_local1 2\n    pop_r1\n    end_task\n",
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
    ASSERT_EQ(table_run(code, 8), fusion::pair_runs + fusion::get_pair_run(0, 2, 0));
    auto* const bytes = const_cast<uint8_t*>(code->get_code_start());
    ASSERT_EQ(bytes[12], static_cast<uint8_t>(Opcode::add));
    bytes[12] = static_cast<uint8_t>(Opcode::subtract);
    code->rebuild_fusion_table();
    EXPECT_EQ(table_run(code, 8), fusion::pair_runs + fusion::get_pair_run(0, 2, 1));
    Task* const task = world.start(0x4000);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(ScriptWorld::execute(task), 0u);
    EXPECT_EQ(ScriptWorld::context().registers[0], 3u);
}

// A loop's step and test decoded when the table was built (or its block
// when first reached): rewritten in place, the loop runs the old operands
// or the new until the table is built again, then the new ones.
TEST(InterpreterFusion, RewrittenLoopStepsRunTheirNewOperandsOnceTheTableIsBuiltAgain) {
    ScriptWorld world(
        {".code 0 1\n.entry start\nstart:\n    push_zero\n    jump step\ntest:\n    push_local1 0\n    push_byte 12\n"
         "    compare_signed\n    jump_if_negative step\n    push_local1 0\n    pop_r0\n    end_task\n"
         "step:\n    push_local1 0\n    push_byte 5\n    add\n    pop_local1 0\n    jump test\n"});
    CodeObject* const code = get_test_code();
    ASSERT_NE(code, nullptr);
    // push_zero, the jump and its word, then the test: the step starts at 24.
    ASSERT_EQ(table_run(code, 24), fusion::step_runs + 1 * fusion::source_count + 2);
    auto* const bytes = const_cast<uint8_t*>(code->get_code_start());
    ASSERT_EQ(bytes[27], 5);
    bytes[27] = 7;
    const auto run = [&world] { return run_to_end(world); };
    // Stale, the loop steps by the old 5 or the new 7, and ends in bounds.
    const uint32_t stale = run();
    EXPECT_TRUE(stale == 15u || stale == 14u) << stale;
    code->rebuild_fusion_table();
    EXPECT_EQ(run(), 14u);
}

// An array write fused with its loop's step keeps the value decoded when
// the table was built: rewritten in place, the loop writes the old value
// or the new until the table is built again.
TEST(InterpreterFusion, RewrittenElementStepsWriteTheirNewValueOnceTheTableIsBuiltAgain) {
    ScriptWorld world(
        {".code 0 1\n.entry start\nstart:\n    set_r0 7\n    push_byte 4\n    pop_r2\n    create_object\n"
         "    push_r0\n    push_zero\n    push_byte 1\n    push_local1 0\n    pop_r0\n    set_element\n"
         "    push_zero\n    jump test\ntest:\n    push_local1 1\n    push_byte 2\n    compare_signed\n"
         "    jump_if_not_negative done\nwrite:\n    push_byte 77\n    push_local1 1\n    push_local1 0\n"
         "    pop_r0\n    set_element\n    push_local1 1\n    push_one\n    add\n    pop_local1 1\n    jump test\n"
         "done:\n    push_zero\n    push_local1 0\n    pop_r0\n    get_element\n    end_task\n"});
    CodeObject* const code = get_test_code();
    ASSERT_NE(code, nullptr);
    auto* const bytes = const_cast<uint8_t*>(code->get_code_start());
    // The write follows the test's jump word: the first push_byte 77 there.
    const uint8_t value_push[] = {static_cast<uint8_t>(Opcode::push_byte), 77};
    const uint32_t write = static_cast<uint32_t>(
        std::search(bytes, bytes + code->get_code_size(), std::begin(value_push), std::end(value_push)) - bytes);
    ASSERT_LT(write, code->get_code_size());
    ASSERT_EQ(table_run(code, write), fusion::element_step_runs + 1);
    bytes[write + 1] = 78;
    const auto run = [&world] { return run_to_end(world); };
    const uint32_t stale = run();
    EXPECT_TRUE(stale == 77u || stale == 78u) << stale;
    code->rebuild_fusion_table();
    EXPECT_EQ(run(), 78u);
}


// Blocks compiled wherever they compile, not only where they pay, for as
// long as it lives.
class EveryBlock {
public:
    EveryBlock() { blocks::keep_paying_blocks_only = false; }
    ~EveryBlock() { blocks::keep_paying_blocks_only = true; }
    EveryBlock(const EveryBlock&) = delete;
    EveryBlock& operator=(const EveryBlock&) = delete;
};

// A loop of `count` passes around the body, with the counter in local 0,
// locals 1 to 3 set up before it and `setup` run after them; it answers
// local 1 in r0.
std::string block_loop(const std::string& body, int count = 40, const std::string& setup = "") {
    return "    push_word " + std::to_string(count) + "\n    push_word 7\n    push_word 3\n    push_word 0x40490FDB\n" +
           setup + "loop:\n    push_local1 0\n    jump_if_zero done\n" +
           body +
           "    push_local1 0\n    push_one\n    subtract\n    pop_local1 0\n    jump loop\ndone:\n"
           "    push_local1 1\n    pop_r0\n    end_task\n";
}

// Runs the loop's blocks and then its instructions apart; the blocks must
// have run.
void expect_blocks_alike(const std::string& body, bool due = false, bool objects = false,
                         const std::string& entries = "") {
    const EveryBlock every_block;
    SCOPED_TRACE(body);
    ScriptWorld world({".code 0 1\n.entry start\n" + entries + "start:\n" + body});
    CodeObject* const code = get_test_code();
    ASSERT_NE(code, nullptr);
    const auto outcome = [&] {
        FusionOutcome result = run_program(world, due);
        return objects ? without_object_handles(result) : result;
    };
    const FusionOutcome fused = outcome();
    EXPECT_GT(code->get_blocks()->get_block_count(), 0u);
    empty_fusion_table(code);
    const FusionOutcome apart = outcome();
    EXPECT_EQ(fused, apart);
}

// Every operation a block holds, with every shape of operands, where it
// folds a store and where a divisor of zero stops the block in the middle
// of a pass: the task faults where its instruction does.
TEST(InterpreterBlocks, EveryOperationEndsAsItsInstructionsApart) {
    const char* const binaries[] = {
        "add",          "subtract",       "multiply_signed",        "multiply_unsigned", "bitwise_and",
        "bitwise_or",   "bitwise_xor",    "shift_left",             "shift_right",       "shift_right_arithmetic",
        "divide_unsigned", "modulo_unsigned", "divide_signed",      "modulo_signed",     "add_float",
        "subtract_float", "multiply_float", "divide_float",         "minimum_signed",    "maximum_signed",
        "minimum_float", "maximum_float",  "compare_signed",         "compare_unsigned",  "compare_float"};
    for (const char* const name : binaries) {
        const std::string op = std::string("    ") + name + "\n";
        // Frame and frame, into a local; frame and a constant, then the
        // last result and a frame word; a frame word and the last result.
        expect_blocks_alike(block_loop("    push_local1 1\n    push_local1 2\n" + op + "    pop_local1 3\n" +
                                       "    push_local1 2\n    push_byte 3\n" + op + "    push_local1 1\n" + op +
                                       "    pop_local1 2\n    push_local1 1\n    push_local1 2\n    push_byte 5\n" +
                                       op + op + "    pop_local1 1\n"));
        // A divisor that is 0 on every fourth pass, from the last result.
        expect_blocks_alike(block_loop("    push_local1 1\n    push_local1 0\n    push_byte 3\n    bitwise_and\n" +
                                       op + "    pop_local1 1\n"));
        // A NaN on either side: a float maximum or minimum gives back the
        // operand its instruction gives back.
        expect_blocks_alike(block_loop("    push_local1 3\n    push_local1 2\n" + op + "    pop_local1 2\n" +
                                           "    push_local1 1\n    push_local1 3\n" + op + "    pop_local1 1\n",
                                       40, "    push_word 0x7FC00001\n    pop_local1 3\n"));
    }
    const char* const unaries[] = {"negate",          "negate_float",     "increment",       "decrement",
                                   "bitwise_not",     "logical_not",      "signed_to_float", "unsigned_to_float",
                                   "float_to_signed", "float_to_unsigned", "absolute",       "absolute_float",
                                   "square_root"};
    for (const char* const name : unaries) {
        const std::string op = std::string("    ") + name + "\n";
        expect_blocks_alike(block_loop("    push_local1 1\n" + op + "    pop_local1 1\n    push_word -2.5\n" + op +
                                       "    pop_local1 2\n    push_local1 3\n    push_local1 0\n    add\n" + op +
                                       "    pop_local1 3\n"));
        // NaNs of either sign, quiet and signalling: a float negation
        // gives back the NaN its instruction gives back.
        expect_blocks_alike(block_loop("    push_word 0xFFFFFFE6\n" + op + "    pop_local1 2\n    push_word 0x7F800001\n" +
                                       op + "    pop_local1 3\n"));
    }
}

// Vector arithmetic of each size on locals, constants and results, with
// pops into locals that a push not yet written reads, and a dot product's
// result taken by the float step after it.
TEST(InterpreterBlocks, VectorArithmeticEndsAsItsInstructionsApart) {
    const std::string setup = "    push_words4 1.5, -2.0, 0.25, 3.0\n    push_words4 0.5, 4.0, -1.25, 2.0\n";
    for (const char* const size : {"2", "3", "4"}) {
        const std::string local = std::string("    push_local") + size;
        const std::string pop = std::string("    pop_local") + size;
        const std::string words = std::string("    push_words") + size + " 0.75, -0.5, 2.0, 1.0";
        const std::string constants = words.substr(0, words.size() - 5 * (4 - (size[0] - '0')));
        const char* const pairs[] = {"add_vector", "subtract_vector", "multiply_vector"};
        for (const char* const pair : pairs) {
            const std::string op = std::string("    ") + pair + size + "\n";
            expect_blocks_alike(block_loop(local + " 4\n" + local + " 8\n" + op + pop + " 4\n" + local + " 8\n" +
                                               constants + "\n" + op + pop + " 8\n",
                                           40, setup));
        }
        expect_blocks_alike(block_loop(local + " 4\n    push_word 0.5\n    scale_vector" + size + "\n" + local +
                                           " 8\n    add_vector" + size + "\n" + pop + " 8\n",
                                       40, setup));
        expect_blocks_alike(block_loop("    push_local1 3\n" + local + " 4\n" + local + " 8\n    dot_vector" + size +
                                           "\n    add_float\n    pop_local1 3\n",
                                       40, setup));
    }
    // A push of a local not yet written when a vector pop overwrites it,
    // pushes of locals that do not stand one after another, and a vector
    // left on the stack past the loop's jump.
    expect_blocks_alike(block_loop("    push_local1 4\n    push_local3 4\n    push_local3 8\n    add_vector3\n"
                                   "    pop_local3 4\n    pop_local1 8\n",
                                   40, setup));
    expect_blocks_alike(block_loop("    push_local2 4\n    push_local1 9\n    push_local1 8\n    push_local2 10\n"
                                   "    subtract_vector3\n    pop_local3 5\n",
                                   40, setup));
    expect_blocks_alike(block_loop("    push_local3 4\n    push_word 2.0\n    scale_vector3\n    pop_local1 9\n"
                                   "    drop2\n",
                                   40, setup));
}

// Chains of float steps, whose last result the next float step takes from
// the float register: with each shape, through a folded store, from the
// float unary steps, with a divisor of zero from the chain on every fourth
// pass, and after a word step on a float's bits or a register's push, which
// leave no float.
TEST(InterpreterBlocks, FloatChainsEndAsTheirInstructionsApart) {
    const std::string setup = "    push_word 1.5\n    pop_local1 1\n    push_word -2.25\n    pop_local1 2\n";
    const char* const rows[] = {
        "    push_local1 1\n    push_local1 2\n    add_float\n    push_word 0.5\n    multiply_float\n"
        "    pop_local1 3\n",
        "    push_local1 2\n    push_word 1.5\n    multiply_float\n    push_local1 1\n    subtract_float\n"
        "    pop_local1 2\n",
        "    push_local1 1\n    push_local1 2\n    push_word 2.0\n    divide_float\n    subtract_float\n"
        "    pop_local1 1\n",
        "    push_local1 1\n    push_local1 2\n    add_float\n    pop_local1 3\n    push_local1 3\n"
        "    push_word 0.75\n    multiply_float\n    pop_local1 1\n",
        "    push_local1 1\n    push_local1 0\n    push_byte 3\n    bitwise_and\n    unsigned_to_float\n"
        "    push_word 1.0\n    multiply_float\n    divide_float\n    pop_local1 1\n",
        "    push_local1 0\n    signed_to_float\n    push_word 0.25\n    multiply_float\n    negate_float\n"
        "    absolute_float\n    square_root\n    push_word 3.0\n    add_float\n    pop_local1 2\n",
        "    push_local1 1\n    push_local1 2\n    add_float\n    push_word 1\n    bitwise_xor\n"
        "    push_word 0.5\n    add_float\n    pop_local1 1\n",
        "    push_local1 2\n    push_local1 1\n    maximum_float\n    push_local1 1\n    divide_float\n"
        "    pop_local1 3\n",
        "    push_local1 1\n    push_local1 2\n    add_float\n    pop_r2\n    push_r3\n    push_word 0.5\n"
        "    add_float\n    pop_local1 1\n    push_local1 1\n    pop_r3\n",
    };
    for (const char* const row : rows) {
        expect_blocks_alike(block_loop(row, 40, setup));
    }
    // A comparison of the chain's result: midway with each shape, and as
    // the loop's own end.
    const char* const comparisons[] = {
        "    push_local1 1\n    push_word 0.75\n    add_float\n    pop_local1 1\n    push_local1 1\n"
        "    push_word 10.0\n    compare_float\n    jump_if_negative kept\n    push_word -4.0\n    pop_local1 1\n"
        "kept:\n",
        "    push_local1 2\n    push_word 1.5\n    multiply_float\n    push_local1 1\n    compare_float\n"
        "    jump_if_positive kept\n    push_local1 2\n    push_word -1.25\n    multiply_float\n    pop_local1 2\n"
        "kept:\n",
        "    push_local1 3\n    push_local1 1\n    push_word 0.0\n    add_float\n    compare_float\n"
        "    jump_if_zero kept\n    push_local1 1\n    pop_local1 3\n    jump on\nkept:\n    push_word 2.0\n"
        "    pop_local1 3\non:\n",
    };
    for (const char* const row : comparisons) {
        expect_blocks_alike(block_loop(row, 40, setup));
    }
    expect_blocks_alike(
        "    push_word 0.0\nloop:\n    push_local1 0\n    push_word 0.75\n    add_float\n    pop_local1 0\n"
        "    push_local1 0\n    push_word 30.0\n    compare_float\n    jump_if_negative loop\n    push_local1 0\n"
        "    pop_r0\n    end_task\n");
}

// Each conditional jump after each kind of comparison and after a word,
// taken and not, as the way round the loop and as a branch inside it.
TEST(InterpreterBlocks, EveryJumpGoesAsItsInstructionsApart) {
    const char* const jumps[] = {"jump_if_zero",         "jump_if_not_zero", "jump_if_negative",
                                 "jump_if_not_positive", "jump_if_positive", "jump_if_not_negative"};
    for (const char* const jump : jumps) {
        for (const char* const compare : {"compare_signed", "compare_unsigned", "compare_float"}) {
            expect_blocks_alike(block_loop(std::string("    push_local1 0\n    push_byte 20\n    ") + compare +
                                           "\n    " + jump +
                                           " skip\n    push_local1 1\n    push_byte 3\n    add\n    pop_local1 1\n"
                                           "skip:\n    push_local1 1\n    push_one\n    add\n    pop_local1 1\n"));
        }
        expect_blocks_alike(block_loop(std::string("    push_local1 0\n    push_byte 20\n    subtract\n    ") + jump +
                                       " skip\n    push_local1 1\n    push_byte 3\n    add\n    pop_local1 1\n"
                                       "skip:\n    push_local1 1\n    push_one\n    add\n    pop_local1 1\n"));
    }
}

// Stack shapes a block compiles without writing its pushes at once: two
// locals swapped, a push of a word pushed but not yet written, duplicates,
// drops, several words at once, registers, and arguments of a call.
TEST(InterpreterBlocks, PushesNotYetWrittenEndAsTheirInstructionsApart) {
    const std::string rows[] = {
        block_loop("    push_local1 2\n    push_local1 1\n    pop_local2 1\n"),
        block_loop("    push_local2 1\n    pop_local1 1\n    pop_local1 2\n"),
        block_loop("    push_byte 9\n    push_local1 4\n    push_local1 1\n    add\n    pop_local1 1\n    drop1\n"),
        block_loop("    push_local1 1\n    dup1\n    multiply_signed\n    push_local1 2\n    dup1\n    pop_local1 1\n"
                   "    add\n    pop_local1 2\n"),
        block_loop("    push_local1 1\n    push_local1 2\n    drop2\n    push_words3 1, 2, 3\n    add\n    add\n"
                   "    pop_local1 2\n"),
        block_loop("    push_local1 1\n    push_local1 1\n    push_byte 1\n    add\n    pop_local1 1\n"
                   "    pop_local1 2\n"),
        block_loop("    push_r1\n    push_local1 1\n    add\n    pop_r1\n    set_r2 5\n    push_r2\n    pop_local1 2\n"
                   "    push_byte 4\n    pop_r3\n"),
        // A loop over arguments inside a called function.
        "    push_word 30\n    push_word 2\n    call_local f\n    drop2\n    end_task\n"
        "f:\n    push_argument1 1\n    jump_if_zero f_done\n    push_argument1 0\n    push_argument1 1\n    add\n"
        "    pop_argument1 0\n    push_argument1 1\n    push_one\n    subtract\n    pop_argument1 1\n    jump f\n"
        "f_done:\n    push_argument1 0\n    pop_r0\n    return_to_caller\n",
    };
    for (const std::string& row : rows) {
        expect_blocks_alike(row);
    }
}

// Array words read, written and appended with the handle's pop folded in;
// a write past the length and a handle that is no array leave the block
// for the instruction alone, which grows the array or takes the general
// path.
TEST(InterpreterBlocks, ArrayWordsEndAsTheirInstructionsApart) {
    const std::string array = "    set_r0 7\n    push_byte 4\n    pop_r2\n    create_object\n    push_r0\n";
    const std::string rows[] = {
        // Append, then read and write at the counter's low bits.
        block_loop("    push_local1 0\n    push_local1 4\n    pop_r0\n    append_element\n"
                   "    push_local1 0\n    push_byte 3\n    bitwise_and\n    push_local1 4\n    pop_r0\n"
                   "    get_element\n    push_r0\n    push_local1 1\n    add\n    pop_local1 1\n"
                   "    push_local1 1\n    push_local1 0\n    push_byte 7\n    bitwise_and\n    push_local1 4\n"
                   "    pop_r0\n    set_element\n",
                   40, array),
        // Writes past the length grow the array; a read tested at once.
        block_loop("    push_byte 9\n    push_local1 0\n    push_local1 4\n    pop_r0\n    set_element\n"
                   "    push_local1 0\n    push_local1 4\n    pop_r0\n    get_element\n    push_r0\n"
                   "    jump_if_zero skip\n    push_local1 1\n    push_one\n    add\n    pop_local1 1\n"
                   "skip:\n",
                   40, array),
        // Words read straight into locals, one into its own index's word,
        // then read from there.
        block_loop("    push_local1 0\n    push_local1 4\n    pop_r0\n    append_element\n"
                   "    push_local1 0\n    push_byte 3\n    bitwise_and\n    pop_local1 2\n"
                   "    push_local1 2\n    push_local1 4\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 2\n"
                   "    push_local1 0\n    push_byte 1\n    bitwise_and\n    push_local1 4\n    pop_r0\n"
                   "    get_element\n    push_r0\n    pop_local1 3\n"
                   "    push_local1 2\n    push_local1 3\n    add\n    push_local1 1\n    add\n    pop_local1 1\n",
                   40, array),
        // The handle popped before the index, a word read left in r0 for
        // later, a written value and an appended one computed just before.
        block_loop("    push_local1 0\n    push_byte 3\n    bitwise_and\n    pop_local1 2\n"
                   "    push_local1 4\n    pop_r0\n    push_local1 0\n    push_byte 3\n    bitwise_and\n"
                   "    get_element\n    push_local1 1\n    push_r0\n    add\n    pop_local1 1\n"
                   "    push_local1 0\n    push_byte 2\n    add\n    push_local1 2\n    push_local1 4\n    pop_r0\n"
                   "    set_element\n"
                   "    push_local1 0\n    push_one\n    add\n    push_local1 4\n    pop_r0\n    append_element\n",
                   40, array),
        // A handle that names no array.
        block_loop("    push_local1 0\n    push_local1 2\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 1\n"),
    };
    for (const std::string& row : rows) {
        expect_blocks_alike(row, false, true);
    }
}

// Two and three arrays read and written in turn in one run of blocks: each
// element step reaches the array its own handle names, however many other
// arrays the steps before it reached.
TEST(InterpreterBlocks, ElementStepsOfSeveralArraysInTurnReachEachItsOwn) {
    const std::string array = "    set_r0 7\n    push_byte 4\n    pop_r2\n    create_object\n    push_r0\n";
    // The counter's low bits written into the array in local `local`, or
    // read from it and added to local 1.
    const auto set = [](int local, int added) {
        return "    push_local1 0\n    push_byte " + std::to_string(added) + "\n    add\n    push_local1 0\n"
               "    push_byte 3\n    bitwise_and\n    push_local1 " + std::to_string(local) + "\n    pop_r0\n"
               "    set_element\n";
    };
    const auto get = [](int local) {
        return "    push_local1 0\n    push_byte 3\n    bitwise_and\n    push_local1 " + std::to_string(local) +
               "\n    pop_r0\n    get_element\n    push_r0\n    push_local1 1\n    add\n    pop_local1 1\n";
    };
    const std::string rows[] = {
        block_loop(set(4, 0) + set(5, 1) + get(4) + get(5), 40, array + array),
        // A third array between reads of the first two, and each read
        // after two others.
        block_loop(set(4, 0) + set(5, 1) + get(4) + set(6, 2) + get(5) + get(6) + get(4) + get(6) + get(5) +
                       set(4, 3) + get(4),
                   40, array + array + array),
    };
    for (const std::string& row : rows) {
        expect_blocks_alike(row, false, true);
    }
}

// Calls and returns inside the running code object go on from block to
// block: local calls, calls through a code reference, recursion, locals
// reserved and released, a builtin's call and a reference to no entry,
// which run in the loop, a return from the task's first frame, and calls
// deep enough to overflow the stack.
uint32_t count_step_kinds_after_run(const std::string& program, uint32_t first, uint32_t end);

TEST(InterpreterBlocks, CallsAndReturnsEndAsTheirInstructionsApart) {
    const std::string fib = "fib:\n    push_argument1 0\n    push_byte 2\n    compare_signed\n"
                            "    jump_if_not_negative fib_more\n    push_argument1 0\n    pop_r0\n    return_to_caller\n"
                            "fib_more:\n    push_argument1 0\n    decrement\n    call code(fib)\n    drop1\n    push_r0\n"
                            "    push_argument1 0\n    push_byte 2\n    subtract\n    call_local fib\n    drop1\n"
                            "    push_r0\n    add\n    pop_r0\n    return_to_caller\n";
    const std::string add = "add3:\n    reserve 2\n    push_argument1 0\n    push_argument1 1\n    add\n    pop_local1 0\n"
                            "    push_local1 0\n    push_byte 3\n    add\n    pop_local1 1\n    push_local1 1\n    pop_r0\n"
                            "    release 2\n    return_to_caller\n";
    const struct {
        std::string program;
        std::string entries;
    } rows[] = {
        {"    push_byte 15\n    call_local fib\n    drop1\n    push_r0\n    pop_r1\n    end_task\n" + fib,
         ".entry fib\n"},
        {block_loop("    push_local1 1\n    push_local1 0\n    call code(add3)\n    drop2\n    push_r0\n"
                    "    pop_local1 1\n    push_local1 1\n    push_local1 0\n    call_local add3\n    drop2\n"
                    "    push_r0\n    pop_local1 1\n") +
             add,
         ".entry add3\n"},
        // A builtin's call, a reference to an entry the code has not and
        // one to a code object not loaded.
        {block_loop("    push_local1 1\n    push_byte 3\n    add\n    pop_local1 1\n    call builtin(0)\n"
                    "    push_local1 1\n    push_byte 5\n    add\n    pop_local1 1\n    call code(9)\n"
                    "    push_local1 1\n    push_byte 7\n    add\n    pop_local1 1\n    call code(0, 2, 0)\n"),
         ""},
        {"    push_byte 7\n    push_byte 5\n    add\n    pop_r0\n    return_to_caller\n", ""},
        // A return that a jump ahead also reaches, right after a pop into
        // r0 on the way not taken.
        {block_loop("    push_local1 0\n    push_byte 3\n    bitwise_and\n    call_local pick\n    drop1\n"
                    "    push_r0\n    push_local1 1\n    add\n    pop_local1 1\n") +
             "pick:\n    push_argument1 0\n    pop_r0\n    push_argument1 0\n    jump_if_zero picked\n"
             "    push_argument1 0\n    push_byte 5\n    add\n    pop_r0\npicked:\n    return_to_caller\n",
         ""},
        // Calls nested deeper than the runner keeps track of, each return
        // adding to what the deeper ones gave back.
        {"    push_byte 45\n    call_local down\n    drop1\n    push_r0\n    pop_r1\n    end_task\n"
         "down:\n    push_argument1 0\n    jump_if_zero down_end\n    push_argument1 0\n    decrement\n"
         "    call_local down\n    drop1\n    push_r0\n    push_argument1 0\n    add\n    pop_r0\n    return_to_caller\n"
         "down_end:\n    push_zero\n    pop_r0\n    return_to_caller\n",
         ""},
        {"    push_byte 1\n    call_local deep\n    end_task\n"
         "deep:\n    push_argument1 0\n    push_one\n    add\n    pop_r0\n    push_r0\n    call_local deep\n"
         "    return_to_caller\n",
         ""},
    };
    for (const auto& row : rows) {
        expect_blocks_alike(row.program, false, false, row.entries);
    }
    // A value given back through r0 is popped by the return's own step.
    const std::string gives_back = block_loop("    call_local five\n    push_r0\n    push_local1 1\n    add\n"
                                              "    pop_local1 1\n") +
                                   "five:\n    push_byte 5\n    pop_r0\n    return_to_caller\n";
    EXPECT_GT(count_step_kinds_after_run(gives_back, blocks::return_pop_kinds, blocks::kind_count), 0u);
}

// The first place after the code start where a block may start: the head
// of a loop that follows a straight setup.
uint32_t find_loop_head(const CodeObject* code) {
    for (uint32_t offset = 1; offset < code->get_code_size(); ++offset) {
        if (code->get_blocks()->find_leader(offset) != blocks::no_leader) {
            return offset;
        }
    }
    return 0;
}

// As the engine keeps them: a place whose runs of blocks stay too short to
// pay for the way in and out (a call in every pass) goes back to the
// loop's own runs, while a loop that stays in its blocks keeps its mark; both
// answer as their instructions apart. A pass of statements the loop runs
// fused is short however many instructions it holds, until it saves more
// dispatches than the way in and out costs.
TEST(InterpreterBlocks, APlaceWhoseRunsStayShortGoesBackToTheLoopsOwnRuns) {
    const std::string body = "    push_local1 1\n    push_byte 3\n    add\n    pop_local1 1\n";
    const std::string step = "    push_local1 1\n    push_one\n    add\n    pop_local1 1\n";
    const std::string call = "    call_local g\n";
    const std::string g = "g:\n    return_to_caller\n";
    const struct {
        std::string program;
        uint32_t answer;
        bool keeps_its_mark;
    } rows[] = {
        {block_loop(body + call, 40) + g, 7 + 3 * 40, false},
        {block_loop(repeat(step, 2) + "    push_byte 6\n    push_one\n    call builtin(0)\n    drop2\n", 40),
         7 + 2 * 40, false},
        {block_loop(repeat(body, 12) + call, 40) + g, 7 + 36 * 40, true},
        {block_loop(body, 400), 7 + 3 * 400, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program);
        ScriptWorld world({".code 0 1\n.entry start\nstart:\n" + row.program});
        CodeObject* const code = get_test_code();
        ASSERT_NE(code, nullptr);
        const uint32_t head = find_loop_head(code);
        ASSERT_EQ(code->get_fusion_table()[head], fusion::block_run);
        EXPECT_EQ(run_to_end(world), row.answer);
        EXPECT_EQ(code->get_fusion_table()[head] == fusion::block_run, row.keeps_its_mark);
        empty_fusion_table(code);
        EXPECT_EQ(run_to_end(world), row.answer);
    }
}

// A loop that runs for several slices, each ending wherever the budget
// runs out in it, gives way at each slice end and resumes where it ended.
TEST(InterpreterBlocks, ASliceEndsInsideALoopOfBlocksWhereItEndsApart) {
    for (int nops = 0; nops < 12; ++nops) {
        SCOPED_TRACE(nops);
        expect_blocks_alike(repeat("    nop\n", nops) +
                                block_loop("    push_local1 1\n    push_byte 3\n    multiply_signed\n    push_local1 0\n"
                                           "    add\n    pop_local1 1\n",
                                           700),
                            true);
    }
}

// The steps of the code's blocks whose kinds lie in [first, end).
uint32_t count_step_kinds(const CodeObject* code, uint32_t first, uint32_t end) {
    const blocks::CodeBlocks& compiled = *code->get_blocks();
    uint32_t count = 0;
    for (uint32_t block = 0; block < compiled.get_block_count(); ++block) {
        const blocks::Block& found = const_cast<blocks::CodeBlocks&>(compiled).get_block(block);
        for (uint32_t step = found.first_step; step < found.first_step + found.step_count; ++step) {
            const uint32_t kind = compiled.get_steps()[step].kind;
            count += kind >= first && kind < end ? 1 : 0;
        }
    }
    return count;
}

// The program run once with every block it compiles kept, and the steps of
// its blocks whose kinds lie in [first, end).
uint32_t count_step_kinds_after_run(const std::string& program, uint32_t first, uint32_t end) {
    const EveryBlock every_block;
    ScriptWorld world({".code 0 1\n.entry start\nstart:\n" + program});
    CodeObject* const code = get_test_code();
    if (code == nullptr) {
        ADD_FAILURE() << "the program did not load";
        return 0;
    }
    run_program(world, false);
    return count_step_kinds(code, first, end);
}

// New arrays and their children, made in blocks: a tree of arrays made by
// recursion, counted, destroyed with its root and a child read once the
// root is gone; a dictionary made and given a child, which the loop makes
// and gives; an array made its own child, a number given as a child, and
// an array too large to make. The tree's blocks hold both steps.
TEST(InterpreterBlocks, NewArraysAndTheirChildrenEndAsTheirInstructionsApart) {
    const std::string tree =
        "make:\n    reserve 1\n    set_r0 7\n    push_byte 2\n    pop_r2\n    create_object\n    push_r0\n"
        "    pop_local1 0\n    push_argument1 0\n    jump_if_zero made\n"
        "    push_argument1 0\n    push_one\n    subtract\n    call_local make\n    drop1\n"
        "    push_r0\n    push_zero\n    push_local1 0\n    pop_r0\n    set_child_element\n"
        "    push_argument1 0\n    push_one\n    subtract\n    call_local make\n    drop1\n"
        "    push_r0\n    push_one\n    push_local1 0\n    pop_r0\n    set_child_element\n"
        "made:\n    push_local1 0\n    pop_r0\n    return_to_caller\n"
        "check:\n    reserve 1\n"
        "    push_zero\n    push_argument1 0\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 0\n"
        "    push_local1 0\n    jump_if_not_zero check_children\n    push_one\n    pop_r0\n    return_to_caller\n"
        "check_children:\n    push_local1 0\n    call_local check\n    drop1\n    push_r0\n    pop_local1 0\n"
        "    push_one\n    push_argument1 0\n    pop_r0\n    get_element\n    push_r0\n    call_local check\n"
        "    drop1\n    push_local1 0\n    push_r0\n    add\n    push_one\n    add\n    pop_r0\n    return_to_caller\n";
    const std::string trees =
        block_loop("    push_byte 4\n    call_local make\n    drop1\n    push_r0\n    pop_local1 2\n"
                   "    push_local1 2\n    call_local check\n    drop1\n    push_r0\n    push_local1 1\n    add\n"
                   "    pop_local1 1\n"
                   "    push_zero\n    push_local1 2\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 3\n"
                   "    push_local1 2\n    pop_r0\n    destroy_object\n"
                   "    push_zero\n    push_local1 3\n    pop_r0\n    get_element\n    push_r0\n    push_local1 1\n"
                   "    add\n    pop_local1 1\n") +
        tree;
    const std::string array = "    set_r0 7\n    push_byte 4\n    pop_r2\n    create_object\n    push_r0\n";
    const std::string rows[] = {
        trees,
        block_loop("    set_r0 5\n    push_zero\n    pop_r2\n    create_object\n    push_r0\n    pop_local1 2\n"
                   "    push_local1 0\n    push_local1 0\n    push_local1 2\n    pop_r0\n    set_child_element\n"
                   "    push_local1 2\n    pop_r0\n    destroy_object\n"),
        block_loop("    push_local1 4\n    push_local1 0\n    push_local1 4\n    pop_r0\n    set_child_element\n"
                   "    push_local1 0\n    push_byte 7\n    push_local1 4\n    pop_r0\n    set_child_element\n"
                   "    push_byte 7\n    push_local1 4\n    pop_r0\n    get_element\n    push_r0\n    push_local1 1\n"
                   "    add\n    pop_local1 1\n"
                   "    set_r0 7\n    push_word 0xFFFFFFFF\n    pop_r2\n    create_object\n    push_r0\n"
                   "    logical_not\n    push_local1 1\n    add\n    pop_local1 1\n",
                   40, array),
    };
    for (const std::string& row : rows) {
        expect_blocks_alike(row, false, true);
    }
    EXPECT_GT(count_step_kinds_after_run(trees, blocks::get_other_kind(blocks::Other::create_array),
                                         blocks::get_other_kind(blocks::Other::create_array) + 1),
              0u);
    EXPECT_GT(count_step_kinds_after_run(trees, blocks::set_child_element_kinds, blocks::kind_count), 0u);
}

// A constant index or appended value stands in its element step, which
// writes it into its word itself; one past 16 bits is written first. Each
// with the handle popped before it and after it, past the length, and on
// a handle that names no array.
TEST(InterpreterBlocks, ConstantIndicesEndAsTheirInstructionsApart) {
    const std::string array = "    set_r0 7\n    push_byte 4\n    pop_r2\n    create_object\n    push_r0\n";
    const std::string body =
        "    push_byte 2\n    push_local1 4\n    pop_r0\n    get_element\n    push_r0\n    push_local1 1\n"
        "    add\n    pop_local1 1\n"
        "    push_local1 0\n    push_byte 3\n    push_local1 4\n    pop_r0\n    set_element\n"
        "    push_local1 0\n    push_byte 100\n    push_local1 4\n    pop_r0\n    set_element\n"
        "    push_local1 0\n    push_word 299\n    push_one\n    add\n    push_local1 4\n    pop_r0\n    set_element\n"
        "    push_word 300\n    push_local1 4\n    pop_r0\n    get_element\n    push_r0\n    push_local1 1\n"
        "    add\n    pop_local1 1\n"
        "    push_word 65535\n    push_local1 4\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 3\n"
        "    push_word 70000\n    push_local1 4\n    pop_r0\n    get_element\n    push_r0\n    pop_local1 2\n"
        "    push_byte 5\n    push_local1 4\n    pop_r0\n    append_element\n"
        "    push_word 70000\n    push_local1 4\n    pop_r0\n    append_element\n"
        "    push_local1 4\n    pop_r0\n    push_one\n    get_element\n    push_local1 1\n    push_r0\n    add\n"
        "    pop_local1 1\n";
    expect_blocks_alike(block_loop(body, 40, array), false, true);
    expect_blocks_alike(block_loop("    push_byte 3\n    push_local1 2\n    pop_r0\n    get_element\n    push_r0\n"
                                   "    pop_local1 1\n"),
                        false, true);

    const std::string program = block_loop(body, 40, array);
    constexpr uint32_t constant_firsts = 4;
    EXPECT_GT(count_step_kinds_after_run(program, blocks::get_element_kinds + constant_firsts * 3,
                                         blocks::get_element_kinds + blocks::element_firsts * 3),
              0u);
    EXPECT_GT(count_step_kinds_after_run(program, blocks::set_element_kinds + constant_firsts * 3,
                                         blocks::set_element_kinds + blocks::element_firsts * 3),
              0u);
    EXPECT_GT(count_step_kinds_after_run(program, blocks::append_element_kinds + constant_firsts,
                                         blocks::append_element_kinds + blocks::element_firsts),
              0u);
}

// A loop whose body branches three ways runs in one block that goes on
// past its conditional jumps; a slice that ends while a pass took a jump
// out midway, or went on past it, ends where the instructions apart end,
// with the budget of the instructions the pass left out given back.
TEST(InterpreterBlocks, ASliceEndsInsideABlockWithJumpsOutMidwayWhereItEndsApart) {
    const std::string body =
        "    push_local1 0\n    push_byte 3\n    bitwise_and\n    jump_if_zero even\n"
        "    push_local1 1\n    push_byte 5\n    add\n    pop_local1 1\n"
        "    push_local1 0\n    push_byte 7\n    compare_signed\n    jump_if_negative low\n"
        "    push_local1 1\n    push_byte 3\n    multiply_signed\n    pop_local1 1\n"
        "low:\n    push_local1 1\n    push_one\n    add\n    pop_local1 1\n    jump on\n"
        "even:\n    push_local1 1\n    push_byte 2\n    subtract\n    pop_local1 1\n"
        "on:\n";
    for (int nops = 0; nops < 12; ++nops) {
        SCOPED_TRACE(nops);
        expect_blocks_alike(repeat("    nop\n", nops) + block_loop(body, 700), true);
    }
    // The loop's test and body are one block that leaves midway.
    EXPECT_GE(count_step_kinds_after_run(block_loop(body, 40), blocks::compare_exit_kinds, blocks::other_kinds), 2u);
}

// A jump ahead to an instruction the block's own run reaches at the depth
// the jump leaves goes on at that step of the block: an if without an else
// by a comparison or a test, one inside another, a push not yet written
// where they meet, a float result before it, and a skipped divisor of zero
// that faults on the pass that does not skip it. A slice that ends on
// either side of a skip ends where the instructions apart end, with the
// budget of what the pass skipped given back.
TEST(InterpreterBlocks, JumpsAheadWithinABlockEndAsTheirInstructionsApart) {
    const std::string bodies[] = {
        "    push_local1 1\n    push_byte 37\n    add\n    pop_local1 1\n"
        "    push_local1 1\n    push_byte 100\n    compare_signed\n    jump_if_negative kept\n"
        "    push_local1 1\n    push_byte 100\n    subtract\n    pop_local1 1\n"
        "kept:\n    push_local1 2\n    push_local1 1\n    add\n    pop_local1 2\n",
        "    push_local1 0\n    push_byte 3\n    bitwise_and\n    jump_if_not_zero odd\n"
        "    push_local1 1\n    push_byte 7\n    add\n    pop_local1 1\n"
        "odd:\n    push_local1 2\n    push_local1 1\n    bitwise_xor\n    pop_local1 2\n",
        "    push_local1 0\n    push_byte 1\n    bitwise_and\n    jump_if_zero outer\n"
        "    push_local1 0\n    push_byte 20\n    compare_signed\n    jump_if_positive inner\n"
        "    push_local1 1\n    push_byte 3\n    multiply_signed\n    pop_local1 1\n"
        "inner:\n    push_local1 2\n    push_one\n    add\n    pop_local1 2\n"
        "outer:\n    push_local1 1\n    push_local1 2\n    add\n    pop_local1 2\n",
        "    push_byte 9\n    push_local1 0\n    push_byte 20\n    compare_signed\n    jump_if_negative low\n"
        "    drop1\n    push_local1 2\nlow:\n    pop_local1 1\n",
        "    push_local1 0\n    push_byte 9\n    compare_signed\n    jump_if_negative small\n"
        "    push_local1 3\n    push_word 1.5\n    multiply_float\n    pop_local1 3\n"
        "small:\n    push_local1 3\n    push_word 0.5\n    add_float\n    pop_local1 3\n",
        "    push_local1 0\n    push_byte 5\n    compare_signed\n    jump_if_positive safe\n"
        "    push_local1 1\n    push_local1 0\n    push_byte 5\n    subtract\n    divide_signed\n    pop_local1 1\n"
        "safe:\n    push_local1 1\n    push_one\n    add\n    pop_local1 1\n",
    };
    for (const std::string& body : bodies) {
        for (int nops = 0; nops < 8; ++nops) {
            SCOPED_TRACE(nops);
            expect_blocks_alike(repeat("    nop\n", nops) + block_loop(body, 300), true);
        }
        EXPECT_GE(count_step_kinds_after_run(block_loop(body, 40), blocks::compare_skip_kinds, blocks::loop_head_kinds), 1u)
            << body;
    }
    // Where the two ways meet at different depths, the jump stays a way out.
    const std::string uneven = block_loop(
        "    push_local1 0\n    push_byte 20\n    compare_signed\n    jump_if_negative high\n"
        "    push_local1 1\n    push_byte 5\n    add\n    push_byte 2\n    multiply_signed\n"
        "high:\n    pop_local1 1\n");
    EXPECT_EQ(count_step_kinds_after_run(uneven, blocks::compare_skip_kinds, blocks::loop_head_kinds), 0u);
}

// A loop tested at its head by each kind of comparison, against a frame
// word and a constant, and by a word: its jump back runs the head's test
// itself. Each comparison meets words the others order apart: a counter
// passing 0 against -1 unsigned, a float falling below -1000.0. A slice that ends at the head or inside the pass ends where the
// instructions apart end.
TEST(InterpreterBlocks, LoopsTestedAtTheirHeadGoRoundAsTheirInstructionsApart) {
    const char* const heads[] = {
        "    push_local1 0\n    push_byte 0\n    compare_signed\n    jump_if_not_positive done\n",
        "    push_local1 2\n    push_local1 0\n    compare_signed\n    jump_if_not_negative done\n",
        "    push_local1 0\n    push_word -1\n    compare_unsigned\n    jump_if_not_negative done\n",
        "    push_local1 3\n    push_word -1000.0\n    compare_float\n    jump_if_not_positive done\n",
        "    push_local1 0\n    jump_if_zero done\n",
    };
    for (const char* const head : heads) {
        const std::string program =
            "    push_word 700\n    push_word 7\n    push_word 3\n    push_word 0x40490FDB\nloop:\n" +
            std::string(head) +
            "    push_local1 1\n    push_local1 0\n    add\n    pop_local1 1\n"
            "    push_local1 3\n    push_word 2.0\n    subtract_float\n    pop_local1 3\n"
            "    push_local1 0\n    push_one\n    subtract\n    pop_local1 0\n    jump loop\n"
            "done:\n    push_local1 1\n    pop_r0\n    end_task\n";
        for (int nops = 0; nops < 8; ++nops) {
            SCOPED_TRACE(nops);
            expect_blocks_alike(repeat("    nop\n", nops) + program, true);
        }
        EXPECT_EQ(count_step_kinds_after_run(program, blocks::loop_head_kinds, blocks::jump_exit_kind), 1u) << head;
    }
}

// An if with an else runs in one block: the jump past the else becomes a
// skip to the join, and the jump to the else a skip to it. By a comparison
// and by a test, one inside another, an else that faults on one pass, and
// a slice that ends on either way. Where the ways meet at different depths
// the jump past the else is followed as before.
TEST(InterpreterBlocks, IfElseRunsInOneBlockAsItsInstructionsApart) {
    const std::string bodies[] = {
        "    push_local1 0\n    push_byte 20\n    compare_signed\n    jump_if_not_negative else\n"
        "    push_local1 1\n    push_one\n    add\n    pop_local1 1\n    jump joined\n"
        "else:\n    push_local1 2\n    push_byte 2\n    add\n    pop_local1 2\n"
        "joined:\n    push_local1 1\n    push_local1 2\n    add\n    pop_local1 1\n",
        "    push_local1 0\n    push_byte 3\n    bitwise_and\n    jump_if_zero else\n"
        "    push_local1 1\n    push_byte 3\n    multiply_signed\n    pop_local1 1\n    jump joined\n"
        "else:\n    push_local1 1\n    push_local1 0\n    push_byte 4\n    subtract\n    divide_signed\n"
        "    pop_local1 1\n"
        "joined:\n    push_local1 1\n    push_byte 5\n    add\n    pop_local1 1\n",
        "    push_local1 0\n    push_byte 1\n    bitwise_and\n    jump_if_zero outer_else\n"
        "    push_local1 0\n    push_byte 20\n    compare_signed\n    jump_if_positive inner_else\n"
        "    push_local1 1\n    push_byte 7\n    add\n    pop_local1 1\n    jump inner_joined\n"
        "inner_else:\n    push_local1 2\n    push_one\n    add\n    pop_local1 2\n"
        "inner_joined:\n    push_local1 3\n    push_word 0.5\n    add_float\n    pop_local1 3\n    jump joined\n"
        "outer_else:\n    push_local1 2\n    push_local1 1\n    bitwise_xor\n    pop_local1 2\n"
        "joined:\n    push_local1 1\n    push_local1 2\n    add\n    pop_local1 1\n",
    };
    for (const std::string& body : bodies) {
        for (int nops = 0; nops < 8; ++nops) {
            SCOPED_TRACE(nops);
            expect_blocks_alike(repeat("    nop\n", nops) + block_loop(body, 300), true);
        }
        EXPECT_GE(count_step_kinds_after_run(block_loop(body, 40), blocks::jump_skip_kind, blocks::kind_count), 1u)
            << body;
    }
    const std::string uneven = block_loop(
        "    push_local1 0\n    push_byte 20\n    compare_signed\n    jump_if_negative else\n"
        "    push_byte 5\n    jump joined\n"
        "else:\n    push_local1 2\n"
        "joined:\n    pop_local1 1\n");
    expect_blocks_alike(uneven);
    EXPECT_EQ(count_step_kinds_after_run(uneven, blocks::jump_exit_kind, blocks::kind_count), 0u);
}

}  // namespace
}  // namespace zolt::core
