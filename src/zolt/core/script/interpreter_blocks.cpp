#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zolt/core/script/code_blocks.h"
#include "zolt/core/script/code_fusion.h"
#include "zolt/core/script/code_object.h"
#include "zolt/core/script/code_resource_format.h"
#include "zolt/core/script/code_server.h"
#include "zolt/core/script/interpreter_arrays.h"
#include "zolt/core/script/interpreter_scalar.h"
#include "zolt/core/script/interpreter_state.h"
#include "zolt/core/script/interpreter_vector.h"

namespace zolt::core {

namespace {

using blocks::Source;

inline uint32_t float_word(float value) {
    return float_to_word(value);
}

inline float as_float(uint32_t word) {
    return word_to_float(word);
}

// The last two arrays element steps found, by their handles (0 names
// none), the later first: a loop copying from one array to another finds
// both without a look-up.
struct KnownArrays {
    uint32_t handle = 0;
    ArrayObject* array = nullptr;
    uint32_t earlier_handle = 0;
    ArrayObject* earlier_array = nullptr;
};

// The array an array handle neither known one is names, made the later
// one; nullptr for a handle no live array holds.
[[gnu::noinline]] ArrayObject* find_other_array(KnownArrays& known, uint32_t handle) {
    ArrayObject* const array = find_array(handle);
    if (array != nullptr) {
        known.earlier_handle = known.handle;
        known.earlier_array = known.array;
        known.handle = handle;
        known.array = array;
    }
    return array;
}

// The exit packed in a register: built field by field in the frame, its
// first two words were read back as one, a load no store could forward,
// which every way out of the runner waited for.
static_assert(offsetof(BlockExit, pc) == 0 && offsetof(BlockExit, budget) == 4 &&
                  std::endian::native == std::endian::little,
              "the exit's first two words are written as one");
inline BlockExit make_block_exit(uint32_t pc, uint32_t budget, uint32_t run) {
    const uint64_t words = pc | static_cast<uint64_t>(budget) << 32;
    BlockExit exit;
    std::memcpy(&exit, &words, sizeof words);
    exit.run = run;
    return exit;
}

// The steps that make an array or give one a child call these, out of line.
[[gnu::noinline]] uint32_t make_array(uint32_t room, const RunningTask& running) {
    return create_script_object(server_type::array, room, running);
}
[[gnu::noinline]] uint32_t set_array_child(ArrayObject* array, uint32_t index, uint32_t value) {
    give_child(value, array);
    return array->ArrayObject::set_element(index, value);
}

}  // namespace

// The operations, as the interpreter's own bodies compute them; a `stops`
// test true means the instruction faults, which its body alone reports.
#define ZOLT_BLOCK_OP_add(a, b) ((a) + (b))
#define ZOLT_BLOCK_OP_subtract(a, b) ((a) - (b))
#define ZOLT_BLOCK_OP_multiply(a, b) ((a) * (b))
#define ZOLT_BLOCK_OP_bitwise_and(a, b) ((a) & (b))
#define ZOLT_BLOCK_OP_bitwise_or(a, b) ((a) | (b))
#define ZOLT_BLOCK_OP_bitwise_xor(a, b) ((a) ^ (b))
#define ZOLT_BLOCK_OP_shift_left(a, b) ((a) << ((b) & 31))
#define ZOLT_BLOCK_OP_shift_right(a, b) ((a) >> ((b) & 31))
#define ZOLT_BLOCK_OP_shift_right_arithmetic(a, b) static_cast<uint32_t>(scalar::to_s32(a) >> ((b) & 31))
#define ZOLT_BLOCK_OP_divide_unsigned(a, b) ((a) / (b))
#define ZOLT_BLOCK_OP_modulo_unsigned(a, b) ((a) % (b))
#define ZOLT_BLOCK_OP_divide_signed(a, b) scalar::signed_quotient((a), (b), false)
#define ZOLT_BLOCK_OP_modulo_signed(a, b) scalar::signed_quotient((a), (b), true)
#define ZOLT_BLOCK_OP_add_float(a, b) float_word(as_float(a) + as_float(b))
#define ZOLT_BLOCK_OP_subtract_float(a, b) float_word(as_float(a) - as_float(b))
#define ZOLT_BLOCK_OP_multiply_float(a, b) float_word(as_float(a) * as_float(b))
#define ZOLT_BLOCK_OP_divide_float(a, b) float_word(as_float(a) / as_float(b))
#define ZOLT_BLOCK_OP_minimum_signed(a, b) (scalar::to_s32(a) < scalar::to_s32(b) ? (a) : (b))
#define ZOLT_BLOCK_OP_maximum_signed(a, b) (scalar::to_s32(a) > scalar::to_s32(b) ? (a) : (b))
#define ZOLT_BLOCK_OP_minimum_float(a, b) float_word(as_float(a) > as_float(b) ? as_float(b) : as_float(a))
#define ZOLT_BLOCK_OP_maximum_float(a, b) float_word(as_float(a) > as_float(b) ? as_float(a) : as_float(b))
#define ZOLT_BLOCK_OP_compare_signed(a, b) \
    scalar::sign_word(scalar::to_s32(a) < scalar::to_s32(b), scalar::to_s32(a) > scalar::to_s32(b))
#define ZOLT_BLOCK_OP_compare_unsigned(a, b) scalar::sign_word((a) < (b), (a) > (b))
#define ZOLT_BLOCK_OP_compare_float(a, b) scalar::sign_word(as_float(a) < as_float(b), as_float(a) > as_float(b))

#define ZOLT_BLOCK_STOPS_divide_unsigned(b) ((b) == 0)
#define ZOLT_BLOCK_STOPS_modulo_unsigned(b) ((b) == 0)
#define ZOLT_BLOCK_STOPS_divide_signed(b) ((b) == 0)
#define ZOLT_BLOCK_STOPS_modulo_signed(b) ((b) == 0)
#define ZOLT_BLOCK_STOPS_divide_float(b) (as_float(b) == 0.0f)
#define ZOLT_BLOCK_STOPS_add(b) false
#define ZOLT_BLOCK_STOPS_subtract(b) false
#define ZOLT_BLOCK_STOPS_multiply(b) false
#define ZOLT_BLOCK_STOPS_bitwise_and(b) false
#define ZOLT_BLOCK_STOPS_bitwise_or(b) false
#define ZOLT_BLOCK_STOPS_bitwise_xor(b) false
#define ZOLT_BLOCK_STOPS_shift_left(b) false
#define ZOLT_BLOCK_STOPS_shift_right(b) false
#define ZOLT_BLOCK_STOPS_shift_right_arithmetic(b) false
#define ZOLT_BLOCK_STOPS_add_float(b) false
#define ZOLT_BLOCK_STOPS_subtract_float(b) false
#define ZOLT_BLOCK_STOPS_multiply_float(b) false
#define ZOLT_BLOCK_STOPS_minimum_signed(b) false
#define ZOLT_BLOCK_STOPS_maximum_signed(b) false
#define ZOLT_BLOCK_STOPS_minimum_float(b) false
#define ZOLT_BLOCK_STOPS_maximum_float(b) false
#define ZOLT_BLOCK_STOPS_compare_signed(b) false
#define ZOLT_BLOCK_STOPS_compare_unsigned(b) false
#define ZOLT_BLOCK_STOPS_compare_float(b) false

#define ZOLT_BLOCK_UNARY_move(a) (a)
#define ZOLT_BLOCK_UNARY_negate(a) (0u - (a))
#define ZOLT_BLOCK_UNARY_negate_float(a) float_word(-0.0f - as_float(a))
#define ZOLT_BLOCK_UNARY_increment(a) ((a) + 1)
#define ZOLT_BLOCK_UNARY_decrement(a) ((a) - 1)
#define ZOLT_BLOCK_UNARY_bitwise_not(a) (~(a))
#define ZOLT_BLOCK_UNARY_logical_not(a) ((a) == 0 ? 1u : 0u)
#define ZOLT_BLOCK_UNARY_signed_to_float(a) float_word(static_cast<float>(scalar::to_s32(a)))
#define ZOLT_BLOCK_UNARY_unsigned_to_float(a) float_word(static_cast<float>(a))
#define ZOLT_BLOCK_UNARY_float_to_signed(a) scalar::float_to_signed(a)
#define ZOLT_BLOCK_UNARY_float_to_unsigned(a) scalar::float_to_unsigned(a)
#define ZOLT_BLOCK_UNARY_absolute(a) scalar::absolute_signed(a)
#define ZOLT_BLOCK_UNARY_absolute_float(a) float_word(std::fabs(as_float(a)))
#define ZOLT_BLOCK_UNARY_square_root(a) float_word(std::sqrt(as_float(a)))

#define ZOLT_BLOCK_UNARY_STOPS_square_root(a) (as_float(a) < 0.0f)
#define ZOLT_BLOCK_UNARY_STOPS_move(a) false
#define ZOLT_BLOCK_UNARY_STOPS_negate(a) false
#define ZOLT_BLOCK_UNARY_STOPS_negate_float(a) false
#define ZOLT_BLOCK_UNARY_STOPS_increment(a) false
#define ZOLT_BLOCK_UNARY_STOPS_decrement(a) false
#define ZOLT_BLOCK_UNARY_STOPS_bitwise_not(a) false
#define ZOLT_BLOCK_UNARY_STOPS_logical_not(a) false
#define ZOLT_BLOCK_UNARY_STOPS_signed_to_float(a) false
#define ZOLT_BLOCK_UNARY_STOPS_unsigned_to_float(a) false
#define ZOLT_BLOCK_UNARY_STOPS_float_to_signed(a) false
#define ZOLT_BLOCK_UNARY_STOPS_float_to_unsigned(a) false
#define ZOLT_BLOCK_UNARY_STOPS_absolute(a) false
#define ZOLT_BLOCK_UNARY_STOPS_absolute_float(a) false

// The operands of each shape, in the order of blocks::Shape.
#define ZOLT_BLOCK_A_frame_frame frame[step->a]
#define ZOLT_BLOCK_B_frame_frame frame[static_cast<int32_t>(step->b)]
#define ZOLT_BLOCK_A_frame_constant frame[step->a]
#define ZOLT_BLOCK_B_frame_constant step->b
#define ZOLT_BLOCK_A_last_frame last
#define ZOLT_BLOCK_B_last_frame frame[static_cast<int32_t>(step->b)]
#define ZOLT_BLOCK_A_last_constant last
#define ZOLT_BLOCK_B_last_constant step->b
#define ZOLT_BLOCK_A_frame_last frame[step->a]
#define ZOLT_BLOCK_B_frame_last last
#define ZOLT_BLOCK_EACH_SHAPE(M, ...)                                                                   \
    M(__VA_ARGS__, frame_frame) M(__VA_ARGS__, frame_constant) M(__VA_ARGS__, last_frame)              \
    M(__VA_ARGS__, last_constant) M(__VA_ARGS__, frame_last)
// A unary step's A, in the order of blocks::Source.
#define ZOLT_BLOCK_UNARY_A_frame frame[step->a]
#define ZOLT_BLOCK_UNARY_A_constant step->b
#define ZOLT_BLOCK_UNARY_A_last last
#define ZOLT_BLOCK_EACH_SOURCE(M, ...) M(__VA_ARGS__, frame) M(__VA_ARGS__, constant) M(__VA_ARGS__, last)

// On at a block found before, when it fits: the budget holds its
// instructions and its frame test passes.
#define ZOLT_BLOCK_ENTER_LINK(link)                                                                \
    if (budget > (link).instruction_count &&                                                       \
        (frame_fits_every_block || code_blocks.fits_block((link).block, fb))) {                    \
        block = (link).block;                                                                      \
        block_count = (link).instruction_count;                                                    \
        budget -= block_count;                                                                     \
        block_first = steps + (link).first_step;                                                   \
        step = block_first;                                                                        \
        goto* bodies[step->kind];                                                                  \
    }

// On from a block's end to the block found there before, when it fits,
// with a dispatch of its own for each way out of each kind of end; else
// through the leaders.
#define ZOLT_BLOCK_GO_ON(which)                                                                    \
    {                                                                                              \
        way = (which);                                                                             \
        const blocks::Link& link = code_blocks.get_block(block).next[way];                         \
        ZOLT_BLOCK_ENTER_LINK(link);                                                               \
        from = block;                                                                              \
        goto find;                                                                                 \
    }

// Round a loop that is one block again: the same frame, depth and block, so
// only the budget is tested.
#define ZOLT_BLOCK_LOOP(flag)                                          \
    if ((step->aux & (flag)) != 0 && budget > block_count) {          \
        budget -= block_count;                                         \
        step = block_first;                                            \
        goto* bodies[step->kind];                                      \
    }

#define ZOLT_BLOCK_NEXT \
    ++step;             \
    goto* bodies[step->kind];

// Leaves the task where the step's first instruction starts, with the
// stack words its operands stand in written.
#define ZOLT_BLOCK_STOP(words)         \
    depth = step->dst + (words);       \
    goto stopped;

// A conditional jump's end, by the sign of what it tests (0 below, 1
// equal, 2 above): round its own block again, or on to the block found
// where it goes.
#define ZOLT_BLOCK_BRANCH(sign_index)                 \
    if ((step->aux >> (sign_index)) & 1) {            \
        ZOLT_BLOCK_LOOP(blocks::taken_loops_flag);    \
        depth = step->dst;                            \
        pc = step->target;                            \
        ZOLT_BLOCK_GO_ON(0);                          \
    }                                                 \
    ZOLT_BLOCK_LOOP(blocks::past_loops_flag);         \
    depth = step->dst;                                \
    pc = code_blocks.get_block(block).past;           \
    ZOLT_BLOCK_GO_ON(1);

// clang-format off
// A step's result into its stack word and `last`.
#define ZOLT_BLOCK_BINARY_RESULT(operation, shape)                                 \
    const uint32_t a = ZOLT_BLOCK_A_##shape;                                        \
    const uint32_t b = ZOLT_BLOCK_B_##shape;                                        \
    frame[step->dst + 1] = b;                                                       \
    if (ZOLT_BLOCK_STOPS_##operation(b)) {                                          \
        frame[step->dst] = a;                                                       \
        ZOLT_BLOCK_STOP(2);                                                         \
    }                                                                               \
    last = ZOLT_BLOCK_OP_##operation(a, b);                                         \
    if (blocks::keeps_float(blocks::Binary::operation)) {                           \
        last_float = as_float(last);                                                \
    }                                                                               \
    frame[step->dst] = last;
// A body and its store variant, which also writes the result to the frame
// word in aux.
#define ZOLT_BLOCK_WITH_STORE(plain, store, result)                                \
    plain: {                                                                        \
        result                                                                      \
        ZOLT_BLOCK_NEXT;                                                            \
    }                                                                               \
    store: {                                                                        \
        result                                                                      \
        frame[step->aux] = last;                                                    \
        ZOLT_BLOCK_NEXT;                                                            \
    }
#define ZOLT_BLOCK_BINARY_BODY(operation, shape)                                   \
    ZOLT_BLOCK_WITH_STORE(binary_##operation##_##shape, binary_store_##operation##_##shape, \
                          ZOLT_BLOCK_BINARY_RESULT(operation, shape))

#define ZOLT_BLOCK_UNARY_RESULT(operation, source)                                 \
    const uint32_t a = ZOLT_BLOCK_UNARY_A_##source;                                 \
    if (ZOLT_BLOCK_UNARY_STOPS_##operation(a)) {                                    \
        frame[step->dst] = a;                                                       \
        ZOLT_BLOCK_STOP(1);                                                         \
    }                                                                               \
    last = ZOLT_BLOCK_UNARY_##operation(a);                                         \
    if (blocks::keeps_float(blocks::Unary::operation)) {                            \
        last_float = as_float(last);                                                \
    }                                                                               \
    frame[step->dst] = last;
#define ZOLT_BLOCK_UNARY_BODY(operation, source)                                   \
    ZOLT_BLOCK_WITH_STORE(unary_##operation##_##source, unary_store_##operation##_##source, \
                          ZOLT_BLOCK_UNARY_RESULT(operation, source))

// Float arithmetic with the last result taken from the float register, in
// the order of blocks::get_float_last_kind.
#define ZOLT_BLOCK_FLOAT_OP_add_float(a, b) ((a) + (b))
#define ZOLT_BLOCK_FLOAT_OP_subtract_float(a, b) ((a) - (b))
#define ZOLT_BLOCK_FLOAT_OP_multiply_float(a, b) ((a) * (b))
#define ZOLT_BLOCK_FLOAT_OP_divide_float(a, b) ((a) / (b))
#define ZOLT_BLOCK_EACH_FLOAT_LAST(M) M(add_float) M(subtract_float) M(multiply_float) M(divide_float)
#define ZOLT_BLOCK_FLOAT_A_last_frame last_float
#define ZOLT_BLOCK_FLOAT_B_last_frame as_float(frame[static_cast<int32_t>(step->b)])
#define ZOLT_BLOCK_FLOAT_A_last_constant last_float
#define ZOLT_BLOCK_FLOAT_B_last_constant as_float(step->b)
#define ZOLT_BLOCK_FLOAT_A_frame_last as_float(frame[step->a])
#define ZOLT_BLOCK_FLOAT_B_frame_last last_float
#define ZOLT_BLOCK_EACH_FLOAT_LAST_SHAPE(M, operation) \
    M(operation, last_frame) M(operation, last_constant) M(operation, frame_last)
// clang-format off
#define ZOLT_BLOCK_FLOAT_LAST_RESULT(operation, shape)                             \
    const float a = ZOLT_BLOCK_FLOAT_A_##shape;                                     \
    const float b = ZOLT_BLOCK_FLOAT_B_##shape;                                     \
    frame[step->dst + 1] = float_word(b);                                           \
    if (ZOLT_BLOCK_STOPS_##operation(float_word(b))) {                              \
        frame[step->dst] = float_word(a);                                           \
        ZOLT_BLOCK_STOP(2);                                                         \
    }                                                                               \
    last_float = ZOLT_BLOCK_FLOAT_OP_##operation(a, b);                             \
    last = float_word(last_float);                                                  \
    frame[step->dst] = last;
#define ZOLT_BLOCK_FLOAT_LAST_BODY(operation, shape)                               \
    ZOLT_BLOCK_WITH_STORE(float_last_##operation##_##shape, float_last_store_##operation##_##shape, \
                          ZOLT_BLOCK_FLOAT_LAST_RESULT(operation, shape))
// clang-format on
#define ZOLT_BLOCK_FLOAT_LAST_BODIES(operation) ZOLT_BLOCK_EACH_FLOAT_LAST_SHAPE(ZOLT_BLOCK_FLOAT_LAST_BODY, operation)
#define ZOLT_BLOCK_FLOAT_LAST_ADDRESS(operation, shape) \
    &&float_last_##operation##_##shape, &&float_last_store_##operation##_##shape,
#define ZOLT_BLOCK_FLOAT_LAST_ADDRESSES(operation) \
    ZOLT_BLOCK_EACH_FLOAT_LAST_SHAPE(ZOLT_BLOCK_FLOAT_LAST_ADDRESS, operation)

#define ZOLT_BLOCK_COMPARE_signed_words(a, b, way) (scalar::to_s32(a) way scalar::to_s32(b))
#define ZOLT_BLOCK_COMPARE_unsigned_words(a, b, way) ((a) way (b))
#define ZOLT_BLOCK_COMPARE_floats(a, b, way) (as_float(a) way as_float(b))
#define ZOLT_BLOCK_EACH_COMPARISON(M) M(signed_words) M(unsigned_words) M(floats)

// A comparison's words as its instruction leaves them, and which way its
// jump goes by its sign (0 below, 1 equal, 2 above).
#define ZOLT_BLOCK_COMPARE_WORDS(comparison, shape)                                \
    const uint32_t a = ZOLT_BLOCK_A_##shape;                                        \
    const uint32_t b = ZOLT_BLOCK_B_##shape;                                        \
    const bool below = ZOLT_BLOCK_COMPARE_##comparison(a, b, <);                    \
    const bool above = ZOLT_BLOCK_COMPARE_##comparison(a, b, >);                    \
    frame[step->dst] = scalar::sign_word(below, above);                             \
    frame[step->dst + 1] = b;                                                       \
    const uint32_t sign_index = 1u + static_cast<uint32_t>(above) - static_cast<uint32_t>(below);
#define ZOLT_BLOCK_COMPARE_JUMP_BODY(comparison, shape)                            \
    compare_jump_##comparison##_##shape: {                                          \
        ZOLT_BLOCK_COMPARE_WORDS(comparison, shape)                                 \
        ZOLT_BLOCK_BRANCH(sign_index);                                              \
    }
