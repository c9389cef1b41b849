/*
 * Finds short instruction sequences in script bytecode that can run as one fused step, and builds
 * a table that gives a run number or the plain opcode for each byte offset. build_fusion_table
 * decodes a window of instructions at an offset, match_run picks a run for it, and the decode
 * functions pack the operands of some runs into records stored behind the numbers. Run numbers are
 * a base plus indexes into the opcode lists, so match_run, has_statement_record and get_run_length
 * must agree on the same numbering. The functions keep no state between calls.
 */
#include "zolt/core/script/code_fusion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace zolt::core::fusion {
namespace {

// Doubles as the opcode match_run sees past the end of a window. Window opcodes are single code
// bytes, so none of them can equal it.
constexpr uint32_t no_index = 0xFFFFFFFFu;

// The instructions from one offset on, decoded while they lie inside the code.
struct Window {
    // The longest pattern, the masked hash statement, needs all twelve entries; a longer pattern
    // would need a larger capacity.
    static constexpr uint32_t capacity = 12;
    // Entries from count on are left uninitialized, so readers check count first or go through a
    // helper that does.
    uint32_t opcodes[capacity];
    uint32_t offsets[capacity];
    uint32_t count = 0;
};

Window decode_window(const uint8_t* code, uint32_t code_size, uint32_t offset) {
    Window window;
    while (window.count < Window::capacity) {
        uint32_t next = 0;
        // A failed decode ends the window early instead of rejecting it, so shorter patterns can
        // still match near the end of the code.
        if (!find_next_instruction(code, code_size, offset, &next)) {
            break;
        }
        window.offsets[window.count] = offset;
        window.opcodes[window.count++] = code[offset];
        offset = next;
    }
    return window;
}

// The same window from the offset after each instruction, found once for
// the code: a window at every offset would find each of them twelve times.
constexpr uint32_t no_next_instruction = 0xFFFFFFFFu;
Window decode_window(const std::vector<uint32_t>& nexts, const uint8_t* code, uint32_t offset) {
    Window window;
    // The offset can equal nexts.size() after the last instruction, so the bound is tested before
    // the lookup.
    while (window.count < Window::capacity && offset < nexts.size() && nexts[offset] != no_next_instruction) {
        window.offsets[window.count] = offset;
        window.opcodes[window.count++] = code[offset];
        offset = nexts[offset];
    }
    return window;
}

// The position in the list becomes part of a run number, so reordering a list renumbers the runs
// built from it.
template <size_t count>
uint32_t find_index(const Opcode (&list)[count], uint32_t opcode) {
    for (uint32_t index = 0; index < count; ++index) {
        if (static_cast<uint32_t>(list[index]) == opcode) {
            return index;
        }
    }
    return no_index;
}

bool is_opcode(uint32_t opcode, Opcode expected) {
    return opcode == static_cast<uint32_t>(expected);
}

// Relies on the conditional jumps being consecutive opcodes; the tables of taken results are
// indexed by the distance from jump_if_zero in the same way.
bool is_conditional_jump(uint32_t opcode) {
    return opcode >= static_cast<uint32_t>(Opcode::jump_if_zero) &&
           opcode <= static_cast<uint32_t>(Opcode::jump_if_not_negative);
}

bool is_comparison(uint32_t opcode) {
    return is_opcode(opcode, Opcode::compare_signed) || is_opcode(opcode, Opcode::compare_float);
}

// Matches a prefix: instructions after the listed ones are ignored, so a longer pattern that
// starts with a shorter one has to be tried before it.
bool is_sequence(const Window& w, std::initializer_list<Opcode> opcodes) {
    uint32_t index = 0;
    for (const Opcode opcode : opcodes) {
        if (index >= w.count || !is_opcode(w.opcodes[index], opcode)) {
            return false;
        }
        ++index;
    }
    return true;
}

// The instructions at the target of the jump that ends the window's first
// `jump_index` + 1 instructions; false when the target lies past the code.
bool decode_jump_target(const uint8_t* code, uint32_t code_size, const Window& w, uint32_t jump_index,
                        Window& test) {
    uint32_t target = 0;
    // The target is a word at the first multiple of four after the opcode byte: a jump at offset 5
    // has it at (5 + 4) & ~3 = 8, and so does one at offset 7.
    std::memcpy(&target, code + ((w.offsets[jump_index] + 4) & ~3u), sizeof target);
    // The comparison is unsigned, so a target with its top bit set is rejected as well.
    if (target >= code_size) {
        return false;
    }
    test = decode_window(code, code_size, target);
    return true;
}

// Whether the jump that ends the window's first `jump_index` + 1
// instructions goes to a local compared with an argument and a conditional
// jump, all inside the code.
bool jumps_to_argument_test(const uint8_t* code, uint32_t code_size, const Window& w, uint32_t jump_index) {
    Window test;
    return decode_jump_target(code, code_size, w, jump_index, test) &&
           is_sequence(test, {Opcode::push_local1, Opcode::push_argument1, Opcode::compare_signed}) &&
           test.count > 3 && is_conditional_jump(test.opcodes[3]);
}

// The kind of source the limit of the loop test the jump that ends the
// window's first `jump_index` + 1 instructions goes to pushes: a local
// compared with a source and a conditional jump, all inside the code; or
// no_index.
uint32_t find_test_limit(const uint8_t* code, uint32_t code_size, const Window& w, uint32_t jump_index) {
    Window test;
    if (!decode_jump_target(code, code_size, w, jump_index, test)) {
        return no_index;
    }
    // The count is checked first because the later entries are filled only when four instructions
    // were decoded.
    if (test.count > 3 && is_opcode(test.opcodes[0], Opcode::push_local1) && is_comparison(test.opcodes[2]) &&
        is_conditional_jump(test.opcodes[3])) {
        return find_source(test.opcodes[1]);
    }
    return no_index;
}

// Whether the jump that ends the window's first `jump_index` + 1
// instructions goes to a local tested with a conditional jump, both inside
// the code.
bool jumps_to_local_test(const uint8_t* code, uint32_t code_size, const Window& w, uint32_t jump_index) {
    Window test;
    return decode_jump_target(code, code_size, w, jump_index, test) && test.count > 1 &&
           is_opcode(test.opcodes[0], Opcode::push_local1) && is_conditional_jump(test.opcodes[1]);
}

// The index of the kind of step the opcode pushes, or no_index.
uint32_t find_step(uint32_t opcode) {
    // A zero step shares the number of a one step; get_push_operand later reads which of the two
    // constants it is.
    return find_index(steps, is_opcode(opcode, Opcode::push_zero) ? static_cast<uint32_t>(Opcode::push_one) : opcode);
}

// The longest run starting with this window, or 0; step runs only where
// `steps` allows them.
uint32_t match_run(const uint8_t* code, uint32_t code_size, const Window& w, bool steps) {
    // Lets the checks below name positions past the end of a short window: they read no_index,
    // which matches no opcode.
    const auto at = [&](uint32_t index) { return index < w.count ? w.opcodes[index] : no_index; };
    // Its first eight instructions are the plain hash statement, so it has to be tried before that
    // one.
    if (is_sequence(w, {Opcode::push_local1, Opcode::push_byte, Opcode::multiply_signed, Opcode::push_local1,
                        Opcode::add, Opcode::push_word, Opcode::modulo_signed, Opcode::pop_local1,
                        Opcode::push_local1, Opcode::push_byte, Opcode::bitwise_and, Opcode::pop_local1})) {
        return masked_hash_statement_run;
    }
    if (is_sequence(w, {Opcode::push_local1, Opcode::push_byte, Opcode::multiply_signed, Opcode::push_local1,
                        Opcode::add, Opcode::push_word, Opcode::modulo_signed, Opcode::pop_local1})) {
        return hash_statement_run;
    }
    if (is_sequence(w, {Opcode::push_local1, Opcode::push_word, Opcode::multiply_float, Opcode::push_local1,
                        Opcode::signed_to_float, Opcode::push_local1, Opcode::multiply_float, Opcode::add_float,
                        Opcode::pop_local1})) {
        return float_blend_run;
    }
    // This form gets no record, so it can still be used once the records have run out. The jump is
    // the fifth instruction, hence index 4.
    if (!steps &&
        is_sequence(w, {Opcode::push_local1, Opcode::push_one, Opcode::add, Opcode::pop_local1, Opcode::jump}) &&
        jumps_to_argument_test(code, code_size, w, 4)) {
        return count_up_run;
    }
    const uint32_t step = find_step(at(1));
    if (steps && is_opcode(at(0), Opcode::push_local1) && step != no_index &&
        (is_opcode(at(2), Opcode::add) || is_opcode(at(2), Opcode::subtract)) && is_opcode(at(3), Opcode::pop_local1) &&
        is_opcode(at(4), Opcode::jump)) {
        if (const uint32_t limit = find_test_limit(code, code_size, w, 4); limit != no_index) {
            // Numbers the run by kind of step and kind of limit only. Whether it adds or
            // subtracts, and which comparison and jump it ends with, go into the LoopStep record.
            return step_runs + step * source_count + limit;
        }
    }
    const uint32_t first_source = find_source(at(0));
    if (first_source != no_index && is_opcode(at(1), Opcode::push_local1) && is_opcode(at(2), Opcode::pop_r0)) {
        // The six-instruction form comes before the four-instruction one, which would otherwise
        // match the same start and leave the test out.
        if (is_opcode(at(3), Opcode::get_element) && is_opcode(at(4), Opcode::push_r0) && is_conditional_jump(at(5))) {
            return element_test_runs + first_source;
        }
        // Reading and writing an element share a number, so the number alone does not tell which
        // of them the run does.
        if (is_opcode(at(3), Opcode::get_element) || is_opcode(at(3), Opcode::set_element)) {
            return element_runs + first_source;
        }
        if (is_opcode(at(3), Opcode::append_element)) {
            return append_runs + first_source;
        }
    }
    const uint32_t index_source = find_source(at(1));
    // Here two pushes, the value and the index, come before the array, so the pop to r0 is one
    // place later than in the element runs above.
    if (first_source != no_index && index_source != no_index && is_opcode(at(2), Opcode::push_local1) &&
        is_opcode(at(3), Opcode::pop_r0) && is_opcode(at(4), Opcode::set_element)) {
        return value_element_runs + first_source * source_count + index_source;
    }
    const uint32_t head = find_index(heads, at(0));
    const uint32_t source_after_head = find_source(at(1));
    // Needs both operands pushed inside the run. When no comparison with a jump and no known
    // operation follows, control falls through to the shorter patterns below.
    if (head != no_index && source_after_head != no_index) {
        if (is_opcode(at(2), Opcode::compare_signed) && is_conditional_jump(at(3))) {
            return compare_jump_runs + head * source_count + source_after_head;
        }
        if (is_opcode(at(2), Opcode::compare_float) && is_conditional_jump(at(3))) {
            return compare_float_jump_runs + head * source_count + source_after_head;
        }
        const uint32_t operation = find_operation(at(2));
        if (operation != no_index) {
            const uint32_t pair = get_pair_run(head, source_after_head, operation);
            // A following pop_local1 is taken into the run, which makes it four instructions
            // instead of three.
            return is_opcode(at(3), Opcode::pop_local1) ? pair_store_runs + pair : pair_runs + pair;
        }
    }
    // The jump is at index 1, and the local test at its target belongs to the run too.
    if (is_opcode(at(0), Opcode::pop_local1) && is_opcode(at(1), Opcode::jump) &&
        jumps_to_local_test(code, code_size, w, 1)) {
        return store_test_run;
    }
    if (is_opcode(at(0), Opcode::decrement) && is_opcode(at(1), Opcode::dup1) &&
        is_opcode(at(2), Opcode::jump_if_not_zero)) {
        return count_down_run;
    }
    if (is_opcode(at(0), Opcode::push_local1) && is_opcode(at(1), Opcode::pop_r0)) {
        return local_to_r0_run;
    }
    // Tried from the most to the least that can be fused: six instructions with multiply, add and
    // store, five with a store, four without, and just the conversion when no source and operation
    // follow.
    if (is_opcode(at(0), Opcode::push_local1) && is_opcode(at(1), Opcode::signed_to_float)) {
        const uint32_t source_after_float = find_source(at(2));
        const uint32_t operation_after_float = find_operation(at(3));
        if (source_after_float != no_index && operation_after_float != no_index) {
            const uint32_t run = source_after_float * operation_count + operation_after_float;
            if (is_opcode(at(3), Opcode::multiply_float) && is_opcode(at(4), Opcode::add_float) &&
                is_opcode(at(5), Opcode::pop_local1)) {
                return float_statement_runs + source_after_float;
            }
            return is_opcode(at(4), Opcode::pop_local1) ? float_pair_store_runs + run : float_pair_runs + run;
        }
        return local_to_float_run;
    }
    const uint32_t source = first_source;
    // From here on one operand is already on the stack, so these runs are reached only when the
    // forms that push both did not match.
    if (source != no_index && is_comparison(at(1)) && is_conditional_jump(at(2))) {
        return (is_opcode(at(1), Opcode::compare_float) ? top_compare_float_jump_runs : top_compare_jump_runs) + source;
    }
    const uint32_t operation_after_source = find_operation(at(1));
    if (source != no_index && operation_after_source != no_index) {
        const uint32_t run = source * operation_count + operation_after_source;
        return is_opcode(at(2), Opcode::pop_local1) ? top_store_runs + run : top_runs + run;
    }
    const uint32_t operation = find_operation(at(0));
    if (operation != no_index && is_opcode(at(1), Opcode::pop_local1)) {
        return operation_store_runs + operation;
    }
    // Only the signed comparison is matched here; a float comparison with neither operand pushed
    // by the run gets no run from this check.
    if (is_opcode(at(0), Opcode::compare_signed) && is_conditional_jump(at(1))) {
        return compare_then_jump_run;
    }
    if (source != no_index && is_conditional_jump(at(1))) {
        return test_jump_runs + source;
    }
    if (source != no_index && is_opcode(at(1), Opcode::pop_local1)) {
        return move_runs + source;
    }
    // No run: build_fusion_table stores the opcode itself for this offset.
    return 0;
}

uint32_t read_code_word(const uint8_t* code, uint32_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, code + offset, sizeof word);
    return word;
}

