// A layer's request heap hands out requests in the order the plain heap
// would, whether a batch comes out sorted or goes through the heap: batches
// with and without equal requests, one frame after another, broken depths,
// and requests going back in between pops as the lighting layers do. The
// request pool hands out what was given back last first, and running out
// of requests is fatal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "libs/geometry/fibonacci_heap.h"
#include "support/child_process.h"
#include "zolt/renderer/batcher/render_layer.h"
#include "zolt/renderer/batcher/render_layer_comparators.h"
#include "zolt/renderer/batcher/render_request.h"

namespace zolt::renderer {
namespace {

// The shape of a random batch: the comparator it is sorted by, and how widely the fields that the
// comparator reads are spread.
struct BatchCase {
    const char* name;
    bool (*compare)(uint32_t, uint32_t);
    // Distinct values of each field: few make equal requests.
    uint32_t keys;
    // Bounds the view depth and the eye distance alike; with 6, both are whole numbers from 0 to
    // 5.
    uint32_t depths;
    bool broken_depth;
};

// Owns the requests it makes and gives them back to the pool when it goes out of scope. They must
// have left any heap by then, and a copy of this object would give the same requests back twice.
class Requests {
public:
    ~Requests() {
        for (RenderRequest* const request : requests) {
            free_render_request(request);
        }
    }

    void make(uint32_t count, const BatchCase& shape, std::mt19937& random) {
        for (uint32_t index = 0; index < count; ++index) {
            RenderRequest* const request = allocate_render_request();
            request->sort_key = random() % shape.keys;
            request->shader_index = static_cast<uint16_t>(random() % 3);
            request->view_depth = static_cast<float>(random() % shape.depths);
            request->eye_distance = static_cast<float>(random() % shape.depths);
            // Breaks the requests at index 3, 10, 17 and so on, leaving the others with good
            // depths so that both kinds meet in one batch.
            if (shape.broken_depth && index % 7 == 3) {
                // A NaN compares false against everything, so the comparator no longer gives a
                // consistent order. The result then depends on which requests get compared, and
                // the layer's heap must still match the plain one.
                request->view_depth = request->eye_distance = std::nanf("");
            }
            requests.push_back(request);
        }
    }