// A conditional jump midway: out when taken, else on with the next step.
#define ZOLT_BLOCK_MIDWAY(sign_index)          \
    if ((step->aux >> (sign_index)) & 1) {     \
        goto exit_midway;                      \
    }                                          \
    ZOLT_BLOCK_NEXT;
#define ZOLT_BLOCK_COMPARE_EXIT_BODY(comparison, shape)                            \
    compare_exit_##comparison##_##shape: {                                          \
        ZOLT_BLOCK_COMPARE_WORDS(comparison, shape)                                 \
        ZOLT_BLOCK_MIDWAY(sign_index);                                              \
    }
// A conditional jump to a later step of the block: on there when taken,
// with the budget of the instructions it skips given back.
#define ZOLT_BLOCK_SKIP(sign_index)                                \
    if ((step->aux >> (sign_index)) & 1) {                         \
        budget += step->target & (blocks::skip_limit - 1);         \
        step += step->target >> blocks::skip_shift;                \
        goto* bodies[step->kind];                                  \
    }                                                              \
    ZOLT_BLOCK_NEXT;
#define ZOLT_BLOCK_COMPARE_SKIP_BODY(comparison, shape)                            \
    compare_skip_##comparison##_##shape: {                                          \
        ZOLT_BLOCK_COMPARE_WORDS(comparison, shape)                                 \
        ZOLT_BLOCK_SKIP(sign_index);                                                \
    }