// The constant a push of one of the sources with no place to read pushes,
// or the number of the local or argument it pushes; r0 has neither.
uint32_t get_push_operand(const uint8_t* code, uint32_t offset) {
    const uint32_t opcode = code[offset];
    if (is_opcode(opcode, Opcode::push_one) || is_opcode(opcode, Opcode::push_zero)) {
        // Gives 0 for push_zero and 1 for push_one as long as the two opcodes are neighbours in
        // that order.
        return opcode - static_cast<uint32_t>(Opcode::push_zero);
    }
    if (is_opcode(opcode, Opcode::push_word)) {
        return read_code_word(code, (offset + 4) & ~3u);
    }
    // The byte is widened without a sign, so an operand byte of 0xFF gives 255.
    return is_opcode(opcode, Opcode::push_r0) ? 0 : code[offset + 1];
}

// The operands of the step run the window starts, which match_run found.
LoopStep decode_loop_step(const uint8_t* code, uint32_t code_size, const Window& w) {
    LoopStep step{};
    step.counter = code[w.offsets[0] + 1];
    step.step = get_push_operand(code, w.offsets[1]);
    const bool local_step = is_opcode(w.opcodes[1], Opcode::push_local1);
    const bool subtract = is_opcode(w.opcodes[2], Opcode::subtract);
    step.subtract = local_step && subtract ? 1 : 0;
    if (!local_step && subtract) {
        // Subtracting a constant is stored as adding its negative modulo 2^32: a step of 3 becomes
        // 0xFFFFFFFD. The value of a local is not known yet, so that case keeps the subtract flag
        // instead.
        step.step = 0u - step.step;
    }
    step.store = code[w.offsets[3] + 1];
    const Window test = decode_window(code, code_size, read_code_word(code, (w.offsets[4] + 4) & ~3u));
    step.tested = code[test.offsets[0] + 1];
    step.limit = get_push_operand(code, test.offsets[1]);
    step.float_compare = is_opcode(test.opcodes[2], Opcode::compare_float) ? 1 : 0;
    // From jump_if_zero on: zero, not zero, negative, not positive,
    // positive, not negative.
    constexpr uint8_t taken[6] = {0b010, 0b101, 0b001, 0b011, 0b100, 0b110};
    step.taken = taken[test.opcodes[3] - static_cast<uint32_t>(Opcode::jump_if_zero)];
    const uint32_t word_offset = (test.offsets[3] + 4) & ~3u;
    step.target = read_code_word(code, word_offset);
    // Where execution goes on when the jump is not taken: for a jump at offset 13 the target word
    // is at 16 and the next instruction at 20.
    step.past = word_offset + 4;
    // One more than the highest local used at the base depth. The step and the limit are pushed
    // with one value already above that depth, so their numbers count without the extra one:
    // locals 2, 2 and 2 with a limit in local 5 give max(3, 5) = 5.
    uint32_t reach = std::max({step.counter, step.store, step.tested}) + 1u;
    if (local_step) {
        reach = std::max(reach, step.step);
    }
    if (is_opcode(test.opcodes[1], Opcode::push_local1)) {
        reach = std::max(reach, step.limit);
    }
    step.reach = static_cast<uint16_t>(reach);
    return step;
}

