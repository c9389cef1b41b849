#include "zolt/core/script/code_blocks.h"

#include <algorithm>
#include <cstring>

#include "zolt/core/script/code_fusion.h"
#include "zolt/core/script/code_resource_format.h"
#include "zolt/core/script/opcode_table.h"
#include "zolt/core/script/script_context.h"

namespace zolt::core::blocks {

bool keep_paying_blocks_only = true;

namespace {

constexpr uint32_t no_offset = 0xFFFFFFFFu;

constexpr uint32_t number_of(Opcode opcode) {
    return static_cast<uint32_t>(opcode);
}

// A block holds at most this many steps and follows at most this many
// jumps, so that compiling one stays cheap and its records small.
constexpr uint32_t step_limit = 160;
constexpr uint32_t followed_jump_limit = 4;
// A block goes on past at most this many conditional jumps, each then a way
// out midway: its runs hold the branches a loop's body takes.
constexpr uint32_t midway_exit_limit = 4;
// Fewer instructions than this run as they are.
constexpr uint32_t chaining_minimum = 3;

uint32_t read_word(const uint8_t* code, uint32_t offset) {
    uint32_t word;
    std::memcpy(&word, code + offset, sizeof word);
    return word;
}

bool is_conditional_jump(uint32_t opcode) {
    return opcode >= number_of(Opcode::jump_if_zero) && opcode <= number_of(Opcode::jump_if_not_negative);
}

// Taken after a comparison below (bit 0), equal (bit 1) or above (bit 2).
constexpr uint8_t jump_masks[6] = {0b010, 0b101, 0b001, 0b011, 0b100, 0b110};

bool find_binary(uint32_t opcode, Binary& binary) {
    switch (static_cast<Opcode>(opcode)) {
#define ZOLT_BLOCK_BINARY_CASE(name)  \
    case Opcode::name:                \
        binary = Binary::name;        \
        return true;
        ZOLT_BLOCK_BINARY_CASE(add)
        ZOLT_BLOCK_BINARY_CASE(subtract)
        ZOLT_BLOCK_BINARY_CASE(bitwise_and)
        ZOLT_BLOCK_BINARY_CASE(bitwise_or)
        ZOLT_BLOCK_BINARY_CASE(bitwise_xor)
        ZOLT_BLOCK_BINARY_CASE(shift_left)
        ZOLT_BLOCK_BINARY_CASE(shift_right)
        ZOLT_BLOCK_BINARY_CASE(shift_right_arithmetic)
        ZOLT_BLOCK_BINARY_CASE(divide_unsigned)
        ZOLT_BLOCK_BINARY_CASE(modulo_unsigned)
        ZOLT_BLOCK_BINARY_CASE(divide_signed)
        ZOLT_BLOCK_BINARY_CASE(modulo_signed)
        ZOLT_BLOCK_BINARY_CASE(add_float)
        ZOLT_BLOCK_BINARY_CASE(subtract_float)
        ZOLT_BLOCK_BINARY_CASE(multiply_float)
        ZOLT_BLOCK_BINARY_CASE(divide_float)
        ZOLT_BLOCK_BINARY_CASE(minimum_signed)
        ZOLT_BLOCK_BINARY_CASE(maximum_signed)
        ZOLT_BLOCK_BINARY_CASE(minimum_float)
        ZOLT_BLOCK_BINARY_CASE(maximum_float)
        ZOLT_BLOCK_BINARY_CASE(compare_signed)
        ZOLT_BLOCK_BINARY_CASE(compare_unsigned)
        ZOLT_BLOCK_BINARY_CASE(compare_float)
#undef ZOLT_BLOCK_BINARY_CASE
    case Opcode::multiply_signed:
    case Opcode::multiply_unsigned:
        binary = Binary::multiply;
        return true;
    default:
        return false;
    }
}

bool find_unary(uint32_t opcode, Unary& unary) {
    switch (static_cast<Opcode>(opcode)) {
#define ZOLT_BLOCK_UNARY_CASE(name) \
    case Opcode::name:              \
        unary = Unary::name;        \
        return true;
        ZOLT_BLOCK_UNARY_CASE(negate)
        ZOLT_BLOCK_UNARY_CASE(negate_float)
        ZOLT_BLOCK_UNARY_CASE(increment)
        ZOLT_BLOCK_UNARY_CASE(decrement)
        ZOLT_BLOCK_UNARY_CASE(bitwise_not)
        ZOLT_BLOCK_UNARY_CASE(logical_not)
        ZOLT_BLOCK_UNARY_CASE(signed_to_float)
        ZOLT_BLOCK_UNARY_CASE(unsigned_to_float)
        ZOLT_BLOCK_UNARY_CASE(float_to_signed)
        ZOLT_BLOCK_UNARY_CASE(float_to_unsigned)
        ZOLT_BLOCK_UNARY_CASE(absolute)
        ZOLT_BLOCK_UNARY_CASE(absolute_float)
        ZOLT_BLOCK_UNARY_CASE(square_root)
#undef ZOLT_BLOCK_UNARY_CASE
    default:
        return false;
    }
}

// The vector arithmetic a block holds, and its size in floats.
bool find_vector(uint32_t opcode, Vector& vector, uint32_t& size) {
    struct Group {
        Opcode first;
        Vector vector;
    };
    static constexpr Group groups[] = {{Opcode::add_vector2, Vector::add},
                                       {Opcode::subtract_vector2, Vector::subtract},
                                       {Opcode::multiply_vector2, Vector::multiply},
                                       {Opcode::scale_vector2, Vector::scale},
                                       {Opcode::dot_vector2, Vector::dot}};
    for (const Group& group : groups) {
        if (opcode >= number_of(group.first) && opcode < number_of(group.first) + vector_sizes) {
            vector = group.vector;
            size = opcode - number_of(group.first) + 2;
            return true;
        }
    }
    return false;
}

bool may_stop_binary(Binary binary) {
    switch (binary) {
    case Binary::divide_unsigned:
    case Binary::modulo_unsigned:
    case Binary::divide_signed:
    case Binary::modulo_signed:
    case Binary::divide_float:
        return true;
    default:
        return false;
    }
}

// Whether a block may hold the instruction: what the compiler below knows.
bool is_block_opcode(uint32_t opcode) {
    Binary binary;
    Unary unary;
    Vector vector;
    uint32_t size = 0;
    if (find_binary(opcode, binary) || find_unary(opcode, unary) || find_vector(opcode, vector, size) ||
        is_conditional_jump(opcode)) {
        return true;
    }
    switch (static_cast<Opcode>(opcode)) {
    case Opcode::push_local1:
    case Opcode::push_local2:
    case Opcode::push_local3:
    case Opcode::push_local4:
    case Opcode::pop_local1:
    case Opcode::pop_local2:
    case Opcode::pop_local3:
    case Opcode::pop_local4:
    case Opcode::push_argument1:
    case Opcode::pop_argument1:
    case Opcode::push_word:
    case Opcode::push_words2:
    case Opcode::push_words3:
    case Opcode::push_words4:
    case Opcode::push_zero:
    case Opcode::push_one:
    case Opcode::push_byte:
    case Opcode::push_signed_byte:
    case Opcode::drop1:
    case Opcode::drop2:
    case Opcode::drop3:
    case Opcode::drop4:
    case Opcode::dup1:
    case Opcode::jump:
    case Opcode::get_element:
    case Opcode::set_element:
    case Opcode::append_element:
    case Opcode::set_child_element:
    case Opcode::create_object:
    case Opcode::reserve:
    case Opcode::release:
    case Opcode::call:
    case Opcode::call_local:
    case Opcode::return_to_caller:
        return true;
    default:
        return (opcode >= number_of(Opcode::set_r0) && opcode <= number_of(Opcode::push_r7)) ||
               (opcode >= number_of(Opcode::pop_r0) && opcode <= number_of(Opcode::pop_r7));
    }
}

// What stands in a stack word while the block is compiled: the word itself
// (its value is in memory), or a push not yet written, of a frame word or
// a constant. A push is written when a step needs its word, or by the step
// that takes it.
struct Entry {
    enum class Kind : uint8_t { word, frame, constant };
    Kind kind = Kind::word;
    uint32_t value = 0;
};

struct Operand {
    Source source;
    uint32_t value;
};

class Compiler {
public:
    Compiler(const uint8_t* code, uint32_t size, uint32_t start, uint32_t depth, Block& block, std::vector<Step>& steps,
             std::vector<StepOrigin>& origins)
        : code_(code), size_(size), block_(block), steps_(steps), origins_(origins), start_(start), offset_(start) {
        entries_.resize(depth);
        block_ = {};
        block_.first_step = static_cast<uint32_t>(steps.size());
        block_.depth = depth;
        block_.high = depth;
    }

