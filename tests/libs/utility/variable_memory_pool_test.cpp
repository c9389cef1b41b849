/*
 * Checks the pool by offsets: after a step the free blocks are listed as offset and size pairs and
 * compared with a list worked out by hand or by a model. The tests with fixed layouts pin down
 * rounding, merging, first fit, held-back blocks and sliding in small pools. The random tests run
 * a pool beside a map of its live blocks, from which the expected gaps and contents are computed.
 * Listing the free blocks returns the held-back ones, so the place where a test does it is part of
 * what it tests. Misuse panics in debug builds, so those cases run in a child process.
 */
#include "libs/utility/variable_memory_pool.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace zolt {
namespace {

using FreeList = std::vector<std::pair<uint32_t, uint32_t>>;  // offset, size

// A pool over a heap region of exactly its size, so that AddressSanitizer
// sees any write past either end.
struct PoolFixture {
    // Holding back is switched on here, so each test on this fixture runs with it. A test that
    // builds its own VariableMemoryPoolBase has to ask for it itself.
    explicit PoolFixture(uint32_t size) : region(size), pool(region.data(), size) { pool.hold_back_freed_blocks(); }

    uint32_t offset_of(const void* block) const { return pool.get_block_offset(block); }

    // The tests compare this with lists in ascending offset order, so the order of the pool's walk
    // is checked too. Do not call it between a free and an allocation that is meant to find a
    // held-back block.
    FreeList free_list() const {
        FreeList blocks;
        pool.for_each_free_block([&](void* block, uint32_t size) { blocks.emplace_back(offset_of(block), size); });
        return blocks;
    }