// The frame offset of the local or argument the push at the offset reads.
uint32_t get_frame_offset(const uint8_t* code, uint32_t offset) {
    const uint32_t number = code[offset + 1];
    // Arguments lie below the frame base, so their offsets wrap: argument 2 gives 0xFFFFFFFA, and
    // adding it to a frame base of 10 gives 4.
    return is_opcode(code[offset], Opcode::push_argument1) ? 0u - 4u - number : number;
}

// The record of the statement run the window starts, which match_run found.
StatementRecord decode_statement(const uint8_t* code, const Window& w, uint32_t run) {
    StatementRecord record{};
    uint32_t reach = 0;
    uint32_t low = 0;
    // A push of a local at the depth d reads inside the frame when the
    // frame base plus the local's number is below d, one of an argument
    // when the frame base is at least 4 plus its number and at most d.
    const auto add_push = [&](uint32_t index, uint32_t depth) {
        const uint32_t number = code[w.offsets[index] + 1];
        if (is_opcode(w.opcodes[index], Opcode::push_argument1)) {
            low = std::max(low, 4 + number);
        } else {
            reach = std::max(reach, number + 1 - depth);
        }
    };
    record.first = get_frame_offset(code, w.offsets[0]);
    add_push(0, 0);
    const uint32_t second_opcode = w.opcodes[1];
    if (is_opcode(second_opcode, Opcode::push_local1) || is_opcode(second_opcode, Opcode::push_argument1)) {
        record.second = get_frame_offset(code, w.offsets[1]);
        add_push(1, 1);
    } else {
        // The field then holds the constant itself instead of a frame offset; the kind of source
        // in the run number tells the two apart.
        record.second = get_push_operand(code, w.offsets[1]);
    }
    const bool jumps = run >= compare_jump_runs && run < operation_store_runs;
    // Runs that neither store nor jump leave both fields at the zero set by the initializer.
    if (run >= pair_store_runs && run < top_runs) {
        record.store = code[w.offsets[3] + 1];
        reach = std::max(reach, record.store + 1u);
    } else if (jumps || run >= compare_float_jump_runs) {
        constexpr uint8_t taken[6] = {0b010, 0b101, 0b001, 0b011, 0b100, 0b110};
        record.taken = taken[w.opcodes[3] - static_cast<uint32_t>(Opcode::jump_if_zero)];
    }
    record.reach = static_cast<uint16_t>(reach);
    record.low = static_cast<uint16_t>(low);
    return record;
}

