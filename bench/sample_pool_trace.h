/*
 * Gives a replay a fixed list of 70 steps to run against an allocator, in three pools. The steps
 * must run in order, because a free refers to a block that an earlier step took. Each block is
 * freed exactly once, with the pool and size of its allocation, so a full pass leaves nothing
 * allocated and can be repeated.
 */
#pragma once
// The allocations and frees of the sample game's strings, arrays and
// dictionaries, in order, from its start through a run of its HUD and level
// to its close: which pool, whether the step allocates or frees, the block
// (numbered in allocation order) and the size asked for.
#include <cstdint>

namespace zolt::bench {

// The values count up from 0 in this order, so after a cast they can index a table with one entry
// per pool.
enum class TracePool : uint8_t { string, array, dictionary };

// A free carries the same pool and size as its allocation, so a replay needs to remember only the
// pointer: block 5 is taken as a string of 6 bytes and given back as one.
struct PoolTraceStep {
    TracePool pool;
    bool allocates;
    // Numbers are not used again after a free, so each can be a fixed index into a replay's table
    // of pointers.
    uint16_t block;
    // Sizes run from 4 to 64 and are not rounded up; any rounding is the allocator's own.
    uint32_t size;
};

// One more than the highest block number, 34, and so the length a table indexed by block needs. It
// must grow with the trace if blocks are added.
constexpr uint32_t sample_trace_block_count = 35;

// clang-format off
constexpr PoolTraceStep sample_pool_trace[] = {
    {TracePool::dictionary, true, 0, 40},
    {TracePool::dictionary, true, 1, 48},
    {TracePool::dictionary, true, 2, 64},
    {TracePool::string, true, 3, 60},
    {TracePool::string, true, 4, 4},
    {TracePool::string, true, 5, 6},
    {TracePool::string, true, 6, 12},
    {TracePool::string, false, 5, 6},
    {TracePool::dictionary, true, 7, 40},
    {TracePool::string, true, 8, 12},
    {TracePool::dictionary, true, 9, 40},
    {TracePool::string, true, 10, 8},
    {TracePool::dictionary, true, 11, 40},
    {TracePool::string, true, 12, 8},
    {TracePool::dictionary, true, 13, 40},
    {TracePool::string, true, 14, 8},
    {TracePool::dictionary, true, 15, 40},
    {TracePool::dictionary, true, 16, 56},
    {TracePool::string, false, 4, 4},
    {TracePool::string, true, 17, 4},
    {TracePool::string, false, 6, 12},
    {TracePool::string, true, 18, 8},
    {TracePool::string, true, 19, 14},
    {TracePool::string, false, 18, 8},
    {TracePool::string, false, 17, 4},
    {TracePool::string, true, 20, 4},
    {TracePool::string, false, 19, 14},
    {TracePool::string, true, 21, 6},
    {TracePool::string, true, 22, 12},
    {TracePool::string, false, 21, 6},
    {TracePool::string, false, 20, 4},
    {TracePool::string, true, 23, 4},
    {TracePool::string, false, 22, 12},
    {TracePool::string, true, 24, 6},
    {TracePool::string, true, 25, 12},
    {TracePool::string, false, 24, 6},
    {TracePool::string, false, 23, 4},
    {TracePool::string, true, 26, 4},
    {TracePool::string, false, 25, 12},
    {TracePool::string, true, 27, 6},
    {TracePool::string, true, 28, 12},
    {TracePool::string, false, 27, 6},
    {TracePool::string, true, 29, 14},
    {TracePool::string, true, 30, 20},
    {TracePool::string, false, 29, 14},
    {TracePool::string, true, 31, 30},
    {TracePool::string, false, 30, 20},
    {TracePool::array, true, 32, 16},
    {TracePool::dictionary, true, 33, 32},
    {TracePool::dictionary, true, 34, 24},
    {TracePool::array, false, 32, 16},
    {TracePool::string, false, 31, 30},
    {TracePool::string, false, 14, 8},
    {TracePool::string, false, 12, 8},
    {TracePool::string, false, 10, 8},
    {TracePool::string, false, 8, 12},
    {TracePool::string, false, 28, 12},
    {TracePool::string, false, 3, 60},
    {TracePool::string, false, 26, 4},
    {TracePool::dictionary, false, 34, 24},
    {TracePool::dictionary, false, 33, 32},
    {TracePool::dictionary, false, 0, 40},
    {TracePool::dictionary, false, 9, 40},
    {TracePool::dictionary, false, 11, 40},
    {TracePool::dictionary, false, 13, 40},
    {TracePool::dictionary, false, 15, 40},
    {TracePool::dictionary, false, 7, 40},
    {TracePool::dictionary, false, 1, 48},
    {TracePool::dictionary, false, 16, 56},
    {TracePool::dictionary, false, 2, 64},
};
// clang-format on

}  // namespace zolt::bench