#define ZOLT_BLOCK_TEST_SIGN(value) \
    (1u + static_cast<uint32_t>(scalar::to_s32(value) > 0) - static_cast<uint32_t>(scalar::to_s32(value) < 0))
// A test's jump of a word from the frame or the last result, at a block's
// end (ZOLT_BLOCK_BRANCH) or midway (ZOLT_BLOCK_MIDWAY).
#define ZOLT_BLOCK_TEST_BODIES(where, END)             \
    test_##where##_frame: {                             \
        const uint32_t value = frame[step->a];          \
        frame[step->dst] = value;                       \
        END(ZOLT_BLOCK_TEST_SIGN(value));               \
    }                                                   \
    test_##where##_last:                                \
        frame[step->dst] = last;                        \
        END(ZOLT_BLOCK_TEST_SIGN(last));
// clang-format on

#define ZOLT_BLOCK_WITH_SHAPES(M, operation) ZOLT_BLOCK_EACH_SHAPE(M, operation)
#define ZOLT_BLOCK_WITH_SOURCES(M, operation) ZOLT_BLOCK_EACH_SOURCE(M, operation)
#define ZOLT_BLOCK_BINARY_BODIES(operation) ZOLT_BLOCK_WITH_SHAPES(ZOLT_BLOCK_BINARY_BODY, operation)
#define ZOLT_BLOCK_UNARY_BODIES(operation) ZOLT_BLOCK_WITH_SOURCES(ZOLT_BLOCK_UNARY_BODY, operation)
#define ZOLT_BLOCK_COMPARE_JUMP_BODIES(comparison) ZOLT_BLOCK_WITH_SHAPES(ZOLT_BLOCK_COMPARE_JUMP_BODY, comparison)
#define ZOLT_BLOCK_COMPARE_EXIT_BODIES(comparison) ZOLT_BLOCK_WITH_SHAPES(ZOLT_BLOCK_COMPARE_EXIT_BODY, comparison)
#define ZOLT_BLOCK_COMPARE_SKIP_BODIES(comparison) ZOLT_BLOCK_WITH_SHAPES(ZOLT_BLOCK_COMPARE_SKIP_BODY, comparison)
// A jump back to its own block's start that runs the block's first step,
// a way out midway, itself: straight to that step's body, with no dispatch.
#define ZOLT_BLOCK_ROUND_AGAIN(head)      \
    if (budget > block_count) {           \
        budget -= block_count;            \
        step = block_first;               \
        goto head;                        \
    }                                     \
    goto jump_on;
