#pragma once
// A render layer is one draw pass of a view: it takes the requests whose
// material has a pass in one of its pass slots and draws them in its turn.
// A sorted layer keeps its requests in a heap in its own order, draws them
// one pass slot and setup at a time and gives every request back to the
// pool after its pass, drawn or not, so heaps are empty between views.
// Rendering thread only.
#include <cstdint>

#include "libs/geometry/fibonacci_heap.h"
#include "zolt/renderer/batcher/render_request.h"

namespace zolt::renderer {

// A layer's heap of requests. Requests wait in queuing order and go into the
// heap only when something asks the heap; a batch drained in order whose
// requests all order apart comes out sorted without the heap, which hands
// out the same order then (only equal requests leave it in an order of its
// own making; when all are equal, that is newest first, which a batch of
// them takes without the heap). The wait chain runs through the requests'
// own links.
class RenderRequestHeap {
public:
    explicit RenderRequestHeap(FibonacciHeap::Less less) : heap_(less) {}
    RenderRequestHeap(const RenderRequestHeap&) = delete;
    RenderRequestHeap& operator=(const RenderRequestHeap&) = delete;

    void insert(FibonacciHeapNode* node);
    bool empty();
    FibonacciHeapNode* top() {
        settle();
        return heap_.top();
    }
    FibonacciHeapNode* pop() {
        settle();
        return heap_.pop();
    }
    void clear();

    // Hands every request to take, in heap order when ordered, else in any
    // order, and leaves the heap empty.
    template <typename Take>
    void drain(bool ordered, Take take) {
        if (heap_.top() == nullptr) {
            const uint32_t count = take_waiting(ordered);
            if (count != no_batch) {
                for (uint32_t position = 0; position < count; ++position) {
                    take(get_render_request(batch_[position]));
                }
                release_batch();
                return;
            }
        }
        settle();
        while (FibonacciHeapNode* const node = heap_.top()) {
            heap_.pop();
            take(get_render_request(node->value));
        }
        // The last pop is only marked; settle it so every node leaves the heap.
        heap_.clear();
    }

private:
    static constexpr uint32_t no_request = 0xFFFFFFFF;
    static constexpr uint32_t no_batch = 0xFFFFFFFF;

    // The waiting requests go into the heap in queuing order.
    void settle();
    // The waiting requests as a batch (sorted when ordered) and none left
    // waiting; no_batch when the heap must order them (left waiting then).
    uint32_t take_waiting(bool ordered);
    void release_batch();
    // Whether the waiting requests (at least one) all order the same.
    bool all_waiting_equal() const;

    FibonacciHeap heap_;
    uint32_t first_waiting_ = no_request;
    uint32_t last_waiting_ = no_request;
    uint32_t waiting_count_ = 0;
    // Batches left to the heap after one held equal requests: a layer that
    // had them is likely to have them again next frame.
    uint32_t heap_batches_ = 0;
    const uint32_t* batch_ = nullptr;
};

class RenderLayer {
public:
    explicit RenderLayer(uint32_t pass_slot_mask) : pass_slot_mask(pass_slot_mask) {}
    RenderLayer(const RenderLayer&) = delete;
    RenderLayer& operator=(const RenderLayer&) = delete;
    virtual ~RenderLayer() = default;

    // Rendering command 4.
    virtual void initialize(uint32_t index) {}
    // Every frame.
    virtual void update(uint32_t index) {}
    // The world's materials and textures are gone: what update took from
    // them must not be drawn with before the next update.
    virtual void forget_materials() {}
    // Rendering command 11.
    virtual void warm_up(uint32_t index) {}
    // Before a view queues requests.
    virtual void prepare(uint32_t index) {}
    virtual void begin_frame(uint32_t index) {}
    // True when the layer took the request.
    virtual bool queue_request(uint32_t index, const RenderInfo& info, const Stream* const* streams,
                               uint16_t stream_word, Material* material, uint16_t first_index,
                               uint16_t index_count) = 0;
    virtual void render_request_pass(uint32_t index, bool active) = 0;
    virtual void end_frame(uint32_t index) {}

    // The material pass slots this layer draws; 0 takes nothing.
    const uint32_t pass_slot_mask;
};

class SortedRenderLayer : public RenderLayer {
public:
    SortedRenderLayer(uint32_t pass_slot_mask, FibonacciHeap::Less less, uint32_t pass_slot, uint32_t setup_number)
        : RenderLayer(pass_slot_mask), heap(less), pass_slot(pass_slot), setup_number(setup_number) {}
    ~SortedRenderLayer() override;

    bool queue_request(uint32_t index, const RenderInfo& info, const Stream* const* streams, uint16_t stream_word,
                       Material* material, uint16_t first_index, uint16_t index_count) override;
    void render_request_pass(uint32_t index, bool active) override;

    virtual bool begin_pass(uint32_t index, bool active) { return active; }
    virtual void render_request(uint32_t index, RenderRequest& request);
    virtual void end_pass(uint32_t index, bool active, bool drawn) {}

    bool is_heap_empty() { return heap.empty(); }

protected:
    // Takes the requests out in order; draws each through render_request
    // when asked, and gives it back to the pool.
    void drain_heap(RenderRequestHeap& from, uint32_t index, bool draw);

    RenderRequestHeap heap;
    uint32_t pass_slot;
    uint32_t setup_number;
};

}  // namespace zolt::renderer
