/*
 * Runs a task's bytecode on a stack of 32-bit words until the task ends, suspends or gives way at
 * a slice end. execute_task restores the frame into local copies and jumps from body to body
 * through a label table, indexed by the fusion table's entry for the current offset: one opcode, a
 * fused run or a block. Work that may move the stack or the code goes through ZOLT_CALL_OUT, which
 * writes the copies to the context and reads them back. The budget counts instructions, fused ones
 * included. At a dispatch, top must equal the topmost stack word.
 */
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "libs/geometry/script_trigonometry.h"
#include "zolt/core/main_thread/scheduler.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/script/code_fusion.h"
#include "zolt/core/script/code_resource_format.h"
#include "zolt/core/script/code_server.h"
#include "zolt/core/script/interpreter.h"
#include "zolt/core/script/interpreter_arrays.h"
#include "zolt/core/script/interpreter_scalar.h"
#include "zolt/core/script/interpreter_state.h"
#include "zolt/core/script/interpreter_vector.h"
#include "zolt/core/script/opcode_table.h"
#include "zolt/core/script/task.h"
#include "zolt/core/script/task_server.h"
#include "zolt/core/script_objects/array_object.h"

namespace zolt::core {

namespace trig = geometry::script_trig;

namespace {

// The stack index an opcode may start from: at least the words it pops, and
// room for what it pushes beyond them, as the span above that minimum.
// Opcodes that reach deeper, or whose effect is not fixed, check the rest
// themselves. A byte that is no opcode fits no stack index.
struct StackLimits {
    // The words the opcode pops, which must be on the stack before it starts.
    uint32_t minimum;
    // How far above the minimum the stack index may lie. The bodies test sp - minimum > span in
    // unsigned arithmetic, so one comparison covers both ends: with 1 word on the stack and a
    // minimum of 2, the difference wraps to 0xFFFFFFFF and exceeds the span.
    uint32_t span;
};

// Builds the table at compile time from the opcode list, so that a body's test of its own opcode
// comes down to two constants. For an opcode that pops 2 and pushes 1, growth is 0 and the stack
// index may run from 2 to operand_stack_size; for one that pops nothing and pushes 1, it may run
// from 0 to operand_stack_size - 1.
constexpr std::array<StackLimits, 256> make_stack_limits() {
    std::array<StackLimits, 256> limits{};
    for (uint32_t opcode = 0; opcode < 256; ++opcode) {
        if (opcode >= opcode_count) {
            // With a span of 0 the test passes at operand_stack_size + 1 alone, a stack index
            // outside the valid range, so such a byte faults.
            limits[opcode] = {operand_stack_size + 1, 0};
            continue;
        }
        const OpcodeInfo& info = opcode_table[opcode];
        // Kept at 0 for an opcode that pops as much as it pushes or more; the unsigned difference
        // would otherwise wrap.
        const uint32_t growth = info.pushes > info.pops ? info.pushes - info.pops : 0;
        limits[opcode] = {info.pops, operand_stack_size - growth - info.pops};
    }
    return limits;
}

constexpr std::array<StackLimits, 256> stack_limits = make_stack_limits();

// Reading the top word through this mask stays inside the stack even when
// the stack is empty; the word read then is never used.
constexpr uint32_t stack_index_mask = operand_stack_size - 1;
// A power of two shares no bit with itself less one. With another size the mask would leave out
// some words of the stack and the masked index would name the wrong one.
static_assert((operand_stack_size & stack_index_mask) == 0);

// Whether a conditional jump (from jump_if_zero on) is taken after a
// comparison below (bit 0), equal (bit 1) or above (bit 2).
constexpr uint8_t jump_masks[6] = {0b010, 0b101, 0b001, 0b011, 0b100, 0b110};

// A builtin's reference: never one the loop enters itself.
constexpr uint32_t no_known_reference = 0xFFFFFFFF;

// Gives the plain number, so that opcodes can be compared with code bytes and subtracted to find a
// place within a group.
constexpr uint32_t number_of(Opcode opcode) {
    return static_cast<uint32_t>(opcode);
}

// Copies the bytes instead of casting the pointer, so neither alignment nor aliasing matters; the
// four bytes are taken in the machine's own order. The caller must have made sure that offset + 4
// lies within the code, as ZOLT_READ_WORDS does and as the fusion table vouches for in its runs.
inline uint32_t read_word(const uint8_t* code, uint32_t offset) {
    uint32_t word;
    std::memcpy(&word, code + offset, sizeof word);
    return word;
}

// Reads one field of a record that lies in the fusion table, without copying the rest of it. The
// bytes are copied rather than cast for the same reason as in read_word: the table is an array of
// another type.
template <typename Field>
inline Field read_field(const uint8_t* bytes) {
    Field field;
    std::memcpy(&field, bytes, sizeof field);
    return field;
}

// Destroys the task, after which neither it nor its frame may be used; execute_task returns right
// after each of its calls.
void end_task(Task* task) {
    destroy_object(task);
}

// A builtin call ends the slice: the next instruction starts a new one,
// unless another thread is due. The time last read tells that without a
// clock read after every call; when it shows a thread due, the slice end
// reads the clock as every slice end does.
uint32_t get_after_call_budget() {
    // The body that made the call still takes one step off in ZOLT_NEXT_TOP. A budget of 1 becomes
    // 0 there and leads to slice_end, while instructions_per_slice + 1 becomes one full slice.
    return is_other_thread_due_by_recent_time() ? 1 : instructions_per_slice + 1;
}

// Where a counted loop's element write run goes on: the program counter,
// or element_step_unfused when its first instruction has to run alone, and
// the budget left.
struct ElementStepExit {
    uint32_t pc;
    uint32_t budget;
};
constexpr uint32_t element_step_unfused = 0xFFFFFFFF;

// An array word written at the loop's index and the loop's step and test
// (see code_fusion.h), from the record alone, going round while the loop
// goes on and the slice has room. Kept out of the dispatch loop: grown
// into it, its state moved the other bodies' state to other registers and
// made the register loops several percent slower; the call costs once per
// loop entry. The write's tests come first and the write is the last thing
// that may fail, so a failing test changes nothing of the pass it starts.
// Each push is written before the next read, which may be of the word just
// pushed. A pass that ends the loop or the slice leaves the last budget
// step, the top's reload and the dispatch to the caller.
template <bool local_step>
[[gnu::noinline]] ElementStepExit run_element_step(ScriptContext& context, uint32_t at, uint32_t budget) {
    // Plain copies: a pass pops what it pushes, so both end as they began and nothing has to be
    // written back to the context.
    const uint32_t sp = context.stack_index;
    const uint32_t fb = context.frame_base;
    fusion::LoopStep loop;
    // Copied once, so that the passes work on a local record and do not go back to the table.
    std::memcpy(&loop, fusion::find_loop_step(context.code_fusion, context.code_size, at), sizeof loop);
    uint32_t* const stack = context.stack;
    // For a constant limit this sum has no meaning; limit_in_frame guards its use.
    const uint32_t limit_index = fb + loop.limit;
    const bool limit_in_frame = loop.limit_in_frame != 0;
    // A pass writes three words from the stack index up, hence the 3. The reach is tested once for
    // the frame words the record names. A limit read from the frame may lie one word further up,
    // at sp itself, because the tested word has been pushed there by then: with sp 20 and fb 16, a
    // limit local of 4 names word 20, which holds the tested word.
    if (sp > operand_stack_size - 3 || fb + loop.reach > sp || (limit_in_frame && limit_index > sp)) {
        return {element_step_unfused, budget};
    }
    for (;;) {
        // A pass stands for 14 instructions: five for the element write, five for the step and its
        // jump, four for the test. With less left, the first instruction runs alone and the slice
        // ends at the instruction where it would have ended without the run.
        if (budget < 14) {
            return {element_step_unfused, budget};
        }
        // The record's value field is a local's number or the word itself, as value_local says.
        const uint32_t word = loop.value_local != 0 ? stack[fb + loop.value] : loop.value;
        stack[sp] = word;
        const uint32_t element = stack[fb + loop.index];
        stack[sp + 1] = element;
        const uint32_t handle = stack[fb + loop.array];
        // Looked up again on each pass, since the local that holds the handle may be the one the
        // last pass stored to.
        ArrayObject* const array = find_array(handle);
        uint32_t previous = 0;
        // When the word cannot be replaced in place, the pass is given up before r0 or a local has
        // changed, and the instructions run one by one from the first push.
        if (array == nullptr || !array->replace_element(element, word, previous)) {
            return {element_step_unfused, budget};
        }
        // set_element leaves the word it replaced in r0, so the run does too.
        context.registers[0] = previous;
        const uint32_t value = stack[fb + loop.counter];
        stack[sp] = value;
        uint32_t sum = 0;
        // Decided when the template is instantiated, so a constant step costs no test of the
        // subtract field. Both sums wrap in 32 bits: a constant of 0xFFFFFFFF steps down by one.
        if constexpr (local_step) {
            const uint32_t step = stack[fb + loop.step];
            sum = loop.subtract != 0 ? value - step : value + step;
        } else {
            sum = value + loop.step;
        }
        // Stored before the tested word and the limit are read, as either may be the local just
        // stepped.
        stack[fb + loop.store] = sum;
        // When the tested local is the stored one, the sum is used directly, which spares a load
        // that would have to wait for the store.
        const uint32_t tested = loop.tested == loop.store ? sum : stack[fb + loop.tested];
        stack[sp] = tested;
        const uint32_t limit = limit_in_frame ? stack[limit_index] : loop.limit;
        // Gives 0 for below, 1 for equal and 2 for above, compared as signed integers. For 3
        // against 7 it is 1 + 0 - 1 = 0, and the word written next is 0 - 1, which is 0xFFFFFFFF
        // or minus one.
        const uint32_t sign_index = 1 + static_cast<uint32_t>(scalar::to_s32(tested) > scalar::to_s32(limit)) -
                                    static_cast<uint32_t>(scalar::to_s32(tested) < scalar::to_s32(limit));
        stack[sp] = sign_index - 1;
        // What the separate instructions would leave above the stack index: the limit, written
        // over the element's index and the step, and the handle that pop_r0 took off.
        stack[sp + 1] = limit;
        stack[sp + 2] = handle;
        // Thirteen of the fourteen steps; the last is taken below when the loop goes round, or by
        // the caller's ZOLT_NEXT.
        budget -= 13;
        // The taken field has one bit per outcome, laid out like jump_masks: with 0b110 the jump
        // is taken on equal and on above.
        if ((loop.taken >> sign_index) & 1) {
            return {loop.target, budget};
        }
        // Going round is possible when the code behind the jump is the run's own start. With one
        // step left the slice is over, and the caller has to see that: its ZOLT_NEXT brings the
        // budget to 0 with the program counter at the run's start.
        if (loop.past != at || budget == 1) {
            return {loop.past, budget};
        }
        --budget;
    }
}

}  // namespace

// The labels and body macros of the dispatch are laid out by hand.
// clang-format off
// GCC's global common subexpression elimination spreads the loop's state
// over the frame in a function of computed gotos this size. The loop starts
// on a cache line, so its bodies lie the same way against the lines and the
// branch predictor's tables in every build: where the linker happened to put
// it moved the tightest loops by up to a half. Its bodies start on a cache
// line each: a body is one line of hot code or a little less, and one that
// starts in the second half of a line runs into the next, which costs the
// front end another fetch on every pass. On 32 bytes, a body added elsewhere
// moved two of the register loop's bodies that way and made the register
// loops 6 to 13 percent slower with not one instruction more. The bodies the
// table names are reached by no jump GCC sees, so aligning jumps alone left
// them packed; aligning every label reaches them.
#if defined(__clang__)
#define ZOLT_DISPATCH_LOOP __attribute__((aligned(64)))
#else
#define ZOLT_DISPATCH_LOOP __attribute__((optimize("no-gcse", "align-jumps=64", "align-labels=64"), aligned(64)))
#endif
// Runs the task from its saved frame until something stops it. Returns 1 when the task gives way
// at a slice end or a step reports leave, and 0 when it ended, faulted, was destroyed or was
// suspended. The loop's state lives in local variables, so the context is current only around
// calls out, around the bodies kept out of line, and where the function leaves. A fault and a
// normal end both destroy the task.
ZOLT_DISPATCH_LOOP uint32_t execute_task(Task* task, ScriptContext& context) {
    // The handle is taken now, so that check_after_call_out can tell later whether the task is
    // still the one that was entered here.
    const RunningTask running{task, task->get_handle()};
    // Without a frame there is nothing to run, so the task is destroyed before the loop has
    // touched the context's values.
    if (!task->restore_frame(context)) {
        end_task(task);
        return 0;
    }
    // Local copies of the context. ZOLT_CALL_OUT writes pc, sp and fb out before a helper runs and
    // reads all five back, since the helper may move the code or switch to another code object.
    const uint8_t* code = context.code_start;
    uint32_t size = context.code_size;
    uint32_t pc = context.program_counter;
    uint32_t sp = context.stack_index;
    uint32_t fb = context.frame_base;
    uint32_t* const stack = context.stack;
    // Read afresh at every dispatch: a register of its own pushes the
    // loop's other state out of registers.
    const uint16_t* const volatile* const fusion_table = &context.code_fusion;
    uint32_t* const r = context.registers;
    // A copy of the top word, written through to the stack by every body
    // that changes it, so the stack is always whole for what is called out
    // and a body reads its top operand without waiting for a store.
    uint32_t top = 0;
    // Offset of the instruction under way, while pc runs ahead of it as operands are read. Set
    // here so that a fault before the first dispatch has an offset to record.
    uint32_t at = pc;
    // Steps left in the slice. A body may start while this is at least 1, and ZOLT_NEXT_TOP takes
    // one off after it.
    uint32_t budget = 0;
    // Filled in by ZOLT_CHECK_SHARED_STACK alone; bodies that serve a single opcode leave it
    // stale.
    uint32_t opcode = 0;
    // The reference last entered in the running code object, and its entry
    // offset. Which code a reference names changes only in a call out,
    // and every call out forgets it.
    uint32_t known_reference = no_known_reference;
    // Means something while known_reference names a reference; it was found to be below size when
    // it was remembered.
    uint32_t known_entry_offset = 0;
    StepResult step = StepResult::next;
    // sp gets no test here: the masked read below stays inside the stack, and the opcode bodies
    // test sp against their limits before they use it.
    if (fb > operand_stack_size) {
        goto fault;
    }
    // An offset equal to size goes on, because the fusion table has an entry there, which leads to
    // code_end.
    if (pc > size) {
        goto end_normally;
    }
    top = stack[(sp - 1) & stack_index_mask];

// Bodies kept out of line see the loop's state through the context.
#define ZOLT_CALL_OUT(body)                \
    known_reference = no_known_reference;  \
    context.program_counter = pc;          \
    context.stack_index = sp;              \
    context.frame_base = fb;               \
    step = (body);                         \
    pc = context.program_counter;          \
    sp = context.stack_index;              \
    fb = context.frame_base;               \
    code = context.code_start;             \
    size = context.code_size;              \
    if (step == StepResult::after_call) {  \
        budget = get_after_call_budget();  \
    } else if (step != StepResult::next) { \
        goto stopped;                      \
    }                                      \
    if (pc > size) {                       \
        goto end_normally;                 \
    }

// Operands: words start at the first 4-byte boundary after the opcode.
#define ZOLT_READ_WORDS(count)                                                \
    const uint32_t word_offset = (at + 4) & ~3u;                              \
    if (uint64_t{word_offset} + 4 * (count) > size) {                         \
        goto fault;                                                           \
    }                                                                         \
    pc = word_offset + 4 * (count);

// The dispatch has already set pc behind the opcode, so a byte operand follows it directly,
// without the alignment of word operands. The name given becomes a constant of the enclosing
// block, and pc moves past the byte.
#define ZOLT_READ_BYTE(name)   \
    if (pc >= size) {          \
        goto fault;            \
    }                          \
    const uint32_t name = code[pc++];

// A target equal to size faults, although running into the code end in sequence ends the task
// normally. The argument is evaluated twice, so it must have no side effects.
#define ZOLT_JUMP(target)       \
    if ((target) >= size) {     \
        goto fault;             \
    }                           \
    pc = (target);

// One table jump per instruction, repeated at the end of every body so that
// each body has its own jump to predict. The fusion table names the body of
// every offset, a run or the opcode's own, so an instruction alone costs no
// test of the table and no read of its opcode byte beyond the table's. The
// program counter never passes the code end, where the fusion table holds
// the code end's entry. A fused
// run that ends in a loop's conditional jump dispatches from each way
// apart: a program counter chosen by a conditional move would make the next
// body's every operand read wait for the compared word. A comparison that
// an if statement may have compiled to keeps the conditional move, which
// costs nothing when the jump goes either way as often.
#define ZOLT_DISPATCH       \
    at = pc;                \
    pc = at + 1;            \
    goto* dispatch_table[(*fusion_table)[at]];

// A body shared by several opcodes reads which one it runs from the code,
// so the dispatch keeps no copy of it.
#define ZOLT_CHECK_SHARED_STACK                                          \
    opcode = code[at];                                                   \
    if (sp - stack_limits[opcode].minimum > stack_limits[opcode].span) { \
        goto fault;                                                      \
    }

// Every body starts with its opcode's stack test, so that the limits of a
// body of its own are constants.
#define ZOLT_CHECK_STACK(name)                                                                          \
    if (sp - stack_limits[number_of(Opcode::name)].minimum > stack_limits[number_of(Opcode::name)].span) { \
        goto fault;                                                                                         \
    }

// With sp at 0 the index wraps to 0xFFFFFFFF and the mask turns it into the last word of the
// stack, so an empty stack needs no branch.
#define ZOLT_RELOAD_TOP top = stack[(sp - 1) & stack_index_mask];

// Bodies that leave `top` right go on with ZOLT_NEXT_TOP; all others
// reload it.
#define ZOLT_NEXT_TOP        \
    if (--budget == 0) {     \
        goto slice_end;      \
    }                        \
    ZOLT_DISPATCH

// For bodies that change sp or stack words without keeping top in step. The reload comes before
// the budget test, so slice_end is reached with top right and can dispatch without a reload of its
// own.
#define ZOLT_NEXT    \
    ZOLT_RELOAD_TOP  \
    ZOLT_NEXT_TOP

// Conditional jumps pop a word and compare it as a signed integer with 0.
#define ZOLT_JUMP_IF(condition)                                   \
    {                                                             \
        ZOLT_READ_WORDS(1);                                       \
        const int32_t value = scalar::to_s32(top);                \
        --sp;                                                     \
        ZOLT_RELOAD_TOP                                           \
        if (condition) {                                          \
            ZOLT_JUMP(read_word(code, word_offset));              \
        }                                                         \
        ZOLT_NEXT_TOP;                                            \
    }

// The room for the word has been tested by ZOLT_CHECK_STACK in the body. Going through top keeps
// the copy and the stack word equal, so no reload is needed.
#define ZOLT_PUSH_REGISTER(number) \
    top = r[number];               \
    stack[sp++] = top;             \
    ZOLT_NEXT_TOP;

// The popped word is at hand in top, but the word below it has to be loaded, hence ZOLT_NEXT.
#define ZOLT_POP_REGISTER(number) \
    r[number] = top;              \
    --sp;                         \
    ZOLT_NEXT;

// Leaves sp and top as they are. The operand is the aligned word behind the opcode: for an opcode
// at 5 it lies at 8 to 11 and pc becomes 12.
#define ZOLT_SET_REGISTER(index)                       \
    {                                                  \
        ZOLT_READ_WORDS(1);                            \
        r[index] = read_word(code, word_offset);       \
        ZOLT_NEXT_TOP;                                 \
    }

// The words keep their order, so the last one in the code ends up on top. Going through a local
// array gives top its value without a read back from the stack. The room has been tested by the
// body's ZOLT_CHECK_STACK, whose limits count the words pushed.
#define ZOLT_PUSH_WORDS(count)                                          \
    {                                                                   \
        ZOLT_READ_WORDS(count);                                         \
        uint32_t words[count];                                          \
        std::memcpy(words, code + word_offset, 4 * (count));            \
        std::memcpy(stack + sp, words, 4 * (count));                    \
        top = words[(count) - 1];                                       \
        sp += (count);                                                  \
        ZOLT_NEXT_TOP;                                                  \
    }

// `c = a + 1` as compiled code states it, with a on the stack: the one
// pushed, the addition and the pop into a local run at once when the three
// fit in the slice and the pop would not fault; otherwise each runs on its
// own. The words left above the stack are those the three would leave.
#define ZOLT_INCREMENT_STATEMENT                                                                         \
    if (budget > 2 && pc + 3 <= size && code[pc] == number_of(Opcode::add) &&                           \
        code[pc + 1] == number_of(Opcode::pop_local1) && fb + code[pc + 2] + 1 < sp) {                  \
        stack[sp] = 1;                                                                                   \
        stack[sp - 1] = top + 1;                                                                         \
        stack[fb + code[pc + 2]] = top + 1;                                                              \
        --sp;                                                                                            \
        at = pc + 1;                                                                                     \
        pc += 3;                                                                                         \
        budget -= 2;                                                                                     \
        ZOLT_NEXT;                                                                                       \
    }

// Pushes the call frame and goes on at target, a code offset inside the
// running code object.
#define ZOLT_ENTER_CALL(target)                          \
    {                                                    \
        if (sp > operand_stack_size - call_frame_size) { \
            goto fault;                                  \
        }                                                \
        stack[sp] = fb;                                  \
        stack[sp + 1] = context.code_object;             \
        stack[sp + 2] = pc;                              \
        top = pc;                                        \
        sp += call_frame_size;                           \
        fb = sp;                                         \
        pc = (target);                                   \
        ZOLT_NEXT_TOP;                                   \
    }

// Bodies that call a helper taking the stack index by reference give it a
// copy: a helper the compiler keeps out of line (which it may choose for any
// of them once the loop grows) would otherwise take the loop's own stack
// index out of its register for the whole loop.
#define ZOLT_WITH_STACK_INDEX(call) \
    {                               \
        uint32_t moved_sp = sp;     \
        call;                       \
        sp = moved_sp;              \
    }

// The groups of opcodes that move 1 to 4 words have one body per count, so
// that every copy moves a fixed number of words.
#define ZOLT_DUPLICATE(count)                                       \
    {                                                               \
        std::memcpy(stack + sp, stack + sp - (count), (count) * 4); \
        sp += (count);                                              \
        ZOLT_NEXT_TOP;                                              \
    }

// Exchanges the two topmost groups and keeps the order within each: with a count of 2, the words a
// b c d become c d a b. The upper group is saved first, because the lower one is then moved over
// it.
#define ZOLT_SWAP(count)                                                         \
    {                                                                            \
        uint32_t saved[count];                                                   \
        std::memcpy(saved, stack + sp - (count), (count) * 4);                   \
        std::memmove(stack + sp - (count), stack + sp - 2 * (count), (count) * 4); \
        std::memcpy(stack + sp - 2 * (count), saved, (count) * 4);               \
        ZOLT_NEXT;                                                               \
    }

// Locals are counted up from fb, and the words read must lie below sp: with fb 10, local 2 and a
// count of 2 they are words 12 and 13, so sp must be 14 or more. The same test keeps the source of
// the copy clear of its target at sp.
#define ZOLT_PUSH_LOCALS(count)                                        \
    {                                                                  \
        ZOLT_READ_BYTE(local);                                         \
        if (fb + local + (count) > sp) {                               \
            goto fault;                                                \
        }                                                              \
        std::memcpy(stack + sp, stack + fb + local, (count) * 4);      \
        top = stack[fb + local + (count) - 1];                         \
        sp += (count);                                                 \
        ZOLT_NEXT_TOP;                                                 \
    }

// sp goes down before the test, so the locals written must lie below what remains on the stack.
// With fb 10, local 2 and a count of 1, sp must still be 13 or more after the pop. This also keeps
// the two ranges of the copy apart, which memcpy requires.
#define ZOLT_POP_LOCALS(count)                                         \
    {                                                                  \
        ZOLT_READ_BYTE(local);                                         \
        sp -= (count);                                                 \
        if (fb + local + (count) > sp) {                               \
            goto fault;                                                \
        }                                                              \
        std::memcpy(stack + fb + local, stack + sp, (count) * 4);      \
        ZOLT_NEXT;                                                     \
    }

// Arguments are counted down from the call frame: its three words lie just below fb, so argument 0
// is word fb - 4. With fb 10, argument 1 and a count of 2, words 4 and 5 are copied and word 5
// becomes the top. The first test keeps the subtractions from wrapping, and the second keeps the
// range from passing sp.
#define ZOLT_PUSH_ARGUMENTS(count)                                                  \
    {                                                                               \
        ZOLT_READ_BYTE(argument);                                                   \
        if (fb < 3 + (count) + argument || fb - 3 - argument > sp) {                \
            goto fault;                                                             \
        }                                                                           \
        std::memcpy(stack + sp, stack + fb - 3 - (count) - argument, (count) * 4);  \
        top = stack[fb - 4 - argument];                                             \
        sp += (count);                                                              \
        ZOLT_NEXT_TOP;                                                              \
    }

// The mirror of ZOLT_PUSH_ARGUMENTS. sp is lowered first, and the end of the target range, fb - 3
// - argument, must not pass the new sp, so source and target stay apart. A called routine can
// leave results this way in words that its caller still has after the return.
#define ZOLT_POP_ARGUMENTS(count)                                                   \
    {                                                                               \
        ZOLT_READ_BYTE(argument);                                                   \
        sp -= (count);                                                              \
        if (fb < 3 + (count) + argument || fb - 3 - argument > sp) {                \
            goto fault;                                                             \
        }                                                                           \
        std::memcpy(stack + fb - 3 - (count) - argument, stack + sp, (count) * 4);  \
        ZOLT_NEXT;                                                                  \
    }

// Tells the compiler that the condition is expected to be false, so that the way through a fused
// run stays the straight one.
#define ZOLT_UNLIKELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
// Fused runs (see code_fusion.h). The table marks a run only where its
// instructions stand, with their whole encoding inside the code, so opcodes
// and operands are read without tests; what the instructions would test one
// by one about the task is tested once before anything changes, and any
// failure runs the first instruction on its own.
// Each run writes the stack words its instructions would, above the stack
// index too.
#define ZOLT_SOURCE_OPCODE_local number_of(Opcode::push_local1)
#define ZOLT_SOURCE_OPCODE_argument number_of(Opcode::push_argument1)
#define ZOLT_SOURCE_OPCODE_byte number_of(Opcode::push_byte)
#define ZOLT_SOURCE_OPCODE_word number_of(Opcode::push_word)
#define ZOLT_SOURCE_OPCODE_one number_of(Opcode::push_one)
#define ZOLT_SOURCE_OPCODE_r0 number_of(Opcode::push_r0)

// Offset just behind the push at p. Pushes of a local, an argument or a byte take two bytes, the
// opcode and its operand; the pushes of one, zero and r0 take one.
#define ZOLT_SOURCE_END_local(p) ((p) + 2)
#define ZOLT_SOURCE_END_argument(p) ((p) + 2)
#define ZOLT_SOURCE_END_byte(p) ((p) + 2)
// The word is aligned, so the length depends on where the push stands: a push_word at 5 has its
// word at 8 and ends at 12, while one at 8 has its word at 12 and ends at 16.
#define ZOLT_SOURCE_END_word(p) ((((p) + 4) & ~3u) + 4)
#define ZOLT_SOURCE_END_one(p) ((p) + 1)
#define ZOLT_SOURCE_END_r0(p) ((p) + 1)

// The frame test of the push at p with the stack index at depth.
#define ZOLT_SOURCE_FITS_local(p, depth) (fb + uint32_t{code[(p) + 1]} + 1 <= (depth))
// The tests of ZOLT_PUSH_ARGUMENTS for a count of 1, turned round to be true when the word may be
// read. The first part has to hold before the second subtracts, or the difference would wrap.
#define ZOLT_SOURCE_FITS_argument(p, depth) (fb >= 4 + uint32_t{code[(p) + 1]} && fb - 3 - code[(p) + 1] <= (depth))
// Constants and r0 read nothing of the frame, so they fit at whatever depth; the tests exist so
// that one body macro can serve the six sources alike.
#define ZOLT_SOURCE_FITS_byte(p, depth) true
#define ZOLT_SOURCE_FITS_word(p, depth) true
#define ZOLT_SOURCE_FITS_one(p, depth) true
#define ZOLT_SOURCE_FITS_r0(p, depth) true

// To be read after the matching ZOLT_SOURCE_FITS test has passed. The operand byte is taken from
// the code, so p must be the offset of this push, which in a longer run is not the run's start.
#define ZOLT_SOURCE_VALUE_local(p) stack[fb + code[(p) + 1]]
#define ZOLT_SOURCE_VALUE_argument(p) stack[fb - 4 - code[(p) + 1]]
// Widened without a sign, as op_push_byte does: the byte 0xFF gives 255.
#define ZOLT_SOURCE_VALUE_byte(p) uint32_t{code[(p) + 1]}
#define ZOLT_SOURCE_VALUE_word(p) read_word(code, ((p) + 4) & ~3u)
// push_one or push_zero
#define ZOLT_SOURCE_VALUE_one(p) (uint32_t{code[(p)]} - number_of(Opcode::push_zero))
// The register is read at the moment the body asks for it, so a run that also writes r0 has to
// take its source value first.
#define ZOLT_SOURCE_VALUE_r0(p) r[0]

// Whether the second operand lets the operation run inside a fused body. It matters for the
// division, which faults on 0; the other operations take whatever comes.
#define ZOLT_DIVISOR_FITS_add(b) true
#define ZOLT_DIVISOR_FITS_subtract(b) true
#define ZOLT_DIVISOR_FITS_multiply_signed(b) true
#define ZOLT_DIVISOR_FITS_bitwise_and(b) true
// A zero divisor sends the run to unfused, so the fault comes from the division's own body, with
// the division's offset recorded and its operands on the stack. The test covers divide_signed as
// well, which shares this run.
#define ZOLT_DIVISOR_FITS_modulo_signed(b) ((b) != 0)
#define ZOLT_DIVISOR_FITS_add_float(b) true
#define ZOLT_DIVISOR_FITS_subtract_float(b) true
#define ZOLT_DIVISOR_FITS_multiply_float(b) true

// On unsigned words, so that overflow wraps as it does in the single bodies: 0xFFFFFFFF + 1 gives
// 0.
#define ZOLT_OPERATE_add(a, b) ((a) + (b))
#define ZOLT_OPERATE_subtract(a, b) ((a) - (b))
// The low 32 bits of a product are the same for signed and unsigned operands, so no conversion is
// needed.
#define ZOLT_OPERATE_multiply_signed(a, b) ((a) * (b))
#define ZOLT_OPERATE_bitwise_and(a, b) ((a) & (b))
// modulo_signed or divide_signed, at operation_at
#define ZOLT_OPERATE_modulo_signed(a, b) \
    scalar::signed_quotient((a), (b), code[operation_at] != number_of(Opcode::divide_signed))
// The stack holds floats as their bit patterns, so the operands are converted on the way in and
// the result on the way out.
#define ZOLT_OPERATE_add_float(a, b) float_to_word(word_to_float(a) + word_to_float(b))
#define ZOLT_OPERATE_subtract_float(a, b) float_to_word(word_to_float(a) - word_to_float(b))
#define ZOLT_OPERATE_multiply_float(a, b) float_to_word(word_to_float(a) * word_to_float(b))

// The lists in the order of the run numbers.
#define ZOLT_EACH_OPERATION(M, ...)                                                                 \
    M(__VA_ARGS__, add) M(__VA_ARGS__, subtract) M(__VA_ARGS__, multiply_signed)                   \
    M(__VA_ARGS__, bitwise_and) M(__VA_ARGS__, modulo_signed) M(__VA_ARGS__, add_float)            \
    M(__VA_ARGS__, subtract_float) M(__VA_ARGS__, multiply_float)
// Appends a source to the arguments already given: called with M and a head, it yields M(head,
// local), M(head, argument) and so on. The table and the bodies are both made from this list.
#define ZOLT_EACH_SOURCE(M, ...)                                                                    \
    M(__VA_ARGS__, local) M(__VA_ARGS__, argument) M(__VA_ARGS__, byte) M(__VA_ARGS__, word)       \
    M(__VA_ARGS__, one) M(__VA_ARGS__, r0)
// The same list again, for runs of two sources: a macro does not expand
// inside its own expansion.
#define ZOLT_EACH_VALUE(M, ...)                                                                     \
    M(__VA_ARGS__, local) M(__VA_ARGS__, argument) M(__VA_ARGS__, byte) M(__VA_ARGS__, word)       \
    M(__VA_ARGS__, one) M(__VA_ARGS__, r0)
// Two lists nested give the 36 pairs of a value and an index, the value changing slowest. The
// outer list is ZOLT_EACH_SOURCE and the inner one ZOLT_EACH_VALUE, so neither stands inside its
// own expansion.
#define ZOLT_WITH_VALUE(M, value) ZOLT_EACH_VALUE(M, value)
#define ZOLT_EACH_VALUE_ELEMENT(M) ZOLT_EACH_SOURCE(ZOLT_WITH_VALUE, M)
// The kinds of a loop's step, in the order of the run numbers.
#define ZOLT_EACH_STEP(M, ...) M(__VA_ARGS__, local) M(__VA_ARGS__, byte) M(__VA_ARGS__, one)
// Three kinds of step by six sources of the limit make 18 runs, the limit changing fastest.
#define ZOLT_WITH_SOURCES(M, kind) ZOLT_EACH_SOURCE(M, kind)
#define ZOLT_EACH_STEP_RUN(M) ZOLT_EACH_STEP(ZOLT_WITH_SOURCES, M)
// Two heads by six sources by eight operations make 96 runs, the operation changing fastest. The
// head is a local or an argument, so a run that starts with a constant or r0 is not among these.
#define ZOLT_WITH_OPERATIONS(M, head, source) ZOLT_EACH_OPERATION(M, head, source)
#define ZOLT_EACH_PAIR(M) ZOLT_EACH_SOURCE(ZOLT_WITH_OPERATIONS, M, local) ZOLT_EACH_SOURCE(ZOLT_WITH_OPERATIONS, M, argument)
// Six sources by eight operations, 48 runs whose first operand is on the stack already.
#define ZOLT_EACH_TOP(M) ZOLT_EACH_SOURCE(ZOLT_EACH_OPERATION, M)
// Two heads by six sources, 12 runs; the kind of comparison is not part of the list, so it is used
// once for integers and once for floats.
#define ZOLT_EACH_COMPARE_JUMP(M) ZOLT_EACH_SOURCE(M, local) ZOLT_EACH_SOURCE(M, argument)


// The push that starts a longer run, as that instruction alone; the rest
// of the run goes on from the body that takes the top as its first operand.
#define ZOLT_RUN_HEAD(head, rest)                                                                              \
    if (ZOLT_UNLIKELY(budget < 2 || sp > operand_stack_size - 1 ||                 \
        !ZOLT_SOURCE_FITS_##head(at, sp))) {                                                                    \
        goto unfused;                                                                                          \
    }                                                                                                          \
    top = ZOLT_SOURCE_VALUE_##head(at);                                                                        \
    stack[sp++] = top;                                                                                         \
    --budget;                                                                                                  \
    at = ZOLT_SOURCE_END_##head(at);                                                                           \
    goto rest;

// push source; operation [; pop_local1], the top being the first operand
#define ZOLT_RUN_TOP(source, operation, store)                                                                 \
    {                                                                                                          \
        const uint32_t operation_at = ZOLT_SOURCE_END_##source(at);                                           \
        const uint32_t length = (store) ? 3 : 2;                                                               \
        if (ZOLT_UNLIKELY(budget < length || ((store) && (fb + code[operation_at + 2] + 2 > sp)) ||                                             \
            sp - 1 > operand_stack_size - 2 || !ZOLT_SOURCE_FITS_##source(at, sp))) {                           \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t b = ZOLT_SOURCE_VALUE_##source(at);                                                     \
        if (ZOLT_UNLIKELY(!ZOLT_DIVISOR_FITS_##operation(b))) {                                                               \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t result = ZOLT_OPERATE_##operation(top, b);                                              \
        stack[sp] = b;                                                                                         \
        stack[sp - 1] = result;                                                                                \
        budget -= length - 1;                                                                                  \
        if (store) {                                                                                           \
            stack[fb + code[operation_at + 2]] = result;                                                       \
            pc = operation_at + 3;                                                                             \
            --sp;                                                                                              \
            ZOLT_NEXT;                                                                                         \
        }                                                                                                      \
        pc = operation_at + 1;                                                                                 \
        top = result;                                                                                          \
        ZOLT_NEXT_TOP;                                                                                         \
    }

// The words are compared as two's complement numbers, so 0xFFFFFFFF is below 0.
#define ZOLT_COMPARE_signed(a, b, way) (scalar::to_s32(a) way scalar::to_s32(b))
// If one operand is a NaN, neither < nor > holds. Both flags are then false and the runs take
// sign_index 1, so a jump treats the pair as equal.
#define ZOLT_COMPARE_float(a, b, way) (word_to_float(a) way word_to_float(b))

// push source; compare_signed or compare_float; a conditional jump, the top
// being the first operand
#define ZOLT_RUN_TOP_COMPARE_JUMP(kind, source)                                                                \
    {                                                                                                          \
        const uint32_t compare_at = ZOLT_SOURCE_END_##source(at);                                             \
        const uint32_t word_offset = (compare_at + 5) & ~3u;                                                   \
        const uint32_t condition = code[compare_at + 1] - number_of(Opcode::jump_if_zero);                     \
        if (ZOLT_UNLIKELY(budget < 3 || condition > 5 ||                          \
            read_word(code, word_offset) >= size || sp - 1 > operand_stack_size - 2 ||                         \
            !ZOLT_SOURCE_FITS_##source(at, sp))) {                                                              \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t b = ZOLT_SOURCE_VALUE_##source(at);                                                     \
        const bool below = ZOLT_COMPARE_##kind(top, b, <);                                                     \
        const bool above = ZOLT_COMPARE_##kind(top, b, >);                                                     \
        stack[sp] = b;                                                                                         \
        stack[sp - 1] = scalar::sign_word(below, above);                                                       \
        --sp;                                                                                                  \
        budget -= 2;                                                                                           \
        const uint32_t sign_index = below ? 0 : above ? 2 : 1;                                                 \
        pc = (jump_masks[condition] >> sign_index) & 1 ? read_word(code, word_offset) : word_offset + 4;       \
        ZOLT_NEXT;                                                                                             \
    }

// operation; pop_local1
#define ZOLT_RUN_OPERATION_STORE(unused, operation)                                                            \
    {                                                                                                          \
        if (ZOLT_UNLIKELY(budget < 2 || sp - 2 > operand_stack_size - 2 ||               \
            fb + code[at + 2] + 3 > sp || !ZOLT_DIVISOR_FITS_##operation(top))) {                               \
            goto unfused;                                                                                      \
        }                                                                                                      \
        [[maybe_unused]] const uint32_t operation_at = at;                                                     \
        const uint32_t result = ZOLT_OPERATE_##operation(stack[sp - 2], top);                                  \
        stack[sp - 2] = result;                                                                                \
        stack[fb + code[at + 2]] = result;                                                                     \
        sp -= 2;                                                                                               \
        pc = at + 3;                                                                                           \
        budget -= 1;                                                                                           \
        ZOLT_NEXT;                                                                                             \
    }

// A statement run whose second push reads the frame or a constant runs in
// the body of its operation and kind of operand, from its record; one that
// pushes r0 starts with its head alone.
#define ZOLT_STATEMENT_KIND_local frame
// Shares the body for locals: in both cases the record's operand is added to fb. The record's low
// field is there to test that fb is high enough for a word below the frame base.
#define ZOLT_STATEMENT_KIND_argument frame
#define ZOLT_STATEMENT_KIND_byte byte
#define ZOLT_STATEMENT_KIND_word word
#define ZOLT_STATEMENT_KIND_one one
// The statement bodies take their second operand from the frame or from the record, not from a
// register. Runs with r0 therefore execute the head and hop to the body that takes the top as its
// first operand.
#define ZOLT_STATEMENT_KIND_r0 hop
// The division's long wait on its operands made a statement body slower than
// its head alone: its pairs keep that path.
#define ZOLT_PAIR_KIND_add(source) ZOLT_STATEMENT_KIND_##source
#define ZOLT_PAIR_KIND_subtract(source) ZOLT_STATEMENT_KIND_##source
#define ZOLT_PAIR_KIND_multiply_signed(source) ZOLT_STATEMENT_KIND_##source
#define ZOLT_PAIR_KIND_bitwise_and(source) ZOLT_STATEMENT_KIND_##source
// Chosen for whichever source, so the modulo runs have a label per head and source and go on in
// the fused_top body, which has the test of the divisor.
#define ZOLT_PAIR_KIND_modulo_signed(source) hop
#define ZOLT_PAIR_KIND_add_float(source) ZOLT_STATEMENT_KIND_##source
#define ZOLT_PAIR_KIND_subtract_float(source) ZOLT_STATEMENT_KIND_##source
#define ZOLT_PAIR_KIND_multiply_float(source) ZOLT_STATEMENT_KIND_##source
// Pastes the kind onto the name in M and so chooses one of its variants: _frame, _byte, _one,
// _word or _hop.
#define ZOLT_STATEMENT_PICK(M, kind, ...) M##_##kind(__VA_ARGS__)
// Needed as a step of its own. A macro argument that stands next to ## is not expanded, so the
// kind macro has to be replaced by its result here, before ZOLT_STATEMENT_PICK pastes it.
#define ZOLT_STATEMENT_OF(M, kind, ...) ZOLT_STATEMENT_PICK(M, kind, __VA_ARGS__)
#define ZOLT_PAIR_ADDRESS(head, source, operation) \
    ZOLT_STATEMENT_OF(ZOLT_PAIR_ADDRESS, ZOLT_PAIR_KIND_##operation(source), head, source, operation)
// Head and source are left out of the label: the record gives the operands' places relative to fb,
// so the table entries for locals and arguments share one body per operation.
#define ZOLT_PAIR_ADDRESS_frame(head, source, operation) &&statement_frame_##operation,
#define ZOLT_PAIR_ADDRESS_byte(head, source, operation) &&statement_byte_##operation,
#define ZOLT_PAIR_ADDRESS_one(head, source, operation) &&statement_one_##operation,
#define ZOLT_PAIR_ADDRESS_word(head, source, operation) &&statement_word_##operation,
// These keep a label for each head and source, because the head is executed from the code bytes,
// by macros chosen for its kind.
#define ZOLT_PAIR_ADDRESS_hop(head, source, operation) &&fused_pair_##head##_##source##_##operation,
#define ZOLT_PAIR_STORE_ADDRESS(head, source, operation) \
    ZOLT_STATEMENT_OF(ZOLT_PAIR_STORE_ADDRESS, ZOLT_PAIR_KIND_##operation(source), head, source, operation)
// The same choice for runs that end in pop_local1, whose bodies also write the local named by the
// record's store field.
#define ZOLT_PAIR_STORE_ADDRESS_frame(head, source, operation) &&statement_store_frame_##operation,
#define ZOLT_PAIR_STORE_ADDRESS_byte(head, source, operation) &&statement_store_byte_##operation,
#define ZOLT_PAIR_STORE_ADDRESS_one(head, source, operation) &&statement_store_one_##operation,
#define ZOLT_PAIR_STORE_ADDRESS_word(head, source, operation) &&statement_store_word_##operation,
#define ZOLT_PAIR_STORE_ADDRESS_hop(head, source, operation) &&fused_pair_store_##head##_##source##_##operation,
// The comma at the end makes each expansion one item of the table's initializer.
#define ZOLT_TOP_ADDRESS(source, operation) &&fused_top_##source##_##operation,
#define ZOLT_TOP_STORE_ADDRESS(source, operation) &&fused_top_store_##source##_##operation,
#define ZOLT_COMPARE_JUMP_ADDRESS(head, source) \
    ZOLT_STATEMENT_OF(ZOLT_COMPARE_JUMP_ADDRESS, ZOLT_STATEMENT_KIND_##source, head, source)
// Signed and float comparisons have separate bodies chosen by the table entry, so the kind of
// comparison costs no test while the script runs.
#define ZOLT_COMPARE_JUMP_ADDRESS_frame(head, source) &&statement_compare_signed_frame,
#define ZOLT_COMPARE_JUMP_ADDRESS_byte(head, source) &&statement_compare_signed_byte,
#define ZOLT_COMPARE_JUMP_ADDRESS_one(head, source) &&statement_compare_signed_one,
#define ZOLT_COMPARE_JUMP_ADDRESS_word(head, source) &&statement_compare_signed_word,
// With r0 as the second operand the head runs alone and the shared body fused_top_compare_jump_r0
// finishes the run.
#define ZOLT_COMPARE_JUMP_ADDRESS_hop(head, source) &&fused_compare_jump_##head##_##source,
#define ZOLT_COMPARE_FLOAT_JUMP_ADDRESS(head, source) \
    ZOLT_STATEMENT_OF(ZOLT_COMPARE_FLOAT_JUMP_ADDRESS, ZOLT_STATEMENT_KIND_##source, head, source)
// The float runs follow the same scheme as the signed ones; they stand near the end of the table,
// so the two groups are not neighbours there.
#define ZOLT_COMPARE_FLOAT_JUMP_ADDRESS_frame(head, source) &&statement_compare_float_frame,
#define ZOLT_COMPARE_FLOAT_JUMP_ADDRESS_byte(head, source) &&statement_compare_float_byte,
#define ZOLT_COMPARE_FLOAT_JUMP_ADDRESS_one(head, source) &&statement_compare_float_one,
#define ZOLT_COMPARE_FLOAT_JUMP_ADDRESS_word(head, source) &&statement_compare_float_word,
#define ZOLT_COMPARE_FLOAT_JUMP_ADDRESS_hop(head, source) &&fused_compare_float_jump_##head##_##source,
// The first parameter takes up the empty argument that comes from calling ZOLT_EACH_OPERATION with
// nothing after M.
#define ZOLT_OPERATION_STORE_ADDRESS(unused, operation) &&fused_operation_store_##operation,

// The run begins with a local converted to a float; source and operation describe what follows
// that pair.
#define ZOLT_FLOAT_PAIR_ADDRESS(source, operation) &&fused_float_pair_##source##_##operation,
#define ZOLT_FLOAT_PAIR_STORE_ADDRESS(source, operation) &&fused_float_pair_store_##source##_##operation,

// push_local1; signed_to_float as one push that starts a longer run.
#define ZOLT_RUN_FLOAT_HEAD(rest)                                                                              \
    if (ZOLT_UNLIKELY(budget < 3 || sp > operand_stack_size - 1 || !ZOLT_SOURCE_FITS_local(at, sp))) {           \
        goto unfused;                                                                                          \
    }                                                                                                          \
    top = float_to_word(static_cast<float>(scalar::to_s32(ZOLT_SOURCE_VALUE_local(at))));                     \
    stack[sp++] = top;                                                                                         \
    budget -= 2;                                                                                               \
    at += 3;                                                                                                   \
    goto rest;

// push_local1; signed_to_float; push source; multiply_float; add_float;
// pop_local1. The addition's first operand is the top, taken from its copy
// rather than read back from the stack.
#define ZOLT_RUN_FLOAT_STATEMENT(unused, source)                                                               \
    {                                                                                                          \
        const uint32_t source_at = at + 3;                                                                     \
        const uint32_t operation_at = ZOLT_SOURCE_END_##source(source_at);                                    \
        const uint32_t store_local = code[operation_at + 3];                                                   \
        if (ZOLT_UNLIKELY(budget < 6 || sp - 2 > operand_stack_size - 4 || fb + store_local + 2 > sp ||         \
            !ZOLT_SOURCE_FITS_local(at, sp) || !ZOLT_SOURCE_FITS_##source(source_at, sp + 1))) {                \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t converted = float_to_word(static_cast<float>(scalar::to_s32(ZOLT_SOURCE_VALUE_local(at)))); \
        stack[sp] = converted;                                                                                 \
        const uint32_t b = ZOLT_SOURCE_VALUE_##source(source_at);                                              \
        const uint32_t product = ZOLT_OPERATE_multiply_float(converted, b);                                    \
        const uint32_t result = ZOLT_OPERATE_add_float(top, product);                                          \
        stack[sp + 1] = b;                                                                                     \
        stack[sp] = product;                                                                                   \
        stack[sp - 1] = result;                                                                                \
        stack[fb + store_local] = result;                                                                      \
        --sp;                                                                                                  \
        pc = operation_at + 4;                                                                                 \
        budget -= 5;                                                                                           \
        ZOLT_NEXT;                                                                                             \
    }

// The factor may come from any of the six sources, while the product, the sum and the pop are
// fixed, so six bodies are enough.
#define ZOLT_FLOAT_STATEMENT_ADDRESS(unused, source) &&fused_float_statement_##source,
#define ZOLT_FLOAT_STATEMENT_BODY(unused, source) \
    fused_float_statement_##source: ZOLT_RUN_FLOAT_STATEMENT(unused, source)

// Runs the converted push and then jumps to the fused_top body for the rest. That body starts at
// the source's push, three bytes on: two for push_local1 and one for signed_to_float. If its tests
// fail, it falls back from that push, with the converted word already on the stack and paid for in
// the budget.
#define ZOLT_FLOAT_PAIR_BODY(source, operation) \
    fused_float_pair_##source##_##operation: ZOLT_RUN_FLOAT_HEAD(fused_top_##source##_##operation)
#define ZOLT_FLOAT_PAIR_STORE_BODY(source, operation) \
    fused_float_pair_store_##source##_##operation: ZOLT_RUN_FLOAT_HEAD(fused_top_store_##source##_##operation)

// Emits a label for the hop kind alone. The other kinds expand to nothing here, because
// ZOLT_STATEMENT_BODIES emits their shared bodies once; a label for each pair would define the
// same name several times.
#define ZOLT_PAIR_BODY(head, source, operation) \
    ZOLT_STATEMENT_OF(ZOLT_PAIR_BODY, ZOLT_PAIR_KIND_##operation(source), head, source, operation)
#define ZOLT_PAIR_BODY_frame(head, source, operation)
#define ZOLT_PAIR_BODY_byte(head, source, operation)
#define ZOLT_PAIR_BODY_one(head, source, operation)
#define ZOLT_PAIR_BODY_word(head, source, operation)
// The head's push and its budget step are done before the jump to the rest, so the fused_top body
// sees the same state as if the table had led to it directly.
#define ZOLT_PAIR_BODY_hop(head, source, operation) \
    fused_pair_##head##_##source##_##operation: ZOLT_RUN_HEAD(head, fused_top_##source##_##operation)
// The same choice for the runs with a pop_local1 at the end. The two sets must agree on the kinds
// with their address macros, or the table would name a label that is not emitted.
#define ZOLT_PAIR_STORE_BODY(head, source, operation) \
    ZOLT_STATEMENT_OF(ZOLT_PAIR_STORE_BODY, ZOLT_PAIR_KIND_##operation(source), head, source, operation)
#define ZOLT_PAIR_STORE_BODY_frame(head, source, operation)
#define ZOLT_PAIR_STORE_BODY_byte(head, source, operation)
#define ZOLT_PAIR_STORE_BODY_one(head, source, operation)
#define ZOLT_PAIR_STORE_BODY_word(head, source, operation)
#define ZOLT_PAIR_STORE_BODY_hop(head, source, operation) \
    fused_pair_store_##head##_##source##_##operation: ZOLT_RUN_HEAD(head, fused_top_store_##source##_##operation)

// A field of the statement record at `record`, read where it lies in the
// table.
#define ZOLT_STATEMENT_FIELD(field) \
    read_field<decltype(fusion::StatementRecord::field)>(record + offsetof(fusion::StatementRecord, field))
// For a frame operand the record holds a distance from fb, and for the other kinds the value
// itself. The byte, one and word bodies differ in where the operation lies, not in how they read
// the operand.
#define ZOLT_SECOND_frame(operand) stack[fb + (operand)]
#define ZOLT_SECOND_byte(operand) (operand)
#define ZOLT_SECOND_one(operand) (operand)
#define ZOLT_SECOND_word(operand) (operand)
// Where the operation after the second push lies: the program counter
// comes from the run's own offset, not from its record, so that the next
// dispatch waits for no load.
#define ZOLT_OPERATION_AT_frame(p) ((p) + 4)
// Counted from the start p of the run, whose head takes two bytes: a push of a byte ends at p + 4
// and a push of one or zero at p + 3.
#define ZOLT_OPERATION_AT_byte(p) ((p) + 4)
#define ZOLT_OPERATION_AT_one(p) ((p) + 3)
// The push_word stands at p + 2 and its word at the next 4-byte boundary. For p at 4 the opcode is
// at 6, the word at 8 and the operation at 12.
#define ZOLT_OPERATION_AT_word(p) ((((p) + 6) & ~3u) + 4)
// modulo_signed is left out: its operation macro reads operation_at, which the statement bodies do
// not define, and these bodies make no test of a divisor.
#define ZOLT_STATEMENT_OPERATE_add ZOLT_OPERATE_add
#define ZOLT_STATEMENT_OPERATE_subtract ZOLT_OPERATE_subtract
#define ZOLT_STATEMENT_OPERATE_multiply_signed ZOLT_OPERATE_multiply_signed
#define ZOLT_STATEMENT_OPERATE_bitwise_and ZOLT_OPERATE_bitwise_and
#define ZOLT_STATEMENT_OPERATE_add_float ZOLT_OPERATE_add_float
#define ZOLT_STATEMENT_OPERATE_subtract_float ZOLT_OPERATE_subtract_float
#define ZOLT_STATEMENT_OPERATE_multiply_float ZOLT_OPERATE_multiply_float

// push head; push source; operation [; pop_local1], from the run's record:
// one test of the frame and the stack for all of them. The first operand
// is written before the second is read, which may be that word.
#define ZOLT_RUN_STATEMENT(kind, operation, stores)                                                             \
    {                                                                                                          \
        const auto* const record =                                                                             \
            reinterpret_cast<const uint8_t*>(fusion::find_loop_step(*fusion_table, size, at));                 \
        const uint32_t length = (stores) ? 4 : 3;                                                               \
        if (ZOLT_UNLIKELY(budget < length || sp > operand_stack_size - 2 ||                                    \
                          fb + ZOLT_STATEMENT_FIELD(reach) > sp || fb < ZOLT_STATEMENT_FIELD(low))) {           \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t a = stack[fb + ZOLT_STATEMENT_FIELD(first)];                                            \
        stack[sp] = a;                                                                                         \
        const uint32_t b = ZOLT_SECOND_##kind(ZOLT_STATEMENT_FIELD(second));                                   \
        const uint32_t result = ZOLT_STATEMENT_OPERATE_##operation(a, b);                                      \
        stack[sp] = result;                                                                                    \
        stack[sp + 1] = b;                                                                                     \
        pc = ZOLT_OPERATION_AT_##kind(at) + ((stores) ? 3 : 1);                                                \
        budget -= length - 1;                                                                                  \
        if (stores) {                                                                                           \
            stack[fb + ZOLT_STATEMENT_FIELD(store)] = result;                                                  \
            ZOLT_NEXT;                                                                                         \
        }                                                                                                      \
        ++sp;                                                                                                  \
        top = result;                                                                                          \
        ZOLT_NEXT_TOP;                                                                                         \
    }

// push head; push source; compare_signed or compare_float; a conditional
// jump, from the run's record. The stack index ends where it started.
#define ZOLT_RUN_STATEMENT_COMPARE(compare, kind)                                                              \
    statement_compare_##compare##_##kind: {                                                                    \
        const auto* const record =                                                                             \
            reinterpret_cast<const uint8_t*>(fusion::find_loop_step(*fusion_table, size, at));                 \
        const uint32_t word_offset = (ZOLT_OPERATION_AT_##kind(at) + 5) & ~3u;                                 \
        const uint32_t target = read_word(code, word_offset);                                                  \
        if (ZOLT_UNLIKELY(budget < 4 || sp > operand_stack_size - 2 || fb + ZOLT_STATEMENT_FIELD(reach) > sp || \
                          fb < ZOLT_STATEMENT_FIELD(low) || target >= size)) {                                 \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t a = stack[fb + ZOLT_STATEMENT_FIELD(first)];                                            \
        stack[sp] = a;                                                                                         \
        const uint32_t b = ZOLT_SECOND_##kind(ZOLT_STATEMENT_FIELD(second));                                   \
        const bool below = ZOLT_COMPARE_##compare(a, b, <);                                                    \
        const bool above = ZOLT_COMPARE_##compare(a, b, >);                                                    \
        stack[sp] = scalar::sign_word(below, above);                                                           \
        stack[sp + 1] = b;                                                                                     \
        budget -= 3;                                                                                           \
        const uint32_t sign_index = below ? 0 : above ? 2 : 1;                                                 \
        if ((ZOLT_STATEMENT_FIELD(taken) >> sign_index) & 1) {                                                 \
            pc = target;                                                                                       \
            ZOLT_NEXT_TOP;                                                                                     \
        }                                                                                                      \
        pc = word_offset + 4;                                                                                  \
        ZOLT_NEXT_TOP;                                                                                         \
    }

// The operations a statement body runs: all but the division.
#define ZOLT_EACH_STATEMENT_OPERATION(M, ...)                                                       \
    M(__VA_ARGS__, add) M(__VA_ARGS__, subtract) M(__VA_ARGS__, multiply_signed)                   \
    M(__VA_ARGS__, bitwise_and) M(__VA_ARGS__, add_float) M(__VA_ARGS__, subtract_float)           \
    M(__VA_ARGS__, multiply_float)
// Two labels for each kind and operation: the first leaves the result on the stack, the second
// pops it into a local. The last argument is a literal, so the branch that is not wanted falls
// away when compiled.
#define ZOLT_STATEMENT_BODIES(kind, operation)                          \
    statement_##kind##_##operation: ZOLT_RUN_STATEMENT(kind, operation, false) \
    statement_store_##kind##_##operation: ZOLT_RUN_STATEMENT(kind, operation, true)
// The label serves twice: as the table's entry for a run that starts with this push, and as the
// place where fused pairs and converted pushes go on after their head.
#define ZOLT_TOP_BODY(source, operation) \
    fused_top_##source##_##operation: ZOLT_RUN_TOP(source, operation, false)
// Ends in a pop_local1 and so moves the stack index one down in all, while the body without the
// store leaves it where it was.
#define ZOLT_TOP_STORE_BODY(source, operation) \
    fused_top_store_##source##_##operation: ZOLT_RUN_TOP(source, operation, true)
// Emits the hop bodies for r0 alone; the four kinds that read their record are written out one by
// one with ZOLT_RUN_STATEMENT_COMPARE below.
#define ZOLT_COMPARE_JUMP_BODY(head, source) \
    ZOLT_STATEMENT_OF(ZOLT_COMPARE_JUMP_BODY, ZOLT_STATEMENT_KIND_##source, head, source)
#define ZOLT_COMPARE_JUMP_BODY_frame(head, source)
#define ZOLT_COMPARE_JUMP_BODY_byte(head, source)
#define ZOLT_COMPARE_JUMP_BODY_one(head, source)
#define ZOLT_COMPARE_JUMP_BODY_word(head, source)
// The head is pushed here and becomes the top, which the shared body then compares with its own
// source.
#define ZOLT_COMPARE_JUMP_BODY_hop(head, source) \
    fused_compare_jump_##head##_##source: ZOLT_RUN_HEAD(head, fused_top_compare_jump_##source)
#define ZOLT_COMPARE_FLOAT_JUMP_BODY(head, source) \
    ZOLT_STATEMENT_OF(ZOLT_COMPARE_FLOAT_JUMP_BODY, ZOLT_STATEMENT_KIND_##source, head, source)
#define ZOLT_COMPARE_FLOAT_JUMP_BODY_frame(head, source)
#define ZOLT_COMPARE_FLOAT_JUMP_BODY_byte(head, source)
#define ZOLT_COMPARE_FLOAT_JUMP_BODY_one(head, source)
#define ZOLT_COMPARE_FLOAT_JUMP_BODY_word(head, source)
// The float counterpart of the hop above. It differs only in the body it jumps to, since pushing
// the head does not depend on the type compared.
#define ZOLT_COMPARE_FLOAT_JUMP_BODY_hop(head, source) \
    fused_compare_float_jump_##head##_##source: ZOLT_RUN_HEAD(head, fused_top_compare_float_jump_##source)
// The word signed is pasted into the comparison's name and chooses ZOLT_COMPARE_signed.
#define ZOLT_TOP_COMPARE_JUMP_BODY(unused, source) \
    fused_top_compare_jump_##source: ZOLT_RUN_TOP_COMPARE_JUMP(signed, source)
#define ZOLT_TOP_COMPARE_FLOAT_JUMP_BODY(unused, source) \
    fused_top_compare_float_jump_##source: ZOLT_RUN_TOP_COMPARE_JUMP(float, source)
// Both operands are on the stack already, so the run asks for two words and for no free one. The
// result goes to the local and also stays in the first operand's word, which is where the new
// stack index points.
#define ZOLT_OPERATION_STORE_BODY(unused, operation) \
    fused_operation_store_##operation: ZOLT_RUN_OPERATION_STORE(unused, operation)

// push_local1 a; push_byte k; multiply_signed; push_local1 b; add;
// push_word m; modulo_signed; pop_local1 c [; push_local1 x; push_byte j;
// bitwise_and; pop_local1 y]
#define ZOLT_HASH_STATEMENT_BODY(label, masked)                                                                \
    label: {                                                                                                   \
        const uint8_t* const p = code + at;                                                                    \
        const uint32_t word_offset = (at + 12) & ~3u;                                                          \
        const uint8_t* const q = code + word_offset;                                                           \
        const uint32_t divisor = read_word(code, word_offset);                                                 \
        const uint32_t first = p[1];                                                                           \
        const uint32_t second = p[6];                                                                          \
        const uint32_t store_local = q[6];                                                                     \
        if (ZOLT_UNLIKELY(budget < ((masked) ? 12 : 8) || sp > operand_stack_size - 2 || fb + first + 1 > sp ||  \
            fb + second > sp || divisor == 0 || fb + store_local + 1 > sp ||                                   \
            ((masked) && (fb + q[8] + 1 > sp || fb + q[13] + 1 > sp)))) {                                      \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t product = stack[fb + first] * p[3];                                                     \
        /* b pushed over the product may be the product's own word. */                                        \
        const uint32_t sum = product + (fb + second == sp ? product : stack[fb + second]);                     \
        const uint32_t result = scalar::signed_quotient(sum, divisor, true);                                   \
        stack[fb + store_local] = result;                                                                      \
        if (masked) {                                                                                          \
            const uint32_t mask = q[10];                                                                       \
            const uint32_t low = (q[8] == store_local ? result : stack[fb + q[8]]) & mask;                      \
            stack[sp] = low;                                                                                   \
            stack[sp + 1] = mask;                                                                              \
            stack[fb + q[13]] = low;                                                                           \
            pc = word_offset + 14;                                                                             \
            budget -= 11;                                                                                      \
        } else {                                                                                               \
            stack[sp] = result;                                                                                \
            stack[sp + 1] = divisor;                                                                           \
            pc = word_offset + 7;                                                                              \
            budget -= 7;                                                                                       \
        }                                                                                                      \
        ZOLT_NEXT;                                                                                             \
    }

// push source; a conditional jump
#define ZOLT_TEST_JUMP_BODY(unused, source)                                                                    \
    fused_test_jump_##source: {                                                                                \
        const uint32_t jump_at = ZOLT_SOURCE_END_##source(at);                                                \
        const uint32_t word_offset = (jump_at + 4) & ~3u;                                                      \
        const uint32_t condition = code[jump_at] - number_of(Opcode::jump_if_zero);                            \
        const uint32_t target = read_word(code, word_offset);                                                  \
        if (ZOLT_UNLIKELY(budget < 2 || condition > 5 || target >= size || sp > operand_stack_size - 1 ||      \
            !ZOLT_SOURCE_FITS_##source(at, sp))) {                                                             \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t value = ZOLT_SOURCE_VALUE_##source(at);                                                 \
        stack[sp] = value;                                                                                     \
        budget -= 1;                                                                                           \
        const uint32_t sign_index = scalar::to_s32(value) < 0 ? 0 : value != 0 ? 2 : 1;                        \
        if ((jump_masks[condition] >> sign_index) & 1) {                                                       \
            pc = target;                                                                                       \
            ZOLT_NEXT_TOP;                                                                                     \
        }                                                                                                      \
        pc = word_offset + 4;                                                                                  \
        ZOLT_NEXT_TOP;                                                                                         \
    }

// push source; pop_local1
#define ZOLT_MOVE_BODY(unused, source)                                                                         \
    fused_move_##source: {                                                                                     \
        const uint32_t store_at = ZOLT_SOURCE_END_##source(at);                                               \
        const uint32_t local = code[store_at + 1];                                                             \
        if (ZOLT_UNLIKELY(budget < 2 || sp > operand_stack_size - 1 || !ZOLT_SOURCE_FITS_##source(at, sp) ||   \
            fb + local + 1 > sp)) {                                                                            \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t value = ZOLT_SOURCE_VALUE_##source(at);                                                 \
        stack[sp] = value;                                                                                     \
        stack[fb + local] = value;                                                                             \
        budget -= 1;                                                                                           \
        pc = store_at + 2;                                                                                     \
        ZOLT_NEXT;                                                                                             \
    }

// push source; push_local1; pop_r0; get_element or set_element, on an
// array found without a call and a word inside its length; anything else
// runs the instructions one by one.
#define ZOLT_ELEMENT_BODY(unused, source)                                                                      \
    fused_element_##source: {                                                                                  \
        const uint32_t local_at = ZOLT_SOURCE_END_##source(at);                                               \
        const uint32_t array_local = code[local_at + 1];                                                       \
        const bool set = code[local_at + 3] == number_of(Opcode::set_element);                                 \
        if (ZOLT_UNLIKELY(budget < 4 || sp > operand_stack_size - 2 || !ZOLT_SOURCE_FITS_##source(at, sp) ||   \
            fb + array_local > sp || (set && sp == 0))) {                                                      \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t index = ZOLT_SOURCE_VALUE_##source(at);                                                 \
        stack[sp] = index;                                                                                     \
        const uint32_t handle = stack[fb + array_local];                                                       \
        ArrayObject* const array = find_array(handle);                                                         \
        if (ZOLT_UNLIKELY(array == nullptr)) {                                                                 \
            goto unfused;                                                                                      \
        }                                                                                                      \
        if (set) {                                                                                             \
            uint32_t previous = 0;                                                                             \
            if (ZOLT_UNLIKELY(!array->replace_element(index, top, previous))) {                               \
                goto unfused;                                                                                  \
            }                                                                                                  \
            r[0] = previous;                                                                                   \
            --sp;                                                                                              \
        } else {                                                                                               \
            r[0] = array->ArrayObject::get_element(index);                                                     \
        }                                                                                                      \
        stack[sp + 1 + (set ? 1 : 0)] = handle;                                                                \
        budget -= 3;                                                                                           \
        pc = local_at + 4;                                                                                     \
        ZOLT_NEXT;                                                                                             \
    }

// push value; push source; push_local1; pop_r0; set_element (a word written
// at the index pushed), on an array found without a call and a word inside
// its length; anything else runs the instructions one by one. The stack
// index ends where it started, so the top stays.
#define ZOLT_VALUE_ELEMENT_BODY(value, index)                                                                  \
    fused_value_element_##value##_##index: {                                                                   \
        const uint32_t index_at = ZOLT_SOURCE_END_##value(at);                                                \
        const uint32_t local_at = ZOLT_SOURCE_END_##index(index_at);                                          \
        const uint32_t array_local = code[local_at + 1];                                                       \
        if (ZOLT_UNLIKELY(budget < 5 || sp > operand_stack_size - 3 || !ZOLT_SOURCE_FITS_##value(at, sp) ||    \
            !ZOLT_SOURCE_FITS_##index(index_at, sp + 1) || fb + array_local > sp + 1)) {                       \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t word = ZOLT_SOURCE_VALUE_##value(at);                                                   \
        stack[sp] = word;                                                                                      \
        const uint32_t element = ZOLT_SOURCE_VALUE_##index(index_at);                                          \
        stack[sp + 1] = element;                                                                               \
        const uint32_t handle = stack[fb + array_local];                                                       \
        ArrayObject* const array = find_array(handle);                                                         \
        uint32_t previous = 0;                                                                                 \
        if (ZOLT_UNLIKELY(array == nullptr || !array->replace_element(element, word, previous))) {             \
            goto unfused;                                                                                      \
        }                                                                                                      \
        r[0] = previous;                                                                                       \
        stack[sp + 2] = handle;                                                                                \
        budget -= 4;                                                                                           \
        pc = local_at + 4;                                                                                     \
        ZOLT_NEXT_TOP;                                                                                         \
    }

// push source; push_local1; pop_r0; get_element; push_r0; a conditional
// jump, on an array found without a call; anything else runs the
// instructions one by one. The stack index ends where it started.
#define ZOLT_ELEMENT_TEST_BODY(unused, source)                                                                 \
    fused_element_test_##source: {                                                                             \
        const uint32_t local_at = ZOLT_SOURCE_END_##source(at);                                               \
        const uint32_t array_local = code[local_at + 1];                                                       \
        const uint32_t jump_at = local_at + 5;                                                                 \
        const uint32_t word_offset = (jump_at + 4) & ~3u;                                                      \
        const uint32_t condition = code[jump_at] - number_of(Opcode::jump_if_zero);                            \
        const uint32_t target = read_word(code, word_offset);                                                  \
        if (ZOLT_UNLIKELY(budget < 6 || condition > 5 || target >= size || sp > operand_stack_size - 2 ||      \
            !ZOLT_SOURCE_FITS_##source(at, sp) || fb + array_local > sp)) {                                    \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t index = ZOLT_SOURCE_VALUE_##source(at);                                                 \
        stack[sp] = index;                                                                                     \
        const uint32_t handle = stack[fb + array_local];                                                       \
        const ArrayObject* const array = find_array(handle);                                                   \
        if (ZOLT_UNLIKELY(array == nullptr)) {                                                                 \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t value = array->ArrayObject::get_element(index);                                         \
        r[0] = value;                                                                                          \
        stack[sp] = value;                                                                                     \
        stack[sp + 1] = handle;                                                                                \
        budget -= 5;                                                                                           \
        const uint32_t sign_index = scalar::to_s32(value) < 0 ? 0 : value != 0 ? 2 : 1;                        \
        if ((jump_masks[condition] >> sign_index) & 1) {                                                       \
            pc = target;                                                                                       \
            ZOLT_NEXT_TOP;                                                                                     \
        }                                                                                                      \
        pc = word_offset + 4;                                                                                  \
        ZOLT_NEXT_TOP;                                                                                         \
    }

// push source; push_local1; pop_r0; append_element, on an array found
// without a call; anything else runs the instructions one by one.
#define ZOLT_APPEND_BODY(unused, source)                                                                       \
    fused_append_##source: {                                                                                   \
        const uint32_t local_at = ZOLT_SOURCE_END_##source(at);                                               \
        const uint32_t array_local = code[local_at + 1];                                                       \
        if (ZOLT_UNLIKELY(budget < 4 || sp > operand_stack_size - 2 || !ZOLT_SOURCE_FITS_##source(at, sp) ||   \
            fb + array_local > sp)) {                                                                          \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t value = ZOLT_SOURCE_VALUE_##source(at);                                                 \
        stack[sp] = value;                                                                                     \
        const uint32_t handle = stack[fb + array_local];                                                       \
        ArrayObject* const array = find_array(handle);                                                         \
        if (ZOLT_UNLIKELY(array == nullptr)) {                                                                 \
            goto unfused;                                                                                      \
        }                                                                                                      \
        r[0] = array->ArrayObject::append_element(value);                                                      \
        stack[sp + 1] = handle;                                                                                \
        budget -= 3;                                                                                           \
        pc = local_at + 4;                                                                                     \
        ZOLT_NEXT_TOP;                                                                                         \
    }

// push_local1 i; a step (push_local1, push_byte, or push_one or push_zero);
// add or subtract; pop_local1 j; jump, to push_local1 p; push source;
// compare_signed or compare_float; a conditional jump. The operands are
// those decoded when the table was built, for the code it was built from.
// A constant step or limit is one body, whichever push it is. Every test
// comes before the store; the test's pushes read after it, the counter
// stored without a load that waits for the store.
// A field of the record at `loop`, read where it lies in the table.
#define ZOLT_LOOP_FIELD(field) \
    read_field<decltype(fusion::LoopStep::field)>(loop + offsetof(fusion::LoopStep, field))
// For a local step the record holds the local's number, for a constant the value itself.
#define ZOLT_STEP_VALUE_local(operand) stack[fb + (operand)]
#define ZOLT_STEP_VALUE_constant(operand) (operand)
// The sum wraps in 32 bits. The constant form below does not look at the subtract field, so a
// constant step downwards works as a wrapped addition: adding 0xFFFFFFFF takes one off.
#define ZOLT_STEP_SUM_local(value, step) (ZOLT_LOOP_FIELD(subtract) != 0 ? (value) - (step) : (value) + (step))
#define ZOLT_STEP_SUM_constant(value, step) ((value) + (step))
// The comma expression uses the operand, which avoids a warning about a variable without use, and
// yields true.
#define ZOLT_LIMIT_FITS_local(operand) ((void)(operand), true)
// Below the frame base, which the reach test put at most at the stack index.
#define ZOLT_LIMIT_FITS_argument(operand) (fb >= 4 + (operand))
#define ZOLT_LIMIT_FITS_constant(operand) ((void)(operand), true)
#define ZOLT_LIMIT_FITS_r0(operand) ((void)(operand), true)
#define ZOLT_LIMIT_VALUE_local(operand) stack[fb + (operand)]
// Argument 0 is the word under the three words of the call frame, as in ZOLT_PUSH_ARGUMENTS.
#define ZOLT_LIMIT_VALUE_argument(operand) stack[fb - 4 - (operand)]
#define ZOLT_LIMIT_VALUE_constant(operand) (operand)
// Read from the register at the time of the test; the record's limit field plays no part.
#define ZOLT_LIMIT_VALUE_r0(operand) r[0]
// Nine instructions, from the counter's push to the conditional jump, in one pass. The sum is
// stored before the tested word and the limit are read, since either may name the stored local.
// With a counter of 4, a step of 1 and a limit of 5, the sum is 5, the two compare equal and
// sign_index is 1, so the jump is taken if bit 1 of the taken field is set. Both ways reload top,
// because the stored local may be the topmost word.
#define ZOLT_STEP_BODY(kind, source)                                                                           \
    fused_step_##kind##_##source: {                                                                            \
        const auto* const loop = reinterpret_cast<const uint8_t*>(fusion::find_loop_step(*fusion_table, size, at)); \
        const uint32_t target = ZOLT_LOOP_FIELD(target);                                                       \
        const uint32_t limit_operand = ZOLT_LOOP_FIELD(limit);                                                 \
        if (ZOLT_UNLIKELY(budget < 9 || sp > operand_stack_size - 2 || fb + ZOLT_LOOP_FIELD(reach) > sp ||     \
            !ZOLT_LIMIT_FITS_##source(limit_operand))) {                                                       \
            goto unfused;                                                                                      \
        }                                                                                                      \
        const uint32_t value = stack[fb + ZOLT_LOOP_FIELD(counter)];                                           \
        stack[sp] = value;                                                                                     \
        const uint32_t step = ZOLT_STEP_VALUE_##kind(ZOLT_LOOP_FIELD(step));                                   \
        const uint32_t sum = ZOLT_STEP_SUM_##kind(value, step);                                                \
        const uint32_t store = ZOLT_LOOP_FIELD(store);                                                         \
        const uint32_t tested_local = ZOLT_LOOP_FIELD(tested);                                                 \
        stack[fb + store] = sum;                                                                               \
        const uint32_t tested = tested_local == store ? sum : stack[fb + tested_local];                        \
        stack[sp] = tested;                                                                                    \
        const uint32_t limit = ZOLT_LIMIT_VALUE_##source(limit_operand);                                       \
        bool below = scalar::to_s32(tested) < scalar::to_s32(limit);                                           \
        bool above = scalar::to_s32(tested) > scalar::to_s32(limit);                                           \
        if (ZOLT_UNLIKELY(ZOLT_LOOP_FIELD(float_compare) != 0)) {                                              \
            below = word_to_float(tested) < word_to_float(limit);                                              \
            above = word_to_float(tested) > word_to_float(limit);                                              \
        }                                                                                                      \
        stack[sp] = scalar::sign_word(below, above);                                                           \
        stack[sp + 1] = limit;                                                                                 \
        budget -= 8;                                                                                           \
        const uint32_t sign_index = below ? 0 : above ? 2 : 1;                                                 \
        if ((ZOLT_LOOP_FIELD(taken) >> sign_index) & 1) {                                                      \
            pc = target;                                                                                       \
            ZOLT_NEXT;                                                                                         \
        }                                                                                                      \
        pc = ZOLT_LOOP_FIELD(past);                                                                            \
        ZOLT_NEXT;                                                                                             \
    }
// An array word written as a counted loop's whole body, with its step and
// test, runs out of line (see run_element_step).
#define ZOLT_ELEMENT_STEP_BODY(kind, local_step)                                                               \
    fused_element_step_##kind: {                                                                               \
        context.stack_index = sp;                                                                              \
        context.frame_base = fb;                                                                               \
        const ElementStepExit exit = run_element_step<local_step>(context, at, budget);                        \
        sp = context.stack_index;                                                                              \
        fb = context.frame_base;                                                                               \
        code = context.code_start;                                                                             \
        size = context.code_size;                                                                              \
        budget = exit.budget;                                                                                  \
        if (ZOLT_UNLIKELY(exit.pc == element_step_unfused)) {                                                  \
            goto unfused;                                                                                      \
        }                                                                                                      \
        pc = exit.pc;                                                                                          \
        ZOLT_NEXT;                                                                                             \
    }
// Which body runs each kind of step and of limit.
#define ZOLT_STEP_KIND_local local
// The pushes of a byte, a word and one differ in their encoding alone. The record has them decoded
// already, so they share the constant body.
#define ZOLT_STEP_KIND_byte constant
#define ZOLT_STEP_KIND_one constant
#define ZOLT_LIMIT_KIND_local local
#define ZOLT_LIMIT_KIND_argument argument
#define ZOLT_LIMIT_KIND_byte constant
#define ZOLT_LIMIT_KIND_word constant
#define ZOLT_LIMIT_KIND_one constant
#define ZOLT_LIMIT_KIND_r0 r0
// Pastes its arguments, so it has to be reached through ZOLT_STEP_LABEL_OF, which gives the kind
// macros the chance to expand first.
#define ZOLT_STEP_LABEL(kind, source) &&fused_step_##kind##_##source,
#define ZOLT_STEP_LABEL_OF(kind, source) ZOLT_STEP_LABEL(kind, source)
// The eight bodies there are: two kinds of step by four kinds of limit. ZOLT_STEP_ADDRESS maps the
// 18 runs onto them.
#define ZOLT_EACH_STEP_BODY(M)                                                                                 \
    M(local, local) M(local, argument) M(local, constant) M(local, r0)                                         \
    M(constant, local) M(constant, argument) M(constant, constant) M(constant, r0)

// For a run that starts at the second operand's push, with the first operand on the stack already.
// The hop bodies jump to the same labels.
#define ZOLT_TOP_COMPARE_JUMP_ADDRESS(unused, source) &&fused_top_compare_jump_##source,
#define ZOLT_TOP_COMPARE_FLOAT_JUMP_ADDRESS(unused, source) &&fused_top_compare_float_jump_##source,
// These runs test a pushed word against 0 without a comparison opcode: negative, zero and positive
// are bits 0, 1 and 2 of jump_masks.
#define ZOLT_TEST_JUMP_ADDRESS(unused, source) &&fused_test_jump_##source,
// The value passes through the word at the stack index on its way to the local, so that word is
// written too and one free word is needed.
#define ZOLT_MOVE_ADDRESS(unused, source) &&fused_move_##source,
// One entry for reading and writing alike; the body looks at the run's last opcode to tell
// set_element from get_element.
#define ZOLT_ELEMENT_ADDRESS(unused, source) &&fused_element_##source,
// Turns the names of the pushes into the kinds of body: a byte step with a word limit leads to
// fused_step_constant_constant.
#define ZOLT_STEP_ADDRESS(kind, source) ZOLT_STEP_LABEL_OF(ZOLT_STEP_KIND_##kind, ZOLT_LIMIT_KIND_##source)
#define ZOLT_VALUE_ELEMENT_ADDRESS(value, index) &&fused_value_element_##value##_##index,
// The appended value is popped again, so the stack index ends where it started and top stays
// right; r0 takes what append_element returns.
#define ZOLT_APPEND_ADDRESS(unused, source) &&fused_append_##source,
// Six instructions from the index to the jump. The word read passes through r0 and stays there, as
// pop_r0 and get_element would have left it.
#define ZOLT_ELEMENT_TEST_ADDRESS(unused, source) &&fused_element_test_##source,

    // The labels come from the opcode list, so the table cannot drift from
    // the numbering; bytes above the list fault like an invalid opcode.
#define ZOLT_BODY_ADDRESS(number, name, operand, pops, pushes, flags) &&op_##name,
    // Indexed by the fusion table's entries and, from unfused, by a bare opcode byte. The opcode
    // bodies come first, then eight entries that fault, then the runs from fusion::first_run on,
    // with block_entry and code_end as the last two. The order has to follow the run numbers in
    // fusion: an entry in the wrong place would run another run's body on these instructions.
    static const void* const dispatch_table[] = {
        ZOLT_OPCODE_LIST(ZOLT_BODY_ADDRESS)
        &&no_body, &&no_body, &&no_body, &&no_body, &&no_body, &&no_body, &&no_body, &&no_body,
        ZOLT_EACH_PAIR(ZOLT_PAIR_ADDRESS)
        ZOLT_EACH_PAIR(ZOLT_PAIR_STORE_ADDRESS)
        ZOLT_EACH_TOP(ZOLT_TOP_ADDRESS)
        ZOLT_EACH_TOP(ZOLT_TOP_STORE_ADDRESS)
        ZOLT_EACH_COMPARE_JUMP(ZOLT_COMPARE_JUMP_ADDRESS)
        ZOLT_EACH_OPERATION(ZOLT_OPERATION_STORE_ADDRESS, )
        &&fused_count_down, &&fused_local_to_r0, &&fused_compare_then_jump, &&fused_local_to_float,
        ZOLT_EACH_TOP(ZOLT_FLOAT_PAIR_ADDRESS)
        ZOLT_EACH_TOP(ZOLT_FLOAT_PAIR_STORE_ADDRESS)
        ZOLT_EACH_SOURCE(ZOLT_FLOAT_STATEMENT_ADDRESS, )
        &&fused_hash_statement, &&fused_masked_hash_statement, &&fused_float_blend, &&fused_count_up,
        ZOLT_EACH_SOURCE(ZOLT_TOP_COMPARE_JUMP_ADDRESS, )
        ZOLT_EACH_SOURCE(ZOLT_TOP_COMPARE_FLOAT_JUMP_ADDRESS, )
        ZOLT_EACH_SOURCE(ZOLT_TEST_JUMP_ADDRESS, )
        ZOLT_EACH_SOURCE(ZOLT_MOVE_ADDRESS, )
        ZOLT_EACH_SOURCE(ZOLT_ELEMENT_ADDRESS, )
        ZOLT_EACH_STEP_RUN(ZOLT_STEP_ADDRESS)
        ZOLT_EACH_VALUE_ELEMENT(ZOLT_VALUE_ELEMENT_ADDRESS)
        ZOLT_EACH_SOURCE(ZOLT_APPEND_ADDRESS, )
        ZOLT_EACH_SOURCE(ZOLT_ELEMENT_TEST_ADDRESS, )
        &&fused_element_step_local, &&fused_element_step_constant,
        &&fused_store_test,
        ZOLT_EACH_COMPARE_JUMP(ZOLT_COMPARE_FLOAT_JUMP_ADDRESS)
        &&block_entry,
        &&code_end,
    };
#undef ZOLT_BODY_ADDRESS
    // The eight entries that fault lie between the last opcode and the first run, and the run
    // numbers count on them.
    static_assert(opcode_count + 8 == fusion::first_run);
    // An entry too many or too few in one of the lists would shift the bodies behind it. This
    // catches a change in their number, though not one in their order.
    static_assert(sizeof dispatch_table / sizeof dispatch_table[0] == fusion::run_end);

    // pc is at most size here, so the fusion table has an entry for it.
    budget = instructions_per_slice;
    ZOLT_DISPATCH;

// Reached from ZOLT_NEXT_TOP with a body finished, pc at the next instruction and top right. The
// state is therefore whole: it can be saved for a later run, or the loop can go on with a fresh
// budget if no other thread is due.
slice_end:
    if (is_other_thread_due()) {
        context.program_counter = pc;
        context.stack_index = sp;
        context.frame_base = fb;
        task->save_frame(context);
        return 1;
    }
    budget = instructions_per_slice;
    ZOLT_DISPATCH;

    // From here on there is one body per opcode, or one for a group. A body tests the stack
    // limits, reads its operands, acts and dispatches to the next. While it runs, at stays on the
    // opcode, so a jump to fault records the right offset.
    op_nop:
        ZOLT_CHECK_STACK(nop);
        ZOLT_NEXT_TOP;
    // Goes through ZOLT_CALL_OUT because the helper may change the stack, the code or the task
    // itself. If it reports anything but next or after_call, the macro leaves for stopped and
    // ZOLT_NEXT is not reached.
    op_start_task:
        ZOLT_CHECK_STACK(start_task);
        ZOLT_CALL_OUT(start_task_opcode(context, running));
        ZOLT_NEXT;
    // Ends the task the way running into the code end does, and not as a fault; pc already stands
    // behind the opcode.
    op_end_task:
        ZOLT_CHECK_STACK(end_task);
        goto end_normally;
    // If the helper asks to suspend, stopped saves the frame as the helper left it in the context.
    // pc was written there before the call and already points behind this opcode, so that is where
    // the task resumes unless the helper moved it.
    op_wait:
        ZOLT_CHECK_STACK(wait);
        ZOLT_CALL_OUT(wait_opcode(context, running));
        ZOLT_NEXT;
    // Like op_wait, this may stop the loop in the middle of a slice; the remaining budget is then
    // dropped, and the next run starts with a full one.
    op_wait_semaphore:
        ZOLT_CHECK_STACK(wait_semaphore);
        ZOLT_CALL_OUT(wait_semaphore_opcode(context, running));
        ZOLT_NEXT;
    op_signal_semaphore:
        ZOLT_CHECK_STACK(signal_semaphore);
        ZOLT_CALL_OUT(signal_semaphore_opcode(context, running));
        ZOLT_NEXT;
    // Called without ZOLT_CALL_OUT: sp, fb, pc and the code pointer are neither written out nor
    // read back, and the result is not looked at. The helper must therefore leave the stack, the
    // code and the running task in place.
    op_post_message:
        ZOLT_CHECK_STACK(post_message);
        post_message_opcode(context, running);
        ZOLT_NEXT;
    // Creating and destroying objects go through the call out, which also forgets known_reference,
    // so the next op_call looks its target up again.
    op_create_object:
        ZOLT_CHECK_STACK(create_object);
        ZOLT_CALL_OUT(create_object_opcode(context, running));
        ZOLT_NEXT;
    // The object destroyed may be the running task itself. That is the case in which a helper
    // reports destroyed, and the loop then returns without touching the task again.
    op_destroy_object:
        ZOLT_CHECK_STACK(destroy_object);
        ZOLT_CALL_OUT(destroy_object_opcode(context, running));
        ZOLT_NEXT;
    op_shake_resources:
        ZOLT_CHECK_STACK(shake_resources);
        ZOLT_CALL_OUT(shake_resources_opcode(context, running));
        ZOLT_NEXT;
    // Reading or appending a word of an array runs no script and moves no
    // code, so it stays in the loop; other objects take the general path.
    op_get_element:
        ZOLT_CHECK_STACK(get_element);
        // The handle alone tells the type of the server that owns the object, so other kinds of
        // object are sorted out before the lookup.
        if (get_handle_server_type(r[0]) == server_type::array) {
            const auto* const array = static_cast<const ArrayObject*>(get_object(r[0]));
            const uint32_t index = top;
            --sp;
            // A handle that finds no object reads as 0. The qualified name calls ArrayObject's own
            // function directly, without a virtual call.
            r[0] = array != nullptr ? array->ArrayObject::get_element(index) : 0;
            ZOLT_NEXT;
        }
        // Nothing has been popped yet, and the general body reads the opcode from the code again,
        // so it can be entered from here without preparation.
        goto element_opcodes;
    // The value is popped, and r0 changes from the array's handle to what append_element returns,
    // or to 0 when the handle finds no array.
    op_append_element:
        ZOLT_CHECK_STACK(append_element);
        if (get_handle_server_type(r[0]) == server_type::array) {
            auto* const array = static_cast<ArrayObject*>(get_object(r[0]));
            const uint32_t value = top;
            --sp;
            r[0] = array != nullptr ? array->ArrayObject::append_element(value) : 0;
            ZOLT_NEXT;
        }
        goto element_opcodes;
    // The index is on top, the value below it and the array's handle in r0. replace_element
    // returns the old word through its last argument, which is r0 itself; find_array has read the
    // handle before that. When the call returns false, the general path starts over from r0, so
    // the handle must still be there.
    op_set_element:
        ZOLT_CHECK_STACK(set_element);
        // A word inside the array's length; growing it takes the general path.
        if (ArrayObject* const array = find_array(r[0]);
            array != nullptr && array->replace_element(top, stack[sp - 2], r[0])) {
            sp -= 2;
            ZOLT_NEXT;
        }
        goto element_opcodes;
    // Three opcodes of their own and the fallbacks of the three bodies above meet here. The opcode
    // is read from the code, so the helper can tell them apart.
    op_set_child_element:
    op_insert_element:
    op_remove_element:
    element_opcodes:
        ZOLT_CHECK_SHARED_STACK;
        ZOLT_CALL_OUT(element_opcode(context, static_cast<Opcode>(opcode)));
        ZOLT_NEXT;
    op_append_text: {
        ZOLT_CHECK_STACK(append_text);
        ZOLT_READ_WORDS(1);
        // The length counts units of two bytes: 5 units are the 10 bytes behind the length word.
        // The sum is formed in 64 bits, so a huge length cannot wrap past the test.
        const uint32_t length = read_word(code, word_offset);
        if (uint64_t{pc} + uint64_t{length} * 2 > size) {
            goto fault;
        }
        const uint8_t* const literal = code + pc;
        // Moved before the call out, which writes pc to the context, so the script goes on behind
        // the literal and not inside it.
        pc += length * 2;
        ZOLT_CALL_OUT(string_opcode(context, running, Opcode::append_text, literal, length));
        ZOLT_NEXT;
    }
    // The string opcodes that carry no literal in the code, hence the null pointer and the length
    // of 0. The helper picks the operation by the opcode.
    op_clear_string:
    op_append_unit:
    op_append_string:
    op_append_string_and_destroy:
    op_append_substring:
    op_append_unsigned:
    op_append_signed:
    op_append_float:
        ZOLT_CHECK_SHARED_STACK;
        ZOLT_CALL_OUT(string_opcode(context, running, static_cast<Opcode>(opcode), nullptr, 0));
        ZOLT_NEXT;
    op_get_context:
        ZOLT_CHECK_STACK(get_context);
        r[0] = task->get_context_handle();
        ZOLT_NEXT;
    op_set_context:
        ZOLT_CHECK_STACK(set_context);
        set_context_opcode(running, r[0]);
        ZOLT_NEXT;
    // Writes the stack without touching top, so the body ends in ZOLT_NEXT, which reloads it.
    op_push_context:
        ZOLT_CHECK_STACK(push_context);
        stack[sp++] = task->get_context_handle();
        ZOLT_NEXT;
    // The decrement comes first, so the helper is given the word that was on top, and sp is final
    // before the helper runs.
    op_pop_context:
        ZOLT_CHECK_STACK(pop_context);
        set_context_opcode(running, stack[--sp]);
        ZOLT_NEXT;
    // r0 is both the operand and the result, so the handle passed in is gone afterwards unless the
    // script has kept it elsewhere.
    op_resolve_object:
        ZOLT_CHECK_STACK(resolve_object);
        r[0] = resolve_object_opcode(r[0]);
        ZOLT_NEXT;
    // The handle taken on entry. It still holds here, because the check after a call out stops the
    // loop once the task has another one.
    op_get_task:
        ZOLT_CHECK_STACK(get_task);
        r[0] = running.handle;
        ZOLT_NEXT;
    // Six opcodes share one body. They go through the call out, so the helper may stop the task as
    // well as change the stack.
    op_get_property:
    op_get_property_type:
    op_set_property_component:
    op_set_property:
    op_set_link_property:
    op_remove_property:
        ZOLT_CHECK_SHARED_STACK;
        ZOLT_CALL_OUT(property_opcode(context, running, static_cast<Opcode>(opcode)));
        ZOLT_NEXT;
    // Tries the cheap ways first: a builtin, then the reference entered last, then an entry in the
    // running code object, and at the end the general call, which may load code and switch to
    // another object. pc already stands behind the operand, and that is the return offset the
    // frame keeps.
    op_call: {
        ZOLT_CHECK_STACK(call);
        ZOLT_READ_WORDS(1);
        const uint32_t reference = read_word(code, word_offset);
        if (get_code_chain_index(reference) == builtin_chain_index) {
            ZOLT_CALL_OUT(call_builtin_opcode(context, running, get_code_entry_index(reference)));
            ZOLT_NEXT;
        }
        // Saves the lookup for a call that a loop repeats. ZOLT_CALL_OUT forgets the reference
        // before the code can change, so the remembered offset still lies inside the code.
        if (reference == known_reference) {
            ZOLT_ENTER_CALL(known_entry_offset);
        }
        const uint32_t entry_offset = find_running_entry(context, reference);
        // An offset of size or more means that the reference was not resolved to a place in this
        // code, and the general call has to deal with it. What passes is remembered before the
        // call is entered.
        if (entry_offset < size) {
            known_reference = reference;
            known_entry_offset = entry_offset;
            ZOLT_ENTER_CALL(entry_offset);
        }
        ZOLT_CALL_OUT(call_code_reference(context, running, reference));
        ZOLT_NEXT;
    }
    op_call_popped: {
        ZOLT_CHECK_STACK(call_popped);
        // The reference is popped before the call, so the callee finds its arguments directly
        // below the frame words. top is stale until ZOLT_NEXT reloads it.
        const uint32_t reference = stack[--sp];
        ZOLT_CALL_OUT(call_code_reference(context, running, reference));
        ZOLT_NEXT;
    }
    // The target is an offset in the running code, read from the instruction itself, so no code
    // object is looked up. It is tested before the frame is pushed, and a fault leaves the stack
    // as it was.
    op_call_local: {
        ZOLT_CHECK_STACK(call_local);
        ZOLT_READ_WORDS(1);
        const uint32_t target = read_word(code, word_offset);
        if (target >= size) {
            goto fault;
        }
        ZOLT_ENTER_CALL(target);
    }
    op_return_to_caller: {
        ZOLT_CHECK_STACK(return_to_caller);
        // A return within the running code object stays here; the rest
        // goes out of line.
        if (const uint32_t* const caller = find_running_caller(context, stack, fb)) {
            // Drops the locals and the frame words in one step. With fb at 13 and a frame of three
            // words, sp becomes 10, and what lies below, the arguments among it, stays for the
            // caller.
            sp = fb - call_frame_size;
            // caller points into the stack, and moving sp changes no words, so the return offset
            // can still be read from it afterwards.
            fb = caller[0];
            pc = caller[2];
            // The return offset is a stack word that a script can overwrite, so it is tested like
            // a jump target.
            if (pc >= size) {
                goto fault;
            }
            ZOLT_NEXT;
        }
        // return_from_call deals with the outermost frame, with a caller in another code object
        // and with frame words that do not hold up. For the outermost frame it reports end, and
        // the task ends normally.
        ZOLT_CALL_OUT(return_from_call(context, running));
        ZOLT_NEXT;
    }
    // ZOLT_READ_WORDS first sets pc behind the operand; ZOLT_JUMP then replaces it with the
    // target.
    op_jump: {
        ZOLT_CHECK_STACK(jump);
        ZOLT_READ_WORDS(1);
        ZOLT_JUMP(read_word(code, word_offset));
        ZOLT_NEXT;
    }
    // The fused runs use opcode - jump_if_zero as an index into jump_masks, so the six conditional
    // jumps have to keep this order in the numbering. In the single bodies the word is popped
    // whether or not the jump is taken, and without a jump pc stays behind the operand. A target
    // outside the code faults when the jump is taken and goes unnoticed otherwise.
    op_jump_if_zero:
        ZOLT_CHECK_STACK(jump_if_zero);
        ZOLT_JUMP_IF(value == 0);
    op_jump_if_not_zero:
        ZOLT_CHECK_STACK(jump_if_not_zero);
        ZOLT_JUMP_IF(value != 0);
    op_jump_if_negative:
        ZOLT_CHECK_STACK(jump_if_negative);
        ZOLT_JUMP_IF(value < 0);
    op_jump_if_not_positive:
        ZOLT_CHECK_STACK(jump_if_not_positive);
        ZOLT_JUMP_IF(value <= 0);
    op_jump_if_positive:
        ZOLT_CHECK_STACK(jump_if_positive);
        ZOLT_JUMP_IF(value > 0);
    op_jump_if_not_negative:
        ZOLT_CHECK_STACK(jump_if_not_negative);
        ZOLT_JUMP_IF(value >= 0);
    // One body for each register, so that the register's place is a constant of the body and need
    // not be worked out from the opcode.
    op_set_r0:
        ZOLT_CHECK_STACK(set_r0);
        ZOLT_SET_REGISTER(0);
    op_set_r1:
        ZOLT_CHECK_STACK(set_r1);
        ZOLT_SET_REGISTER(1);
    op_set_r2:
        ZOLT_CHECK_STACK(set_r2);
        ZOLT_SET_REGISTER(2);
    op_set_r3:
        ZOLT_CHECK_STACK(set_r3);
        ZOLT_SET_REGISTER(3);
    op_set_r4:
        ZOLT_CHECK_STACK(set_r4);
        ZOLT_SET_REGISTER(4);
    op_set_r5:
        ZOLT_CHECK_STACK(set_r5);
        ZOLT_SET_REGISTER(5);
    op_set_r6:
        ZOLT_CHECK_STACK(set_r6);
        ZOLT_SET_REGISTER(6);
    op_set_r7:
        ZOLT_CHECK_STACK(set_r7);
        ZOLT_SET_REGISTER(7);
    // The word pushed comes from the register file and not from the stack, so it is written to
    // both top and the stack word.
    op_push_r0:
        ZOLT_CHECK_STACK(push_r0);
        ZOLT_PUSH_REGISTER(0);
    op_push_r1:
        ZOLT_CHECK_STACK(push_r1);
        ZOLT_PUSH_REGISTER(1);
    op_push_r2:
        ZOLT_CHECK_STACK(push_r2);
        ZOLT_PUSH_REGISTER(2);
    op_push_r3:
        ZOLT_CHECK_STACK(push_r3);
        ZOLT_PUSH_REGISTER(3);
    op_push_r4:
        ZOLT_CHECK_STACK(push_r4);
        ZOLT_PUSH_REGISTER(4);
    op_push_r5:
        ZOLT_CHECK_STACK(push_r5);
        ZOLT_PUSH_REGISTER(5);
    op_push_r6:
        ZOLT_CHECK_STACK(push_r6);
        ZOLT_PUSH_REGISTER(6);
    op_push_r7:
        ZOLT_CHECK_STACK(push_r7);
        ZOLT_PUSH_REGISTER(7);
    // The difference of the opcodes, 0 or 1, picks the even or the odd registers, so push_odd has
    // to follow push_even in the numbering. The highest goes first: r6, r4, r2, r0, which leaves
    // r0 on top.
    op_push_even:
    op_push_odd:
        ZOLT_CHECK_SHARED_STACK;
        for (uint32_t n = 4; n > 0; --n) {
            stack[sp++] = r[2 * (n - 1) + (opcode - number_of(Opcode::push_even))];
        }
        ZOLT_NEXT;
    // Pushes r7 first and r0 last, the order from which op_pop_all can take them back.
    op_push_all:
        ZOLT_CHECK_STACK(push_all);
        for (uint32_t n = 8; n > 0; --n) {
            stack[sp++] = r[n - 1];
        }
        ZOLT_NEXT;
    // The reload in ZOLT_NEXT has to follow the change of sp, or it would fetch the word just
    // popped.
    op_pop_r0:
        ZOLT_CHECK_STACK(pop_r0);
        ZOLT_POP_REGISTER(0);
    op_pop_r1:
        ZOLT_CHECK_STACK(pop_r1);
        ZOLT_POP_REGISTER(1);
    op_pop_r2:
        ZOLT_CHECK_STACK(pop_r2);
        ZOLT_POP_REGISTER(2);
    op_pop_r3:
        ZOLT_CHECK_STACK(pop_r3);
        ZOLT_POP_REGISTER(3);
    op_pop_r4:
        ZOLT_CHECK_STACK(pop_r4);
        ZOLT_POP_REGISTER(4);
    op_pop_r5:
        ZOLT_CHECK_STACK(pop_r5);
        ZOLT_POP_REGISTER(5);
    op_pop_r6:
        ZOLT_CHECK_STACK(pop_r6);
        ZOLT_POP_REGISTER(6);
    op_pop_r7:
        ZOLT_CHECK_STACK(pop_r7);
        ZOLT_POP_REGISTER(7);
    // Starts with the lowest register, which push_even or push_odd left on top, so a push and the
    // matching pop restore the registers. As there, the odd opcode must follow the even one.
    op_pop_even:
    op_pop_odd:
        ZOLT_CHECK_SHARED_STACK;
        for (uint32_t n = 0; n < 4; ++n) {
            r[2 * n + (opcode - number_of(Opcode::pop_even))] = stack[--sp];
        }
        ZOLT_NEXT;
    // The topmost word goes to r0 and the eighth to r7, the reverse of op_push_all.
    op_pop_all:
        ZOLT_CHECK_STACK(pop_all);
        for (uint32_t n = 0; n < 8; ++n) {
            r[n] = stack[--sp];
        }
        ZOLT_NEXT;
    op_push_word: {
        ZOLT_CHECK_STACK(push_word);
        ZOLT_READ_WORDS(1);
        const uint32_t word = read_word(code, word_offset);
        // Written before the shortcut below, so the constant stays above the stack index there
        // too, as if the push had run alone.
        stack[sp] = word;
        // A constant pushed only to be the second operand of the float
        // addition, subtraction or product that follows: both run at
        // once, each counted against the slice, with the same result.
        if (pc < size && budget > 1 && sp > 0) {
            // sp is above 0, so there is a first operand below the constant, and pc is below size,
            // so this byte may be read. With a budget of 1 the slice ends after the push and the
            // shortcut is not tried.
            const uint8_t next = code[pc];
            if (next == number_of(Opcode::add_float) || next == number_of(Opcode::subtract_float) ||
                next == number_of(Opcode::multiply_float)) {
                --budget;
                // at moves to the operation and pc behind it, as the operation's own dispatch
                // would have set them.
                at = pc++;
                const float a = word_to_float(top);
                const float b = word_to_float(word);
                top = float_to_word(next == number_of(Opcode::add_float)        ? a + b
                                    : next == number_of(Opcode::subtract_float) ? a - b
                                                                                : a * b);
                // The result replaces the first operand. sp ends where it began: one up for the
                // push and one down for the operation.
                stack[sp - 1] = top;
                ZOLT_NEXT_TOP;
            }
        }
        top = word;
        ++sp;
        ZOLT_NEXT_TOP;
    }
    // The words follow each other from one aligned offset. For an opcode at 2, two words lie at 4
    // and 8 and pc becomes 12.
    op_push_words2:
        ZOLT_CHECK_STACK(push_words2);
        ZOLT_PUSH_WORDS(2);
    op_push_words3:
        ZOLT_CHECK_STACK(push_words3);
        ZOLT_PUSH_WORDS(3);
    op_push_words4:
        ZOLT_CHECK_STACK(push_words4);
        ZOLT_PUSH_WORDS(4);
    op_push_zero:
        ZOLT_CHECK_STACK(push_zero);
        top = 0;
        stack[sp++] = top;
        ZOLT_NEXT_TOP;
    op_push_one:
        ZOLT_CHECK_STACK(push_one);
        // Looks ahead for the add and the pop_local1 of an increment. With 7 on the stack, 8 goes
        // to the local and sp ends one lower; the words 8 and 1 stay from the new stack index up,
        // as the separate steps leave them. If a test fails, nothing has changed and the plain
        // push follows.
        ZOLT_INCREMENT_STATEMENT;
        top = 1;
        stack[sp++] = top;
        ZOLT_NEXT_TOP;
    // The byte is widened without a sign, so it covers 0 to 255; negative values take
    // push_signed_byte or a whole word.
    op_push_byte: {
        ZOLT_CHECK_STACK(push_byte);
        ZOLT_READ_BYTE(value);
        top = value;
        stack[sp++] = top;
        ZOLT_NEXT_TOP;
    }
    op_push_signed_byte: {
        ZOLT_CHECK_STACK(push_signed_byte);
        ZOLT_READ_BYTE(value);
        // The casts extend the sign: the byte 0xFE becomes 0xFFFFFFFE, which is minus two.
        top = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(value)));
        stack[sp++] = top;
        ZOLT_NEXT_TOP;
    }
    // The limits test has made sure that the words are there, so sp cannot drop below 0. Nothing
    // is cleared; the dropped words stay in memory above the stack index.
    op_drop1:
        ZOLT_CHECK_STACK(drop1);
        sp -= 1;
        ZOLT_NEXT;
    op_drop2:
        ZOLT_CHECK_STACK(drop2);
        sp -= 2;
        ZOLT_NEXT;
    op_drop3:
        ZOLT_CHECK_STACK(drop3);
        sp -= 3;
        ZOLT_NEXT;
    op_drop4:
        ZOLT_CHECK_STACK(drop4);
        sp -= 4;
        ZOLT_NEXT;
    op_reserve: {
        ZOLT_CHECK_STACK(reserve);
        ZOLT_READ_BYTE(count);
        // The count stands in the code and not in the opcode table, so the limits test cannot
        // cover it and the room is tested here.
        if (sp + count > operand_stack_size) {
            goto fault;
        }
        // Opens room without writing to it: the words keep whatever lay there before.
        sp += count;
        ZOLT_NEXT;
    }
    op_release: {
        ZOLT_CHECK_STACK(release);
        ZOLT_READ_BYTE(count);
        // sp is unsigned, so releasing more than there is would wrap. Releasing exactly sp words
        // is allowed and leaves the stack empty.
        if (count > sp) {
            goto fault;
        }
        sp -= count;
        ZOLT_NEXT;
    }
    // The copy equals the word below it, so top is right already.
    op_dup1:
        ZOLT_CHECK_STACK(dup1);
        stack[sp++] = top;
        ZOLT_NEXT_TOP;
    // The group keeps its order, and its last word equals the old top, so top needs no reload here
    // or in the two bodies below.
    op_dup2:
        ZOLT_CHECK_STACK(dup2);
        ZOLT_DUPLICATE(2);
    op_dup3:
        ZOLT_CHECK_STACK(dup3);
        ZOLT_DUPLICATE(3);
    op_dup4:
        ZOLT_CHECK_STACK(dup4);
        ZOLT_DUPLICATE(4);
    // Changes which word is on top without moving sp, hence the reload in the macro.
    op_swap1:
        ZOLT_CHECK_STACK(swap1);
        ZOLT_SWAP(1);
    op_swap2:
        ZOLT_CHECK_STACK(swap2);
        ZOLT_SWAP(2);
    op_swap3:
        ZOLT_CHECK_STACK(swap3);
        ZOLT_SWAP(3);
    op_swap4:
        ZOLT_CHECK_STACK(swap4);
        ZOLT_SWAP(4);
    op_pick: {
        ZOLT_CHECK_STACK(pick);
        ZOLT_READ_BYTE(depth);
        // Depth 0 is the top word, and the depth must name a word on the stack: with sp 5 and
        // depth 2, word 2 is copied to word 5.
        if (depth >= sp) {
            goto fault;
        }
        top = stack[sp - 1 - depth];
        stack[sp] = top;
        ++sp;
        ZOLT_NEXT_TOP;
    }
    op_poke: {
        ZOLT_CHECK_STACK(poke);
        ZOLT_READ_BYTE(depth);
        // The value is popped before the depth is used, so the depth counts from the word that lay
        // below it: with sp 5 and depth 0, word 4 is written to word 3. A depth that reaches past
        // the bottom faults.
        const uint32_t value = stack[--sp];
        if (depth >= sp) {
            goto fault;
        }
        stack[sp - 1 - depth] = value;
        ZOLT_NEXT;
    }
    // The operand byte names the first local of the group. ZOLT_CHECK_STACK tests the room above
    // sp, and the macro tests that the locals themselves lie on the stack.
    op_push_local1:
        ZOLT_CHECK_STACK(push_local1);
        ZOLT_PUSH_LOCALS(1);
    op_push_local2:
        ZOLT_CHECK_STACK(push_local2);
        ZOLT_PUSH_LOCALS(2);
    op_push_local3:
        ZOLT_CHECK_STACK(push_local3);
        ZOLT_PUSH_LOCALS(3);
    op_push_local4:
        ZOLT_CHECK_STACK(push_local4);
        ZOLT_PUSH_LOCALS(4);
    // A group goes back to the same order it was pushed in: the topmost word lands in the highest
    // local.
    op_pop_local1:
        ZOLT_CHECK_STACK(pop_local1);
        ZOLT_POP_LOCALS(1);
    op_pop_local2:
        ZOLT_CHECK_STACK(pop_local2);
        ZOLT_POP_LOCALS(2);
    op_pop_local3:
        ZOLT_CHECK_STACK(pop_local3);
        ZOLT_POP_LOCALS(3);
    op_pop_local4:
        ZOLT_CHECK_STACK(pop_local4);
        ZOLT_POP_LOCALS(4);
    // Arguments are on the stack before the call frame is pushed, so a higher argument number lies
    // further down. Like the locals, a group is copied in stack order.
    op_push_argument1:
        ZOLT_CHECK_STACK(push_argument1);
        ZOLT_PUSH_ARGUMENTS(1);
    op_push_argument2:
        ZOLT_CHECK_STACK(push_argument2);
        ZOLT_PUSH_ARGUMENTS(2);
    op_push_argument3:
        ZOLT_CHECK_STACK(push_argument3);
        ZOLT_PUSH_ARGUMENTS(3);
    op_push_argument4:
        ZOLT_CHECK_STACK(push_argument4);
        ZOLT_PUSH_ARGUMENTS(4);
    // Writes below the call frame, so the value is still there after the return has dropped the
    // frame.
    op_pop_argument1:
        ZOLT_CHECK_STACK(pop_argument1);
        ZOLT_POP_ARGUMENTS(1);
    op_pop_argument2:
        ZOLT_CHECK_STACK(pop_argument2);
        ZOLT_POP_ARGUMENTS(2);
    op_pop_argument3:
        ZOLT_CHECK_STACK(pop_argument3);
        ZOLT_POP_ARGUMENTS(3);
    op_pop_argument4:
        ZOLT_CHECK_STACK(pop_argument4);
        ZOLT_POP_ARGUMENTS(4);
    // In the bodies with two operands, a is the word below the top and b is the top. The result
    // takes the place of a, sp goes down by one and top follows, so ZOLT_NEXT_TOP is enough.
    op_compare_unsigned:
        ZOLT_CHECK_STACK(compare_unsigned);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return scalar::sign_word(a < b, a > b); });
        ZOLT_NEXT_TOP;
    // Compares the same bits as two's complement numbers: 0xFFFFFFFF against 1 is above in the
    // unsigned comparison and below in this one.
    op_compare_signed:
        ZOLT_CHECK_STACK(compare_signed);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) {
            return scalar::sign_word(scalar::to_s32(a) < scalar::to_s32(b),
                                     scalar::to_s32(a) > scalar::to_s32(b));
        });
        ZOLT_NEXT_TOP;
    // A NaN makes both tests false, which gives the same result as equal operands.
    op_compare_float:
        ZOLT_CHECK_STACK(compare_float);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) {
            return scalar::sign_word(word_to_float(a) < word_to_float(b),
                                     word_to_float(a) > word_to_float(b));
        });
        ZOLT_NEXT_TOP;
    // The helper gets a copy of sp and works on the stack words; top is not handed to it, so these
    // bodies end in ZOLT_NEXT.
    op_compare_vector2:
        ZOLT_CHECK_STACK(compare_vector2);
        ZOLT_WITH_STACK_INDEX(scalar::compare_vectors(stack, moved_sp, 2));
        ZOLT_NEXT;
    op_compare_vector3:
        ZOLT_CHECK_STACK(compare_vector3);
        ZOLT_WITH_STACK_INDEX(scalar::compare_vectors(stack, moved_sp, 3));
        ZOLT_NEXT;
    op_compare_vector4:
        ZOLT_CHECK_STACK(compare_vector4);
        ZOLT_WITH_STACK_INDEX(scalar::compare_vectors(stack, moved_sp, 4));
        ZOLT_NEXT;
    // The bodies with one operand replace the top word where it lies, and sp does not move. An
    // unsigned word has no negative side, so the result is 0 or 1.
    op_sign_unsigned:
        ZOLT_CHECK_STACK(sign_unsigned);
        scalar::unary(stack, sp, top, [](uint32_t a) { return a != 0 ? 1u : 0u; });
        ZOLT_NEXT_TOP;
    op_sign_signed:
        ZOLT_CHECK_STACK(sign_signed);
        scalar::unary(stack, sp, top, [](uint32_t a) { return scalar::sign_word(scalar::to_s32(a) < 0, scalar::to_s32(a) > 0); });
        ZOLT_NEXT_TOP;
    // Both zeros and a NaN pass neither test, so they share one result.
    op_sign_float:
        ZOLT_CHECK_STACK(sign_float);
        scalar::unary(stack, sp, top, [](uint32_t a) { return scalar::sign_word(word_to_float(a) < 0.0f, word_to_float(a) > 0.0f); });
        ZOLT_NEXT_TOP;
    op_test_vector2:
        ZOLT_CHECK_STACK(test_vector2);
        ZOLT_WITH_STACK_INDEX(scalar::test_vector(stack, moved_sp, 2));
        ZOLT_NEXT;
    op_test_vector3:
        ZOLT_CHECK_STACK(test_vector3);
        ZOLT_WITH_STACK_INDEX(scalar::test_vector(stack, moved_sp, 3));
        ZOLT_NEXT;
    op_test_vector4:
        ZOLT_CHECK_STACK(test_vector4);
        ZOLT_WITH_STACK_INDEX(scalar::test_vector(stack, moved_sp, 4));
        ZOLT_NEXT;
    // Puts 1 or 0 in place of the top word, with the same six conditions the jumps have. The
    // opcode picks the test, and test_not_negative is what remains when the five before it do not
    // match.
    op_test_zero:
    op_test_not_zero:
    op_test_negative:
    op_test_not_positive:
    op_test_positive:
    op_test_not_negative: {
        ZOLT_CHECK_SHARED_STACK;
        const int32_t value = scalar::to_s32(stack[sp - 1]);
        const bool holds = opcode == number_of(Opcode::test_zero)           ? value == 0
                           : opcode == number_of(Opcode::test_not_zero)     ? value != 0
                           : opcode == number_of(Opcode::test_negative)     ? value < 0
                           : opcode == number_of(Opcode::test_not_positive) ? value <= 0
                           : opcode == number_of(Opcode::test_positive)     ? value > 0
                                           : value >= 0;
        stack[sp - 1] = holds ? 1 : 0;
        ZOLT_NEXT;
    }
    // A float holds 24 significant bits, so larger words may be rounded: 16777217 becomes
    // 16777216.
    op_unsigned_to_float:
        ZOLT_CHECK_STACK(unsigned_to_float);
        scalar::unary(stack, sp, top, [](uint32_t a) { return float_to_word(static_cast<float>(a)); });
        ZOLT_NEXT_TOP;
    // Goes through a helper and not a plain cast, since casting a float outside the range of the
    // target type is undefined in C++.
    op_float_to_unsigned:
        ZOLT_CHECK_STACK(float_to_unsigned);
        scalar::unary(stack, sp, top, scalar::float_to_unsigned);
        ZOLT_NEXT_TOP;
    // Differs from op_unsigned_to_float for words with the top bit set: 0xFFFFFFFF becomes -1.0
    // here and about 4.29 billion there.
    op_signed_to_float:
        ZOLT_CHECK_STACK(signed_to_float);
        scalar::unary(stack, sp, top, [](uint32_t a) { return float_to_word(static_cast<float>(scalar::to_s32(a))); });
        ZOLT_NEXT_TOP;
    op_float_to_signed:
        ZOLT_CHECK_STACK(float_to_signed);
        scalar::unary(stack, sp, top, scalar::float_to_signed);
        ZOLT_NEXT_TOP;
    op_bitwise_and:
        ZOLT_CHECK_STACK(bitwise_and);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a & b; });
        ZOLT_NEXT_TOP;
    op_bitwise_or:
        ZOLT_CHECK_STACK(bitwise_or);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a | b; });
        ZOLT_NEXT_TOP;
    op_bitwise_xor:
        ZOLT_CHECK_STACK(bitwise_xor);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a ^ b; });
        ZOLT_NEXT_TOP;
    op_bitwise_not:
        ZOLT_CHECK_STACK(bitwise_not);
        scalar::unary(stack, sp, top, [](uint32_t a) { return ~a; });
        ZOLT_NEXT_TOP;
    // A shift by the full width is undefined in C++, so the count is taken modulo 32: 33 shifts by
    // one, and 32 not at all.
    op_shift_left:
        ZOLT_CHECK_STACK(shift_left);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a << (b & 31); });
        ZOLT_NEXT_TOP;
    op_shift_right:
        ZOLT_CHECK_STACK(shift_right);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a >> (b & 31); });
        ZOLT_NEXT_TOP;
    // Fills from the left with the sign bit: 0xFFFFFFF8 shifted by 1 gives 0xFFFFFFFC, where
    // shift_right gives 0x7FFFFFFC.
    op_shift_right_arithmetic:
        ZOLT_CHECK_STACK(shift_right_arithmetic);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return static_cast<uint32_t>(scalar::to_s32(a) >> (b & 31)); });
        ZOLT_NEXT_TOP;
    // std::rotl takes a signed count; after the mask it lies between 0 and 31, so the conversion
    // cannot change it.
    op_rotate_left:
        ZOLT_CHECK_STACK(rotate_left);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return std::rotl(a, static_cast<int>(b & 31)); });
        ZOLT_NEXT_TOP;
    op_rotate_right:
        ZOLT_CHECK_STACK(rotate_right);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return std::rotr(a, static_cast<int>(b & 31)); });
        ZOLT_NEXT_TOP;
    // The words are tested as a whole and not bit by bit: 1 and 2 give 1, where bitwise_and gives
    // 0. Both operands are on the stack already, so nothing is short-circuited.
    op_logical_and:
        ZOLT_CHECK_STACK(logical_and);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a != 0 && b != 0 ? 1u : 0u; });
        ZOLT_NEXT_TOP;
    op_logical_or:
        ZOLT_CHECK_STACK(logical_or);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a != 0 || b != 0 ? 1u : 0u; });
        ZOLT_NEXT_TOP;
    // Compares the truth of the two words: 1 and 2 give 0, since both count as true.
    op_logical_xor:
        ZOLT_CHECK_STACK(logical_xor);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return (a != 0) != (b != 0) ? 1u : 0u; });
        ZOLT_NEXT_TOP;
    op_logical_not:
        ZOLT_CHECK_STACK(logical_not);
        scalar::unary(stack, sp, top, [](uint32_t a) { return a == 0 ? 1u : 0u; });
        ZOLT_NEXT_TOP;
    // Subtracted in unsigned arithmetic, which wraps instead of overflowing. 0x80000000 has no
    // positive counterpart and stays as it is.
    op_negate:
        ZOLT_CHECK_STACK(negate);
        scalar::unary(stack, sp, top, [](uint32_t a) { return 0u - a; });
        ZOLT_NEXT_TOP;
    // Starts from minus zero, so that 0.0 turns into -0.0; with plus zero, 0.0 - 0.0 would stay
    // 0.0.
    op_negate_float:
        ZOLT_CHECK_STACK(negate_float);
        scalar::unary_float(stack, sp, top, [](float a) { return -0.0f - a; });
        ZOLT_NEXT_TOP;
    // Signed and unsigned addition give the same bits, so one opcode serves both, and the sum
    // wraps.
    op_add:
        ZOLT_CHECK_STACK(add);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a + b; });
        ZOLT_NEXT_TOP;
    op_add_float:
        ZOLT_CHECK_STACK(add_float);
        scalar::binary_float(stack, sp, top, [](float a, float b) { return a + b; });
        ZOLT_NEXT_TOP;
    // The top is taken from the word below it: with 3 under 5 the result is 0xFFFFFFFE, minus two.
    op_subtract:
        ZOLT_CHECK_STACK(subtract);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a - b; });
        ZOLT_NEXT_TOP;
    op_subtract_float:
        ZOLT_CHECK_STACK(subtract_float);
        scalar::binary_float(stack, sp, top, [](float a, float b) { return a - b; });
        ZOLT_NEXT_TOP;
    // Changes top and writes it through to the stack, as the two must agree at the next dispatch.
    op_increment:
        ZOLT_CHECK_STACK(increment);
        ++top;
        stack[sp - 1] = top;
        ZOLT_NEXT_TOP;
    op_decrement:
        ZOLT_CHECK_STACK(decrement);
        --top;
        stack[sp - 1] = top;
        ZOLT_NEXT_TOP;
    // The same computation as multiply_signed, because the low 32 bits of a product do not depend
    // on the sign.
    op_multiply_unsigned:
        ZOLT_CHECK_STACK(multiply_unsigned);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a * b; });
        ZOLT_NEXT_TOP;
    op_multiply_signed:
        ZOLT_CHECK_STACK(multiply_signed);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a * b; });
        ZOLT_NEXT_TOP;
    op_multiply_float:
        ZOLT_CHECK_STACK(multiply_float);
        scalar::binary_float(stack, sp, top, [](float a, float b) { return a * b; });
        ZOLT_NEXT_TOP;
    // The divisor is the top word. It is tested before anything changes, so a fault finds both
    // operands still on the stack.
    op_divide_unsigned:
        ZOLT_CHECK_STACK(divide_unsigned);
        if (top == 0) {
            goto fault;
        }
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a / b; });
        ZOLT_NEXT_TOP;
    op_modulo_unsigned:
        ZOLT_CHECK_STACK(modulo_unsigned);
        if (top == 0) {
            goto fault;
        }
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a % b; });
        ZOLT_NEXT_TOP;
    // The last argument of signed_quotient chooses what is returned: false asks for the quotient,
    // and true, in the modulo below, for the remainder.
    op_divide_signed:
        ZOLT_CHECK_STACK(divide_signed);
        if (top == 0) {
            goto fault;
        }
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return scalar::signed_quotient(a, b, false); });
        ZOLT_NEXT_TOP;
    op_modulo_signed:
        ZOLT_CHECK_STACK(modulo_signed);
        if (top == 0) {
            goto fault;
        }
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return scalar::signed_quotient(a, b, true); });
        ZOLT_NEXT_TOP;
    // Minus zero compares equal to zero and faults too, while a NaN divisor passes the test.
    op_divide_float:
        ZOLT_CHECK_STACK(divide_float);
        if (word_to_float(stack[sp - 1]) == 0.0f) {
            goto fault;
        }
        scalar::binary_float(stack, sp, top, [](float a, float b) { return a / b; });
        ZOLT_NEXT_TOP;
    // std::fmod keeps the sign of the first operand: -5.5 by 2 gives -1.5.
    op_modulo_float:
        ZOLT_CHECK_STACK(modulo_float);
        if (word_to_float(stack[sp - 1]) == 0.0f) {
            goto fault;
        }
        scalar::binary_float(stack, sp, top, [](float a, float b) { return std::fmod(a, b); });
        ZOLT_NEXT_TOP;
    // Faults on zero as the division does, where the plain operation would give an infinity.
    op_reciprocal:
        ZOLT_CHECK_STACK(reciprocal);
        if (word_to_float(stack[sp - 1]) == 0.0f) {
            goto fault;
        }
        scalar::unary_float(stack, sp, top, [](float a) { return 1.0f / a; });
        ZOLT_NEXT_TOP;
    op_absolute:
        ZOLT_CHECK_STACK(absolute);
        scalar::unary(stack, sp, top, scalar::absolute_signed);
        ZOLT_NEXT_TOP;
    // Clears the sign bit and leaves the rest, so infinities and NaNs need no special case and the
    // word is not converted.
    op_absolute_float:
        ZOLT_CHECK_STACK(absolute_float);
        scalar::unary(stack, sp, top, [](uint32_t a) { return a & 0x7FFFFFFFu; });
        ZOLT_NEXT_TOP;
    op_minimum_unsigned:
        ZOLT_CHECK_STACK(minimum_unsigned);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a < b ? a : b; });
        ZOLT_NEXT_TOP;
    op_minimum_signed:
        ZOLT_CHECK_STACK(minimum_signed);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return scalar::to_s32(a) < scalar::to_s32(b) ? a : b; });
        ZOLT_NEXT_TOP;
    // A NaN makes the comparison false. The minimum then gives a, the word below the top, while
    // the maximum further down gives b, the top.
    op_minimum_float:
        ZOLT_CHECK_STACK(minimum_float);
        scalar::binary_float(stack, sp, top, [](float a, float b) { return a > b ? b : a; });
        ZOLT_NEXT_TOP;
    op_maximum_unsigned:
        ZOLT_CHECK_STACK(maximum_unsigned);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return a > b ? a : b; });
        ZOLT_NEXT_TOP;
    op_maximum_signed:
        ZOLT_CHECK_STACK(maximum_signed);
        scalar::binary(stack, sp, top, [](uint32_t a, uint32_t b) { return scalar::to_s32(a) > scalar::to_s32(b) ? a : b; });
        ZOLT_NEXT_TOP;
    op_maximum_float:
        ZOLT_CHECK_STACK(maximum_float);
        scalar::binary_float(stack, sp, top, [](float a, float b) { return a > b ? a : b; });
        ZOLT_NEXT_TOP;
    // Values below zero fault. Minus zero and a NaN are not below zero, so they go on to
    // std::sqrt.
    op_square_root:
        ZOLT_CHECK_STACK(square_root);
        if (word_to_float(stack[sp - 1]) < 0.0f) {
            goto fault;
        }
        scalar::unary_float(stack, sp, top, [](float a) { return std::sqrt(a); });
        ZOLT_NEXT_TOP;
    // The trigonometric functions come from geometry::script_trig and not from cmath; unary_float
    // does the conversion between words and floats.
    op_sine:
        ZOLT_CHECK_STACK(sine);
        scalar::unary_float(stack, sp, top, trig::sine);
        ZOLT_NEXT_TOP;
    op_cosine:
        ZOLT_CHECK_STACK(cosine);
        scalar::unary_float(stack, sp, top, trig::cosine);
        ZOLT_NEXT_TOP;
    op_tangent:
        ZOLT_CHECK_STACK(tangent);
        scalar::unary_float(stack, sp, top, trig::tangent);
        ZOLT_NEXT_TOP;
    op_arcsine:
        ZOLT_CHECK_STACK(arcsine);
        scalar::unary_float(stack, sp, top, trig::arcsine);
        ZOLT_NEXT_TOP;
    op_arccosine:
        ZOLT_CHECK_STACK(arccosine);
        scalar::unary_float(stack, sp, top, trig::arccosine);
        ZOLT_NEXT_TOP;
    op_arctangent:
        ZOLT_CHECK_STACK(arctangent);
        scalar::unary_float(stack, sp, top, trig::arctangent);
        ZOLT_NEXT_TOP;
    // y is on top with x below it, the reverse of the order in which arctangent2 takes them, so
    // the lambda turns them round.
    op_arctangent2:
        ZOLT_CHECK_STACK(arctangent2);
        scalar::binary_float(stack, sp, top, [](float x, float y) { return trig::arctangent2(y, x); });
        ZOLT_NEXT_TOP;
    // Zero faults along with the negative values, as its logarithm would be minus infinity. A NaN
    // passes the test.
    op_logarithm:
        ZOLT_CHECK_STACK(logarithm);
        if (word_to_float(stack[sp - 1]) <= 0.0f) {
            goto fault;
        }
        scalar::unary_float(stack, sp, top, [](float a) { return std::log(a); });
        ZOLT_NEXT_TOP;
    op_exponential:
        ZOLT_CHECK_STACK(exponential);
        scalar::unary_float(stack, sp, top, [](float a) { return std::exp(a); });
        ZOLT_NEXT_TOP;
    // The base is on top and the exponent below it: with 3 under 2 the result is 2 to the third,
    // 8.
    op_power:
        ZOLT_CHECK_STACK(power);
        scalar::binary_float(stack, sp, top, [](float exponent, float base) { return std::pow(base, exponent); });
        ZOLT_NEXT_TOP;
    op_floor:
        ZOLT_CHECK_STACK(floor);
        scalar::unary_float(stack, sp, top, [](float a) { return std::floor(a); });
        ZOLT_NEXT_TOP;
    op_ceiling:
        ZOLT_CHECK_STACK(ceiling);
        scalar::unary_float(stack, sp, top, [](float a) { return std::ceil(a); });
        ZOLT_NEXT_TOP;
    // Halves go up and not away from zero: 2.5 gives 3 and -2.5 gives -2.
    op_round:
        ZOLT_CHECK_STACK(round);
        scalar::unary_float(stack, sp, top, [](float a) { return std::floor(a + 0.5f); });
        ZOLT_NEXT_TOP;
    // Measured from the floor, so a negative value gives a positive fraction: -0.25 gives 0.75.
    op_fraction:
        ZOLT_CHECK_STACK(fraction);
        scalar::unary_float(stack, sp, top, [](float a) { return a - std::floor(a); });
        ZOLT_NEXT_TOP;
    // Works on the stack through a copy of sp, like the vector helpers, and so needs the reload at
    // the end.
    op_interpolate:
        ZOLT_CHECK_STACK(interpolate);
        ZOLT_WITH_STACK_INDEX(scalar::interpolate(stack, moved_sp));
        ZOLT_NEXT;
    op_wrapped_difference:
        ZOLT_CHECK_STACK(wrapped_difference);
        scalar::binary_float(stack, sp, top, scalar::wrapped_difference);
        ZOLT_NEXT_TOP;
    // The last argument is the number of components. The helper works on that many words and may
    // move the copy of sp, which the macro puts back before top is reloaded.
    op_negate_vector2:
        ZOLT_CHECK_STACK(negate_vector2);
        ZOLT_WITH_STACK_INDEX(vector::negate_in_place(stack, moved_sp, 2));
        ZOLT_NEXT;
    op_negate_vector3:
        ZOLT_CHECK_STACK(negate_vector3);
        ZOLT_WITH_STACK_INDEX(vector::negate_in_place(stack, moved_sp, 3));
        ZOLT_NEXT;
    op_negate_vector4:
        ZOLT_CHECK_STACK(negate_vector4);
        ZOLT_WITH_STACK_INDEX(vector::negate_in_place(stack, moved_sp, 4));
        ZOLT_NEXT;
    // The operation is passed in as a function on two floats, so sums, differences and products of
    // the three sizes share one helper and differ in the lambda and the count.
    op_add_vector2:
        ZOLT_CHECK_STACK(add_vector2);
        ZOLT_WITH_STACK_INDEX(vector::combine(stack, moved_sp, 2, [](float a, float b) { return a + b; }));
        ZOLT_NEXT;
    op_add_vector3:
        ZOLT_CHECK_STACK(add_vector3);
        ZOLT_WITH_STACK_INDEX(vector::combine(stack, moved_sp, 3, [](float a, float b) { return a + b; }));
        ZOLT_NEXT;
    op_add_vector4:
        ZOLT_CHECK_STACK(add_vector4);
        ZOLT_WITH_STACK_INDEX(vector::combine(stack, moved_sp, 4, [](float a, float b) { return a + b; }));
        ZOLT_NEXT;
    op_subtract_vector2:
        ZOLT_CHECK_STACK(subtract_vector2);
        ZOLT_WITH_STACK_INDEX(vector::combine(stack, moved_sp, 2, [](float a, float b) { return a - b; }));
        ZOLT_NEXT;
    op_subtract_vector3:
        ZOLT_CHECK_STACK(subtract_vector3);
        ZOLT_WITH_STACK_INDEX(vector::combine(stack, moved_sp, 3, [](float a, float b) { return a - b; }));
        ZOLT_NEXT;
    op_subtract_vector4:
        ZOLT_CHECK_STACK(subtract_vector4);
        ZOLT_WITH_STACK_INDEX(vector::combine(stack, moved_sp, 4, [](float a, float b) { return a - b; }));
        ZOLT_NEXT;
    op_multiply_vector2:
        ZOLT_CHECK_STACK(multiply_vector2);
        ZOLT_WITH_STACK_INDEX(vector::combine(stack, moved_sp, 2, [](float a, float b) { return a * b; }));
        ZOLT_NEXT;
    op_multiply_vector3:
        ZOLT_CHECK_STACK(multiply_vector3);
        ZOLT_WITH_STACK_INDEX(vector::combine(stack, moved_sp, 3, [](float a, float b) { return a * b; }));
        ZOLT_NEXT;
    op_multiply_vector4:
        ZOLT_CHECK_STACK(multiply_vector4);
        ZOLT_WITH_STACK_INDEX(vector::combine(stack, moved_sp, 4, [](float a, float b) { return a * b; }));
        ZOLT_NEXT;
    // The last argument asks for a division instead of a product. It is false here, and the result
    // of the call is not looked at.
    op_scale_vector2:
        ZOLT_CHECK_STACK(scale_vector2);
        ZOLT_WITH_STACK_INDEX(vector::scale(stack, moved_sp, 2, false));
        ZOLT_NEXT;
    op_scale_vector3:
        ZOLT_CHECK_STACK(scale_vector3);
        ZOLT_WITH_STACK_INDEX(vector::scale(stack, moved_sp, 3, false));
        ZOLT_NEXT;
    op_scale_vector4:
        ZOLT_CHECK_STACK(scale_vector4);
        ZOLT_WITH_STACK_INDEX(vector::scale(stack, moved_sp, 4, false));
        ZOLT_NEXT;
    // vector::scale reports whether it could divide, and false leads to a fault. done is declared
    // outside ZOLT_WITH_STACK_INDEX, because the macro opens a block of its own and the flag has
    // to outlive it.
    op_divide_vector2:
        ZOLT_CHECK_STACK(divide_vector2);
        {
            bool done = false;
            ZOLT_WITH_STACK_INDEX(done = vector::scale(stack, moved_sp, 2, true));
            if (!done) {
                goto fault;
            }
        }
        ZOLT_NEXT;
    op_divide_vector3:
        ZOLT_CHECK_STACK(divide_vector3);
        {
            bool done = false;
            ZOLT_WITH_STACK_INDEX(done = vector::scale(stack, moved_sp, 3, true));
            if (!done) {
                goto fault;
            }
        }
        ZOLT_NEXT;
    op_divide_vector4:
        ZOLT_CHECK_STACK(divide_vector4);
        {
            bool done = false;
            ZOLT_WITH_STACK_INDEX(done = vector::scale(stack, moved_sp, 4, true));
            if (!done) {
                goto fault;
            }
        }
        ZOLT_NEXT;
    op_dot_vector2:
        ZOLT_CHECK_STACK(dot_vector2);
        ZOLT_WITH_STACK_INDEX(vector::dot_product(stack, moved_sp, 2));
        ZOLT_NEXT;
    op_dot_vector3:
        ZOLT_CHECK_STACK(dot_vector3);
        ZOLT_WITH_STACK_INDEX(vector::dot_product(stack, moved_sp, 3));
        ZOLT_NEXT;
    op_dot_vector4:
        ZOLT_CHECK_STACK(dot_vector4);
        ZOLT_WITH_STACK_INDEX(vector::dot_product(stack, moved_sp, 4));
        ZOLT_NEXT;
    op_cross_vector3:
        ZOLT_CHECK_STACK(cross_vector3);
        ZOLT_WITH_STACK_INDEX(vector::cross(stack, moved_sp));
        ZOLT_NEXT;
    op_length_vector2:
        ZOLT_CHECK_STACK(length_vector2);
        ZOLT_WITH_STACK_INDEX(vector::length(stack, moved_sp, 2));
        ZOLT_NEXT;
    op_length_vector3:
        ZOLT_CHECK_STACK(length_vector3);
        ZOLT_WITH_STACK_INDEX(vector::length(stack, moved_sp, 3));
        ZOLT_NEXT;
    op_length_vector4:
        ZOLT_CHECK_STACK(length_vector4);
        ZOLT_WITH_STACK_INDEX(vector::length(stack, moved_sp, 4));
        ZOLT_NEXT;
    // Unlike op_normalize_quaternion, this has no way to fault: the helper's outcome is not
    // tested.
    op_normalize_vector2:
        ZOLT_CHECK_STACK(normalize_vector2);
        ZOLT_WITH_STACK_INDEX(vector::normalize_or_default(stack, moved_sp, 2));
        ZOLT_NEXT;
    op_normalize_vector3:
        ZOLT_CHECK_STACK(normalize_vector3);
        ZOLT_WITH_STACK_INDEX(vector::normalize_or_default(stack, moved_sp, 3));
        ZOLT_NEXT;
    op_normalize_vector4:
        ZOLT_CHECK_STACK(normalize_vector4);
        ZOLT_WITH_STACK_INDEX(vector::normalize_or_default(stack, moved_sp, 4));
        ZOLT_NEXT;
    op_interpolate_vector2:
        ZOLT_CHECK_STACK(interpolate_vector2);
        ZOLT_WITH_STACK_INDEX(vector::interpolate(stack, moved_sp, 2));
        ZOLT_NEXT;
    op_interpolate_vector3:
        ZOLT_CHECK_STACK(interpolate_vector3);
        ZOLT_WITH_STACK_INDEX(vector::interpolate(stack, moved_sp, 3));
        ZOLT_NEXT;
    op_interpolate_vector4:
        ZOLT_CHECK_STACK(interpolate_vector4);
        ZOLT_WITH_STACK_INDEX(vector::interpolate(stack, moved_sp, 4));
        ZOLT_NEXT;
    // The w component lies lowest of the four, at sp - 4, as the next body shows. Negating the
    // three words above it therefore conjugates the quaternion.
    op_conjugate_quaternion:
        ZOLT_CHECK_STACK(conjugate_quaternion);
        ZOLT_WITH_STACK_INDEX(vector::negate_in_place(stack, moved_sp, 3));
        ZOLT_NEXT;
    op_negate_quaternion_w:
        ZOLT_CHECK_STACK(negate_quaternion_w);
        // Flips the float's sign bit where it lies, which needs no conversion and turns 0.0 into
        // -0.0 as well.
        stack[sp - 4] ^= 0x80000000u;
        ZOLT_NEXT;
    // A false result from the helper faults here, while the vector bodies above go on whatever the
    // input.
    op_normalize_quaternion:
        ZOLT_CHECK_STACK(normalize_quaternion);
        {
            bool done = false;
            ZOLT_WITH_STACK_INDEX(done = vector::normalize_quaternion(stack, moved_sp));
            if (!done) {
                goto fault;
            }
        }
        ZOLT_NEXT;
    op_rotate_vector3:
        ZOLT_CHECK_STACK(rotate_vector3);
        ZOLT_WITH_STACK_INDEX(vector::rotate_vector(stack, moved_sp));
        ZOLT_NEXT;
    op_multiply_quaternion:
        ZOLT_CHECK_STACK(multiply_quaternion);
        ZOLT_WITH_STACK_INDEX(vector::multiply_quaternions(stack, moved_sp));
        ZOLT_NEXT;
    op_quaternion_difference:
        ZOLT_CHECK_STACK(quaternion_difference);
        ZOLT_WITH_STACK_INDEX(vector::quaternion_difference(stack, moved_sp));
        ZOLT_NEXT;
    op_slerp_quaternion:
        ZOLT_CHECK_STACK(slerp_quaternion);
        ZOLT_WITH_STACK_INDEX(vector::slerp_quaternions(stack, moved_sp));
        ZOLT_NEXT;
    op_angles_to_quaternion:
        ZOLT_CHECK_STACK(angles_to_quaternion);
        ZOLT_WITH_STACK_INDEX(vector::push_angles_quaternion(stack, moved_sp));
        ZOLT_NEXT;
    op_quaternion_to_angles:
        ZOLT_CHECK_STACK(quaternion_to_angles);
        ZOLT_WITH_STACK_INDEX(vector::quaternion_to_angles(stack, moved_sp));
        ZOLT_NEXT;
    op_direction_to_quaternion:
        ZOLT_CHECK_STACK(direction_to_quaternion);
        ZOLT_WITH_STACK_INDEX(vector::direction_to_quaternion(stack, moved_sp));
        ZOLT_NEXT;
    op_quaternion_to_axis_angle:
        ZOLT_CHECK_STACK(quaternion_to_axis_angle);
        ZOLT_WITH_STACK_INDEX(vector::quaternion_to_axis_angle(stack, moved_sp));
        ZOLT_NEXT;
    op_axis_angle_to_quaternion:
        ZOLT_CHECK_STACK(axis_angle_to_quaternion);
        ZOLT_WITH_STACK_INDEX(vector::axis_angle_to_quaternion(stack, moved_sp));
        ZOLT_NEXT;
    // The last argument is the number of the axis: 0 for x, 1 for y and 2 for z. The y axis comes
    // before the x axis in this group.
    op_quaternion_y_axis:
        ZOLT_CHECK_STACK(quaternion_y_axis);
        ZOLT_WITH_STACK_INDEX(vector::rotate_axis(stack, moved_sp, 1));
        ZOLT_NEXT;
    op_quaternion_x_axis:
        ZOLT_CHECK_STACK(quaternion_x_axis);
        ZOLT_WITH_STACK_INDEX(vector::rotate_axis(stack, moved_sp, 0));
        ZOLT_NEXT;
    op_quaternion_z_axis:
        ZOLT_CHECK_STACK(quaternion_z_axis);
        ZOLT_WITH_STACK_INDEX(vector::rotate_axis(stack, moved_sp, 2));
        ZOLT_NEXT;
    // The distance of the opcode from unpack_color3, 0 or 1, gives 3 or 4 components, so the two
    // opcodes have to stay next to each other in the numbering.
    op_unpack_color3:
    op_unpack_color4:
        ZOLT_CHECK_SHARED_STACK;
        ZOLT_WITH_STACK_INDEX(vector::unpack_color(stack, moved_sp, opcode - number_of(Opcode::unpack_color3) + 3));
        ZOLT_NEXT;
    // Works out its count in the same way, and so depends on pack_color4 following pack_color3.
    op_pack_color3:
    op_pack_color4:
        ZOLT_CHECK_SHARED_STACK;
        ZOLT_WITH_STACK_INDEX(vector::pack_color(stack, moved_sp, opcode - number_of(Opcode::pack_color3) + 3));
        ZOLT_NEXT;
    // Goes through the call out, so the frame is complete in the context while the helper runs.
    op_save_game:
        ZOLT_CHECK_STACK(save_game);
        ZOLT_CALL_OUT(save_game_opcode(context, running));
        ZOLT_NEXT;
    // After the helper, pc, sp, fb and the code are read back from the context, so the loop goes
    // on with whatever state it left there.
    op_load_game:
        ZOLT_CHECK_STACK(load_game);
        ZOLT_CALL_OUT(load_game_opcode(context, running));
        ZOLT_NEXT;
    // The fused bodies that the table names. A run of n instructions needs a budget of n and takes
    // off n - 1, the last step being ZOLT_NEXT_TOP's; a head that hops takes its own steps and
    // leaves the rest to the body it jumps to. Before a body goes to unfused it has changed
    // nothing but words from the stack index up, which the first instruction may overwrite anyway.
    ZOLT_EACH_PAIR(ZOLT_PAIR_BODY)
    ZOLT_EACH_PAIR(ZOLT_PAIR_STORE_BODY)
    ZOLT_EACH_TOP(ZOLT_TOP_BODY)
    ZOLT_EACH_TOP(ZOLT_TOP_STORE_BODY)
    ZOLT_EACH_COMPARE_JUMP(ZOLT_COMPARE_JUMP_BODY)
    ZOLT_EACH_COMPARE_JUMP(ZOLT_COMPARE_FLOAT_JUMP_BODY)
    ZOLT_EACH_STATEMENT_OPERATION(ZOLT_STATEMENT_BODIES, frame)
    ZOLT_EACH_STATEMENT_OPERATION(ZOLT_STATEMENT_BODIES, byte)
    ZOLT_EACH_STATEMENT_OPERATION(ZOLT_STATEMENT_BODIES, one)
    ZOLT_EACH_STATEMENT_OPERATION(ZOLT_STATEMENT_BODIES, word)
    ZOLT_RUN_STATEMENT_COMPARE(signed, frame)
    ZOLT_RUN_STATEMENT_COMPARE(signed, byte)
    ZOLT_RUN_STATEMENT_COMPARE(signed, one)
    ZOLT_RUN_STATEMENT_COMPARE(signed, word)
    ZOLT_RUN_STATEMENT_COMPARE(float, frame)
    ZOLT_RUN_STATEMENT_COMPARE(float, byte)
    ZOLT_RUN_STATEMENT_COMPARE(float, one)
    ZOLT_RUN_STATEMENT_COMPARE(float, word)
    ZOLT_EACH_SOURCE(ZOLT_TOP_COMPARE_JUMP_BODY, )
    ZOLT_EACH_SOURCE(ZOLT_TOP_COMPARE_FLOAT_JUMP_BODY, )
    ZOLT_EACH_OPERATION(ZOLT_OPERATION_STORE_BODY, )
    ZOLT_EACH_TOP(ZOLT_FLOAT_PAIR_BODY)
    ZOLT_EACH_TOP(ZOLT_FLOAT_PAIR_STORE_BODY)
    ZOLT_EACH_SOURCE(ZOLT_FLOAT_STATEMENT_BODY, )
    // decrement; dup1; jump_if_not_zero
    fused_count_down: {
        // The jump stands two bytes behind the decrement, so its operand is at + 2 + 4 rounded
        // down to a multiple of 4: with at 5, the jump is at 7 and the word at 8.
        const uint32_t word_offset = (at + 6) & ~3u;
        const uint32_t target = read_word(code, word_offset);
        // sp - 1 wraps for an empty stack, so one comparison asks for a word to decrement and a
        // free one for the duplicate, which means sp from 1 to operand_stack_size - 1.
        if (ZOLT_UNLIKELY(budget < 3 || sp - 1 > operand_stack_size - 2 ||
            target >= size)) {
            goto unfused;
        }
        --top;
        stack[sp - 1] = top;
        // The duplicate that the jump pops again; it stays in the word at the stack index.
        stack[sp] = top;
        budget -= 2;
        // The counter itself stays on the stack. From 1 it becomes 0 and the run goes on behind
        // the jump; from 0 it wraps to 0xFFFFFFFF and the jump is taken.
        if (top != 0) {
            pc = target;
            ZOLT_NEXT_TOP;
        }
        pc = word_offset + 4;
        ZOLT_NEXT_TOP;
    }
    // push_local1; pop_r0
    fused_local_to_r0:
        // sp does not move in all, but the push writes the word at sp, so one free word is still
        // needed.
        if (ZOLT_UNLIKELY(budget < 2 || sp > operand_stack_size - 1 || !ZOLT_SOURCE_FITS_local(at, sp))) {
            goto unfused;
        }
        r[0] = ZOLT_SOURCE_VALUE_local(at);
        // The pushed word stays where the push put it. It lies above the topmost word, so top
        // remains right and needs no reload.
        stack[sp] = r[0];
        budget -= 1;
        // push_local1 takes two bytes and pop_r0 one.
        pc = at + 3;
        ZOLT_NEXT_TOP;
    // compare_signed; a conditional jump
    fused_compare_then_jump: {
        // The jump stands at at + 1, so its operand is at + 1 + 4 rounded down to a multiple of 4.
        const uint32_t word_offset = (at + 5) & ~3u;
        const uint32_t target = read_word(code, word_offset);
        // Unsigned, so an opcode below jump_if_zero wraps to a large number, and one test against
        // 5 rejects what lies on either side of the group.
        const uint32_t condition = code[at + 1] - number_of(Opcode::jump_if_zero);
        // sp - 2 wraps when there are fewer than two words, so sp may run from 2 to the full
        // stack. No free word is needed, because the sign overwrites the first operand.
        if (ZOLT_UNLIKELY(budget < 2 || condition > 5 || target >= size ||
            sp - 2 > operand_stack_size - 2)) {
            goto unfused;
        }
        const bool below = scalar::to_s32(stack[sp - 2]) < scalar::to_s32(top);
        const bool above = scalar::to_s32(stack[sp - 2]) > scalar::to_s32(top);
        stack[sp - 2] = scalar::sign_word(below, above);
        // The comparison takes one word off and the jump the other; the sign stays at the new
        // stack index.
        sp -= 2;
        budget -= 1;
        const uint32_t sign_index = below ? 0 : above ? 2 : 1;
        // With 2 against 5, sign_index is 0. jump_if_negative has the mask 0b001 and goes to the
        // target, while jump_if_zero with 0b010 goes on behind the operand.
        pc = (jump_masks[condition] >> sign_index) & 1 ? target : word_offset + 4;
        ZOLT_NEXT;
    }
    // push_local1; signed_to_float
    fused_local_to_float:
        if (ZOLT_UNLIKELY(budget < 2 || sp > operand_stack_size - 1 ||
            !ZOLT_SOURCE_FITS_local(at, sp))) {
            goto unfused;
        }
        // The local is taken as a signed integer, and the float's bit pattern is what goes on the
        // stack. The integer itself need not be written, since the conversion would replace it in
        // the same word.
        top = float_to_word(static_cast<float>(scalar::to_s32(ZOLT_SOURCE_VALUE_local(at))));
        stack[sp++] = top;
        budget -= 1;
        pc = at + 3;
        ZOLT_NEXT_TOP;
    // p counts from the first push and q from the modulus, the one aligned operand. With at 0 the
    // push_word is at 8 and its word at 12; the plain run then goes on at 19 and the masked one at
    // 26. They stand for 8 and 12 instructions. A divisor of 0 runs unfused, so the fault comes
    // from the modulo's own body. In the masked run the remainder is stored before the second
    // local is read, as that may be the same one.
    ZOLT_HASH_STATEMENT_BODY(fused_hash_statement, false)
    ZOLT_HASH_STATEMENT_BODY(fused_masked_hash_statement, true)
    // push_local1 a; push_word k; multiply_float; push_local1 b;
    // signed_to_float; push_local1 c; multiply_float; add_float; pop_local1 d.
    // b and c may name words the statement pushed, so each is read after
    // the words below it are written.
    fused_float_blend: {
        const uint8_t* const p = code + at;
        // The push_word starts two bytes into the run. Its four bytes are q[0] to q[3] and the
        // instructions go on from q[4], which puts the remaining local numbers at q[6], q[9] and
        // q[13].
        const uint32_t word_offset = (at + 6) & ~3u;
        const uint8_t* const q = code + word_offset;
        const uint32_t first = p[1];
        const uint32_t second = q[6];
        const uint32_t third = q[9];
        const uint32_t store_local = q[13];
        // The second local may be word sp, and the third word sp or sp + 1: the run has written
        // those by the time they are read, hence the wider bounds. The first local and the stored
        // one must lie below sp. Three free words are needed, for the scaled value, the converted
        // one and its factor.
        if (ZOLT_UNLIKELY(budget < 9 || sp > operand_stack_size - 3 || fb + first + 1 > sp ||
            fb + second > sp || fb + third > sp + 1 || fb + store_local + 1 > sp)) {
            goto unfused;
        }
        const uint32_t factor = read_word(code, word_offset);
        const uint32_t scaled = ZOLT_OPERATE_multiply_float(stack[fb + first], factor);
        stack[sp] = scaled;
        // Read after the scaled value has been written. If fb + second is sp, this picks up that
        // value, as the separate push would.
        const uint32_t converted = float_to_word(static_cast<float>(scalar::to_s32(stack[fb + second])));
        stack[sp + 1] = converted;
        // For the same reason, read after both words below it are in place.
        const uint32_t scale = stack[fb + third];
        const uint32_t product = ZOLT_OPERATE_multiply_float(converted, scale);
        const uint32_t result = ZOLT_OPERATE_add_float(scaled, product);
        // These three words are what the nine instructions leave from the stack index up: the
        // factor of the second product, that product, and the sum in the lowest word.
        stack[sp + 2] = scale;
        stack[sp + 1] = product;
        stack[sp] = result;
        stack[fb + store_local] = result;
        // The last operand is q[13], so the next instruction is one byte further on.
        pc = word_offset + 14;
        budget -= 8;
        ZOLT_NEXT;
    }
    // push_local1 i; push_one; add; pop_local1 j; jump, to push_local1 p;
    // push_argument1 q; compare_signed; a conditional jump. The test's
    // instructions were those at the target when the table was built.
    fused_count_up: {
        // The step's jump stands at at + 6, and its target is in the next aligned word. The test
        // there has push_local1 at 0, push_argument1 at 2, the comparison at 4 and the jump at 5,
        // so that jump's own word is test_at + 9 rounded down to a multiple of 4.
        const uint32_t test_at = read_word(code, (at + 10) & ~3u);
        const uint32_t word_offset = (test_at + 9) & ~3u;
        // Tested before the bytes at test_at are used. The sum is formed in 64 bits so that it
        // cannot wrap near the top of the range.
        if (ZOLT_UNLIKELY(test_at >= size || uint64_t{word_offset} + 4 > size)) {
            goto unfused;
        }
        const uint32_t counter = code[at + 1];
        const uint32_t store_local = code[at + 5];
        const uint32_t tested_local = code[test_at + 1];
        const uint32_t argument = code[test_at + 3];
        const uint32_t condition = code[test_at + 5] - number_of(Opcode::jump_if_zero);
        const uint32_t target = read_word(code, word_offset);
        // The argument may reach up to sp + 1, because the tested local is on the stack by the
        // time the argument is pushed. The three locals must lie below sp itself, so none of them
        // is a word that the run pushes. The budget of 9 counts five instructions for the step and
        // four for the test.
        if (ZOLT_UNLIKELY(budget < 9 || sp > operand_stack_size - 2 || fb + counter + 1 > sp ||
            fb + store_local + 1 > sp || fb + tested_local + 1 > sp || fb < 4 + argument ||
            fb - 3 - argument > sp + 1 || condition > 5 || target >= size)) {
            goto unfused;
        }
        const uint32_t sum = stack[fb + counter] + 1;
        // The store has not happened yet, so a tested local that is the stored one takes the sum
        // directly, and another local still has its right value in the stack.
        const uint32_t tested = tested_local == store_local ? sum : stack[fb + tested_local];
        // Arguments lie below fb and locals at or above it, so the store cannot touch the limit
        // and the limit may be read first.
        const uint32_t limit = stack[fb - 4 - argument];
        const bool below = scalar::to_s32(tested) < scalar::to_s32(limit);
        const bool above = scalar::to_s32(tested) > scalar::to_s32(limit);
        stack[fb + store_local] = sum;
        // The sign in place of the tested word, with the limit above it, as the comparison and the
        // jump leave them.
        stack[sp] = scalar::sign_word(below, above);
        stack[sp + 1] = limit;
        budget -= 8;
        const uint32_t sign_index = below ? 0 : above ? 2 : 1;
        // With a counter of 4 and a limit of 5, the sum is 5 and sign_index is 1.
        // jump_if_not_negative has the mask 0b110 and is taken, while jump_if_negative with 0b001
        // goes on behind its operand.
        if ((jump_masks[condition] >> sign_index) & 1) {
            pc = target;
            // Reloaded because the stored local may be the topmost word; the same holds for the
            // other way out.
            ZOLT_NEXT;
        }
        pc = word_offset + 4;
        ZOLT_NEXT;
    }
    // The remaining bodies made from the source lists. ZOLT_EACH_STEP_BODY goes through the kinds
    // of body and not through the pushes, so a label that several table entries name is still
    // emitted once.
    ZOLT_EACH_SOURCE(ZOLT_TEST_JUMP_BODY, )
    ZOLT_EACH_SOURCE(ZOLT_MOVE_BODY, )
    ZOLT_EACH_SOURCE(ZOLT_ELEMENT_BODY, )
    ZOLT_EACH_STEP_BODY(ZOLT_STEP_BODY)
    ZOLT_EACH_SOURCE(ZOLT_APPEND_BODY, )
    ZOLT_EACH_SOURCE(ZOLT_ELEMENT_TEST_BODY, )
    ZOLT_EACH_VALUE_ELEMENT(ZOLT_VALUE_ELEMENT_BODY)
    ZOLT_ELEMENT_STEP_BODY(local, true)
    ZOLT_ELEMENT_STEP_BODY(constant, false)
    // pop_local1; jump, to push_local1; a conditional jump. The test's
    // instructions were those at the target when the table was built; the
    // target is read from the code, so it is tested to lie inside it. The
    // pushed word is read after the store, as the push alone would read it.
    fused_store_test: {
        // The jump stands at at + 2 and the conditional jump at test_at + 2, each with its target
        // in the next aligned word. With at 0 the first word is at 4, and with test_at 20 the
        // second is at 24.
        const uint32_t test_at = read_word(code, (at + 6) & ~3u);
        const uint32_t word_offset = (test_at + 6) & ~3u;
        if (ZOLT_UNLIKELY(test_at >= size || uint64_t{word_offset} + 4 > size)) {
            goto unfused;
        }
        const uint32_t local = code[at + 1];
        const uint32_t condition = code[test_at + 2] - number_of(Opcode::jump_if_zero);
        const uint32_t target = read_word(code, word_offset);
        // The push reuses the word that the pop has freed, so sp may run from 1 to the full stack.
        // The frame tests go by the stack index after the pop: the stored local must lie below sp
        // - 1, hence the 2, and so must the tested one.
        if (ZOLT_UNLIKELY(budget < 4 || sp - 1 > operand_stack_size - 1 || fb + local + 2 > sp ||
            condition > 5 || target >= size || !ZOLT_SOURCE_FITS_local(test_at, sp - 1))) {
            goto unfused;
        }
        stack[fb + local] = top;
        // Lowered before the push, which then writes to the place of the popped word.
        --sp;
        const uint32_t value = ZOLT_SOURCE_VALUE_local(test_at);
        stack[sp] = value;
        budget -= 3;
        // Gives 0 for negative, 1 for zero and 2 for positive, the bit numbers of jump_masks.
        const uint32_t sign_index = scalar::to_s32(value) < 0 ? 0 : value != 0 ? 2 : 1;
        if ((jump_masks[condition] >> sign_index) & 1) {
            pc = target;
            // top held the popped word until now, so both ways have to reload it.
            ZOLT_NEXT;
        }
        pc = word_offset + 4;
        ZOLT_NEXT;
    }
    // A run whose tests fail starts as its first instruction alone.