    // Must stay declared before the pool: members are built in this order, and the pool is given
    // region.data().
    std::vector<uint8_t> region;
    VariableMemoryPoolBase pool;
};

TEST(VariableMemoryPool, RoundsSizesToEightBytesAtAllocationAndAtFree) {
    // A request of 0 still takes 8 bytes. 9 becomes 16 and 100 becomes 104, which leaves 256 - 104
    // = 152 bytes in one free block.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {100, 104}};
    for (const auto& [size, taken] : cases) {
        PoolFixture fixture(256);
        void* block = fixture.pool.allocate(size);
        ASSERT_EQ(fixture.offset_of(block), 0u);
        EXPECT_EQ(fixture.free_list(), (FreeList{{taken, 256 - taken}})) << size;
        // The free is given the size that was asked for, not the rounded one, so the pool has to
        // round it again in the same way. Giving back only 8 of the 16 bytes of a request for 9
        // would leave the list short of {0, 256}.
        fixture.pool.free(block, size);
        EXPECT_EQ(fixture.free_list(), (FreeList{{0, 256}})) << size;
    }
}

TEST(VariableMemoryPool, ExactFitEmptiesThePoolAndEveryFreeOrderMergesBack) {
    // Blocks of 8, 16 and 24 bytes fill the pool exactly.
    const uint32_t sizes[] = {8, 16, 24};
    // Has to start sorted, because next_permutation returns false after the last order in sorted
    // sequence; this way all six orders are run.
    std::vector<int> order = {0, 1, 2};
    do {
        PoolFixture fixture(48);
        void* blocks[3];
        for (int index = 0; index < 3; ++index) {
            blocks[index] = fixture.pool.allocate(sizes[index]);
        }
        EXPECT_TRUE(fixture.free_list().empty());
        EXPECT_EQ(fixture.pool.allocate(1), nullptr);
        for (int index : order) {
            fixture.pool.free(blocks[index], sizes[index]);
        }
        // The blocks lie at 0..8, 8..24 and 24..48. In the order 0, 2, 1 the last free closes the
        // hole between two free blocks and must merge on both sides at once.
        EXPECT_EQ(fixture.free_list(), (FreeList{{0, 48}})) << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(VariableMemoryPool, FreeingMiddleThenLeftThenRightMergesStepByStep) {
    PoolFixture fixture(32);
    void* left = fixture.pool.allocate(8);
    void* middle = fixture.pool.allocate(8);
    void* right = fixture.pool.allocate(8);
    // The blocks are 0..8, 8..16 and 16..24, and 24..32 was never allocated. The middle one has
    // used blocks on both sides and stays alone, the left one then merges upwards, and the right
    // one joins 0..16 to 24..32.
    fixture.pool.free(middle, 8);
    EXPECT_EQ(fixture.free_list(), (FreeList{{8, 8}, {24, 8}}));
    fixture.pool.free(left, 8);
    EXPECT_EQ(fixture.free_list(), (FreeList{{0, 16}, {24, 8}}));
    fixture.pool.free(right, 8);
    EXPECT_EQ(fixture.free_list(), (FreeList{{0, 32}}));
}

TEST(VariableMemoryPool, FirstFitTakesTheLowestBlockLargeEnoughAndSplitsItInPlace) {
    PoolFixture fixture(64);
    fixture.pool.allocate(8);
    void* wide = fixture.pool.allocate(24);  // 8..32
    fixture.pool.allocate(8);
    void* narrow = fixture.pool.allocate(16);  // 40..56
    // Fills 56..64, so the two holes are the only free space and the one at 40 has no free tail to
    // merge with.
    fixture.pool.allocate(8);
    fixture.pool.free(wide, 24);
    fixture.pool.free(narrow, 16);
    // Listing the free blocks returns the held-back ones, so the next
    // allocation is placed by first fit; a best fit would take the hole at 40.
    EXPECT_EQ(fixture.free_list(), (FreeList{{8, 24}, {40, 16}}));
    EXPECT_EQ(fixture.offset_of(fixture.pool.allocate(16)), 8u);
    EXPECT_EQ(fixture.free_list(), (FreeList{{24, 8}, {40, 16}}));
    // 17 rounds up to 24. The holes of 8 and 16 bytes add up to that, but neither is large enough
    // alone.
    EXPECT_EQ(fixture.pool.allocate(17), nullptr);
    // Adding 7 to this size in 32 bits wraps to 6, which rounds down to 0. The request has to fail
    // rather than be served as a tiny block.
    EXPECT_EQ(fixture.pool.allocate(0xFFFFFFFFu), nullptr);
}

// Freed small blocks are held back for the next allocation of their size,
// but an allocation fails only when first fit over the whole pool, with every
// held-back block merged back, fails too.
TEST(VariableMemoryPool, HeldBackBlocksServeTheirSizeAndNeverMoveTheOutOfMemoryPoint) {
    constexpr uint32_t none = UINT32_MAX;
    struct Case {
        const char* name;
        uint32_t pool_size;
        std::vector<uint32_t> sizes;  // allocated in order, filling the pool
        std::vector<int> freed;       // indices, in free order
        uint32_t request;
        uint32_t expected;  // offset, or none
        FreeList after;     // the free blocks after the request
    };
    // In the fourth row the 264 bytes at 8 are freed before the 8 bytes at 0, and 272 fits only
    // once the two have joined. In the last row 48 bytes are free, but as 0..24 and 32..56 around
    // the used block at 24, so no 32 bytes lie together.
    const Case cases[] = {
        {"last freed of the size first", 64, {16, 16, 32}, {0, 1}, 16, 16, {{0, 16}}},
        {"same-size neighbours merge", 64, {8, 8, 8, 8, 8, 8, 8, 8}, {0, 1, 2, 3}, 32, 0, {}},
        {"mixed sizes merge", 64, {8, 16, 8, 32}, {2, 0, 1}, 32, 0, {}},
        {"beside a free block too large to hold back", 320, {8, 264, 48}, {1, 0}, 272, 0, {}},
        {"apart they still do not fit",
         64,
         {8, 8, 8, 8, 8, 8, 8, 8},
         {0, 1, 2, 4, 5, 6},
         32,
         none,
         {{0, 24}, {32, 24}}},
    };
    for (const Case& c : cases) {
        PoolFixture fixture(c.pool_size);
        std::vector<void*> blocks;
        for (uint32_t size : c.sizes) {
            blocks.push_back(fixture.pool.allocate(size));
            ASSERT_NE(blocks.back(), nullptr) << c.name;
        }
        for (int index : c.freed) {
            fixture.pool.free(blocks[static_cast<size_t>(index)], c.sizes[static_cast<size_t>(index)]);
        }
        // The free list is not read before this request. Reading it would return the held-back
        // blocks, and in the first row first fit would then answer offset 0 instead of 16.
        void* const block = fixture.pool.allocate(c.request);
        EXPECT_EQ(block == nullptr ? none : fixture.offset_of(block), c.expected) << c.name;
        EXPECT_EQ(fixture.free_list(), c.after) << c.name;
    }
}

TEST(VariableMemoryPool, SlideMovesTheBlockAfterTheFirstFreeBlockToItsStart) {
    PoolFixture fixture(64);
    void* first = fixture.pool.allocate(16);
    // 13 bytes take 16, so this block lies at 16..32, right behind the hole that freeing the first
    // block opens at 0.
    auto* moved = static_cast<uint8_t*>(fixture.pool.allocate(13));
    for (uint8_t index = 0; index < 13; ++index) {
        moved[index] = static_cast<uint8_t>(100 + index);
    }
    fixture.pool.free(first, 16);
    // The arguments are the block and its requested size, then the data and its size, then the
    // alignment. In a plain block the data starts where the block does, so both pairs are the same
    // and the alignment is 0.
    auto* destination = static_cast<uint8_t*>(fixture.pool.slide(moved, 13, moved, 13, 0));
    ASSERT_EQ(destination, fixture.region.data());
    for (uint8_t index = 0; index < 13; ++index) {
        EXPECT_EQ(destination[index], 100 + index);
    }
    EXPECT_EQ(fixture.free_list(), (FreeList{{16, 48}}));
    // The moved block is an ordinary block of its size.
    fixture.pool.free(destination, 13);
    EXPECT_EQ(fixture.free_list(), (FreeList{{0, 64}}));
}

TEST(VariableMemoryPool, SlideLeavesBlocksThatCannotMove) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, bool>> blocks;  // size, freed before the slide
        int slid;                                       // index of the used block to slide
        bool answers_source;                            // else null
    };
    // The two answers differ: the source pointer means nothing is free below the block, so it
    // already lies as low as it can. Null means there is free space below, but a used block parts
    // it from this one, as the 8 bytes at 8..16 do in the last row.
    const Case cases[] = {
        {"pool full", {{32, false}, {32, false}}, 1, true},
        {"block below the first free block", {{16, false}, {16, true}, {32, false}}, 0, true},
        {"used block between", {{8, true}, {8, false}, {16, false}, {32, false}}, 2, false},
    };
    for (const Case& c : cases) {
        PoolFixture fixture(64);
        std::vector<void*> blocks;
        for (const auto& [size, freed] : c.blocks) {
            blocks.push_back(fixture.pool.allocate(size));
        }
        for (size_t index = 0; index < blocks.size(); ++index) {
            if (c.blocks[index].second) {
                fixture.pool.free(blocks[index], c.blocks[index].first);
            }
        }
        const FreeList before = fixture.free_list();
        void* block = blocks[static_cast<size_t>(c.slid)];
        const uint32_t size = c.blocks[static_cast<size_t>(c.slid)].first;
        EXPECT_EQ(fixture.pool.slide(block, size, block, size, 0), c.answers_source ? block : nullptr) << c.name;
        EXPECT_EQ(fixture.free_list(), before) << c.name;
    }
}

TEST(VariableMemoryPool, AlignedSlideStoresTheBlockOffsetBelowTheData) {
    struct Case {
        uint32_t alignment;
        uint32_t hole;
    };
    const Case cases[] = {{16, 8}, {16, 24}, {32, 8}, {64, 40}, {256, 16}};
    for (const Case& c : cases) {
        const uint32_t data_size = 20;
        PoolFixture fixture(1024);
        // The pool places blocks at multiples of 8 from here. The bounds on the moved data further
        // down hold only if the region itself starts at a multiple of 16.
        ASSERT_EQ(reinterpret_cast<uintptr_t>(fixture.region.data()) % 16, 0u);
        void* hole = fixture.pool.allocate(c.hole);
        // The extra alignment bytes are room for the gap before the data. Blocks start at
        // multiples of 8, so that gap is between 8 and alignment bytes, and the 20 bytes of data
        // always end inside the block.
        auto* block = static_cast<uint8_t*>(fixture.pool.allocate(data_size + c.alignment));
        // Stays in use behind the block, so the space the slide leaves cannot merge with the free
        // tail and shows up as a block of its own.
        fixture.pool.allocate(8);
        // Laid out as an aligned resource block: data at the first multiple
        // of the alignment 4 bytes or more into the block.
        const uintptr_t start = reinterpret_cast<uintptr_t>(block);
        // Rounds start + 4 up to a multiple of the alignment. With alignment 16 and a block 8
        // bytes past such a multiple, 8 + 16 + 3 = 27 goes down to 16, so the data begins 8 bytes
        // into the block.
        uint8_t* data = block + ((start + c.alignment + 3) / c.alignment * c.alignment - start);
        for (uint32_t index = 0; index < data_size; ++index) {
            data[index] = static_cast<uint8_t>(7 * index + 1);
        }
        fixture.pool.free(hole, c.hole);

        auto* moved =
            static_cast<uint8_t*>(fixture.pool.slide(block, data_size + c.alignment, data, data_size, c.alignment));
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % c.alignment, 0u) << c.alignment;
        EXPECT_GE(moved - fixture.region.data(), 4);
        // The block now starts at offset 0, so its gap is worked out afresh and may differ from
        // the one before the move. The data can lie no further in than one full alignment.
        EXPECT_LE(moved - fixture.region.data(), static_cast<ptrdiff_t>(c.alignment));
        uint32_t stored = 0xFFFFFFFF;
        std::memcpy(&stored, moved - 4, sizeof stored);
        EXPECT_EQ(stored, 0u);
        for (uint32_t index = 0; index < data_size; ++index) {
            ASSERT_EQ(moved[index], static_cast<uint8_t>(7 * index + 1)) << c.alignment << " " << c.hole;
        }
        // For alignment 16 and a hole of 8 this is 40. The block then covers 0..40, the hole has
        // moved up to 40..48, the used 8 bytes stay at 48..56, and 968 bytes are free behind them.
        const uint32_t block_size = (data_size + c.alignment + 7) & ~7u;
        EXPECT_EQ(fixture.free_list(),
                  (FreeList{{block_size, c.hole}, {c.hole + block_size + 8, 1024 - c.hole - block_size - 8}}));
    }
}