template <typename Record>
void append_record(std::vector<uint16_t>& records, const Record& record) {
    const size_t used = records.size();
    // Both kinds of record take loop_step_entries entries, so a record's number times that size
    // gives its start. A record type must not be larger than this; the unused tail of a smaller
    // one stays zero.
    records.resize(used + loop_step_entries);
    std::memcpy(records.data() + used, &record, sizeof record);
}

bool is_step_run(uint32_t run) {
    return run >= step_runs && run < value_element_runs;
}

// The element step run the window starts, and its record, where the value
// element run it starts and the step run after it allow one; else 0.
uint32_t match_element_step(const uint8_t* code, uint32_t code_size, const Window& w, uint32_t run, LoopStep& record) {
    // The value element run has five instructions, so a sixth must exist for the step run to start
    // at.
    if (run < value_element_runs || run >= append_runs || w.count < 6) {
        return 0;
    }
    const uint32_t value_opcode = w.opcodes[0];
    if (!is_opcode(w.opcodes[1], Opcode::push_local1) || is_opcode(value_opcode, Opcode::push_argument1) ||
        is_opcode(value_opcode, Opcode::push_r0)) {
        return 0;
    }
    const Window step_window = decode_window(code, code_size, w.offsets[5]);
    const uint32_t step_run = match_run(code, code_size, step_window, true);
    if (!is_step_run(step_run) && step_run != count_up_run) {
        return 0;
    }
    record = decode_loop_step(code, code_size, step_window);
    // The test is decoded again because the record keeps the limit's operand but not which kind of
    // push it came from.
    const Window test = decode_window(code, code_size, read_code_word(code, (step_window.offsets[4] + 4) & ~3u));
    const uint32_t limit_opcode = test.opcodes[1];
    if (record.target >= code_size || record.float_compare != 0 || is_opcode(limit_opcode, Opcode::push_r0)) {
        return 0;
    }
    record.value = get_push_operand(code, w.offsets[0]);
    record.value_local = is_opcode(value_opcode, Opcode::push_local1) ? 1 : 0;
    record.index = code[w.offsets[1] + 1];
    record.array = code[w.offsets[2] + 1];
    // The value is pushed at depth 0, the index at 1 and the array at 2, so they need value + 1,
    // index and array - 1. Value local 1, index local 4 and array local 6 need 2, 4 and 5, hence
    // at least 5. Array local 0 is handled apart, as 0 - 1 would wrap.
    uint32_t reach = std::max<uint32_t>(record.reach, record.index);
    reach = std::max<uint32_t>(reach, record.array > 0 ? record.array - 1u : 0u);
    if (record.value_local != 0) {
        reach = std::max<uint32_t>(reach, record.value + 1);
    }
    record.reach = static_cast<uint16_t>(reach);
    if (is_opcode(limit_opcode, Opcode::push_argument1)) {
        // Turns the argument's number into a wrapped frame offset, so 1 becomes 0xFFFFFFFB. Locals
        // and arguments can then be read the same way, and limit_in_frame separates them from
        // constants.
        record.limit = 0u - 4u - record.limit;
        record.limit_in_frame = 1;
    } else {
        record.limit_in_frame = is_opcode(limit_opcode, Opcode::push_local1) ? 1 : 0;
    }
    // The first number is for a step taken from a local, the next one for a constant step.
    return element_step_runs + (is_opcode(step_window.opcodes[1], Opcode::push_local1) ? 0 : 1);
}

}  // namespace