unfused:
    // Goes by the opcode byte and not by the fusion table, whose entry at this offset would lead
    // straight back to the same run. The budget has not been charged for this instruction yet; its
    // own body does that. After a hop, at already names the second push, so the head is not
    // repeated.
    pc = at + 1;
    goto* dispatch_table[code[at]];

// Entries for numbers between the last opcode and the first run. The fault records at, the offset
// of that byte.
no_body:
    goto fault;

    // Blocks run out of line: their state would crowd the loop's registers.
block_entry: {
    context.stack_index = sp;
    context.frame_base = fb;
    // The block gets the offset and the budget and answers with the place, the budget and the body
    // to go on with. code and size are not read back here, so run_blocks must leave the running
    // code object in place.
    const BlockExit exit = run_blocks(context, running, at, budget);
    sp = context.stack_index;
    fb = context.frame_base;
    budget = exit.budget;
    at = exit.pc;
    pc = at + 1;
    // Blocks work on the stack through the context and know nothing of top.
    ZOLT_RELOAD_TOP;
    // exit.run chooses the body and not the table's entry at this offset, because that entry may
    // be the block's own and would enter it again.
    goto* dispatch_table[exit.run];
}

code_end:
    // The dispatch has set pc one past the code size; at is the size itself, the offset to record.
    pc = at;
    goto end_normally;

