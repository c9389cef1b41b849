#include "zolt/renderer/batcher/render_layer.h"

#include <cstring>

#include "zolt/renderer/batcher/draw_request.h"

namespace zolt::renderer {

namespace {

// One batch is taken at a time (a layer draws its requests before the next
// layer drains); the second array is the merge sort's other half.
uint32_t batch_orders[2][render_request_capacity];
bool batch_in_use = false;
// After equal requests were seen, this many batches go to the heap directly.
constexpr uint32_t heap_batches_after_tie = 16;

// A merge sort, depth first so that the requests of a small range are
// still at hand when it is merged: it stays within the arrays whatever the
// order answers. Sorts values in place; scratch holds as many.
void merge_sort(uint32_t* values, uint32_t* scratch, uint32_t count, FibonacciHeap::Less less) {
    if (count <= 8) {
        for (uint32_t position = 1; position < count; ++position) {
            const uint32_t value = values[position];
            uint32_t hole = position;
            for (; hole > 0 && less(value, values[hole - 1]); --hole) {
                values[hole] = values[hole - 1];
            }
            values[hole] = value;
        }
        return;
    }
    const uint32_t middle = count / 2;
    merge_sort(values, scratch, middle, less);
    merge_sort(values + middle, scratch + middle, count - middle, less);
    uint32_t left = 0;
    uint32_t right = middle;
    uint32_t out = 0;
    while (left < middle && right < count) {
        scratch[out++] = less(values[right], values[left]) ? values[right++] : values[left++];
    }
    while (left < middle) {
        scratch[out++] = values[left++];
    }
    // What is left on the right is already in place.
    std::memcpy(values, scratch, out * sizeof(uint32_t));
}

}  // namespace

void RenderRequestHeap::insert(FibonacciHeapNode* node) {
    const uint32_t index = node->value;
    get_render_request(index).next_waiting = no_request;
    if (waiting_count_ == 0) {
        first_waiting_ = index;
    } else {
        get_render_request(last_waiting_).next_waiting = index;
    }
    last_waiting_ = index;
    ++waiting_count_;
}

bool RenderRequestHeap::empty() {
    if (waiting_count_ != 0) {
        // With nothing in the heap the answer needs no settling.
        if (heap_.top() == nullptr) {
            return false;
        }
        settle();
    }
    return heap_.empty();
}

void RenderRequestHeap::clear() {
    settle();
    heap_.clear();
}

void RenderRequestHeap::settle() {
    uint32_t index = first_waiting_;
    for (uint32_t left = waiting_count_; left != 0; --left) {
        RenderRequest& request = get_render_request(index);
        index = request.next_waiting;
        heap_.insert(&request.heap_node);
    }
    first_waiting_ = last_waiting_ = no_request;
    waiting_count_ = 0;
}

uint32_t RenderRequestHeap::take_waiting(bool ordered) {
    const uint32_t count = waiting_count_;
    if (batch_in_use) {
        return no_batch;
    }
    uint32_t* values = batch_orders[0];
    if (ordered && count > 1 && all_waiting_equal()) {
        // The heap hands out equal requests newest first.
        uint32_t index = first_waiting_;
        for (uint32_t position = count; position != 0; --position) {
            values[position - 1] = index;
            index = get_render_request(index).next_waiting;
        }
        ordered = false;
    } else if (ordered && count > 1 && heap_batches_ != 0) {
        --heap_batches_;
        return no_batch;
    } else {
        uint32_t index = first_waiting_;
        for (uint32_t position = 0; position < count; ++position) {
            values[position] = index;
            index = get_render_request(index).next_waiting;
        }
    }
    if (ordered && count > 1) {
        const FibonacciHeap::Less less = heap_.get_less();
        merge_sort(values, batch_orders[1], count, less);
        // Only requests that all order apart have one order; equal ones are
        // left to the heap, which puts them in its own.
        for (uint32_t position = 1; position < count; ++position) {
            if (!less(values[position - 1], values[position])) {
                heap_batches_ = heap_batches_after_tie;
                return no_batch;
            }
        }
    }
    first_waiting_ = last_waiting_ = no_request;
    waiting_count_ = 0;
    batch_ = values;
    batch_in_use = true;
    return count;
}

bool RenderRequestHeap::all_waiting_equal() const {
    // Against the first: a batch of one kind is drawn without sorting, and
    // a mixed one mostly shows it early.
    const FibonacciHeap::Less less = heap_.get_less();
    const uint32_t first = first_waiting_;
    uint32_t index = get_render_request(first).next_waiting;
    for (uint32_t left = waiting_count_ - 1; left != 0; --left) {
        if (less(first, index) || less(index, first)) {
            return false;
        }
        index = get_render_request(index).next_waiting;
    }
    return true;
}

void RenderRequestHeap::release_batch() {
    batch_ = nullptr;
    batch_in_use = false;
}

SortedRenderLayer::~SortedRenderLayer() {
    heap.clear();
}

bool SortedRenderLayer::queue_request(uint32_t index, const RenderInfo& info, const Stream* const* streams,
                                      uint16_t stream_word, Material* material, uint16_t first_index,
                                      uint16_t index_count) {
    RenderRequest* const request = make_render_request(info, streams, stream_word, material, first_index, index_count);
    request->sort_key = get_first_program_index(*request, pass_slot, setup_number);
    heap.insert(&request->heap_node);
    return true;
}

void SortedRenderLayer::drain_heap(RenderRequestHeap& from, uint32_t index, bool draw) {
    // A batch not drawn is only given back, in any order.
    from.drain(draw, [&](RenderRequest& request) {
        if (draw) {
            render_request(index, request);
        }
        free_render_request(&request);
    });
}

void SortedRenderLayer::render_request_pass(uint32_t index, bool active) {
    const bool draw = begin_pass(index, active);
    drain_heap(heap, index, draw);
    end_pass(index, active, draw);
}

void SortedRenderLayer::render_request(uint32_t index, RenderRequest& request) {
    renderer::render_request(request, pass_slot, setup_number);
}

}  // namespace zolt::renderer