    bool compile();
    const std::vector<uint32_t>& get_path() const { return path_; }

private:
    uint32_t depth() const { return static_cast<uint32_t>(entries_.size()); }
    // The flags of a jump's end that goes on at the block's own start at
    // its depth, once the end has popped what it pops.
    uint32_t loop_flags(uint32_t taken_target, uint32_t past) const {
        if (depth() != block_.depth) {
            return 0;
        }
        return (taken_target == start_ ? taken_loops_flag : 0) | (past == start_ ? past_loops_flag : 0);
    }
    int32_t position(uint32_t from_top) const { return static_cast<int32_t>(depth() - 1 - from_top); }

    void push(Entry::Kind kind, uint32_t value) {
        entries_.push_back({kind, value});
        block_.high = std::max(block_.high, depth());
    }

    // A push of the frame word: a copy of what stands there when that is a
    // push not yet written, so that no read waits on a word not yet there.
    void push_read(uint32_t word) {
        if (word < depth() && entries_[word].kind != Entry::Kind::word) {
            push(entries_[word].kind, entries_[word].value);
        } else {
            push(Entry::Kind::frame, word);
        }
    }

    // The operand a step reads for the entry at this position.
    Operand operand_of(int32_t at) const {
        const Entry& entry = entries_[static_cast<uint32_t>(at)];
        switch (entry.kind) {
        case Entry::Kind::constant:
            return {Source::constant, entry.value};
        case Entry::Kind::frame:
            return {static_cast<int32_t>(entry.value) == last_ ? Source::last : Source::frame, entry.value};
        default:
            return {at == last_ ? Source::last : Source::frame, static_cast<uint32_t>(at)};
        }
    }

    uint32_t emit(uint32_t kind, int32_t dst, int32_t a, int32_t aux, uint32_t b, uint32_t target = 0) {
        steps_.push_back({static_cast<uint16_t>(kind), static_cast<int16_t>(dst), static_cast<int16_t>(a),
                          static_cast<int16_t>(aux), b, target});
        origins_.push_back({origin_offset_, origin_done_});
        foldable_ = no_step;
        last_is_float_ = false;
        return static_cast<uint32_t>(steps_.size() - 1);
    }

    // Writes the push at the position to its word.
    void write_entry(int32_t at) {
        Entry& entry = entries_[static_cast<uint32_t>(at)];
        if (entry.kind == Entry::Kind::word) {
            return;
        }
        const Operand value = operand_of(at);
        emit(get_unary_kind(Unary::move, value.source, false), at, static_cast<int32_t>(value.value), 0, value.value);
        entry = {};
        last_ = at;
    }