stopped:
    // ZOLT_CALL_OUT has read pc, sp and fb back before it came here, so the fault and end paths
    // write out the values that the helper left.
    switch (step) {
    case StepResult::fault:
        goto fault;
    case StepResult::end:
        goto end_normally;
    case StepResult::suspend:
        // The context still holds the state as the helper left it, so it is saved without being
        // written out again. The task stays alive to be resumed later.
        task->save_frame(context);
        return 0;
    case StepResult::leave:
        // Answers like a slice end that gives way, but the frame is not saved here.
        return 1;
    // A destroyed task comes here. Nothing of it may be touched, so its frame is not saved and it
    // is not destroyed a second time.
    default:
        return 0;
    }

fault:
    // Records the offset of the failing instruction and not pc, which may already stand behind its
    // operands. sp and fb are written as the body left them, even if it had popped a word before
    // the failing test.
    context.program_counter = at;
    context.stack_index = sp;
    context.frame_base = fb;
    end_task(task);
    return 0;

end_normally:
    // Records pc and not at, since the task stops between instructions. Nothing is saved to the
    // task, because it is destroyed next.
    context.program_counter = pc;
    context.stack_index = sp;
    context.frame_base = fb;
    end_task(task);
    return 0;
}
// clang-format on

#undef ZOLT_CALL_OUT
#undef ZOLT_INCREMENT_STATEMENT
#undef ZOLT_READ_WORDS
#undef ZOLT_READ_BYTE
#undef ZOLT_JUMP
#undef ZOLT_DISPATCH
#undef ZOLT_NEXT
#undef ZOLT_NEXT_TOP
#undef ZOLT_RELOAD_TOP
#undef ZOLT_CHECK_STACK
#undef ZOLT_WITH_STACK_INDEX
#undef ZOLT_JUMP_IF
#undef ZOLT_SET_REGISTER
#undef ZOLT_PUSH_REGISTER
#undef ZOLT_POP_REGISTER
#undef ZOLT_CHECK_SHARED_STACK
#undef ZOLT_PUSH_WORDS
#undef ZOLT_DUPLICATE
#undef ZOLT_SWAP
#undef ZOLT_PUSH_LOCALS
#undef ZOLT_POP_LOCALS
#undef ZOLT_PUSH_ARGUMENTS
#undef ZOLT_POP_ARGUMENTS
#undef ZOLT_ENTER_CALL
#undef ZOLT_SOURCE_OPCODE_local
#undef ZOLT_SOURCE_OPCODE_argument
#undef ZOLT_SOURCE_OPCODE_byte
#undef ZOLT_SOURCE_OPCODE_word
#undef ZOLT_SOURCE_OPCODE_one
#undef ZOLT_SOURCE_OPCODE_r0
#undef ZOLT_SOURCE_END_local
#undef ZOLT_SOURCE_END_argument
#undef ZOLT_SOURCE_END_byte
#undef ZOLT_SOURCE_END_word
#undef ZOLT_SOURCE_END_one
#undef ZOLT_SOURCE_END_r0
#undef ZOLT_SOURCE_FITS_local
#undef ZOLT_SOURCE_FITS_argument
#undef ZOLT_SOURCE_FITS_byte
#undef ZOLT_SOURCE_FITS_word
#undef ZOLT_SOURCE_FITS_one
#undef ZOLT_SOURCE_FITS_r0
#undef ZOLT_SOURCE_VALUE_local
#undef ZOLT_SOURCE_VALUE_argument
#undef ZOLT_SOURCE_VALUE_byte
#undef ZOLT_SOURCE_VALUE_word
#undef ZOLT_SOURCE_VALUE_one
#undef ZOLT_SOURCE_VALUE_r0
#undef ZOLT_DIVISOR_FITS_add
#undef ZOLT_OPERATE_add
#undef ZOLT_DIVISOR_FITS_subtract
#undef ZOLT_OPERATE_subtract
#undef ZOLT_DIVISOR_FITS_multiply_signed
#undef ZOLT_OPERATE_multiply_signed
#undef ZOLT_DIVISOR_FITS_bitwise_and
#undef ZOLT_OPERATE_bitwise_and
#undef ZOLT_DIVISOR_FITS_modulo_signed
#undef ZOLT_OPERATE_modulo_signed
#undef ZOLT_DIVISOR_FITS_add_float
#undef ZOLT_OPERATE_add_float
#undef ZOLT_DIVISOR_FITS_subtract_float
#undef ZOLT_OPERATE_subtract_float
#undef ZOLT_DIVISOR_FITS_multiply_float
#undef ZOLT_OPERATE_multiply_float
#undef ZOLT_EACH_OPERATION
#undef ZOLT_EACH_SOURCE
#undef ZOLT_WITH_OPERATIONS
#undef ZOLT_EACH_PAIR
#undef ZOLT_EACH_VALUE
#undef ZOLT_WITH_VALUE
#undef ZOLT_EACH_VALUE_ELEMENT
#undef ZOLT_EACH_STEP
#undef ZOLT_WITH_SOURCES
#undef ZOLT_EACH_STEP_RUN
#undef ZOLT_EACH_TOP
#undef ZOLT_EACH_COMPARE_JUMP
#undef ZOLT_RUN_HEAD
#undef ZOLT_UNLIKELY
#undef ZOLT_RUN_TOP
#undef ZOLT_RUN_TOP_COMPARE_JUMP
#undef ZOLT_TOP_COMPARE_JUMP_BODY
#undef ZOLT_RUN_OPERATION_STORE
#undef ZOLT_PAIR_ADDRESS
#undef ZOLT_PAIR_STORE_ADDRESS
#undef ZOLT_TOP_ADDRESS
#undef ZOLT_TOP_STORE_ADDRESS
#undef ZOLT_COMPARE_JUMP_ADDRESS
#undef ZOLT_OPERATION_STORE_ADDRESS
#undef ZOLT_PAIR_BODY
#undef ZOLT_PAIR_STORE_BODY
#undef ZOLT_TOP_BODY
#undef ZOLT_TOP_STORE_BODY
#undef ZOLT_COMPARE_JUMP_BODY
#undef ZOLT_COMPARE_FLOAT_JUMP_BODY
#undef ZOLT_COMPARE_FLOAT_JUMP_ADDRESS
#undef ZOLT_STATEMENT_PICK
#undef ZOLT_STATEMENT_OF
#undef ZOLT_STATEMENT_FIELD
#undef ZOLT_RUN_STATEMENT
#undef ZOLT_RUN_STATEMENT_COMPARE
#undef ZOLT_STATEMENT_BODIES
#undef ZOLT_OPERATION_STORE_BODY
#undef ZOLT_HASH_STATEMENT_BODY
#undef ZOLT_TEST_JUMP_BODY
#undef ZOLT_MOVE_BODY
#undef ZOLT_ELEMENT_BODY
#undef ZOLT_STEP_BODY
#undef ZOLT_ELEMENT_STEP_BODY
#undef ZOLT_LOOP_FIELD
#undef ZOLT_STEP_VALUE_local
#undef ZOLT_STEP_VALUE_constant
#undef ZOLT_STEP_SUM_local
#undef ZOLT_STEP_SUM_constant
#undef ZOLT_LIMIT_FITS_local
#undef ZOLT_LIMIT_FITS_argument
#undef ZOLT_LIMIT_FITS_constant
#undef ZOLT_LIMIT_FITS_r0
#undef ZOLT_LIMIT_VALUE_local
#undef ZOLT_LIMIT_VALUE_argument
#undef ZOLT_LIMIT_VALUE_constant
#undef ZOLT_LIMIT_VALUE_r0
#undef ZOLT_STEP_KIND_local
#undef ZOLT_STEP_KIND_byte
#undef ZOLT_STEP_KIND_one
#undef ZOLT_LIMIT_KIND_local
#undef ZOLT_LIMIT_KIND_argument
#undef ZOLT_LIMIT_KIND_byte
#undef ZOLT_LIMIT_KIND_word
#undef ZOLT_LIMIT_KIND_one
#undef ZOLT_LIMIT_KIND_r0
#undef ZOLT_STEP_LABEL
#undef ZOLT_STEP_LABEL_OF
#undef ZOLT_EACH_STEP_BODY
#undef ZOLT_VALUE_ELEMENT_BODY
#undef ZOLT_ELEMENT_TEST_BODY
#undef ZOLT_ELEMENT_TEST_ADDRESS
#undef ZOLT_APPEND_BODY
#undef ZOLT_TOP_COMPARE_JUMP_ADDRESS
#undef ZOLT_TOP_COMPARE_FLOAT_JUMP_ADDRESS
#undef ZOLT_TOP_COMPARE_FLOAT_JUMP_BODY
#undef ZOLT_COMPARE_signed
#undef ZOLT_COMPARE_float
#undef ZOLT_TEST_JUMP_ADDRESS
#undef ZOLT_MOVE_ADDRESS
#undef ZOLT_ELEMENT_ADDRESS
#undef ZOLT_STEP_ADDRESS
#undef ZOLT_VALUE_ELEMENT_ADDRESS
#undef ZOLT_APPEND_ADDRESS

}  // namespace zolt::core