// push_zero counts as push_one, so both constants share the same runs; a record or the code itself
// has to supply the value.
uint32_t find_source(uint32_t opcode) {
    return is_opcode(opcode, Opcode::push_zero) ? find_index(sources, static_cast<uint32_t>(Opcode::push_one))
                                                : find_index(sources, opcode);
}

// Signed division takes the index of signed modulo, so a run number cannot tell them apart;
// has_statement_record therefore gives such pair runs no record.
uint32_t find_operation(uint32_t opcode) {
    return is_opcode(opcode, Opcode::divide_signed)
               ? find_index(operations, static_cast<uint32_t>(Opcode::modulo_signed))
               : find_index(operations, opcode);
}

// The table holds code_size + 1 run numbers, as many record numbers, then the records. For a code
// size of 100 the runs are at 0 to 100, the record numbers at 101 to 201, and record k starts at
// 202 + k * loop_step_entries.
void build_fusion_table(const uint8_t* code, uint32_t code_size, std::vector<uint16_t>& table) {
    const size_t records = 2 * size_t{code_size} + 2;
    table.assign(records, 0);
    uint16_t* const numbers = table.data() + code_size + 1;
    // Collected apart because growing the table inside the loop could move its storage and leave
    // the numbers pointer dangling.
    std::vector<uint16_t> steps;
    const auto record_count = [&steps] { return static_cast<uint32_t>(steps.size() / loop_step_entries); };
    std::vector<uint32_t> nexts(code_size, no_next_instruction);
    // Covers each byte offset, including those inside operands, so the lookup does not depend on
    // where instructions really start.
    for (uint32_t offset = 0; offset < code_size; ++offset) {
        uint32_t next = 0;
        if (find_next_instruction(code, code_size, offset, &next)) {
            nexts[offset] = next;
        }
    }
    for (uint32_t offset = 0; offset < code_size; ++offset) {
        const Window window = decode_window(nexts, code, offset);
        // One check is enough for the whole pass, since an offset adds at most one record: an
        // element step, a step or a statement.
        const bool room = record_count() < loop_step_capacity;
        uint32_t run = match_run(code, code_size, window, room);
        LoopStep element_step{};
        if (const uint32_t element_run = room ? match_element_step(code, code_size, window, run, element_step) : 0;
            element_run != 0) {
            numbers[offset] = static_cast<uint16_t>(record_count());
            append_record(steps, element_step);
            run = element_run;
        } else if (is_step_run(run)) {
            const LoopStep step = decode_loop_step(code, code_size, window);
            if (step.target < code_size) {
                numbers[offset] = static_cast<uint16_t>(record_count());
                append_record(steps, step);
            } else {
                // A step whose loop body lies outside the code gets no record, so the offset is
                // matched again with step runs off and may still yield a shorter run.
                run = match_run(code, code_size, window, false);
            }
        }
        if (has_statement_record(run)) {
            if (!room) {
                // A run of this kind cannot be used without its operands, so the offset falls back
                // to the plain opcode once the records are full.
                run = 0;
            } else {
                numbers[offset] = static_cast<uint16_t>(record_count());
                append_record(steps, decode_statement(code, window, run));
            }
        }
        // Opcodes and runs share one number space, which works because runs start at pair_runs,
        // above the opcodes.
        table[offset] = static_cast<uint16_t>(run != 0 ? run : code[offset]);
    }
    // Gives code that runs off its last instruction an entry of its own instead of a read past the
    // run numbers.
    table[code_size] = code_end_run;
    table.insert(table.end(), steps.begin(), steps.end());
}