    // Writes every push below the position that reads the frame word.
    void write_readers(int32_t word, int32_t below) {
        for (int32_t at = 0; at < below; ++at) {
            const Entry& entry = entries_[static_cast<uint32_t>(at)];
            if (entry.kind == Entry::Kind::frame && static_cast<int32_t>(entry.value) == word) {
                write_entry(at);
            }
        }
    }

    // Pops words, each written first as its instruction leaves it above
    // the stack.
    bool drop(uint32_t count) {
        if (depth() < count) {
            return false;
        }
        for (uint32_t index = 0; index < count; ++index) {
            write_entry(position(index));
        }
        entries_.resize(depth() - count);
        ++done_;
        return true;
    }

    // Writes every push from the position up to below; pushes of frame
    // words that stand one after another, as a push of several locals
    // leaves them, are written by one copy. A word such a push reads is
    // never itself a push not yet written, so no copy overlaps its source.
    void write_range(int32_t from, int32_t below) {
        for (int32_t at = from; at < below;) {
            const Entry& entry = entries_[static_cast<uint32_t>(at)];
            int32_t count = 1;
            if (entry.kind == Entry::Kind::frame) {
                while (count < 4 && at + count < below) {
                    const Entry& next = entries_[static_cast<uint32_t>(at + count)];
                    if (next.kind != Entry::Kind::frame || next.value != entry.value + static_cast<uint32_t>(count)) {
                        break;
                    }
                    ++count;
                }
            }
            if (count == 1) {
                write_entry(at);
                ++at;
                continue;
            }
            emit(get_copy_kind(static_cast<uint32_t>(count)), at, static_cast<int32_t>(entry.value), 0, 0);
            for (int32_t index = 0; index < count; ++index) {
                entries_[static_cast<uint32_t>(at + index)] = {};
            }
            last_ = -1;
            at += count;
        }
    }

    void write_all_below(int32_t below) { write_range(0, below); }

    // A frame word read by the push at the position; false when the frame
    // base has to be checked first and that cannot be done here.
    void need_low(int32_t offset) {
        if (offset < 0) {
            block_.low = std::max(block_.low, static_cast<uint32_t>(-offset));
        }
    }

    // Pops the top into the frame word (a local or an argument).
    void store_top(int32_t word) {
        const int32_t at = position(0);
        write_readers(word, at);
        const Operand value = operand_of(at);
        if (foldable_ != no_step && value.source == Source::last && entries_[static_cast<uint32_t>(at)].kind == Entry::Kind::word &&
            steps_[foldable_].dst == at) {
            Step& step = steps_[foldable_];
            if (step.kind >= get_element_kinds && step.kind < set_element_kinds) {
                const uint32_t aux = static_cast<uint16_t>(step.aux) | stores_result_flag;
                step.aux = static_cast<int16_t>(aux);
                step.kind = static_cast<uint16_t>(get_element_kind(Element::get, aux));
                step.b = static_cast<uint32_t>(word);
            } else {
                step.kind = static_cast<uint16_t>(step.kind + 1);
                step.aux = static_cast<int16_t>(word);
            }
        } else {
            emit(get_unary_kind(Unary::move, value.source, true), at, static_cast<int32_t>(value.value), word,
                 value.value);
        }
        foldable_ = no_step;
        entries_.pop_back();
        if (word >= 0 && static_cast<uint32_t>(word) < depth()) {
            entries_[static_cast<uint32_t>(word)] = {};
        }
        last_ = word;
    }

    bool binary(Binary operation, uint32_t length);
    bool unary(Unary operation);
    bool vector(Vector operation, uint32_t size);
    // Pops words that are all written into the frame words from `word` up.
    void store_words(int32_t word, uint32_t count);
    // Whether the block goes on past a conditional jump instead of ending
    // there: not at a loop's end, where the block rounds, nor back into
    // itself.
    bool goes_on_past(uint32_t target, uint32_t past, const std::vector<uint32_t>& visited) const {
        return midway_exits_ < midway_exit_limit && past < size_ && is_block_opcode(code_[past]) &&
               steps_.size() - block_.first_step + 8 < step_limit && loop_flags(target, no_offset) == 0 &&
               std::find(visited.begin(), visited.end(), past) == visited.end();
    }
    // A jump that leaves the block midway: the instructions run once it is
    // taken; the words it wrote are no longer the last result's.
    void exit_midway() {
        origins_.back().exit_done = done_;
        ++midway_exits_;
        last_ = -1;
    }
    bool conditional_jump(uint32_t opcode, uint32_t word_offset, const std::vector<uint32_t>& visited,
                          bool& goes_on);
    // Whether a jump ahead to the target, with the instruction after it a
    // way out midway's target at this depth, is an if's jump past its
    // else: the block then goes on with the else instead of following it.
    bool skips_else(uint32_t target, uint32_t next, const std::vector<uint32_t>& visited) const {
        if (target <= next || next >= size_ || !is_block_opcode(code_[next]) || midway_exits_ >= midway_exit_limit ||
            steps_.size() - block_.first_step + 8 >= step_limit ||
            std::find(visited.begin(), visited.end(), next) != visited.end()) {
            return false;
        }
        return std::any_of(aheads_.begin(), aheads_.end(),
                           [&](const Ahead& ahead) { return ahead.target == next && ahead.depth == depth(); });
    }
    // Keeps the way out midway just emitted, when it jumps ahead, as one
    // that may become a skip.
    void note_ahead(uint32_t target, uint32_t jump_at) {
        if (target > jump_at) {
            aheads_.push_back({static_cast<uint32_t>(steps_.size() - 1), target, depth(), done_});
        }
    }
    // At the instruction a way out midway jumps ahead to, reached at the
    // depth that jump leaves: everything written, with no last result, so
    // that both ways arrive alike, and the jump becomes a skip to here.
    void join_aheads(uint32_t at);
    bool element(Element element, bool push_result);
    // Writes r0 and the handle's word for a pop the next step was to run.
    void write_handle() {
        if (!has_handle_) {
            return;
        }
        emit(get_pop_register_kind(Source::frame), handle_at_, handle_, 0, 0);
        has_handle_ = false;
        last_ = handle_at_;
    }
    void finish(uint32_t target, uint32_t kind, bool chains = false);
    // A call's or a return's end: every push written, as the callee's frame
    // or the caller's stack reads them from memory.
    void end_in_call(uint32_t kind, int32_t aux, uint32_t b, uint32_t return_offset);

