/*
 * Exercises a heap of caller-owned nodes whose order comes from a callback reading the global
 * keys. Owners allocates the nodes, numbers them and resets the keys, so a test fills in its keys
 * after creating one. Popping returns a node at once but leaves the tidying to the next read, and
 * several tests place inserts, clears or further pops in that gap. A priority queue model checks
 * the keys over random operations, and a fixed list checks the order among equal keys.
 */
#include "libs/geometry/fibonacci_heap.h"

#include <gtest/gtest.h>

#include <queue>
#include <random>
#include <tuple>
#include <vector>

#include "support/child_process.h"

namespace zolt {
namespace {

// Heap values are indices into the owners' keys.
std::vector<uint32_t> keys;

// Keys are read at each comparison, so changing the key of a node in the heap takes effect at
// once. decrease_key must follow before the heap is used again.
bool key_less(uint32_t first, uint32_t second) {
    return keys[first] < keys[second];
}

// The heap links the nodes by address, so the vector is sized once and not resized. Creating
// another Owners resets the shared keys, so only one can be in use at a time.
struct Owners {
    explicit Owners(size_t count) : nodes(count) {
        keys.assign(count, 0);
        for (size_t index = 0; index < count; ++index) {
            nodes[index].value = static_cast<uint32_t>(index);
        }
    }
    FibonacciHeapNode& operator[](size_t index) { return nodes[index]; }
    std::vector<FibonacciHeapNode> nodes;
};

TEST(FibonacciHeap, EqualValueInsertedLaterBecomesTheTop) {
    Owners owners(3);
    keys = {5, 3, 3};
    FibonacciHeap heap(key_less);
    for (int index = 0; index < 3; ++index) {
        heap.insert(&owners[index]);
    }
    EXPECT_EQ(heap.top(), &owners[2]);
}

TEST(FibonacciHeap, PopIsFinishedAtTheNextRead) {
    Owners owners(1);
    FibonacciHeap heap(key_less);
    heap.insert(&owners[0]);
    EXPECT_EQ(heap.pop(), &owners[0]);
    // The flag has to be checked before empty(), since that call is the read which finishes the
    // pop and clears it.
    EXPECT_TRUE(owners[0].flags & FibonacciHeapNode::popped);
    EXPECT_TRUE(heap.empty());
    EXPECT_EQ(owners[0].flags, 0);
    // Once finished, the node may go in again.
    heap.insert(&owners[0]);
    EXPECT_EQ(heap.top(), &owners[0]);
}

TEST(FibonacciHeap, InsertsAfterAPopJoinTheDeferredWork) {
    Owners owners(4);
    keys = {10, 20, 5, 15};
    FibonacciHeap heap(key_less);
    heap.insert(&owners[0]);
    heap.insert(&owners[1]);
    EXPECT_EQ(heap.pop(), &owners[0]);
    // The popped top is still in place: new nodes hang below it whatever their value.
    heap.insert(&owners[2]);
    heap.insert(&owners[3]);
    // With 10 gone the heap holds 20, 5 and 15, so the order is 5, 15, 20 and then null for the
    // empty heap.
    EXPECT_EQ(heap.pop(), &owners[2]);
    EXPECT_EQ(heap.pop(), &owners[3]);
    EXPECT_EQ(heap.pop(), &owners[1]);
    EXPECT_EQ(heap.pop(), nullptr);
}

TEST(FibonacciHeap, ClearTakesEveryNodeOut) {
    Owners owners(50);
    FibonacciHeap heap(key_less);
    for (size_t index = 0; index < 50; ++index) {
        // 37 and 50 share no factor, so this gives each key from 0 to 49 once, in shuffled order.
        keys[index] = static_cast<uint32_t>((index * 37) % 50);
        heap.insert(&owners[index]);
    }
    heap.pop();
    heap.pop();
    // The second pop is still unfinished here, so clear has to release that node along with the
    // ones still in the heap. The loop below checks the popped nodes too.
    heap.clear();
    EXPECT_TRUE(heap.empty());
    for (const FibonacciHeapNode& node : owners.nodes) {
        EXPECT_EQ(node.flags, 0);
        EXPECT_EQ(node.first_child, nullptr);
        // A node outside the heap is a ring of one, linked to itself.
        EXPECT_EQ(node.next, &node);
    }
    heap.insert(&owners[7]);
    EXPECT_EQ(heap.top(), &owners[7]);
}

// std::priority_queue cannot lower a key, so the model pushes the lowered
// key again and skips entries whose version is out of date.
class Model {
public:
    void push(uint32_t key, uint32_t index, uint32_t version) { queue_.emplace(key, index, version); }
    // If index 3 goes in with key 9 and drops to 4, the entry (4, 3, 2) is found first and the
    // older (9, 3, 1) is later skipped by its version. The entry found is not removed: it goes
    // stale once the caller clears in_heap. At least one live entry must exist, or the queue would
    // run empty.
    uint32_t top_key(const std::vector<uint32_t>& versions, const std::vector<bool>& in_heap) {
        while (true) {
            const auto& [key, index, version] = queue_.top();
            if (in_heap[index] && versions[index] == version) {
                return key;
            }
            queue_.pop();
        }
    }

private:
    using Entry = std::tuple<uint32_t, uint32_t, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
};

// Layers draw equal-keyed requests in the order the heap hands them out, so
// that order must not drift: four keys over 48 nodes, pops between inserts
// and a popped node going straight back in.
TEST(FibonacciHeap, EqualKeysComeOutInAFixedOrder) {
    constexpr size_t count = 48;
    Owners owners(count);
    for (size_t index = 0; index < count; ++index) {
        // 7 % 4 is 3, so indices 0, 1, 2, 3 get the keys 0, 3, 2, 1 and so on, twelve nodes to a
        // key.
        keys[index] = static_cast<uint32_t>(index * 7 % 4);
    }
    FibonacciHeap heap(key_less);
    std::vector<uint32_t> order;
    for (size_t index = 0; index < 32; ++index) {
        heap.insert(&owners[index]);
    }
    for (int pop = 0; pop < 6; ++pop) {
        order.push_back(heap.pop()->value);
    }
    FibonacciHeapNode* const again = heap.pop();
    order.push_back(again->value);
    // No read comes between the pop and this insert, so the heap must finish the pop before it can
    // take the node again.
    heap.insert(again);
    for (size_t index = 32; index < count; ++index) {
        heap.insert(&owners[index]);
        if (index % 5 == 0) {
            order.push_back(heap.pop()->value);
        }
    }
    while (FibonacciHeapNode* const node = heap.pop()) {
        order.push_back(node->value);
    }
    // There are 49 values for 48 nodes because node 4 comes out twice. Keys rise through the list,
    // while the order within a key follows from how the heap links its trees, so a change there
    // can break this test without breaking the sorting.
    const std::vector<uint32_t> expected = {28, 24, 20, 16, 12, 8,  4,  32, 40, 44, 4,  0,  36, 27, 35, 47, 43,
                                            31, 39, 3,  7,  11, 15, 19, 23, 22, 18, 14, 10, 30, 2,  6,  26, 42,
                                            46, 34, 38, 1,  29, 33, 41, 17, 21, 9,  13, 37, 45, 25, 5};
    EXPECT_EQ(order, expected);
}

TEST(FibonacciHeap, PopsInTheSameOrderAsPriorityQueueOverRandomOperations) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        constexpr size_t count = 3000;
        Owners owners(count);
        FibonacciHeap heap(key_less);
        Model model;
        std::vector<uint32_t> versions(count, 0);
        std::vector<bool> in_heap(count, false);
        std::vector<uint32_t> members;
        std::mt19937 random(seed);
        // Few distinct keys in some rounds, so ties are common.
        const uint32_t key_range = seed % 2 == 0 ? 50 : 1000000;
        size_t live = 0, pops = 0, decreases = 0;
        for (int step = 0; step < 30000; ++step) {
            // Out of ten choices four insert, three lower a key and three pop. When all nodes are
            // in the heap, an insert falls through to lowering a key.
            const uint32_t choice = random() % 10;
            if (choice < 4 && live < count) {
                uint32_t index;
                do {
                    index = random() % count;
                } while (in_heap[index]);
                keys[index] = random() % key_range;
                ++versions[index];
                in_heap[index] = true;
                ++live;
                heap.insert(&owners[index]);
                model.push(keys[index], index, versions[index]);
            } else if (choice < 7 && live > 0) {
                uint32_t index;
                do {
                    index = random() % count;
                } while (!in_heap[index]);
                // The new key lies between 0 and the old one, so it may stay the same but cannot
                // rise.
                keys[index] -= keys[index] > 0 ? random() % (keys[index] + 1) : 0;
                ++versions[index];
                heap.decrease_key(&owners[index]);
                model.push(keys[index], index, versions[index]);
                ++decreases;
            } else if (live > 0) {
                // Several pops in a row leave their work to the next read.
                FibonacciHeapNode* const node = heap.pop();
                ASSERT_NE(node, nullptr);
                // Keys are compared rather than nodes, since the model breaks ties by index and
                // the heap does not. in_heap is cleared only afterwards, because the model must
                // still see this node as present.
                ASSERT_EQ(keys[node->value], model.top_key(versions, in_heap)) << "seed " << seed << " step " << step;
                in_heap[node->value] = false;
                --live;
                ++pops;
            }
            // empty() finishes deferred work, so it is asked only now and then to let that work
            // pile up across other operations.
            if (step % 97 == 0) {
                ASSERT_EQ(heap.empty(), live == 0);
            }
        }
        while (live > 0) {
            FibonacciHeapNode* const node = heap.pop();
            ASSERT_EQ(keys[node->value], model.top_key(versions, in_heap));
            in_heap[node->value] = false;
            --live;
        }
        EXPECT_TRUE(heap.empty());
        EXPECT_GT(pops, 5000u);
        EXPECT_GT(decreases, 5000u);
    }
}