#define ZOLT_BLOCK_LOOP_HEAD_BODY(comparison, shape) \
    loop_head_##comparison##_##shape:                 \
        ZOLT_BLOCK_ROUND_AGAIN(compare_exit_##comparison##_##shape)
#define ZOLT_BLOCK_LOOP_HEAD_BODIES(comparison) ZOLT_BLOCK_WITH_SHAPES(ZOLT_BLOCK_LOOP_HEAD_BODY, comparison)

#define ZOLT_BLOCK_BINARY_ADDRESS(operation, shape) &&binary_##operation##_##shape, &&binary_store_##operation##_##shape,
#define ZOLT_BLOCK_UNARY_ADDRESS(operation, source) &&unary_##operation##_##source, &&unary_store_##operation##_##source,
#define ZOLT_BLOCK_COMPARE_JUMP_ADDRESS(comparison, shape) &&compare_jump_##comparison##_##shape,
#define ZOLT_BLOCK_BINARY_ADDRESSES(operation) ZOLT_BLOCK_WITH_SHAPES(ZOLT_BLOCK_BINARY_ADDRESS, operation)
#define ZOLT_BLOCK_UNARY_ADDRESSES(operation) ZOLT_BLOCK_WITH_SOURCES(ZOLT_BLOCK_UNARY_ADDRESS, operation)
#define ZOLT_BLOCK_COMPARE_JUMP_ADDRESSES(comparison) ZOLT_BLOCK_WITH_SHAPES(ZOLT_BLOCK_COMPARE_JUMP_ADDRESS, comparison)
#define ZOLT_BLOCK_COMPARE_EXIT_ADDRESS(comparison, shape) &&compare_exit_##comparison##_##shape,
#define ZOLT_BLOCK_COMPARE_EXIT_ADDRESSES(comparison) ZOLT_BLOCK_WITH_SHAPES(ZOLT_BLOCK_COMPARE_EXIT_ADDRESS, comparison)
#define ZOLT_BLOCK_COMPARE_SKIP_ADDRESS(comparison, shape) &&compare_skip_##comparison##_##shape,
#define ZOLT_BLOCK_COMPARE_SKIP_ADDRESSES(comparison) ZOLT_BLOCK_WITH_SHAPES(ZOLT_BLOCK_COMPARE_SKIP_ADDRESS, comparison)
#define ZOLT_BLOCK_LOOP_HEAD_ADDRESS(comparison, shape) &&loop_head_##comparison##_##shape,
#define ZOLT_BLOCK_LOOP_HEAD_ADDRESSES(comparison) ZOLT_BLOCK_WITH_SHAPES(ZOLT_BLOCK_LOOP_HEAD_ADDRESS, comparison)

// In the order of blocks::get_element_kind: A from the frame, the last
// result, then a constant; the handle kept, then taken; then the get's
// result, the set's source of B.
#define ZOLT_BLOCK_EACH_ELEMENT_FIRST(M, ...)                                                       \
    M(frame, kept, __VA_ARGS__) M(frame, taken, __VA_ARGS__) M(last, kept, __VA_ARGS__)              \
        M(last, taken, __VA_ARGS__) M(constant, kept, __VA_ARGS__) M(constant, taken, __VA_ARGS__)
#define ZOLT_BLOCK_GET_ADDRESSES(source, handle, unused)                                             \
    &&get_element_##source##_##handle##_kept, &&get_element_##source##_##handle##_pushed,             \
        &&get_element_##source##_##handle##_stored,
#define ZOLT_BLOCK_SET_ADDRESSES(source, handle, unused)                                             \
    &&set_element_##source##_##handle##_frame, &&set_element_##source##_##handle##_constant,          \
        &&set_element_##source##_##handle##_last,
#define ZOLT_BLOCK_APPEND_ADDRESSES(source, handle, unused) &&append_element_##source##_##handle,
#define ZOLT_BLOCK_SET_CHILD_ADDRESSES(source, handle, unused) \
    &&set_child_element, &&set_child_element, &&set_child_element,

// Vector arithmetic, in the order of blocks::get_vector_kind, by the
// interpreter's own bodies: P at dst and the operands' words above it.
#define ZOLT_BLOCK_VECTOR_add(size)                                                                    \
    vector::combine(frame + step->dst, moved, size, [](float a, float b) { return a + b; });
#define ZOLT_BLOCK_VECTOR_subtract(size)                                                               \
    vector::combine(frame + step->dst, moved, size, [](float a, float b) { return a - b; });
#define ZOLT_BLOCK_VECTOR_multiply(size)                                                               \
    vector::combine(frame + step->dst, moved, size, [](float a, float b) { return a * b; });
#define ZOLT_BLOCK_VECTOR_scale(size) vector::scale(frame + step->dst, moved, size, false);
#define ZOLT_BLOCK_VECTOR_dot(size)                                                                    \
    vector::dot_product(frame + step->dst, moved, size);                                               \
    last = frame[step->dst];
#define ZOLT_BLOCK_EACH_VECTOR(M) M(add) M(subtract) M(multiply) M(scale) M(dot)
#define ZOLT_BLOCK_VECTOR_BODY(operation, size)                                                        \
    vector_##operation##_##size: {                                                                      \
        uint32_t moved = blocks::get_vector_operands(blocks::Vector::operation, size);                  \
        ZOLT_BLOCK_VECTOR_##operation(size)                                                             \
        ZOLT_BLOCK_NEXT;                                                                                \
    }