// A random run of allocations, frees and compactions against a model of the
// live blocks: the free list must always be exactly the merged gaps between
// them, an allocation must take room the model has free and fail only when
// the model's first fit fails, and no byte of a live block may change.
struct ModelSetup {
    uint32_t pool_size;
    // Taken from the share of steps that free a block: with 30, choices 600 to 969 free one and
    // 970 to 999 compact.
    uint32_t compactions_per_thousand;  // steps that compact the whole pool
    // Taken from the share of 8-byte blocks, which otherwise covers kinds 0 to 39: with 3, kinds 0
    // to 2 are large and 3 to 39 tiny.
    uint32_t large_per_hundred;         // allocations of 1 to 16 KiB, which span many 512-byte groups
    int full_check_interval;            // steps between comparisons of the whole free list
};

// Runs one pool and a map of what should be in it side by side. Each operation is applied to both,
// and the expected free list is computed from the map alone, so an error in the pool's own
// bookkeeping cannot hide itself.
class VariablePoolModel {
public:
    VariablePoolModel(const ModelSetup& setup, uint32_t seed)
        : fixture_(setup.pool_size), random_(seed), size_(setup.pool_size), setup_(setup) {}

    void run(int operations) {
        for (int step = 0; step < operations; ++step) {
            const uint32_t choice = random_() % 1000;
            if (choice < 550) {
                allocate();
            } else if (choice < 600) {
                shrink_random_block();
            } else if (choice < 1000 - setup_.compactions_per_thousand) {
                free_random_block();
            } else {
                compact();
            }
            if (step % setup_.full_check_interval == 0) {
                ASSERT_EQ(fixture_.free_list(), expected_free_list()) << "step " << step;
            }
            // Reading every live byte is slow, so it is done 64 times less often than the list
            // check. Blocks are also verified one by one when they are freed, shrunk or moved.
            if (step % (64 * setup_.full_check_interval) == 0) {
                verify_all();
            }
            // An ASSERT inside a helper returns from that helper only, so the loop has to look for
            // the failure itself before it goes on with a model that no longer matches.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
        verify_all();
        // The offset is passed by value, so free_block may erase the entry it came from. It erases
        // even when its check fails, so the loop always ends.
        while (!live_.empty()) {
            free_block(live_.begin()->first);
        }
        EXPECT_EQ(fixture_.free_list(), (FreeList{{0, size_}}));
    }

    size_t allocations() const { return allocation_count_; }
    size_t failed_allocations() const { return failed_allocation_count_; }
    size_t slides() const { return slide_count_; }
    size_t shrinks() const { return shrink_count_; }
    size_t small_blocks() const { return small_block_count_; }

private:
    struct Live {
        // Kept unrounded, because free, shrink and slide are all given this size and have to round
        // it themselves.
        uint32_t requested;  // the size the pool was asked for
        uint32_t alignment;  // 0 for a plain block
        uint32_t data;       // offset of the payload
        uint32_t data_size;
        uint8_t seed;
    };

    static uint32_t round(uint32_t size) { return size == 0 ? 8 : (size + 7) & ~7u; }

    // Walks the blocks in offset order and reports each gap before the next block. With 8 bytes in
    // use at 0 and a request of 10 at 24, the gap is 8..24 and the next one can start at 40. Free
    // space that touches comes out as one gap, so the pool must have merged it.
    FreeList expected_free_list() const {
        FreeList blocks;
        uint32_t end = 0;
        for (const auto& [offset, live] : live_) {
            if (offset > end) {
                blocks.emplace_back(end, offset - end);
            }
            end = offset + round(live.requested);
        }
        if (end < size_) {
            blocks.emplace_back(end, size_ - end);
        }
        return blocks;
    }

    uint8_t* at(uint32_t offset) { return fixture_.region.data() + offset; }

    void fill(uint32_t offset) {
        const Live& live = live_.at(offset);
        for (uint32_t index = 0; index < live.data_size; ++index) {
            // 31 is odd, so the pattern runs through 256 different bytes before it repeats, and
            // data moved by a few bytes too many or too few does not match.
            at(live.data)[index] = static_cast<uint8_t>(live.seed + index * 31);
        }
    }

    void verify(uint32_t offset) {
        const Live& live = live_.at(offset);
        for (uint32_t index = 0; index < live.data_size; ++index) {
            ASSERT_EQ(at(live.data)[index], static_cast<uint8_t>(live.seed + index * 31))
                << "block at " << offset << ", byte " << index;
        }
        if (live.alignment != 0) {
            uint32_t stored = 0;
            // The 4 bytes below aligned data hold the offset of its block, so a slide has to
            // rewrite them. This check catches one that moved only the data.
            std::memcpy(&stored, at(live.data) - 4, sizeof stored);
            ASSERT_EQ(stored, offset);
        }
    }

    void verify_all() {
        for (const auto& entry : live_) {
            verify(entry.first);
        }
    }

    void allocate() {
        const uint32_t kind = random_() % 100;
        uint32_t alignment = 0;
        uint32_t data_size = 0;
        uint32_t requested = 0;
        if (kind < setup_.large_per_hundred) {
            requested = 1024 + random_() % 15360;
        } else if (kind < 40) {
            requested = random_() % 9;  // 0 to 8 bytes: 8-byte blocks
        } else if (kind < 85) {
            requested = 9 + random_() % 300;
        } else {
            alignment = 16u << (random_() % 3);
            data_size = 1 + random_() % 100;
            requested = data_size + alignment;
        }
        const uint32_t needed = round(requested);
        // Taken before the pool is touched, since the checks below ask whether the new block lies
        // wholly inside room that was free until now.
        const FreeList gaps = expected_free_list();
        const bool fits = std::any_of(gaps.begin(), gaps.end(), [&](const auto& gap) { return gap.second >= needed; });
        void* block = fixture_.pool.allocate(requested);
        if (!fits) {
            ASSERT_EQ(block, nullptr);
            ++failed_allocation_count_;
            return;
        }
        ASSERT_NE(block, nullptr);
        const uint32_t offset = fixture_.offset_of(block);
        ASSERT_TRUE(std::any_of(
            gaps.begin(), gaps.end(),
            [&](const auto& gap) { return offset >= gap.first && offset + needed <= gap.first + gap.second; }))
            << "block at " << offset << " of " << needed << " bytes overlaps a live block";
        uint32_t data = offset;
        if (alignment == 0) {
            data_size = needed;  // the owner may use the whole rounded block
        } else {
            const uintptr_t start = reinterpret_cast<uintptr_t>(block);
            data = offset + static_cast<uint32_t>((start + alignment + 3) / alignment * alignment - start);
            const uint32_t stored = offset;
            std::memcpy(at(data) - 4, &stored, sizeof stored);
        }
        live_[offset] = {requested, alignment, data, data_size, static_cast<uint8_t>(random_())};
        fill(offset);
        ++allocation_count_;
        small_block_count_ += needed == 8;
    }

    void free_block(uint32_t offset) {
        verify(offset);
        fixture_.pool.free(at(offset), live_.at(offset).requested);
        live_.erase(offset);
    }

    // An owner giving back the tail of a plain block: what it kept stays.
    void shrink_random_block() {
        if (live_.empty()) {
            return;
        }
        auto entry = live_.begin();
        std::advance(entry, static_cast<long>(random_() % live_.size()));
        Live& live = entry->second;
        // Aligned data does not start at the block's start, so cutting the tail could cut the
        // payload. A request of 0 has nothing to give up, and the modulo below would divide by
        // zero.
        if (live.alignment != 0 || live.requested == 0) {
            return;
        }
        const uint32_t kept = 1 + random_() % live.requested;
        fixture_.pool.shrink(at(entry->first), live.requested, kept);
        live.requested = kept;
        // From 20 bytes down to 9 the rounded size drops from 24 to 16, and only 16 bytes are
        // still checked. From 20 down to 17 it stays 24, and the whole block must be unchanged.
        live.data_size = std::min(live.data_size, round(kept));
        verify(entry->first);
        ++shrink_count_;
    }

    void free_random_block() {
        if (live_.empty()) {
            return;
        }
        auto entry = live_.begin();
        std::advance(entry, static_cast<long>(random_() % live_.size()));
        free_block(entry->first);
    }

    // The owners' compaction: every block in address order slides down when
    // the lowest free block ends right at it, which in this order it always
    // does unless nothing is free below the block.
    void compact() {
        // The offsets are copied first because the loop erases and inserts entries of the map.
        std::vector<uint32_t> order;
        for (const auto& entry : live_) {
            order.push_back(entry.first);
        }
        uint32_t packed_end = 0;  // every byte below is in use
        for (uint32_t offset : order) {
            Live live = live_.at(offset);
            void* source = at(live.data);
            void* answer = fixture_.pool.slide(at(offset), live.requested, source, live.data_size, live.alignment);
            const uint32_t destination = packed_end;
            packed_end += round(live.requested);
            // Everything below packed_end is in use, so a block that starts there has nothing free
            // beneath it and must stay. Otherwise the lowest free block runs from packed_end to
            // this block, and the slide has to succeed.
            if (offset == destination) {
                ASSERT_EQ(answer, source);
                continue;
            }
            ASSERT_NE(answer, nullptr);
            live.data = fixture_.offset_of(answer);
            if (live.alignment == 0) {
                ASSERT_EQ(live.data, destination);
            } else {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(answer) % live.alignment, 0u);
            }
            // No other entry can have the destination as its key: the blocks handled before end at
            // or below it, and those still to come lie above this one.
            live_.erase(offset);
            live_[destination] = live;
            verify(destination);
            ++slide_count_;
        }
    }