bool has_statement_record(uint32_t run) {
    uint32_t pair = 0;
    if (run >= pair_runs && run < top_runs) {
        // The remainder drops the difference between the storing and the plain pair runs, which
        // are numbered alike from their own bases. What is left is the pair times operation_count
        // plus the operation.
        const uint32_t index = (run - pair_runs) % (head_count * source_count * operation_count);
        if (operations[index % operation_count] == Opcode::modulo_signed) {
            return false;
        }
        pair = index / operation_count;
    } else if (run >= compare_jump_runs && run < operation_store_runs) {
        pair = run - compare_jump_runs;
    } else if (run >= compare_float_jump_runs && run < block_run) {
        pair = run - compare_float_jump_runs;
    } else {
        return false;
    }
    // The remainder undoes head * source_count + source: compare_jump_runs + 2 * source_count + 1
    // gives source 1. A second operand from r0 has nothing to decode, so it gets no record.
    return static_cast<uint32_t>(sources[pair % source_count]) != static_cast<uint32_t>(Opcode::push_r0);
}

// Gives the number of instructions a run stands for, or 0 for a plain opcode. Each check relies on
// the ones before it, so the run bases must stay in ascending order and a new group needs its
// check at the matching place.
uint32_t get_run_length(uint32_t run) {
    if (run < pair_runs) {
        return 0;
    }
    if (run < pair_store_runs) {
        return 3;
    }
    if (run < top_runs) {
        return 4;
    }
    if (run < top_store_runs) {
        return 2;
    }
    if (run < compare_jump_runs) {
        return 3;
    }
    if (run < operation_store_runs) {
        return 4;
    }
    if (run < count_down_run) {
        return 2;
    }
    if (run == count_down_run) {
        return 3;
    }
    if (run < float_pair_runs) {
        return 2;
    }
    if (run < float_pair_store_runs) {
        return 4;
    }
    if (run < float_statement_runs) {
        return 5;
    }
    if (run < hash_statement_run) {
        return 6;
    }
    if (run == hash_statement_run) {
        return 8;
    }
    if (run == masked_hash_statement_run) {
        return 12;
    }
    if (run == float_blend_run) {
        return 9;
    }
    // Five instructions up to the jump plus the four of the test at its target; the step runs
    // below count the same way.
    if (run == count_up_run) {
        return 9;
    }
    if (run < test_jump_runs) {
        return 3;
    }
    if (run < element_runs) {
        return 2;
    }
    if (run < step_runs) {
        return 4;
    }
    if (run < value_element_runs) {
        return 9;
    }
    if (run < append_runs) {
        return 5;
    }
    if (run < element_test_runs) {
        return 4;
    }
    if (run < element_step_runs) {
        return 6;
    }
    // The five instructions that store the element plus the nine of the step run that follows
    // them.
    if (run < store_test_run) {
        return 14;
    }
    // Two instructions here and two at the jump's target.
    if (run == store_test_run) {
        return 4;
    }
    // The runs left below block_run are the float comparisons with a jump, four instructions each;
    // from block_run on no fixed length is given.
    return run < block_run ? 4 : 0;
}

}  // namespace zolt::core::fusion