#define ZOLT_BLOCK_VECTOR_BODIES(operation) \
    ZOLT_BLOCK_VECTOR_BODY(operation, 2) ZOLT_BLOCK_VECTOR_BODY(operation, 3) ZOLT_BLOCK_VECTOR_BODY(operation, 4)
#define ZOLT_BLOCK_VECTOR_ADDRESSES(operation) &&vector_##operation##_2, &&vector_##operation##_3, &&vector_##operation##_4,
#define ZOLT_BLOCK_COPY_BODY(count)                                                                    \
    copy_##count: {                                                                                     \
        uint32_t words[count];                                                                          \
        std::memcpy(words, frame + step->a, sizeof words);                                              \
        std::memcpy(frame + step->dst, words, sizeof words);                                            \
        ZOLT_BLOCK_NEXT;                                                                                \
    }

// GCC merges the bodies' alike ends into one jump, whose target no branch
// predictor can tell; each end keeps its own. Its pairing of two stores of
// one word also kept that word doubled in a vector register through every
// body, at a cost to each step.
#if defined(__clang__)
#define ZOLT_BLOCK_RUNNER
#else
#define ZOLT_BLOCK_RUNNER __attribute__((optimize("no-crossjumping", "no-gcse", "no-tree-slp-vectorize")))
#endif
ZOLT_BLOCK_RUNNER BlockExit run_blocks(ScriptContext& context, const RunningTask& running, uint32_t at, uint32_t budget) {
    static const void* const bodies[] = {
        ZOLT_BLOCK_BINARY_LIST(ZOLT_BLOCK_BINARY_ADDRESSES)
        ZOLT_BLOCK_UNARY_LIST(ZOLT_BLOCK_UNARY_ADDRESSES)
        ZOLT_BLOCK_EACH_COMPARISON(ZOLT_BLOCK_COMPARE_JUMP_ADDRESSES)
        &&test_jump_frame, &&test_jump_last,
        ZOLT_BLOCK_EACH_COMPARISON(ZOLT_BLOCK_COMPARE_EXIT_ADDRESSES)
        &&test_exit_frame, &&test_exit_last,
        &&push_register, &&pop_register_frame, &&pop_register_constant, &&pop_register_last, &&load_register, &&jump,
        &&call, &&return_call, &&create_array,
        ZOLT_BLOCK_EACH_ELEMENT_FIRST(ZOLT_BLOCK_GET_ADDRESSES, 0)
        ZOLT_BLOCK_EACH_ELEMENT_FIRST(ZOLT_BLOCK_SET_ADDRESSES, 0)
        ZOLT_BLOCK_EACH_ELEMENT_FIRST(ZOLT_BLOCK_APPEND_ADDRESSES, 0)
        ZOLT_BLOCK_EACH_FLOAT_LAST(ZOLT_BLOCK_FLOAT_LAST_ADDRESSES)
        ZOLT_BLOCK_EACH_VECTOR(ZOLT_BLOCK_VECTOR_ADDRESSES)
        &&copy_2, &&copy_3, &&copy_4,
        ZOLT_BLOCK_EACH_COMPARISON(ZOLT_BLOCK_COMPARE_SKIP_ADDRESSES)
        &&test_skip_frame, &&test_skip_last,
        ZOLT_BLOCK_EACH_COMPARISON(ZOLT_BLOCK_LOOP_HEAD_ADDRESSES)
        &&loop_head_test_frame, &&loop_head_test_last,
        &&jump_exit, &&jump_skip,
        ZOLT_BLOCK_EACH_ELEMENT_FIRST(ZOLT_BLOCK_SET_CHILD_ADDRESSES, 0)
        &&return_pop_frame, &&return_pop_constant, &&return_pop_last,
    };
    static_assert(sizeof bodies / sizeof bodies[0] == blocks::kind_count);

    blocks::CodeBlocks& code_blocks = *context.code_blocks;
    const uint8_t* const code = context.code_start;
    const uint32_t size = context.code_size;
    // Calls and returns within the running code object move the frame.
    uint32_t fb = context.frame_base;
    uint32_t* frame = context.stack + fb;
    uint32_t* const r = context.registers;
    uint32_t depth = context.stack_index - fb;
    uint32_t pc = at;
    const uint32_t start_budget = budget;
    uint32_t last = 0;
    // The last result as a float, when the step that made it is a float
    // step (blocks::keeps_float).
    float last_float = 0.0f;
    uint32_t block = 0;
    uint32_t run = 0;
    const blocks::Step* steps = nullptr;
    const blocks::Step* step = nullptr;
    // The frame a return goes back to.
    const uint32_t* caller = nullptr;
    // The running block's first step and instruction count.
    const blocks::Step* block_first = nullptr;
    uint32_t block_count = 0;
    // Whether a block ran since the runner was entered.
    bool entered = false;
    KnownArrays known_arrays;
    // Whether no block's frame test can fail in this frame: the way from
    // block to block then tests the budget alone.
    bool frame_fits_every_block = false;
    // The last code reference a call found in the running code object, and
    // the offset of its entry.
    bool knows_reference = false;
    uint32_t known_reference = 0;
    uint32_t known_entry = 0;
    // The calls made in this run and not yet returned from, the latest
    // last: a return to the frame and offset one left goes straight on to
    // the block its call's block found after it before (that block's link
    // not taken, which a call never uses). Calls deeper than the list are
    // counted only, and return the long way.
    struct OpenCall {
        uint32_t frame_base;
        uint32_t pc;
        uint32_t block;
    };
    constexpr uint32_t open_call_limit = 32;
    OpenCall open_calls[open_call_limit];
    uint32_t open_call_count = 0;

    // The block a terminal left and which way it went (0 taken or on, 1
    // not taken), whose record keeps the block found there.
    uint32_t way = 0;
    uint32_t from = blocks::not_compiled;
    // Or the step of a jump out midway, whose origin keeps it.
    constexpr uint32_t no_step = 0xFFFFFFFFu;
    uint32_t from_step = no_step;
    goto find;

find: {
    const int32_t leader = code_blocks.find_leader(pc);
    if (leader == blocks::no_leader) {
        run = context.code_fusion[pc];
        goto leave;
    }
    block = code_blocks.find_block(code, size, context.code_fusion, pc, leader, depth);
    if (block == blocks::no_block) {

        run = code_blocks.get_leader(leader).original;
        if (code_blocks.is_refused(leader)) {
            // No block starts here at any depth: the loop runs what the
            // table had here without asking again.
            const_cast<uint16_t*>(context.code_fusion)[pc] = static_cast<uint16_t>(run);
        }
        goto leave;
    }
    frame_fits_every_block = code_blocks.fits_every_block(fb);
    const blocks::Block& found = code_blocks.get_block(block);
    if (!code_blocks.fits_block(block, fb) || budget <= found.instruction_count) {
        run = code_blocks.get_leader(leader).original;
        goto leave;
    }
    if (from != blocks::not_compiled) {
        code_blocks.get_block(from).next[way] = blocks::Link{block, found.first_step, found.instruction_count};
    } else if (from_step != no_step) {
        code_blocks.get_origin(from_step).exit = blocks::Link{block, found.first_step, found.instruction_count};
    }
}
{
    entered = true;
    const blocks::Block& found = code_blocks.get_block(block);
    block_count = found.instruction_count;
    budget -= block_count;
    steps = code_blocks.get_steps();
    block_first = steps + found.first_step;
    step = block_first;
    goto* bodies[step->kind];
}

    ZOLT_BLOCK_BINARY_LIST(ZOLT_BLOCK_BINARY_BODIES)
    ZOLT_BLOCK_UNARY_LIST(ZOLT_BLOCK_UNARY_BODIES)
    ZOLT_BLOCK_EACH_FLOAT_LAST(ZOLT_BLOCK_FLOAT_LAST_BODIES)
    ZOLT_BLOCK_EACH_VECTOR(ZOLT_BLOCK_VECTOR_BODIES)
    ZOLT_BLOCK_COPY_BODY(2)
    ZOLT_BLOCK_COPY_BODY(3)
    ZOLT_BLOCK_COPY_BODY(4)
    ZOLT_BLOCK_EACH_COMPARISON(ZOLT_BLOCK_COMPARE_JUMP_BODIES)

    ZOLT_BLOCK_TEST_BODIES(jump, ZOLT_BLOCK_BRANCH)
    ZOLT_BLOCK_EACH_COMPARISON(ZOLT_BLOCK_COMPARE_EXIT_BODIES)
    ZOLT_BLOCK_TEST_BODIES(exit, ZOLT_BLOCK_MIDWAY)
    ZOLT_BLOCK_EACH_COMPARISON(ZOLT_BLOCK_COMPARE_SKIP_BODIES)
    ZOLT_BLOCK_TEST_BODIES(skip, ZOLT_BLOCK_SKIP)
    ZOLT_BLOCK_EACH_COMPARISON(ZOLT_BLOCK_LOOP_HEAD_BODIES)
loop_head_test_frame:
    ZOLT_BLOCK_ROUND_AGAIN(test_exit_frame)
loop_head_test_last:
    ZOLT_BLOCK_ROUND_AGAIN(test_exit_last)
jump_exit:
    goto exit_midway;
jump_skip:
    budget += step->target & (blocks::skip_limit - 1);
    step += step->target >> blocks::skip_shift;
    goto* bodies[step->kind];
// A jump taken midway: the budget of the instructions not run is given
// back, and the run goes on at the block found where the jump goes.
exit_midway: {
    depth = step->dst;
    pc = step->target;
    const uint32_t index = static_cast<uint32_t>(step - steps);
    const blocks::StepOrigin& origin = code_blocks.get_origins()[index];
    budget += block_count - origin.exit_done;
    ZOLT_BLOCK_ENTER_LINK(origin.exit);
    from = blocks::not_compiled;
    from_step = index;
    goto find;
}
push_register:
    last = r[step->aux];
    frame[step->dst] = last;
    ZOLT_BLOCK_NEXT;
pop_register_frame:
    last = frame[step->a];
    frame[step->dst] = last;
    r[step->aux] = last;
    ZOLT_BLOCK_NEXT;
pop_register_constant:
    last = step->b;
    frame[step->dst] = last;
    r[step->aux] = last;
    ZOLT_BLOCK_NEXT;
pop_register_last:
    frame[step->dst] = last;
    r[step->aux] = last;
    ZOLT_BLOCK_NEXT;
load_register:
    r[step->aux] = step->b;
    ZOLT_BLOCK_NEXT;
// The array r0's handle names, kept from the last element steps that found
// one: no step ends an object (a new array takes a slot no live one holds),
// and an array's growth moves its words, not the array, so the handle
// names the same array for the whole run. A handle of anything else leaves
// the task at the step.
#define ZOLT_BLOCK_ARRAY_OF_R0(words)                                                               \
    ArrayObject* array = known_arrays.array;                                                        \
    if (array_handle != known_arrays.handle || array == nullptr) {                                  \
        if (array_handle == known_arrays.earlier_handle && known_arrays.earlier_array != nullptr) { \
            array = known_arrays.earlier_array;                                                     \
            known_arrays.earlier_handle = known_arrays.handle;                                      \
            known_arrays.earlier_array = known_arrays.array;                                        \
            known_arrays.handle = array_handle;                                                     \
            known_arrays.array = array;                                                             \
        } else if (get_handle_server_type(array_handle) != server_type::array) {                    \
            ZOLT_BLOCK_STOP(words);                                                                 \
        } else {                                                                                    \
            array = find_other_array(known_arrays, array_handle);                                   \
        }                                                                                           \
    }
// An element step's first operand, and whether it runs the push of the
// array's handle from the frame word at `target` and its pop into r0
// before it (the handle's word above its operands).
#define ZOLT_BLOCK_ELEMENT_A_frame frame[step->a]
#define ZOLT_BLOCK_ELEMENT_A_last last
#define ZOLT_BLOCK_ELEMENT_A_constant static_cast<uint32_t>(static_cast<uint16_t>(step->a))
// Either way r0's handle is kept in array_handle, read before the
// operands' stores, which the compiler cannot tell from r0's word.
#define ZOLT_BLOCK_TAKE_HANDLE_kept(handle_word) const uint32_t array_handle = r[0];
#define ZOLT_BLOCK_TAKE_HANDLE_taken(handle_word)                                \
    const uint32_t array_handle = frame[static_cast<int32_t>(step->target)];     \
    r[0] = array_handle;                                                         \
    frame[handle_word] = array_handle;
// A get's word read kept in r0, also pushed, or also popped into the frame
// word B.
#define ZOLT_BLOCK_GET_RESULT_kept
#define ZOLT_BLOCK_GET_RESULT_pushed \
    last = r[0];                     \
    frame[step->dst] = last;
#define ZOLT_BLOCK_GET_RESULT_stored \
    ZOLT_BLOCK_GET_RESULT_pushed     \
    frame[static_cast<int32_t>(step->b)] = last;
#define ZOLT_BLOCK_SET_B_frame frame[static_cast<int32_t>(step->b)]
#define ZOLT_BLOCK_SET_B_constant step->b
#define ZOLT_BLOCK_SET_B_last last
// clang-format off
#define ZOLT_BLOCK_GET_BODY(source, handle, result)                                \
    get_element_##source##_##handle##_##result: {                                   \
        const uint32_t index = ZOLT_BLOCK_ELEMENT_A_##source;                       \
        ZOLT_BLOCK_TAKE_HANDLE_##handle(step->dst + 1)                              \
        frame[step->dst] = index;                                                   \
        ZOLT_BLOCK_ARRAY_OF_R0(1)                                                   \
        r[0] = array != nullptr ? array->ArrayObject::get_element(index) : 0;       \
        ZOLT_BLOCK_GET_RESULT_##result                                              \
        ZOLT_BLOCK_NEXT;                                                            \
    }