    static constexpr uint32_t no_step = 0xFFFFFFFFu;

    const uint8_t* code_;
    uint32_t size_;
    Block& block_;
    std::vector<Step>& steps_;
    std::vector<StepOrigin>& origins_;
    std::vector<Entry> entries_;
    // Each instruction the block runs, in order.
    std::vector<uint32_t> path_;
    uint32_t start_;
    uint32_t offset_;
    uint32_t done_ = 0;
    // The frame word the last step's result is also in, or -1.
    int32_t last_ = -1;
    // The last step, when a pop into a frame word may become its store.
    uint32_t foldable_ = no_step;
    // Whether the last step left its result in the float register too.
    bool last_is_float_ = false;
    // The last pop into a register, and the instructions done once it was.
    uint32_t register_pop_ = no_step;
    uint32_t register_pop_done_ = 0;
    uint32_t origin_offset_ = 0;
    uint32_t origin_done_ = 0;
    // A pop of the array's handle into r0 that the element step after it
    // runs: the handle's frame word and the word it was pushed to.
    bool has_handle_ = false;
    int32_t handle_ = 0;
    int32_t handle_at_ = 0;
    uint32_t midway_exits_ = 0;
    struct Ahead {
        uint32_t step;
        uint32_t target;
        uint32_t depth;
        uint32_t done;
    };
    std::vector<Ahead> aheads_;
};

void Compiler::join_aheads(uint32_t at) {
    bool joins = false;
    for (const Ahead& ahead : aheads_) {
        joins = joins || (ahead.target == at && ahead.depth == depth());
    }
    if (joins) {
        write_handle();
        write_all_below(static_cast<int32_t>(depth()));
        last_ = -1;
        foldable_ = no_step;
        last_is_float_ = false;
    }
    const auto here = static_cast<uint32_t>(steps_.size());
    for (auto ahead = aheads_.begin(); ahead != aheads_.end();) {
        if (ahead->target != at) {
            ++ahead;
            continue;
        }
        // A skip lands on the step the instruction here makes: it keeps one.
        register_pop_ = no_step;
        const uint32_t steps_ahead = here - ahead->step;
        const uint32_t skipped = done_ - ahead->done;
        if (ahead->depth == depth() && steps_ahead < skip_limit && skipped < skip_limit) {
            Step& step = steps_[ahead->step];
            step.kind = static_cast<uint16_t>(get_skip_kind(step.kind));
            step.target = steps_ahead << skip_shift | skipped;
            --midway_exits_;
        }
        ahead = aheads_.erase(ahead);
    }
}

bool Compiler::binary(Binary operation, uint32_t length) {
    const int32_t b_at = position(0);
    const int32_t a_at = position(1);
    if (may_stop_binary(operation)) {
        // It stops where its instruction starts: every other push written.
        write_all_below(a_at);
    }
    if (entries_[static_cast<uint32_t>(a_at)].kind == Entry::Kind::constant) {
        write_entry(a_at);
    }
    Operand a = operand_of(a_at);
    const Operand b = operand_of(b_at);
    if (a.source == Source::last && b.source == Source::last) {
        a.source = Source::frame;
    }
    Shape shape;
    if (a.source == Source::frame) {
        shape = b.source == Source::frame ? Shape::frame_frame
                : b.source == Source::constant ? Shape::frame_constant
                                                : Shape::frame_last;
    } else {
        shape = b.source == Source::frame ? Shape::last_frame : Shape::last_constant;
        if (b.source == Source::last) {
            return false;
        }
    }
    const uint32_t kind = last_is_float_ && reads_float_last(operation, shape)
                              ? get_float_last_kind(operation, shape, false)
                              : get_binary_kind(operation, shape, false);
    const uint32_t step = emit(kind, a_at, static_cast<int32_t>(a.value), 0, b.value);
    entries_.pop_back();
    entries_.back() = {};
    last_ = a_at;
    foldable_ = step;
    last_is_float_ = keeps_float(operation);
    done_ += length;
    return true;
}

bool Compiler::unary(Unary operation) {
    const int32_t at = position(0);
    if (operation == Unary::square_root) {
        write_all_below(at);
    }
    const Operand a = operand_of(at);
    const uint32_t step = emit(get_unary_kind(operation, a.source, false), at, static_cast<int32_t>(a.value), 0, a.value);
    entries_.back() = {};
    last_ = at;
    foldable_ = step;
    last_is_float_ = keeps_float(operation);
    ++done_;
    return true;
}

// Its operands written to their words first, so that the step reads them
// from memory as its instruction does.
bool Compiler::vector(Vector operation, uint32_t size) {
    const uint32_t operands = get_vector_operands(operation, size);
    if (depth() < operands) {
        return false;
    }
    write_handle();
    const int32_t dst = position(operands - 1);
    write_range(dst, static_cast<int32_t>(depth()));
    emit(get_vector_kind(operation, size), dst, 0, 0, 0);
    entries_.resize(depth() - operands);
    const uint32_t results = operation == Vector::dot ? 1 : size;
    for (uint32_t index = 0; index < results; ++index) {
        push(Entry::Kind::word, 0);
    }
    last_ = operation == Vector::dot ? dst : -1;
    ++done_;
    return true;
}

void Compiler::store_words(int32_t word, uint32_t count) {
    const int32_t from = position(count - 1);
    for (uint32_t index = 0; index < count; ++index) {
        write_readers(word + static_cast<int32_t>(index), from);
    }
    emit(get_copy_kind(count), word, from, 0, 0);
    entries_.resize(depth() - count);
    for (uint32_t index = 0; index < count; ++index) {
        const uint32_t local = static_cast<uint32_t>(word) + index;
        if (local < depth()) {
            entries_[local] = {};
        }
    }
    last_ = -1;
}

void Compiler::finish(uint32_t target, uint32_t kind, bool chains) {
    write_handle();
    write_all_below(static_cast<int32_t>(depth()));
    emit(kind, 0, 0, static_cast<int32_t>(chains ? loop_flags(target, no_offset) : 0), 0, target);
    block_.exit_depth = depth();
}

void Compiler::end_in_call(uint32_t kind, int32_t aux, uint32_t b, uint32_t return_offset) {
    write_handle();
    write_all_below(static_cast<int32_t>(depth()));
    emit(kind, static_cast<int32_t>(depth()), 0, aux, b, return_offset);
    block_.high = std::max(block_.high, depth() + call_frame_size);
    ++done_;
}

bool Compiler::element(Element element, bool push_result) {
    const bool set = element == Element::set || element == Element::set_child;
    const uint32_t operands = set ? 2 : 1;
    if (depth() < operands) {
        write_handle();
        return false;
    }
    const int32_t dst = position(operands - 1);
    write_all_below(dst);
    // The index (or the appended value) on top, a written value under it.
    // The step writes a constant index into its word itself, where A holds it.
    const Entry& top = entries_[static_cast<uint32_t>(position(0))];
    if (top.kind == Entry::Kind::constant && top.value > element_constant_limit) {
        write_entry(position(0));
    }
    const Operand index = operand_of(position(0));
    const Operand value = set ? operand_of(position(1)) : Operand{Source::frame, 0};
    uint32_t aux = static_cast<uint32_t>(index.source) << a_source_shift |
                   static_cast<uint32_t>(value.source) << b_source_shift;
    uint32_t handle = 0;
    if (has_handle_) {
        aux |= takes_handle_flag;
        handle = static_cast<uint32_t>(handle_);
        has_handle_ = false;
    }
    if (push_result) {
        aux |= pushes_result_flag;
    }
    const uint32_t step =
        emit(get_element_kind(element, aux), dst, static_cast<int32_t>(index.value), static_cast<int32_t>(aux), value.value, handle);
    entries_.resize(depth() - operands);
    ++done_;
    if (push_result) {
        push(Entry::Kind::word, 0);
        last_ = position(0);
        ++done_;
        foldable_ = step;
    }
    return true;
}

// False when the block cannot hold the jump; goes_on when the block goes on
// after it, which then leaves midway when taken.
bool Compiler::conditional_jump(uint32_t opcode, uint32_t word_offset, const std::vector<uint32_t>& visited,
                                bool& goes_on) {
    const uint32_t target = read_word(code_, word_offset);
    const uint32_t past = word_offset + 4;
    if (target >= size_ || depth() < 1) {
        return false;
    }
    const uint32_t condition = jump_masks[opcode - number_of(Opcode::jump_if_zero)];
    const int32_t at = position(0);
    write_all_below(at);
    if (entries_[static_cast<uint32_t>(at)].kind == Entry::Kind::constant) {
        write_entry(at);
    }
    const Operand a = operand_of(at);
    entries_.pop_back();
    if (goes_on_past(target, past, visited)) {
        emit(get_test_jump_kind(a.source, true), at, static_cast<int32_t>(a.value), static_cast<int32_t>(condition), 0,
             target);
        ++done_;
        exit_midway();
        note_ahead(target, word_offset);
        goes_on = true;
        return true;
    }
    emit(get_test_jump_kind(a.source), at, static_cast<int32_t>(a.value),
         static_cast<int32_t>(condition | loop_flags(target, past)), 0, target);
    ++done_;
    block_.past = past;
    block_.exit_depth = depth();
    return true;
}

bool Compiler::compile() {
    std::vector<uint32_t> visited;
    uint32_t followed = 0;
    // The instructions the last pass took: its own, and the one after it
    // when it took two.
    uint32_t last_at = 0;
    uint32_t last_next = 0;
    uint32_t last_done = 0;
    const auto settle = [&] {
        if (done_ > last_done) {
            path_.push_back(last_at);
        }
        if (done_ > last_done + 1) {
            path_.push_back(last_next);
        }
    };
    for (;;) {
        uint32_t next = 0;
        const uint32_t at = offset_;
        if (!visited.empty()) {
            settle();
        }
        last_at = at;
        last_done = done_;
        last_next = at;
        if (steps_.size() - block_.first_step >= step_limit || !find_next_instruction(code_, size_, at, &next)) {
            finish(at, get_other_kind(Other::jump));
            break;
        }
        visited.push_back(at);
        last_next = next;
        origin_offset_ = at;
        origin_done_ = done_;
        if (!aheads_.empty()) {
            join_aheads(at);
        }
        const uint32_t opcode = code_[at];
        const uint32_t word_offset = get_operand_word_offset(at);
        const uint32_t d = depth();
        bool taken = true;
        bool ended = false;
        Binary binary_operation;
        Unary unary_operation;
        Vector vector_operation;
        uint32_t vector_size = 0;
        if (find_vector(opcode, vector_operation, vector_size)) {
            taken = vector(vector_operation, vector_size);
        } else if (find_binary(opcode, binary_operation)) {
            if (d < 2) {
                taken = false;
            } else if ((binary_operation == Binary::compare_signed || binary_operation == Binary::compare_unsigned ||
                        binary_operation == Binary::compare_float) &&
                       next < size_ && is_conditional_jump(code_[next])) {
                uint32_t after = 0;
                const uint32_t target = read_word(code_, get_operand_word_offset(next));
                if (!find_next_instruction(code_, size_, next, &after) || target >= size_) {
                    taken = binary(binary_operation, 1);
                } else {
                    const int32_t b_at = position(0);
                    const int32_t a_at = position(1);
                    write_all_below(a_at);
                    if (entries_[static_cast<uint32_t>(a_at)].kind == Entry::Kind::constant) {
                        write_entry(a_at);
                    }
                    Operand a = operand_of(a_at);
                    const Operand b = operand_of(b_at);
                    if (a.source == Source::last && b.source == Source::last) {
                        a.source = Source::frame;
                    }
                    Shape shape = a.source == Source::frame
                                      ? (b.source == Source::frame      ? Shape::frame_frame
                                         : b.source == Source::constant ? Shape::frame_constant
                                                                        : Shape::frame_last)
                                      : (b.source == Source::frame ? Shape::last_frame : Shape::last_constant);
                    const Comparison comparison = binary_operation == Binary::compare_signed ? Comparison::signed_words
                                                  : binary_operation == Binary::compare_unsigned
                                                      ? Comparison::unsigned_words
                                                      : Comparison::floats;
                    const uint32_t condition = jump_masks[code_[next] - number_of(Opcode::jump_if_zero)];
                    entries_.resize(d - 2);
                    const bool goes_on = goes_on_past(target, after, visited);
                    emit(get_compare_jump_kind(comparison, shape, goes_on), a_at, static_cast<int32_t>(a.value),
                         static_cast<int32_t>(condition | (goes_on ? 0 : loop_flags(target, after))), b.value,
                         target);
                    done_ += 2;
                    if (!goes_on) {
                        block_.past = after;
                        block_.exit_depth = depth();
                        break;
                    }
                    exit_midway();
                    note_ahead(target, next);
                    next = after;
                }
            } else {
                taken = binary(binary_operation, 1);
            }
        } else if (find_unary(opcode, unary_operation)) {
            taken = d >= 1 && unary(unary_operation);
        } else if (is_conditional_jump(opcode)) {
            bool goes_on = false;
            taken = conditional_jump(opcode, word_offset, visited, goes_on);
            if (taken && !goes_on) {
                break;
            }
        } else {
            switch (static_cast<Opcode>(opcode)) {
            case Opcode::push_local1:
            case Opcode::push_local2:
            case Opcode::push_local3:
            case Opcode::push_local4: {
                const uint32_t count = opcode - number_of(Opcode::push_local1) + 1;
                const uint32_t local = code_[at + 1];
                if (local + count > d) {
                    taken = false;
                    break;
                }
                for (uint32_t index = 0; index < count; ++index) {
                    push_read(local + index);
                }
                ++done_;
                break;
            }
            case Opcode::pop_local1:
            case Opcode::pop_local2:
            case Opcode::pop_local3:
            case Opcode::pop_local4: {
                const uint32_t count = opcode - number_of(Opcode::pop_local1) + 1;
                const uint32_t local = code_[at + 1];
                if (d < count || local + count > d - count) {
                    taken = false;
                    break;
                }
                bool written = count > 1;
                for (uint32_t index = 0; index < count; ++index) {
                    written = written && entries_[static_cast<uint32_t>(position(index))].kind == Entry::Kind::word;
                }
                if (written) {
                    store_words(static_cast<int32_t>(local), count);
                } else {
                    for (uint32_t index = count; index-- > 0;) {
                        store_top(static_cast<int32_t>(local + index));
                    }
                }
                ++done_;
                break;
            }
            case Opcode::push_argument1: {
                const int32_t word = -4 - static_cast<int32_t>(code_[at + 1]);
                need_low(word);
                push(Entry::Kind::frame, static_cast<uint32_t>(word));
                ++done_;
                break;
            }
            case Opcode::pop_argument1: {
                if (d < 1) {
                    taken = false;
                    break;
                }
                const int32_t word = -4 - static_cast<int32_t>(code_[at + 1]);
                need_low(word);
                store_top(word);
                ++done_;
                break;
            }
            case Opcode::push_word:
            case Opcode::push_words2:
            case Opcode::push_words3:
            case Opcode::push_words4: {
                const uint32_t count = opcode - number_of(Opcode::push_word) + 1;
                for (uint32_t index = 0; index < count; ++index) {
                    push(Entry::Kind::constant, read_word(code_, word_offset + 4 * index));
                }
                ++done_;
                break;
            }
            case Opcode::push_zero:
            case Opcode::push_one:
                push(Entry::Kind::constant, opcode - number_of(Opcode::push_zero));
                ++done_;
                break;
            case Opcode::push_byte:
                push(Entry::Kind::constant, code_[at + 1]);
                ++done_;
                break;
            case Opcode::push_signed_byte:
                push(Entry::Kind::constant, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(code_[at + 1]))));
                ++done_;
                break;
            case Opcode::drop1:
            case Opcode::drop2:
            case Opcode::drop3:
            case Opcode::drop4:
                taken = drop(opcode - number_of(Opcode::drop1) + 1);
                break;
            case Opcode::dup1: {
                if (d < 1) {
                    taken = false;
                    break;
                }
                push_read(static_cast<uint32_t>(position(0)));
                ++done_;
                break;
            }
            case Opcode::jump: {
                const uint32_t target = read_word(code_, word_offset);
                if (target >= size_) {
                    taken = false;
                    break;
                }
                if (skips_else(target, next, visited)) {
                    write_handle();
                    write_all_below(static_cast<int32_t>(depth()));
                    emit(jump_exit_kind, static_cast<int32_t>(depth()), 0, 0, 0, target);
                    ++done_;
                    exit_midway();
                    note_ahead(target, at);
                    break;
                }
                ++done_;
                if (followed < followed_jump_limit &&
                    std::find(visited.begin(), visited.end(), target) == visited.end()) {
                    ++followed;
                    next = target;
                    break;
                }
                finish(target, get_other_kind(Other::jump), true);
                ended = true;
                break;
            }
            case Opcode::reserve:
                for (uint32_t index = code_[at + 1]; index > 0; --index) {
                    push(Entry::Kind::word, 0);
                }
                ++done_;
                break;
            case Opcode::release:
                taken = drop(code_[at + 1]);
                break;
            case Opcode::call_local: {
                const uint32_t target = read_word(code_, word_offset);
                if (target >= size_ || next >= size_) {
                    taken = false;
                    break;
                }
                end_in_call(get_other_kind(Other::call), static_cast<int32_t>(local_call_flag), target, next);
                ended = true;
                break;
            }
            case Opcode::call: {
                const uint32_t reference = read_word(code_, word_offset);
                if (get_code_chain_index(reference) == builtin_chain_index || next >= size_) {
                    taken = false;
                    break;
                }
                end_in_call(get_other_kind(Other::call), 0, reference, next);
                ended = true;
                break;
            }
            case Opcode::return_to_caller:
                write_handle();
                write_all_below(static_cast<int32_t>(depth()));
                if (register_pop_ != no_step && register_pop_ + 1 == steps_.size() && register_pop_done_ == done_) {
                    // The value a function gives back, popped into its
                    // register just before: the pop's step returns too.
                    Step& pop = steps_[register_pop_];
                    pop.kind = static_cast<uint16_t>(return_pop_kinds + (pop.kind - get_pop_register_kind(Source::frame)));
                    block_.high = std::max(block_.high, depth() + call_frame_size);
                    ++done_;
                } else {
                    end_in_call(get_other_kind(Other::return_call), 0, 0, 0);
                }
                ended = true;
                break;
            case Opcode::get_element: {
                uint32_t after = 0;
                const bool push_result = next < size_ && code_[next] == number_of(Opcode::push_r0) &&
                                         find_next_instruction(code_, size_, next, &after);
                taken = element(Element::get, push_result);
                if (taken && push_result) {
                    next = after;
                }
                break;
            }
            case Opcode::set_element:
                taken = element(Element::set, false);
                break;
            case Opcode::append_element:
                taken = element(Element::append, false);
                break;
            case Opcode::set_child_element:
                taken = element(Element::set_child, false);
                break;
            case Opcode::create_object:
                // Any type but an array leaves the task here, everything
                // written, for the loop to make it.
                write_handle();
                write_all_below(static_cast<int32_t>(depth()));
                emit(get_other_kind(Other::create_array), static_cast<int32_t>(depth()), 0, 0, 0);
                ++done_;
                break;
            default:
                if (opcode >= number_of(Opcode::set_r0) && opcode <= number_of(Opcode::set_r7)) {
                    emit(get_other_kind(Other::load_register), 0, 0,
                         static_cast<int32_t>(opcode - number_of(Opcode::set_r0)), read_word(code_, word_offset));
                    ++done_;
                } else if (opcode >= number_of(Opcode::push_r0) && opcode <= number_of(Opcode::push_r7)) {
                    push(Entry::Kind::word, 0);
                    emit(get_other_kind(Other::push_register), position(0), 0,
                         static_cast<int32_t>(opcode - number_of(Opcode::push_r0)), 0);
                    last_ = position(0);
                    ++done_;
                } else if (opcode == number_of(Opcode::pop_r0) && d >= 1 && next < size_ &&
                           (code_[next] == number_of(Opcode::get_element) ||
                            code_[next] == number_of(Opcode::set_element) ||
                            code_[next] == number_of(Opcode::set_child_element) ||
                            code_[next] == number_of(Opcode::append_element)) &&
                           entries_.back().kind != Entry::Kind::constant) {
                    // The element step runs this pop: the handle's word
                    // holds in memory what the entry stands for.
                    const int32_t at_top = position(0);
                    const Entry& handle = entries_.back();
                    handle_ = handle.kind == Entry::Kind::frame ? static_cast<int32_t>(handle.value) : at_top;
                    handle_at_ = at_top;
                    has_handle_ = true;
                    entries_.pop_back();
                    ++done_;
                } else if (opcode >= number_of(Opcode::pop_r0) && opcode <= number_of(Opcode::pop_r7) && d >= 1) {
                    const int32_t at_top = position(0);
                    const Operand value = operand_of(at_top);
                    register_pop_ = static_cast<uint32_t>(steps_.size());
                    emit(get_pop_register_kind(value.source), at_top, static_cast<int32_t>(value.value),
                         static_cast<int32_t>(opcode - number_of(Opcode::pop_r0)), value.value);
                    entries_.pop_back();
                    last_ = at_top;
                    ++done_;
                    register_pop_done_ = done_;
                } else {
                    taken = false;
                }
                break;
            }
        }
        if (ended) {
            break;
        }
        if (!taken) {
            finish(at, get_other_kind(Other::jump));
            break;
        }
        offset_ = next;
    }
    settle();
    // A loop tested at its head: the jump back runs the head's test itself.
    Step& end = steps_.back();
    const uint32_t head = steps_[block_.first_step].kind;
    if (end.kind == get_other_kind(Other::jump) && (static_cast<uint16_t>(end.aux) & taken_loops_flag) != 0 &&
        head >= compare_exit_kinds && head < other_kinds) {
        end.kind = static_cast<uint16_t>(loop_head_kinds + (head - compare_exit_kinds));
    }
    block_.instruction_count = done_;
    block_.next[0] = unlinked;
    block_.next[1] = unlinked;
    return done_ >= chaining_minimum;
}

}  // namespace

