#pragma once
// A code object's blocks: straight runs of plain instructions (pushes, pops
// into locals and registers, arithmetic, vector arithmetic, conversions,
// array words, new arrays and their children, locals reserved and released)
// each compiled once into
// register-form steps that name their operands as frame words or constants,
// ending in the jump, the call or the return that leaves the run. A block
// may go on past a few conditional jumps, each then a way out midway when
// taken, or a skip ahead within the block where its own run reaches the
// jump's target, so that a loop's branches run in one block. Calls and returns
// within the running code object go on from block to block; any other
// leaves the task at the call or the return for the interpreter's loop. A block
// starts where flow can join (a jump's target, the instruction after a
// conditional jump or after anything a block does not hold, an entry) and
// is compiled the first time a task reaches its start, for the depth of the
// stack above the frame base the task has there; the interpreter runs it
// only at that depth. The compiler checks, from that depth, every stack and
// frame test the instructions would make one by one, so a block tests only
// its depth, its frame base and the slice's budget before it runs. Every
// step writes what its instructions would write, the words above the stack
// included, so a step that cannot go on (a divisor of zero, an object that
// is no array) leaves the task exactly where its first instruction starts
// and the instructions run one by one from there. A block stays only where
// it pays: it goes on to another block, takes fewer steps than the
// interpreter's loop takes dispatches, and the runs of blocks entered at
// its start are long enough to pay for the way into the runner and out.
// Main thread only.
#include <cstdint>
#include <vector>