    std::vector<RenderRequest*> requests;
};

// Gives the reference order as pool indices. The heap links the requests through their own nodes,
// so it is emptied here before the caller puts the same nodes into another heap.
std::vector<uint32_t> plain_heap_order(const std::vector<RenderRequest*>& requests, FibonacciHeap::Less less) {
    FibonacciHeap heap(less);
    for (RenderRequest* const request : requests) {
        heap.insert(&request->heap_node);
    }
    std::vector<uint32_t> order;
    while (FibonacciHeapNode* const node = heap.top()) {
        order.push_back(node->value);
        heap.pop();
    }
    heap.clear();
    return order;
}

TEST(RenderRequestHeap, DrainsInThePlainHeapsOrderFrameAfterFrame) {
    const BatchCase cases[] = {
        {"all apart", compare_by_program, 1000000, 1000000, false},
        {"some equal", compare_by_program, 4, 6, false},
        {"all equal", compare_by_object, 1, 1, false},
        {"no order", compare_none, 1000000, 1000000, false},
        {"back to front", compare_back_to_front, 8, 1000000, false},
        {"depth not a number", compare_by_program, 1000000, 1000000, true},
        {"distance not a number", compare_back_to_front, 1000000, 1000000, true},
    };
    for (const BatchCase& shape : cases) {
        SCOPED_TRACE(shape.name);
        // One heap serves all 40 frames of a case, so whatever it carries over from one batch to
        // the next is tested as well.
        RenderRequestHeap heap(shape.compare);
        // The fixed seed gives the same batches on each run, so a failing frame can be reproduced.
        std::mt19937 random(5);
        // Enough frames to leave the heap after equal requests and come back.
        for (uint32_t frame = 0; frame < 40; ++frame) {
            Requests batch;
            // Every fifth frame is tiny: frame 0 has no requests, frame 5 has two, frame 10 one
            // and frame 15 none again. The others have from 1 to 300.
            batch.make(frame % 5 == 0 ? frame % 3 : 1 + random() % 300, shape, random);
            // Worked out before the inserts below, since a request has one heap node and can't sit
            // in both heaps at once.
            const std::vector<uint32_t> expected = plain_heap_order(batch.requests, shape.compare);
            for (RenderRequest* const request : batch.requests) {
                heap.insert(&request->heap_node);
            }
            EXPECT_EQ(heap.empty(), batch.requests.empty());
            std::vector<uint32_t> order;
            heap.drain(true, [&order](RenderRequest& request) { order.push_back(request.heap_node.value); });
            ASSERT_EQ(order, expected) << "frame " << frame;
            EXPECT_TRUE(heap.empty());
        }
    }
}

TEST(RenderRequestHeap, RequestsGoingBackBetweenPopsKeepThePlainHeapsOrder) {
    Requests batch;
    std::mt19937 random(9);
    // With 3 keys and 4 depths among 200 requests many compare equal, so the order among ties is
    // tested too.
    batch.make(200, {"", compare_by_program, 3, 4, false}, random);
    // Each request goes back twice with a later state, as a lit request
    // does light by light.
    const auto run = [&batch](auto& heap) {
        for (RenderRequest* const request : batch.requests) {
            // The run before this one left the byte at 2; starting from 0 again gives both heaps
            // the same work.
            request->sort_bytes[0] = 0;
            heap.insert(&request->heap_node);
        }
        std::vector<uint32_t> order;
        while (FibonacciHeapNode* const node = heap.pop()) {
            order.push_back(node->value);
            RenderRequest& request = get_render_request(node->value);
            if (request.sort_bytes[0] < 2) {
                // The sort byte changes only while the request is out of the heap. Changing it
                // after the insert would alter the order beneath a node already placed.
                ++request.sort_bytes[0];
                heap.insert(node);
            }
        }
        heap.clear();
        return order;
    };
    FibonacciHeap plain(&compare_by_program);
    const std::vector<uint32_t> expected = run(plain);
    RenderRequestHeap layer_heap(&compare_by_program);
    EXPECT_EQ(run(layer_heap), expected);
    // Each of the 200 requests comes out with its byte at 0, 1 and 2, three times in all, which
    // makes 600.
    EXPECT_EQ(expected.size(), 600u);
}

TEST(RenderRequestPool, TheLatestGivenBackComesFirstAndRunningOutIsFatal) {
    const uint32_t free_before = get_free_render_request_count();
    RenderRequest* const first = allocate_render_request();
    RenderRequest* const second = allocate_render_request();
    // A mark that must be gone when the slot is handed out again: view_depth has to read 0 then,
    // not 3.
    first->view_depth = 3;
    free_render_request(first);
    free_render_request(second);
    // The second was given back last, so it comes out first, and the next allocation returns the
    // first.
    EXPECT_EQ(allocate_render_request(), second);
    RenderRequest* const again = allocate_render_request();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->view_depth, 0.0f);
    EXPECT_EQ(&get_render_request(again->heap_node.value), again);
    free_render_request(again);
    free_render_request(second);
    EXPECT_EQ(get_free_render_request_count(), free_before);

    // Running out ends the process, so it is tried in a child whose exit code and error output can
    // be examined.
    const test::ChildResult result = test::run_in_child([] {
        std::vector<bool> seen(render_request_capacity);
        for (uint32_t count = get_free_render_request_count(); count != 0; --count) {
            const uint32_t index = allocate_render_request()->heap_node.value;
            if (index >= render_request_capacity || seen[index]) {
                // An index out of range or handed out twice ends the child with code 3, which the
                // check for a crash tells apart from the expected failure.
                std::exit(3);
            }
            seen[index] = true;
        }
        // The loop has taken every free request, so this is the first one the pool cannot supply.
        allocate_render_request();
    });
    EXPECT_EQ(result.exit_code, ExitCode::crash);
    EXPECT_NE(result.standard_error.find("zolt: fatal error: out of memory"), std::string::npos)
        << result.standard_error;
}

}  // namespace
}  // namespace zolt::renderer