bool compile_block(const uint8_t* code, uint32_t code_size, uint32_t offset, uint32_t depth, Block& block,
                   std::vector<Step>& steps, std::vector<StepOrigin>& origins, std::vector<uint32_t>* path) {
    const size_t step_mark = steps.size();
    Compiler compiler(code, code_size, offset, depth, block, steps, origins);
    if (!compiler.compile()) {
        steps.resize(step_mark);
        origins.resize(step_mark);
        return false;
    }
    block.step_count = static_cast<uint32_t>(steps.size() - step_mark);
    if (path != nullptr) {
        *path = compiler.get_path();
    }
    return true;
}

void CodeBlocks::build(const uint8_t* code, uint32_t code_size, const std::vector<uint32_t>& entries,
                       std::vector<uint16_t>& fusion_table) {
    static_assert(operand_stack_limit == operand_stack_size);
    low_all_ = 0;
    high_all_ = 0;
    leader_of_.assign(size_t{code_size} + 1, no_leader);
    leaders_.clear();
    blocks_.clear();
    steps_.clear();
    origins_.clear();
    std::vector<uint8_t> starts(size_t{code_size} + 1, 0);
    for (const uint32_t entry : entries) {
        if (entry < code_size) {
            starts[entry] = 1;
        }
    }
    // Where flow joins: a jump's target, the way on from a conditional
    // jump, and the instruction after one a block does not hold. The code
    // is read as one run of instructions from its start, so no operand
    // byte passes for an instruction.
    uint32_t offset = 0;
    while (offset < code_size) {
        uint32_t next = 0;
        if (!find_next_instruction(code, code_size, offset, &next)) {
            break;
        }
        const uint32_t opcode = code[offset];
        const OpcodeInfo& info = opcode_table[opcode];
        if ((info.flags & opcode_flag::code_offset) != 0) {
            const uint32_t target = read_word(code, get_operand_word_offset(offset));
            if (target < code_size) {
                starts[target] = 1;
            }
        }
        const bool calls = opcode == number_of(Opcode::call) || opcode == number_of(Opcode::call_local);
        if (next < code_size && (is_conditional_jump(opcode) || calls || !is_block_opcode(opcode))) {
            starts[next] = 1;
        }
        offset = next;
    }
    for (uint32_t offset = 0; offset < code_size; ++offset) {
        if (starts[offset] == 0 || !is_block_opcode(code[offset]) || fusion_table[offset] == fusion::block_run) {
            continue;
        }
        leader_of_[offset] = static_cast<int32_t>(leaders_.size());
        leaders_.push_back({fusion_table[offset], 0, 0, not_compiled});
        fusion_table[offset] = static_cast<uint16_t>(fusion::block_run);
    }
}

