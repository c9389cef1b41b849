/*
 * Times the fixed and variable memory pools against malloc and free under the same requests. The
 * fixed pools take batches of equal blocks and free them in a shuffled order; the variable pools
 * run a random churn on a fragmented heap and replay a recorded trace of allocations and frees.
 * Constant seeds give both sides of a pair the same sequence. Setup runs before the timed loop,
 * and each pool works in a vector declared ahead of it, so that its memory outlives it.
 */
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>
#include <vector>

#include "libs/utility/fixed_memory_pool.h"
#include "libs/utility/variable_memory_pool.h"
#include "sample_pool_trace.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/core/script_objects/dictionary_server.h"
#include "zolt/core/script_objects/string_server.h"

namespace {

constexpr uint32_t batch_size = 64;

// Frees come back in a mixed order, as render requests and tasks do.
std::vector<uint32_t> make_free_order() {
    std::vector<uint32_t> order(batch_size);
    for (uint32_t index = 0; index < batch_size; ++index) {
        order[index] = index;
    }
    // The generator is seeded with a constant, so the pool and malloc benchmarks get the same
    // permutation, at every block size.
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    return order;
}

void fixed_pool_zolt(benchmark::State& state) {
    const auto block_size = static_cast<uint32_t>(state.range(0));
    const std::vector<uint32_t> order = make_free_order();
    // There is room for 1024 blocks, but at most batch_size = 64 are live at a time, so the batch
    // never comes near the end of the region. With 16-byte blocks the region is 16384 bytes.
    std::vector<uint8_t> region(block_size * 1024);
    zolt::FixedMemoryPoolBase pool(region.data(), block_size, 1024);
    void* blocks[batch_size];
    for (auto _ : state) {
        for (uint32_t index = 0; index < batch_size; ++index) {
            // The write after each allocation touches the block as a real user would. It needs
            // blocks of at least four bytes; the smallest size registered below is 16.
            blocks[index] = pool.allocate(block_size);
            *static_cast<uint32_t*>(blocks[index]) = index;
        }
        benchmark::DoNotOptimize(blocks);
        for (uint32_t index : order) {
            pool.free(blocks[index]);
        }
        // Makes the compiler treat memory as observed here, so the writes into the blocks can't be
        // dropped as dead.
        benchmark::ClobberMemory();
    }
    // One item is an allocation together with its free, 64 of them per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * batch_size);
}

void fixed_pool_malloc(benchmark::State& state) {
    const auto block_size = static_cast<size_t>(state.range(0));
    const std::vector<uint32_t> order = make_free_order();
    void* blocks[batch_size];
    for (auto _ : state) {
        for (uint32_t index = 0; index < batch_size; ++index) {
            blocks[index] = std::malloc(block_size);
            *static_cast<uint32_t*>(blocks[index]) = index;
        }
        benchmark::DoNotOptimize(blocks);
        for (uint32_t index : order) {
            std::free(blocks[index]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * batch_size);
}

// A fragmented heap of `live` blocks of 8 to 256 bytes with about as many
// holes between them; each step frees a random live block and allocates a
// block of a random size in its place.
struct ChurnPlan {
    // Draws everything in advance so that no random numbers are made inside the timed loop. Sizes
    // are 8 + 0..248, so 8 to 256 bytes. A live count of 100 gives 200 initial sizes, of which the
    // benchmarks keep every second block, and victims from 0 to 99. The live count must not be
    // zero, as it is the divisor for the victims.
    explicit ChurnPlan(uint32_t live) {
        std::mt19937 random(9);
        for (uint32_t index = 0; index < 2 * live; ++index) {
            initial_sizes.push_back(8 + random() % 249);
        }
        for (uint32_t step = 0; step < 4096; ++step) {
            victims.push_back(random() % live);
            sizes.push_back(8 + random() % 249);
        }
    }
    std::vector<uint32_t> initial_sizes;
    std::vector<uint32_t> victims;
    std::vector<uint32_t> sizes;
};

void variable_pool_zolt(benchmark::State& state) {
    const auto live_count = static_cast<uint32_t>(state.range(0));
    const ChurnPlan plan(live_count);
    // 2048 bytes for each live block. The initial fill asks for at most 2 * 256 = 512 of them,
    // which leaves the rest for the pool's own needs and for fragmentation during the churn.
    std::vector<uint8_t> region(static_cast<size_t>(live_count) * 2048);
    zolt::VariableMemoryPoolBase pool(region.data(), static_cast<uint32_t>(region.size()));
    pool.hold_back_freed_blocks();
    std::vector<void*> all;
    for (uint32_t size : plan.initial_sizes) {
        all.push_back(pool.allocate(size));
    }
    std::vector<void*> live;
    // The pool's free takes the block's size, so the size of every live block is kept beside its
    // pointer.
    std::vector<uint32_t> live_sizes;
    // Freeing the even blocks and keeping the odd ones leaves a hole in front of each survivor,
    // and exactly live_count survivors, which is the range the victims are drawn from.
    for (size_t index = 0; index < all.size(); ++index) {
        if (index % 2 == 0) {
            pool.free(all[index], plan.initial_sizes[index]);
        } else {
            live.push_back(all[index]);
            live_sizes.push_back(plan.initial_sizes[index]);
        }
    }
    size_t step = 0;
    for (auto _ : state) {
        const uint32_t victim = plan.victims[step];
        pool.free(live[victim], live_sizes[victim]);
        live[victim] = pool.allocate(plan.sizes[step]);
        // The skip does not leave the loop by itself, so the break has to follow it.
        if (live[victim] == nullptr) {
            state.SkipWithError("pool too small for the plan");
            break;
        }
        // The next free of this place must pass the new size, not the one the plan started with.
        live_sizes[victim] = plan.sizes[step];
        // After 4096 steps the plan starts again, but on the heap as the earlier steps left it;
        // the blocks are not laid out anew.
        step = (step + 1) % plan.victims.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void variable_pool_malloc(benchmark::State& state) {
    const auto live_count = static_cast<uint32_t>(state.range(0));
    const ChurnPlan plan(live_count);
    std::vector<void*> all;
    for (uint32_t size : plan.initial_sizes) {
        all.push_back(std::malloc(size));
    }
    std::vector<void*> live;
    for (size_t index = 0; index < all.size(); ++index) {
        if (index % 2 == 0) {
            std::free(all[index]);
        } else {
            live.push_back(all[index]);
        }
    }
    size_t step = 0;
    for (auto _ : state) {
        const uint32_t victim = plan.victims[step];
        std::free(live[victim]);
        live[victim] = std::malloc(plan.sizes[step]);
        benchmark::DoNotOptimize(live[victim]);
        step = (step + 1) % plan.victims.size();
    }
    // The survivors have to be given back one by one here; on the pool side they go with the
    // region.
    for (void* block : live) {
        std::free(block);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The sample's trace, replayed whole per iteration, on pools of the sizes
// the three servers own, held back as theirs are.
void sample_trace_zolt(benchmark::State& state) {
    // Vectors of 64-bit words rather than bytes, so that the pools start on an eight-byte
    // boundary; hence the sizes divided by 8.
    std::vector<uint64_t> string_region(zolt::core::string_pool_size / 8);
    std::vector<uint64_t> array_region(zolt::core::array_pool_size / 8);
    std::vector<uint64_t> dictionary_region(zolt::core::dictionary_pool_size / 8);
    // Indexed below by the numeric value of step.pool, so the order of these entries must follow
    // that numbering.
    zolt::VariableMemoryPoolBase pools[] = {
        {string_region.data(), zolt::core::string_pool_size},
        {array_region.data(), zolt::core::array_pool_size},
        {dictionary_region.data(), zolt::core::dictionary_pool_size},
    };
    for (zolt::VariableMemoryPoolBase& pool : pools) {
        pool.hold_back_freed_blocks();
    }
    // Maps a block number of the trace to its current address, so that a later free step finds
    // what an earlier step allocated.
    std::vector<void*> blocks(zolt::bench::sample_trace_block_count);
    for (auto _ : state) {
        for (const zolt::bench::PoolTraceStep& step : zolt::bench::sample_pool_trace) {
            zolt::VariableMemoryPoolBase& pool = pools[static_cast<int>(step.pool)];
            if (step.allocates) {
                blocks[step.block] = pool.allocate(step.size);
                *static_cast<uint32_t*>(blocks[step.block]) = step.size;
            } else {
                pool.free(blocks[step.block], step.size);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * std::size(zolt::bench::sample_pool_trace));
}

void sample_trace_malloc(benchmark::State& state) {
    std::vector<void*> blocks(zolt::bench::sample_trace_block_count);
    for (auto _ : state) {
        // The pool named by a step is ignored: the requests of all three go to the one malloc
        // heap, in trace order.
        for (const zolt::bench::PoolTraceStep& step : zolt::bench::sample_pool_trace) {
            if (step.allocates) {
                blocks[step.block] = std::malloc(step.size == 0 ? 1 : step.size);
                *static_cast<uint32_t*>(blocks[step.block]) = step.size;
            } else {
                std::free(blocks[step.block]);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * std::size(zolt::bench::sample_pool_trace));
}

BENCHMARK(fixed_pool_zolt)->Name("fixed_pool/zolt")->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(fixed_pool_malloc)->Name("fixed_pool/malloc")->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(variable_pool_zolt)->Name("variable_pool/zolt")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(variable_pool_malloc)->Name("variable_pool/malloc")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(sample_trace_zolt)->Name("variable_pool_sample_trace/zolt");
BENCHMARK(sample_trace_malloc)->Name("variable_pool_sample_trace/malloc");

}  // namespace