TEST(FibonacciHeap, DecreaseKeyCanMakeANodeTheTop) {
    Owners owners(40);
    FibonacciHeap heap(key_less);
    for (size_t index = 0; index < 40; ++index) {
        keys[index] = 100 + static_cast<uint32_t>(index);
        heap.insert(&owners[index]);
    }
    // Consolidate into linked trees first, then lower a deep node below the top.
    EXPECT_EQ(heap.pop(), &owners[0]);
    EXPECT_EQ(heap.top(), &owners[1]);
    keys[39] = 1;
    heap.decrease_key(&owners[39]);
    EXPECT_EQ(heap.top(), &owners[39]);
    // This ties with node 39, and the node lowered last takes the top, as with equal inserts.
    keys[20] = 1;
    heap.decrease_key(&owners[20]);
    EXPECT_EQ(heap.top(), &owners[20]);
}

TEST(FibonacciHeap, MisuseOfANodeIsFatal) {
    // The second insert ends the process, so it runs in a child that creates its own nodes and
    // heap.
    const auto twice = test::run_in_child([] {
        Owners owners(1);
        FibonacciHeap heap(key_less);
        heap.insert(&owners[0]);
        heap.insert(&owners[0]);
    });
    EXPECT_EQ(twice.exit_code, ExitCode::crash);
    EXPECT_NE(twice.standard_error.find("inserted while in a heap"), std::string::npos);
}

}  // namespace
}  // namespace zolt
