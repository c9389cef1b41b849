#include "platform/physics/block_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zolt::platform::physics {
namespace {

bool is_aligned(const void* block) {
    return reinterpret_cast<uintptr_t>(block) % BlockArena::alignment == 0;
}

TEST(BlockArena, BlocksMadeInTurnLieSideBySide) {
    BlockArena arena;
    // A world's objects of mixed sizes, as an actor, its shape and its body.
    const size_t sizes[] = {600, 120, 96, 700, 600, 120, 96, 700};
    std::vector<char*> blocks;
    for (const size_t size : sizes) {
        blocks.push_back(static_cast<char*>(arena.allocate(size)));
        ASSERT_TRUE(is_aligned(blocks.back()));
        std::memset(blocks.back(), static_cast<int>(blocks.size()), size);
    }
    for (size_t index = 1; index < blocks.size(); ++index) {
        const size_t rounded =
            (sizes[index - 1] + BlockArena::alignment - 1) / BlockArena::alignment * BlockArena::alignment;
        EXPECT_EQ(blocks[index], blocks[index - 1] + rounded) << index;
    }
    // Nothing written to one block reached another.
    for (size_t index = 0; index < blocks.size(); ++index) {
        for (size_t byte = 0; byte < sizes[index]; ++byte) {
            ASSERT_EQ(blocks[index][byte], static_cast<char>(index + 1));
        }
    }
    for (size_t index = 0; index < blocks.size(); ++index) {
        arena.release(blocks[index], sizes[index]);
    }
}

TEST(BlockArena, ReleasedBlocksServeTheSameSizeAgain) {
    BlockArena arena;
    void* const first = arena.allocate(200);
    void* const second = arena.allocate(200);
    void* const other = arena.allocate(64);
    arena.release(first, 200);
    arena.release(second, 200);
    // Sizes that round to the same class share blocks; others do not.
    void* const small = arena.allocate(64);
    EXPECT_NE(small, first);
    EXPECT_NE(small, second);
    void* const again = arena.allocate(250);
    void* const again_too = arena.allocate(193);
    EXPECT_TRUE((again == first && again_too == second) || (again == second && again_too == first));
    arena.release(again, 250);
    arena.release(again_too, 193);
    arena.release(other, 64);
    arena.release(small, 64);
}

TEST(BlockArena, BlocksPastAChunksShareAndManyChunksWork) {
    BlockArena arena;
    // Larger than the arena cuts: from the heap, aligned the same.
    void* const large = arena.allocate(64 * 1024);
    ASSERT_TRUE(is_aligned(large));
    std::memset(large, 1, 64 * 1024);
    arena.release(large, 64 * 1024);
    // Several chunks' worth, every block its own.
    std::vector<void*> blocks;
    for (int index = 0; index < 1000; ++index) {
        blocks.push_back(arena.allocate(4096));
        ASSERT_TRUE(is_aligned(blocks.back()));
        std::memset(blocks.back(), index & 0xFF, 4096);
    }
    for (int index = 0; index < 1000; ++index) {
        EXPECT_EQ(static_cast<unsigned char*>(blocks[index])[4095], index & 0xFF);
        arena.release(blocks[index], 4096);
    }
}

}  // namespace
}  // namespace zolt::platform::physics