uint32_t CodeBlocks::compile_leader(const uint8_t* code, uint32_t code_size, const uint16_t* table, uint32_t offset,
                                    int32_t leader, uint32_t depth) {
    if (depth > operand_stack_size) {
        return no_block;
    }
    if (get_leader(leader).block == not_compiled) {
        compile_one(code, code_size, table, offset, leader, depth);
    }
    const uint32_t block = get_leader(leader).block;
    if (block == no_block || blocks_[block].depth != depth) {
        return no_block;
    }
    return block;
}

// A fused run does the work of each instruction it holds, which weighs
// about a third of a dispatch once past its first.
constexpr uint32_t instructions_per_fused_dispatch = 3;

uint32_t CodeBlocks::count_dispatches(const uint16_t* table, const std::vector<uint32_t>& path) const {
    uint32_t dispatches = 0;
    for (size_t index = 0; index < path.size(); ++dispatches) {
        const int32_t leader = find_leader(path[index]);
        const uint32_t run = leader != no_leader ? leaders_[static_cast<uint32_t>(leader)].original : table[path[index]];
        const uint32_t length = std::max(fusion::get_run_length(run), 1u);
        dispatches += (length - 1) / instructions_per_fused_dispatch;
        index += length;
    }
    return dispatches;
}

void CodeBlocks::compile_one(const uint8_t* code, uint32_t code_size, const uint16_t* table, uint32_t offset,
                             int32_t leader, uint32_t depth) {
    Block block;
    std::vector<uint32_t> path;
    if (!compile_block(code, code_size, offset, depth, block, steps_, origins_, &path)) {
        get_leader(leader).block = no_block;
        return;
    }
    // A step costs about half a dispatch of the interpreter's loop, which
    // tests the stack, the frame and the slice; the way from one block to
    // the next costs about a step. Where the loop's runs take the same
    // instructions in about as few dispatches, they stay. Whether a run
    // of blocks pays for the way into the runner and out again is told as
    // it runs (short_run_limit).
    const uint32_t dispatches = count_dispatches(table, path);
    const Step& end = steps_[block.first_step + block.step_count - 1];
    const bool loops = (static_cast<uint16_t>(end.aux) & (taken_loops_flag | past_loops_flag)) != 0 &&
                       end.kind >= compare_jump_kinds;
    if (keep_paying_blocks_only && block.step_count + (loops ? 0 : 1) > 2 * dispatches) {
        steps_.resize(block.first_step);
        origins_.resize(block.first_step);
        get_leader(leader).block = no_block;
        return;
    }
    // A step saves about half a dispatch less than its instructions take.
    const bool pays_alone = 2 * dispatches >= block.step_count + 2 * way_in_and_out_dispatches;
    get_leader(leader).lone_instructions =
        pays_alone ? 0 : static_cast<uint8_t>(std::min<uint32_t>(block.instruction_count, 255));
    get_leader(leader).block = static_cast<uint32_t>(blocks_.size());
    blocks_.push_back(block);
    low_all_ = std::max(low_all_, block.low);
    high_all_ = std::max(high_all_, block.high);
}

}  // namespace zolt::core::blocks