#define ZOLT_BLOCK_SET_BODY(source, handle, value_source)                          \
    set_element_##source##_##handle##_##value_source: {                             \
        const uint32_t index = ZOLT_BLOCK_ELEMENT_A_##source;                       \
        const uint32_t value = ZOLT_BLOCK_SET_B_##value_source;                     \
        ZOLT_BLOCK_TAKE_HANDLE_##handle(step->dst + 2)                              \
        frame[step->dst] = value;                                                   \
        frame[step->dst + 1] = index;                                               \
        ZOLT_BLOCK_ARRAY_OF_R0(2)                                                   \
        if (array == nullptr || !array->replace_element(index, value, r[0])) {      \
            ZOLT_BLOCK_STOP(2);                                                     \
        }                                                                           \
        ZOLT_BLOCK_NEXT;                                                            \
    }
#define ZOLT_BLOCK_APPEND_BODY(source, handle)                                     \
    append_element_##source##_##handle: {                                           \
        const uint32_t value = ZOLT_BLOCK_ELEMENT_A_##source;                       \
        ZOLT_BLOCK_TAKE_HANDLE_##handle(step->dst + 1)                              \
        frame[step->dst] = value;                                                   \
        ZOLT_BLOCK_ARRAY_OF_R0(1)                                                   \
        r[0] = array != nullptr ? array->ArrayObject::append_element(value) : 0;    \
        ZOLT_BLOCK_NEXT;                                                            \
    }