    PoolFixture fixture_;
    std::mt19937 random_;
    uint32_t size_;
    ModelSetup setup_;
    std::map<uint32_t, Live> live_;
    size_t allocation_count_ = 0;
    size_t failed_allocation_count_ = 0;
    size_t slide_count_ = 0;
    size_t shrink_count_ = 0;
    size_t small_block_count_ = 0;
};

TEST(VariableMemoryPool, RandomAllocationsFreesAndCompactionsMatchTheModel) {
    // Checking the free list after every step returns the held-back blocks
    // each time; checking it seldom lets them pile up.
    for (const auto& [seed, interval] : {std::pair{1u, 1}, std::pair{2u, 1}, std::pair{3u, 97}}) {
        VariablePoolModel model({4096, 30, 0, interval}, seed);
        model.run(20000);
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "seed " << seed;
        // The run must have exercised what it claims to.
        EXPECT_GT(model.allocations(), 5000u);
        EXPECT_GT(model.slides(), 5000u);
        EXPECT_GT(model.small_blocks(), 2000u);
        EXPECT_GT(model.shrinks(), 500u);
    }
}

// A pool of 1024 groups of 512 bytes, deep enough that the first fit is found
// through three levels of the tree, filled until allocations fail.
TEST(VariableMemoryPool, ALargeFragmentedPoolKeepsTheLowestFitAndMergesEveryNeighbour) {
    for (uint32_t seed : {4u}) {
        // 3 in 100 allocations are large and only about 1 step in 1000 compacts, so the pool
        // fragments between compactions. The free list is compared every 16 steps and all contents
        // every 1024.
        VariablePoolModel model({1u << 19, 1, 3, 16}, seed);
        model.run(30000);
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "seed " << seed;
        EXPECT_GT(model.allocations(), 15000u);
        EXPECT_GT(model.failed_allocations(), 20u);
        EXPECT_GT(model.slides(), 1000u);
    }
}