namespace zolt::core::blocks {

// Where an operand comes from: a frame word (a signed offset from the frame
// base: locals up, arguments and what lies under them down), a constant, or
// the last step's result, which is also in its own stack word.
enum class Source : uint8_t { frame, constant, last };

// The operations a step runs. A binary one takes A and B, a unary one A.
#define ZOLT_BLOCK_BINARY_LIST(X)                                                                    \
    X(add) X(subtract) X(multiply) X(bitwise_and) X(bitwise_or) X(bitwise_xor) X(shift_left)           \
    X(shift_right) X(shift_right_arithmetic) X(divide_unsigned) X(modulo_unsigned) X(divide_signed)     \
    X(modulo_signed) X(add_float) X(subtract_float) X(multiply_float) X(divide_float)                  \
    X(minimum_signed) X(maximum_signed) X(minimum_float) X(maximum_float) X(compare_signed)             \
    X(compare_unsigned) X(compare_float)
#define ZOLT_BLOCK_UNARY_LIST(X)                                                                     \
    X(move) X(negate) X(negate_float) X(increment) X(decrement) X(bitwise_not) X(logical_not)          \
    X(signed_to_float) X(unsigned_to_float) X(float_to_signed) X(float_to_unsigned) X(absolute)        \
    X(absolute_float) X(square_root)

#define ZOLT_BLOCK_ENUM(name) name,
enum class Binary : uint8_t { ZOLT_BLOCK_BINARY_LIST(ZOLT_BLOCK_ENUM) };
enum class Unary : uint8_t { ZOLT_BLOCK_UNARY_LIST(ZOLT_BLOCK_ENUM) };
#undef ZOLT_BLOCK_ENUM
#define ZOLT_BLOCK_COUNT(name) +1
constexpr uint32_t binary_count = 0 ZOLT_BLOCK_BINARY_LIST(ZOLT_BLOCK_COUNT);
constexpr uint32_t unary_count = 0 ZOLT_BLOCK_UNARY_LIST(ZOLT_BLOCK_COUNT);
#undef ZOLT_BLOCK_COUNT

// The operand shapes a binary step has bodies for: A from the frame or the
// last result, B from the frame, a constant or the last result.
enum class Shape : uint8_t { frame_frame, frame_constant, last_frame, last_constant, frame_last };
constexpr uint32_t shape_count = 5;
// A unary step's A: a frame word, a constant (a move only) or the last result.
constexpr uint32_t unary_shape_count = 3;

// Step kinds, each a body of the block runner. The numbering is the body
// table's: binary bodies per operation, shape and whether the result is
// also stored in a frame word; unary ones alike; a comparison's jump per
// kind of comparison and shape; a test's jump per A's source; both again
// as a way out midway, where the block goes on when the jump is not
// taken; then the rest.
enum class Comparison : uint8_t { signed_words, unsigned_words, floats };
constexpr uint32_t comparison_count = 3;
constexpr uint32_t binary_kinds = 0;
constexpr uint32_t unary_kinds = binary_kinds + binary_count * shape_count * 2;
constexpr uint32_t compare_jump_kinds = unary_kinds + unary_count * unary_shape_count * 2;
constexpr uint32_t test_jump_kinds = compare_jump_kinds + comparison_count * shape_count;
constexpr uint32_t compare_exit_kinds = test_jump_kinds + 2;
constexpr uint32_t test_exit_kinds = compare_exit_kinds + comparison_count * shape_count;
constexpr uint32_t other_kinds = test_exit_kinds + 2;
enum class Other : uint8_t {
    push_register,  // register `aux` into the word at dst; the last result
    pop_register_frame,     // A (from the frame, a constant or the last
    pop_register_constant,  // result) into register `aux` and into the
    pop_register_last,      // word at dst
    load_register,  // the constant B into register `aux`
    jump,           // on at the target: a jump, or the instruction after the block
    call,           // the call frame at dst, then on at the callee: the offset
                    // b when aux is local_call_flag, else the entry the code
                    // reference b names in the running code object; target
                    // is where the callee returns to
    return_call,    // back to the caller in the running code object
    create_array,   // r0 := a new array of r2 words' room, owned as the
                    // task's new objects are, when r0 names the array type
};
constexpr uint32_t other_count = 9;
constexpr uint32_t local_call_flag = 1;
// Element steps, with a kind for each way their operands come and their
// result goes, so that a body tests none of it:
// - get_element: r0 := the word at A (the popped index) of r0's array;
// - set_element: the word at A (the index) of r0's array := B (the value
//   under it); r0 := the old word;
// - append_element: A appended to r0's array; r0 := the result;
// - set_child_element: as set_element, the object B names first made the
//   array's child, the array growing to hold the index.
// The sources and flags stay in aux as well (below).
enum class Element : uint8_t { get, set, append, set_child };
constexpr uint32_t element_kinds = other_kinds + other_count;
// Per A from the frame, the last result or a constant, and with the
// handle taken or not: a get's three results (in r0 only, pushed, pushed
// and stored), a set's three sources of B, an append's one.
constexpr uint32_t element_firsts = 6;
constexpr uint32_t get_element_kinds = element_kinds;
constexpr uint32_t set_element_kinds = get_element_kinds + element_firsts * 3;
constexpr uint32_t append_element_kinds = set_element_kinds + element_firsts * 3;
// Float arithmetic whose last-result operand is still in the float
// register the float step before it left it in, so that a chain of float
// steps never moves its values through a word register: per operation
// (add_float to divide_float), shape with the last result (last_frame,
// last_constant, frame_last) and whether the result is also stored.
constexpr uint32_t float_last_count = 4;
constexpr uint32_t float_last_kinds = append_element_kinds + element_firsts;
// Vector arithmetic on stack words the block has written, per operation and
// size (2 to 4 floats): P at dst and Q, or the scalar, above it, the result
// where its instruction leaves it. A dot product's is also the last result.
enum class Vector : uint8_t { add, subtract, multiply, scale, dot };
constexpr uint32_t vector_count = 5;
constexpr uint32_t vector_sizes = 3;
constexpr uint32_t vector_kinds = float_last_kinds + float_last_count * 3 * 2;
// Copies of 2 to 4 frame words from A up to dst up: pushes of locals
// written at once, and pops into locals.
constexpr uint32_t copy_kinds = vector_kinds + vector_count * vector_sizes;
// A comparison's and a test's jump ahead to a later step of its own block,
// as the way out midway a jump becomes when the block reaches its target
// at the depth the jump leaves, everything written: taken, the run goes on
// at that step. Its target holds the steps ahead and the instructions
// skipped (skip_shift).
constexpr uint32_t compare_skip_kinds = copy_kinds + vector_sizes;
constexpr uint32_t test_skip_kinds = compare_skip_kinds + comparison_count * shape_count;
// A jump back to the start of its own block whose first step is a way out
// midway, as a loop tested at its head has: the jump runs that step
// itself, a dispatch less each round. Per kind of that first step, in the
// order of compare_exit_kinds and test_exit_kinds.
constexpr uint32_t loop_head_kinds = test_skip_kinds + 2;
// An if's jump past its else, which the block goes on with: a way out
// midway always taken, and the skip it becomes where the block reaches
// the join at the depth the jump leaves, as a conditional jump's does.
constexpr uint32_t jump_exit_kind = loop_head_kinds + (other_kinds - compare_exit_kinds);
constexpr uint32_t jump_skip_kind = jump_exit_kind + 1;
// set_child_element, per first operand as set_element is.
constexpr uint32_t set_child_element_kinds = jump_skip_kind + 1;
// A pop into a register and the return right after it, as one step: the
// pop's, per A's source, in the order of get_pop_register_kind.
constexpr uint32_t return_pop_kinds = set_child_element_kinds + element_firsts * 3;
constexpr uint32_t kind_count = return_pop_kinds + 3;
constexpr uint32_t skip_shift = 16;
constexpr uint32_t skip_limit = 1u << skip_shift;
// The skip of a way out midway.
constexpr uint32_t get_skip_kind(uint32_t midway_kind) {
    return midway_kind == jump_exit_kind    ? jump_skip_kind
           : midway_kind < test_exit_kinds ? compare_skip_kinds + (midway_kind - compare_exit_kinds)
                                           : test_skip_kinds + (midway_kind - test_exit_kinds);
}
// The stack words a vector step takes: two vectors, or a vector and its scale.
constexpr uint32_t get_vector_operands(Vector operation, uint32_t size) {
    return operation == Vector::scale ? size + 1 : 2 * size;
}
constexpr uint32_t get_vector_kind(Vector operation, uint32_t size) {
    return vector_kinds + static_cast<uint32_t>(operation) * vector_sizes + size - 2;
}
constexpr uint32_t get_copy_kind(uint32_t count) {
    return copy_kinds + count - 2;
}
// The steps whose result is a float, which they also leave in the float
// register.
constexpr bool keeps_float(Binary operation) {
    return operation == Binary::add_float || operation == Binary::subtract_float ||
           operation == Binary::multiply_float || operation == Binary::divide_float ||
           operation == Binary::minimum_float || operation == Binary::maximum_float;
}
constexpr bool keeps_float(Unary operation) {
    return operation == Unary::negate_float || operation == Unary::signed_to_float ||
           operation == Unary::unsigned_to_float || operation == Unary::absolute_float ||
           operation == Unary::square_root;
}
// The float arithmetic that has kinds reading the float register.
constexpr bool reads_float_last(Binary operation, Shape shape) {
    return static_cast<uint32_t>(operation) >= static_cast<uint32_t>(Binary::add_float) &&
           static_cast<uint32_t>(operation) < static_cast<uint32_t>(Binary::add_float) + float_last_count &&
           (shape == Shape::last_frame || shape == Shape::last_constant || shape == Shape::frame_last);
}
static_assert(static_cast<uint32_t>(Binary::divide_float) ==
              static_cast<uint32_t>(Binary::add_float) + float_last_count - 1);
constexpr uint32_t get_float_last_kind(Binary operation, Shape shape, bool store) {
    return float_last_kinds +
           ((static_cast<uint32_t>(operation) - static_cast<uint32_t>(Binary::add_float)) * 3 +
            static_cast<uint32_t>(shape) - static_cast<uint32_t>(Shape::last_frame)) *
               2 +
           (store ? 1 : 0);
}
constexpr uint32_t get_binary_kind(Binary operation, Shape shape, bool store) {
    return binary_kinds + (static_cast<uint32_t>(operation) * shape_count + static_cast<uint32_t>(shape)) * 2 +
           (store ? 1 : 0);
}
constexpr uint32_t get_unary_kind(Unary operation, Source source, bool store) {
    return unary_kinds + (static_cast<uint32_t>(operation) * unary_shape_count + static_cast<uint32_t>(source)) * 2 +
           (store ? 1 : 0);
}
constexpr uint32_t get_compare_jump_kind(Comparison comparison, Shape shape, bool midway = false) {
    return (midway ? compare_exit_kinds : compare_jump_kinds) + static_cast<uint32_t>(comparison) * shape_count +
           static_cast<uint32_t>(shape);
}
constexpr uint32_t get_test_jump_kind(Source source, bool midway = false) {
    return (midway ? test_exit_kinds : test_jump_kinds) + (source == Source::last ? 1 : 0);
}
constexpr uint32_t get_other_kind(Other other) {
    return other_kinds + static_cast<uint32_t>(other);
}
constexpr uint32_t get_pop_register_kind(Source source) {
    return get_other_kind(Other::pop_register_frame) + static_cast<uint32_t>(source);
}

// The sources of the other steps' operands, in aux: A's from bit 8, B's from bit 10.
constexpr uint32_t a_source_shift = 8;
constexpr uint32_t b_source_shift = 10;
// A jump's end that goes on at the start of its own block at the depth it
// starts from, taken (or on) and not.
constexpr uint32_t taken_loops_flag = 1u << 4;
constexpr uint32_t past_loops_flag = 1u << 5;
// An element step that also runs the push of the array's handle from the
// frame word at `target` and its pop into r0 before it (the handle's word
// above its operands), a get_element that also pushes the word read, and
// one that then also pops it into the frame word B.
constexpr uint32_t stores_result_flag = 1u << 12;
constexpr uint32_t takes_handle_flag = 1u << 13;
constexpr uint32_t pushes_result_flag = 1u << 14;

// The kind of an element step whose sources and flags aux holds. A
// constant index or appended value stands in A, as 16 bits: the compiler
// writes a larger one into its stack word first.
constexpr uint32_t element_constant_limit = 0xFFFFu;
constexpr uint32_t get_element_kind(Element element, uint32_t aux) {
    const uint32_t a_source = (aux >> a_source_shift) & 3;
    const uint32_t first = (a_source == static_cast<uint32_t>(Source::last)       ? 2u
                            : a_source == static_cast<uint32_t>(Source::constant) ? 4u
                                                                                  : 0u) +
                           ((aux & takes_handle_flag) != 0 ? 1u : 0u);
    switch (element) {
    case Element::get:
        return get_element_kinds + first * 3 +
               ((aux & stores_result_flag) != 0 ? 2u : (aux & pushes_result_flag) != 0 ? 1u : 0u);
    case Element::set:
        return set_element_kinds + first * 3 + ((aux >> b_source_shift) & 3);
    case Element::set_child:
        return set_child_element_kinds + first * 3 + ((aux >> b_source_shift) & 3);
    case Element::append:
        break;
    }
    return append_element_kinds + first;
}

// One step. Frame offsets count from the frame base; dst is the stack word
// the first operand stood in, where the result goes, with B's word above it.
struct Step {
    uint16_t kind;
    int16_t dst;
    int16_t a;
    // The frame word a store variant also writes; a register's number and
    // the operands' sources; a conditional jump's condition (taken after
    // below, equal, above: bits 0 to 2).
    int16_t aux;
    // B: a frame offset (as int32) or a constant.
    uint32_t b;
    // A jump's target, or where a go_on step goes on; a skip's steps ahead
    // and instructions skipped.
    uint32_t target;
};
static_assert(sizeof(Step) == 16);

// The block a way out of a block went on to, with what entering it needs,
// so going on reads this record alone.
struct Link {
    uint32_t block;
    uint32_t first_step;
    uint32_t instruction_count;
};
// No block found yet: its count is more than any budget, so the budget's
// test alone turns the runner away from it.
constexpr Link unlinked{0xFFFFFFFFu, 0, 0xFFFFFFFFu};

// Where each step starts in the code and how many instructions of the block
// come before it: where a step that cannot go on leaves the task. A jump
// out midway also keeps the instructions run once it is taken, and the
// block found where it goes.
struct StepOrigin {
    uint32_t offset;
    uint32_t done;
    uint32_t exit_done = 0;
    Link exit = unlinked;
};

struct Block {
    uint32_t first_step;
    uint32_t step_count;
    // The stack index the block starts from, less the frame base.
    uint32_t depth;
    // The frame base it needs at least (arguments below it), and the most
    // stack words above the frame base it writes.
    uint32_t low;
    uint32_t high;
    // Its instructions, jumps included: it runs only with more budget left.
    uint32_t instruction_count;
    // Where a conditional jump that ends it goes when not taken.
    uint32_t past;
    // The stack index less the frame base when it leaves by its jump.
    uint32_t exit_depth;
    // The blocks it went on to, taken and not, once found: their depth is
    // its exit depth.
    Link next[2];
};

// Whether a block is kept only where it pays, as the engine runs them, or
// wherever it compiles, as the tests and fuzzing that compare blocks with
// the instructions one by one run them.
extern bool keep_paying_blocks_only;

// The operand stack's size (script_context.h), which a block's frame test
// keeps inside.
constexpr uint32_t operand_stack_limit = 2048;

// A place a block may start: its index in the leader list, or none.
constexpr int32_t no_leader = -1;
constexpr uint32_t not_compiled = 0xFFFFFFFFu;
constexpr uint32_t no_block = 0xFFFFFFFEu;

struct Leader {
    // The fusion table's entry here before the block mark, run when the
    // block does not fit.
    uint16_t original;
    // Runs of the runner entered here that ran too few instructions to pay
    // for the way in and out, less the runs that did.
    uint8_t short_runs = 0;
    // The instructions of this leader's block when the loop's dispatches it
    // saves are fewer than the way into the runner and out again costs (0
    // when they are more, 255 for 255 and more): a run that ends within it
    // does not pay, however long.
    uint8_t lone_instructions = 0;
    uint32_t block = not_compiled;
};
// A run of the runner pays for its way in and out from this many
// instructions on; a place where runs stay shorter is left to the
// interpreter's loop.
constexpr uint32_t paying_run = 16;
constexpr uint32_t short_run_limit = 8;
// The way into the runner and out again, in the loop's dispatches.
constexpr uint32_t way_in_and_out_dispatches = 8;

class CodeBlocks {
public:
    // Marks the places blocks may start in the fusion table (their entries
    // become block_run) and forgets every block compiled before.
    void build(const uint8_t* code, uint32_t code_size, const std::vector<uint32_t>& entries,
               std::vector<uint16_t>& fusion_table);