// clang-format on
#define ZOLT_BLOCK_GET_BODIES(source, handle, unused) \
    ZOLT_BLOCK_GET_BODY(source, handle, kept) ZOLT_BLOCK_GET_BODY(source, handle, pushed) ZOLT_BLOCK_GET_BODY(source, handle, stored)
#define ZOLT_BLOCK_SET_BODIES(source, handle, unused)                                                  \
    ZOLT_BLOCK_SET_BODY(source, handle, frame) ZOLT_BLOCK_SET_BODY(source, handle, constant)           \
    ZOLT_BLOCK_SET_BODY(source, handle, last)
#define ZOLT_BLOCK_APPEND_BODIES(source, handle, unused) ZOLT_BLOCK_APPEND_BODY(source, handle)
    ZOLT_BLOCK_EACH_ELEMENT_FIRST(ZOLT_BLOCK_GET_BODIES, 0)
    ZOLT_BLOCK_EACH_ELEMENT_FIRST(ZOLT_BLOCK_SET_BODIES, 0)
    ZOLT_BLOCK_EACH_ELEMENT_FIRST(ZOLT_BLOCK_APPEND_BODIES, 0)
jump:
    ZOLT_BLOCK_LOOP(blocks::taken_loops_flag);
jump_on:
    pc = step->target;
    depth = code_blocks.get_block(block).exit_depth;
    ZOLT_BLOCK_GO_ON(0);

