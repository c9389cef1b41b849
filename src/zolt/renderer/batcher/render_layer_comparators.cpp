/*
 * Decides which of two pooled requests a sorted layer draws first. Apart from compare_by_program
 * and compare_none, the comparators build an Order and chain fields onto it, and the first field
 * that differs gives the answer. Requests that match in all the compared fields answer false both
 * ways round, which the request heap reads as a tie.
 */
#include "zolt/renderer/batcher/render_layer_comparators.h"

#include <cstdint>

#include "zolt/renderer/batcher/render_request.h"

namespace zolt::renderer {

namespace {

// Answers a < b when the fields differ, and lets the chain go on when not.
class Order {
public:
    Order(uint32_t a, uint32_t b) : a_(get_render_request(a)), b_(get_render_request(b)) {}

    template <typename T>
    Order& ascending(T RenderRequest::*field) {
        return compare(a_.*field, b_.*field);
    }
    template <typename T>
    Order& descending(T RenderRequest::*field) {
        // Swapping the sides puts the larger value first: distances 9 and 4 are compared as 4 < 9,
        // so a comes before b.
        return compare(b_.*field, a_.*field);
    }
    Order& sort_byte(uint32_t index) { return compare(a_.sort_bytes[index], b_.sort_bytes[index]); }
    template <typename T>
    Order& address(T RenderRequest::*field) {
        // Comparing pointers as integers brings requests that share an object together; the order
        // between such groups depends on where the objects lie in memory.
        return compare(reinterpret_cast<uintptr_t>(a_.*field), reinterpret_cast<uintptr_t>(b_.*field));
    }
    operator bool() const { return decided_ && before_; }

private:
    template <typename T>
    Order& compare(const T& first, const T& second) {
        // The first difference settles the whole chain. A NaN differs from everything but is less
        // than nothing, so it settles on false both ways round.
        if (!decided_ && first != second) {
            decided_ = true;
            before_ = first < second;
        }
        return *this;
    }

    const RenderRequest& a_;
    const RenderRequest& b_;
    bool decided_ = false;
    bool before_ = false;
};

using R = RenderRequest;

// Sort key, the two sort bytes and shader as one number, in that order.
uint64_t program_order(const RenderRequest& request) {
    // shader_index must fit in the low 16 bits, or it would run into the second sort byte. Key 2,
    // bytes 1 and 3 and shader 5 give 0x201030005.
    return static_cast<uint64_t>(request.sort_key) << 32 | static_cast<uint64_t>(request.sort_bytes[0]) << 24 |
           static_cast<uint64_t>(request.sort_bytes[1]) << 16 | request.shader_index;
}

}  // namespace

// Written out rather than chained: the lighting layers compare equal
// requests field by field on every heap merge.
bool compare_by_program(uint32_t a, uint32_t b) {
    const RenderRequest& first = get_render_request(a);
    const RenderRequest& second = get_render_request(b);
    const uint64_t first_order = program_order(first);
    const uint64_t second_order = program_order(second);
    if (first_order != second_order) {
        return first_order < second_order;
    }
    if (first.clip_rectangle != second.clip_rectangle) {
        return reinterpret_cast<uintptr_t>(first.clip_rectangle) < reinterpret_cast<uintptr_t>(second.clip_rectangle);
    }
    if (first.object_id != second.object_id) {
        return first.object_id < second.object_id;
    }
    // Unordered depths (a NaN) decide nothing, as before.
    return first.view_depth < second.view_depth;
}

bool compare_by_provider(uint32_t a, uint32_t b) {
    return Order(a, b).address(&R::value_provider).ascending(&R::shader_index);
}

bool compare_back_to_front(uint32_t a, uint32_t b) {
    return Order(a, b).descending(&R::eye_distance).ascending(&R::sort_key).ascending(&R::shader_index);
}

bool compare_by_key(uint32_t a, uint32_t b) {
    return Order(a, b)
        .ascending(&R::sort_key)
        .ascending(&R::object_id)
        .address(&R::clip_rectangle)
        .ascending(&R::view_depth);
}

bool compare_back_to_front_by_key(uint32_t a, uint32_t b) {
    return Order(a, b).descending(&R::eye_distance).ascending(&R::sort_key).ascending(&R::object_id);
}

bool compare_by_object(uint32_t a, uint32_t b) {
    return Order(a, b).ascending(&R::object_id);
}

bool compare_none(uint32_t, uint32_t) {
    // Every pair ties, so an ordered batch of two or more is drained newest first without a sort.
    return false;
}

}  // namespace zolt::renderer