    int32_t find_leader(uint32_t offset) const { return offset < leader_of_.size() ? leader_of_[offset] : no_leader; }
    Leader& get_leader(int32_t index) { return leaders_[static_cast<uint32_t>(index)]; }
    // The block starting at the leader for this depth, compiled now when it
    // never was; no_block when none fits there or it was compiled for
    // another depth.
    uint32_t find_block(const uint8_t* code, uint32_t code_size, const uint16_t* table, uint32_t offset,
                        int32_t leader, uint32_t depth) {
        const Leader& entry = leaders_[static_cast<uint32_t>(leader)];
        if (entry.block < no_block && blocks_[entry.block].depth == depth) {
            return entry.block;
        }
        return compile_leader(code, code_size, table, offset, leader, depth);
    }
    // Whether the leader's block was refused, for good.
    bool is_refused(int32_t leader) const { return leaders_[static_cast<uint32_t>(leader)].block == no_block; }

    Block& get_block(uint32_t index) { return blocks_[index]; }
    const Step* get_steps() const { return steps_.data(); }
    const StepOrigin* get_origins() const { return origins_.data(); }
    StepOrigin& get_origin(uint32_t step) { return origins_[step]; }
    uint32_t get_block_count() const { return static_cast<uint32_t>(blocks_.size()); }
    // Whether the block's frame test passes for this frame base.
    bool fits_block(uint32_t block, uint32_t frame_base) const {
        const Block& found = blocks_[block];
        return frame_base >= found.low && frame_base + found.high <= operand_stack_limit;
    }
    // Whether every block's frame test passes for this frame base.
    bool fits_every_block(uint32_t frame_base) const {
        return frame_base >= low_all_ && frame_base + high_all_ <= operand_stack_limit;
    }

private:
    void compile_one(const uint8_t* code, uint32_t code_size, const uint16_t* table, uint32_t offset, int32_t leader,
                     uint32_t depth);
    uint32_t compile_leader(const uint8_t* code, uint32_t code_size, const uint16_t* table, uint32_t offset,
                            int32_t leader, uint32_t depth);
    // The dispatches the interpreter's loop takes for the instructions at
    // these offsets, with the table's runs.
    uint32_t count_dispatches(const uint16_t* table, const std::vector<uint32_t>& path) const;

    std::vector<int32_t> leader_of_;
    std::vector<Leader> leaders_;
    std::vector<Block> blocks_;
    std::vector<Step> steps_;
    std::vector<StepOrigin> origins_;
    // The most any block needs below and above the frame base.
    uint32_t low_all_ = 0;
    uint32_t high_all_ = 0;
};

// Compiles the block starting at offset for the depth, appending its steps
// and origins, and the offset of each instruction it runs to the path;
// false when too few instructions fit in it.
bool compile_block(const uint8_t* code, uint32_t code_size, uint32_t offset, uint32_t depth, Block& block,
                   std::vector<Step>& steps, std::vector<StepOrigin>& origins, std::vector<uint32_t>* path = nullptr);

}  // namespace zolt::core::blocks