TEST(VariableMemoryPool, AnyRequestSizeOfTheSameRoundingFreesTheBlock) {
    alignas(16) static uint8_t region[64];
    VariableMemoryPoolBase pool(region, 64);
    for (uint32_t asked = 9; asked <= 16; ++asked) {
        for (uint32_t given = 9; given <= 16; ++given) {
            void* block = pool.allocate(asked);
            pool.free(block, given);
        }
    }
    // The size check inside the callback runs only for blocks that are listed, so the count is
    // needed to notice an empty list.
    uint32_t free_blocks = 0;
    pool.for_each_free_block([&](void*, uint32_t size) {
        ++free_blocks;
        EXPECT_EQ(size, 64u);
    });
    EXPECT_EQ(free_blocks, 1u);
}

#ifndef NDEBUG
// Each case runs in a child because the panic ends the process. Both the exit code and the message
// are checked, so a crash for another reason does not pass.
TEST(VariableMemoryPool, DebugBuildsPanicOnAWrongSizeOrASecondFree) {
    struct Case {
        const char* name;
        void (*misuse)(VariableMemoryPoolBase& pool, uint8_t* a, uint8_t* b);
        const char* message;
    };
    const Case cases[] = {
        {"smaller size", [](VariableMemoryPoolBase& pool, uint8_t* a, uint8_t*) { pool.free(a, 8); },
         "with size 8, which was allocated with 16 bytes"},
        {"larger size", [](VariableMemoryPoolBase& pool, uint8_t* a, uint8_t*) { pool.free(a, 17); },
         "with size 17, which was allocated with 16 bytes"},
        {"second free",
         [](VariableMemoryPoolBase& pool, uint8_t*, uint8_t* b) {
             pool.free(b, 8);
             pool.free(b, 8);
         },
         "which is not an allocated block"},
        {"inside a block", [](VariableMemoryPoolBase& pool, uint8_t* a, uint8_t*) { pool.free(a + 8, 8); },
         "which is not an allocated block"},
        {"outside the pool", [](VariableMemoryPoolBase& pool, uint8_t* a, uint8_t*) { pool.free(a - 64, 8); },
         "which is not a block of this pool"},
        {"size from before a shrink",
         [](VariableMemoryPoolBase& pool, uint8_t* a, uint8_t*) {
             pool.shrink(a, 16, 5);
             pool.free(a, 16);
         },
         "with size 16, which was allocated with 8 bytes"},
        {"slide with a wrong size",
         [](VariableMemoryPoolBase& pool, uint8_t* a, uint8_t* b) {
             // Opens a hole right below b, so the slide could go ahead if the size were right: b
             // was allocated with 8 bytes, not 16.
             pool.free(a, 16);
             pool.slide(b, 16, b, 8, 0);
         },
         "slide of"},
    };
    for (const Case& c : cases) {
        const test::ChildResult result = test::run_in_child([&] {
            alignas(16) static uint8_t region[256];
            // The pool covers the middle 128 of 256 bytes, so a - 64 lies outside the pool but
            // still inside the array.
            VariableMemoryPoolBase pool(region + 64, 128);
            auto* a = static_cast<uint8_t*>(pool.allocate(16));
            auto* b = static_cast<uint8_t*>(pool.allocate(8));
            // Keeps b apart from the free tail, so that after its first free b does not merge
            // upwards.
            pool.allocate(8);
            c.misuse(pool, a, b);
        });
        EXPECT_TRUE(result.exited) << c.name;
        EXPECT_EQ(result.exit_code, ExitCode::crash) << c.name;
        EXPECT_NE(result.standard_error.find("zolt: fatal error: "), std::string::npos) << c.name;
        EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << c.name << ": " << result.standard_error;
    }
}

#endif

}  // namespace
}  // namespace zolt
