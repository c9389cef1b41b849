#pragma once
// The fusion table of a code object: for every code offset, the run of
// instructions starting there that the interpreter executes with one
// dispatch, or else the opcode byte there, so that the table alone names
// the body every offset dispatches to. It is built when the code loads, from the code's bytes
// alone, so every operand of a marked run is known to lie inside the code.
// The code itself is never changed and positions stay those of the code: a
// fused run checks once, before it changes anything, what its instructions
// would check one by one that depends on the running task (stack room, frame
// indices, divisors, jump targets, the slice), and runs them one by one when
// any test fails, so a run faults, ends its slice and saves exactly as
// single instructions do. A loop's step keeps its operands, decoded, in the
// table too (LoopStep). Code rewritten in place needs its table built
// again; a stale table still reads only inside the code, stack and frame.
// Plain data; any thread.
#include <cstdint>
#include <vector>

#include "zolt/core/script/opcode_table.h"

namespace zolt::core::fusion {

// Each kind of operand, operation and comparison below stands for a class
// of instructions that one body runs, reading which one from the code: the
// push of one (push_one) also stands for push_zero, and the signed
// remainder (modulo_signed) for the signed quotient.
// What the first instruction of a run pushes: a local or an argument.
inline constexpr Opcode heads[] = {Opcode::push_local1, Opcode::push_argument1};
// What the second pushes.
inline constexpr Opcode sources[] = {Opcode::push_local1, Opcode::push_argument1, Opcode::push_byte,
                                     Opcode::push_word,   Opcode::push_one,       Opcode::push_r0};
// The binary operation that takes both.
inline constexpr Opcode operations[] = {
    Opcode::add,           Opcode::subtract,  Opcode::multiply_signed, Opcode::bitwise_and,
    Opcode::modulo_signed, Opcode::add_float, Opcode::subtract_float,  Opcode::multiply_float};

constexpr uint32_t head_count = sizeof heads / sizeof heads[0];
constexpr uint32_t source_count = sizeof sources / sizeof sources[0];
constexpr uint32_t operation_count = sizeof operations / sizeof operations[0];

// Run numbers follow the 256 opcode bytes in the interpreter's dispatch
// table; a number below first_run in the table is the opcode byte at that
// offset, where no run starts.
constexpr uint32_t first_run = 256;
// push head; push source; operation
constexpr uint32_t pair_runs = first_run;
// ... then pop_local1
constexpr uint32_t pair_store_runs = pair_runs + head_count * source_count * operation_count;
// push source; operation (the first operand is the top of the stack)
constexpr uint32_t top_runs = pair_store_runs + head_count * source_count * operation_count;
// ... then pop_local1
constexpr uint32_t top_store_runs = top_runs + source_count * operation_count;
// push head; push source; compare_signed; a conditional jump
constexpr uint32_t compare_jump_runs = top_store_runs + source_count * operation_count;
// operation; pop_local1
constexpr uint32_t operation_store_runs = compare_jump_runs + head_count * source_count;
// decrement; dup1; jump_if_not_zero
constexpr uint32_t count_down_run = operation_store_runs + operation_count;
// push_local1; pop_r0
constexpr uint32_t local_to_r0_run = count_down_run + 1;
// compare_signed; a conditional jump
constexpr uint32_t compare_then_jump_run = local_to_r0_run + 1;
// push_local1; signed_to_float
constexpr uint32_t local_to_float_run = compare_then_jump_run + 1;
// push_local1; signed_to_float; push source; operation
constexpr uint32_t float_pair_runs = local_to_float_run + 1;
// ... then pop_local1
constexpr uint32_t float_pair_store_runs = float_pair_runs + source_count * operation_count;
// push_local1; signed_to_float; push source; multiply_float; add_float;
// pop_local1 (`a = a * k + low * scale` as compiled, after a * k). One run
// per source only: more bodies push the loop's state out of registers.
constexpr uint32_t float_statement_runs = float_pair_store_runs + source_count * operation_count;
// push_local1; push_byte; multiply_signed; push_local1; add; push_word;
// modulo_signed; pop_local1 (`a = (a * k + b) % m`, a hash step).
constexpr uint32_t hash_statement_run = float_statement_runs + source_count;
// ... then push_local1; push_byte; bitwise_and; pop_local1 (`low = a & k`).
constexpr uint32_t masked_hash_statement_run = hash_statement_run + 1;
// push_local1; push_word; multiply_float; push_local1; signed_to_float;
// push_local1; multiply_float; add_float; pop_local1
// (`a = a * k + float(b) * c`).
constexpr uint32_t float_blend_run = masked_hash_statement_run + 1;
// push_local1; push_one; add; pop_local1; jump, to push_local1;
// push_argument1; compare_signed; a conditional jump (`i = i + 1` and the
// test at the top of the loop it goes back to), once the table has no room
// for another step run's record: the step run tests the frame once from its
// record, where this one decodes and tests each operand on every pass.
constexpr uint32_t count_up_run = float_blend_run + 1;
// push source; compare_signed; a conditional jump (the first operand is
// the top of the stack)
constexpr uint32_t top_compare_jump_runs = count_up_run + 1;
// ... with compare_float
constexpr uint32_t top_compare_float_jump_runs = top_compare_jump_runs + source_count;
// push source; a conditional jump (the value tested against 0)
constexpr uint32_t test_jump_runs = top_compare_float_jump_runs + source_count;
// push source; pop_local1
constexpr uint32_t move_runs = test_jump_runs + source_count;
// push source; push_local1; pop_r0; get_element or set_element (an array
// word read or written at the index pushed)
constexpr uint32_t element_runs = move_runs + source_count;
// What a loop's step pushes: a local, a byte, or one (or zero).
inline constexpr Opcode steps[] = {Opcode::push_local1, Opcode::push_byte, Opcode::push_one};
constexpr uint32_t step_count = sizeof steps / sizeof steps[0];
// push_local1; a step; add or subtract; pop_local1; jump, to push_local1;
// push source; compare_signed or compare_float; a conditional jump (a loop's
// step and the test at the top of the loop it goes back to); one run per
// kind of step and of the test's source.
constexpr uint32_t step_runs = element_runs + source_count;
// push value; push source; push_local1; pop_r0; set_element (a word
// written at the index pushed); the value is any kind of source too.
constexpr uint32_t value_element_runs = step_runs + step_count * source_count;
// push source; push_local1; pop_r0; append_element
constexpr uint32_t append_runs = value_element_runs + source_count * source_count;
// push source; push_local1; pop_r0; get_element; push_r0; a conditional
// jump (an array word read and tested against 0)
constexpr uint32_t element_test_runs = append_runs + source_count;
// push value; push_local1; push_local1; pop_r0; set_element, then the
// instructions of a step run or of count_up_run, whose test goes on to the
// write again while the loop runs (`a[i] = v` as the whole body of a
// counted loop): one run for a local step, one for a constant. The value
// is a local or a constant, the index a local, and the test is
// compare_signed against a local, an argument or a constant.
constexpr uint32_t element_step_runs = element_test_runs + source_count;
// pop_local1; jump, to push_local1; a conditional jump (a loop's last store,
// its back edge and a `while b ~= 0` test at the top). One run for a local
// tested only: a body for each kind of source moved the dispatch loop's
// state out of registers, which cost every other run more than this saves.
constexpr uint32_t store_test_run = element_step_runs + 2;
// push head; push source; compare_float; a conditional jump
constexpr uint32_t compare_float_jump_runs = store_test_run + 1;
// Where a block may start (see code_blocks.h): the code object marks it
// after the table is built, keeping the entry it replaces.
constexpr uint32_t block_run = compare_float_jump_runs + head_count * source_count;
// The entry past the code end: the program counter reached the end.
constexpr uint32_t code_end_run = block_run + 1;
constexpr uint32_t run_end = code_end_run + 1;

constexpr uint32_t get_pair_run(uint32_t head, uint32_t source, uint32_t operation) {
    return (head * source_count + source) * operation_count + operation;
}

// The index of the kind of source or operation the opcode belongs to, or
// past the list for none.
uint32_t find_source(uint32_t opcode);
uint32_t find_operation(uint32_t opcode);

// A step run's operands, decoded once when the table is built, so that the
// loop's every pass reads them without decoding or checking the code.
struct LoopStep {
    // Where the test's jump goes, and the instruction after it.
    uint32_t target;
    uint32_t past;
    // The step: a local's number, or the constant pushed (negated when it
    // is subtracted).
    uint32_t step;
    // The limit: a local's or an argument's number, or the constant pushed.
    uint32_t limit;
    uint8_t counter;
    uint8_t store;
    uint8_t tested;
    // Whether the test's jump is taken after a comparison below (bit 0),
    // equal (bit 1) or above (bit 2).
    uint8_t taken;
    // 1 when a local step is subtracted.
    uint8_t subtract;
    // 1 for compare_float.
    uint8_t float_compare;
    // The frame holds the counter, the store and the tested local, and the
    // local step and limit are at most the word pushed before them (and in
    // an element step run, the value, the index and the array too), when
    // the frame base plus this is at most the stack index.
    uint16_t reach;
    // An element step run's write: the value (a local's number or the
    // constant), the index's and the array's locals, and 1 when the value
    // is a local's. Its limit, when limit_in_frame is 1, is the word at the
    // frame base plus `limit` (wrapping below the base for an argument), a
    // word the stack index has to be past; else the constant.
    uint32_t value;
    uint8_t index;
    uint8_t array;
    uint8_t value_local;
    uint8_t limit_in_frame;
};
static_assert(sizeof(LoopStep) == 32 && alignof(LoopStep) == 4);
constexpr uint32_t loop_step_entries = sizeof(LoopStep) / sizeof(uint16_t);
// Records past this many leave their loops to shorter runs.
constexpr uint32_t loop_step_capacity = 0xFFFF;

// The operands of a statement run (a pair or pair store run whose operation
// is no division, or a compare or compare float jump run, whose source is
// not r0), decoded once when the
// table is built: one body serves every statement of an operation whose
// second push is of one kind (a local or an argument, a byte, one or zero,
// or a word), so that the operands and the frame test come from the record
// and where the run goes on from its own offset. A frame operand is the
// word at the frame base plus its offset, which wraps below the base for
// an argument.
struct StatementRecord {
    uint32_t first;
    // A frame offset, or the constant pushed.
    uint32_t second;
    // Every operand and the store lie inside the frame, and every push
    // stays inside the stack, when the frame base plus reach is at most
    // the stack index and the frame base is at least low.
    uint16_t reach;
    uint16_t low;
    uint8_t store;
    // As LoopStep::taken.
    uint8_t taken;
    uint8_t unused[18];
};
static_assert(sizeof(StatementRecord) == sizeof(LoopStep) && alignof(StatementRecord) == 4);

// Whether the run has a statement record.
bool has_statement_record(uint32_t run);

// One entry per code byte, each its opcode byte or a run number, and code_end_run past
// the end; then, for each code byte, the number of the record (a LoopStep
// or a StatementRecord) of the run starting there (0 elsewhere); then the
// records. A statement run is marked only where its record is.
// A run is marked only where its whole encoding lies inside the code, and
// a step or element step run only where its test jumps inside it too.
void build_fusion_table(const uint8_t* code, uint32_t code_size, std::vector<uint16_t>& table);

// The run starting at the offset, or 0 where the instruction runs alone.
inline uint32_t get_run(const uint16_t* table, uint32_t offset) {
    return table[offset] >= first_run ? table[offset] : 0;
}

// Where the record of the run at the offset starts in the table.
inline const uint16_t* find_loop_step(const uint16_t* table, uint32_t code_size, uint32_t offset) {
    return table + 2 * code_size + 2 + uint32_t{table[code_size + 1 + offset]} * loop_step_entries;
}

// The number of instructions of the run, 0 for none and the code end; a
// run that jumps counts the instructions at its target too.
uint32_t get_run_length(uint32_t run);

}  // namespace zolt::core::fusion