// The frame as the interpreter's call pushes it, written once the callee
// is known; a call out of the running code object, to a builtin or to an
// entry it does not have runs in the loop.
call: {
    uint32_t entry = step->b;
    if ((step->aux & blocks::local_call_flag) == 0) {
        if (!knows_reference || step->b != known_reference) {
            const uint32_t found = find_running_entry(context, step->b);
            if (found >= size) {
                ZOLT_BLOCK_STOP(0);
            }
            knows_reference = true;
            known_reference = step->b;
            known_entry = found;
        }
        entry = known_entry;
    }
    frame[step->dst] = fb;
    frame[step->dst + 1] = context.code_object;
    frame[step->dst + 2] = step->target;
    if (open_call_count < open_call_limit) {
        open_calls[open_call_count] = OpenCall{fb, step->target, block};
    }
    ++open_call_count;
    fb += static_cast<uint32_t>(step->dst) + call_frame_size;
    frame = context.stack + fb;
    frame_fits_every_block = code_blocks.fits_every_block(fb);
    depth = 0;
    pc = entry;
    ZOLT_BLOCK_GO_ON(0);
}
// Back to a caller in the running code object whose frame adds up, as the
// loop's own return; any other return runs in the loop.
// A return after a pop into a register: the pop runs, and where the
// return cannot go on the task leaves at the pop, which runs again alike.
return_pop_frame:
    last = frame[step->a];
    goto return_popped;
return_pop_constant:
    last = step->b;
    goto return_popped;
return_pop_last:
return_popped:
    frame[step->dst] = last;
    r[step->aux] = last;
    caller = find_running_caller(context, context.stack, fb);
    if (caller == nullptr || caller[2] >= size) {
        ZOLT_BLOCK_STOP(1);
    }
    goto returned;
return_call:
    caller = find_running_caller(context, context.stack, fb);
    if (caller == nullptr || caller[2] >= size) {
        ZOLT_BLOCK_STOP(0);
    }
returned: {
    const uint32_t caller_frame_base = caller[0];
    pc = caller[2];
    depth = fb - call_frame_size - caller_frame_base;
    fb = caller_frame_base;
    frame = context.stack + fb;
    frame_fits_every_block = code_blocks.fits_every_block(fb);
    from = blocks::not_compiled;
    from_step = no_step;
    if (open_call_count > 0) {
        --open_call_count;
        if (open_call_count < open_call_limit) {
            const OpenCall& open = open_calls[open_call_count];
            if (open.frame_base == caller_frame_base && open.pc == pc) {
                // The depth after a call's return is the call's own.
                from = open.block;
                way = 1;
                ZOLT_BLOCK_ENTER_LINK(code_blocks.get_block(from).next[1]);
                goto find;
            }
            // A frame the list does not know: none of it is trusted.
            open_call_count = 0;
        }
    }
    // Straight on to the block after the call when one was compiled there
    // for this depth; else it is looked for, or compiled.
    const int32_t leader = code_blocks.find_leader(pc);
    if (leader != blocks::no_leader) {
        const uint32_t found = code_blocks.get_leader(leader).block;
        if (found < blocks::no_block) {
            const blocks::Block& after = code_blocks.get_block(found);
            if (after.depth == depth && budget > after.instruction_count &&
                (frame_fits_every_block || code_blocks.fits_block(found, fb))) {
                block = found;
                block_count = after.instruction_count;
                budget -= block_count;
                block_first = steps + after.first_step;
                step = block_first;
                goto* bodies[step->kind];
            }
        }
    }
    goto find;
}

stopped: {
    const blocks::StepOrigin& origin = code_blocks.get_origins()[step - steps];
    pc = origin.offset;
    // The budget the block was entered with, less its instructions run.
    budget = budget + block_count - origin.done;
    // The instruction runs alone.
    run = code[pc];
    goto leave;
}

leave:
    context.stack_index = fb + depth;
    context.frame_base = fb;
    if (entered && blocks::keep_paying_blocks_only) {
        blocks::Leader& entry = code_blocks.get_leader(code_blocks.find_leader(at));
        const uint32_t ran = start_budget - budget;
        if (ran >= blocks::paying_run && ran > entry.lone_instructions) {
            entry.short_runs = entry.short_runs > 0 ? entry.short_runs - 1 : 0;
        } else if (++entry.short_runs >= blocks::short_run_limit) {
            // The loop runs the instructions here from now on; blocks
            // still go on to this one.
            const_cast<uint16_t*>(context.code_fusion)[at] = entry.original;
        }
    }
    return make_block_exit(pc, budget, run);

// Steps that call out of line, kept apart from the others.
//
// A child given to an array: one body for every kind, its sources read from
// aux, as eighteen bodies with calls in them made the register allocator
// keep the float result in memory through every other body. The child's
// new owner first, as the instruction does; the array grows to hold the
// index.
set_child_element: {
    const uint32_t sources = static_cast<uint16_t>(step->aux);
    const uint32_t a_source = (sources >> blocks::a_source_shift) & 3;
    const uint32_t b_source = (sources >> blocks::b_source_shift) & 3;
    const uint32_t index = a_source == static_cast<uint32_t>(Source::last)       ? last
                           : a_source == static_cast<uint32_t>(Source::constant) ? ZOLT_BLOCK_ELEMENT_A_constant
                                                                                 : frame[step->a];
    const uint32_t value = b_source == static_cast<uint32_t>(Source::last)       ? last
                           : b_source == static_cast<uint32_t>(Source::constant) ? step->b
                                                                                 : frame[static_cast<int32_t>(step->b)];
    uint32_t array_handle = r[0];
    if ((sources & blocks::takes_handle_flag) != 0) {
        array_handle = frame[static_cast<int32_t>(step->target)];
        r[0] = array_handle;
        frame[step->dst + 2] = array_handle;
    }
    frame[step->dst] = value;
    frame[step->dst + 1] = index;
    ZOLT_BLOCK_ARRAY_OF_R0(2)
    if (array == nullptr) {
        ZOLT_BLOCK_STOP(2);
    }
    r[0] = set_array_child(array, index, value);
    ZOLT_BLOCK_NEXT;
}
// Making an array runs no script and moves no code; any other type is made
// by the loop.
create_array:
    if (r[0] != server_type::array) {
        ZOLT_BLOCK_STOP(0);
    }
    r[0] = make_array(r[2], running);
    ZOLT_BLOCK_NEXT;
}

}  // namespace zolt::core
