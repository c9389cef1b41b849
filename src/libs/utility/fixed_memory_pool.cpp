/*
 * Sets up a pool of equal blocks and holds the checks that debug builds run on each allocate and
 * free. A request that fails a check ends in a panic before the pool's free list is changed by a
 * free.
 */
#include "libs/utility/fixed_memory_pool.h"

#include <cinttypes>

namespace zolt {

FixedMemoryPoolBase::FixedMemoryPoolBase(void* region, uint32_t block_size, uint32_t block_count) {
    initialize(region, block_size, block_count);
}

void FixedMemoryPoolBase::initialize(void* region, uint32_t block_size, uint32_t block_count) {
    // The product is taken in 64 bits so it cannot wrap, and staying below no_block keeps every
    // block offset distinct from the end-of-list value.
    if (block_size < 8 || block_size % 4 != 0 || uint64_t{block_size} * block_count >= no_block) {
        ZOLT_PANIC("unsupported fixed memory pool: %" PRIu32 " blocks of %" PRIu32 " bytes", block_count, block_size);
    }
    base_ = static_cast<uint8_t*>(region);
    block_size_ = block_size;
    block_count_ = block_count;
    // Untouched blocks go out from the highest down.
    free_head_ = no_block;
    untouched_count_ = block_count;
}

void FixedMemoryPoolBase::check_allocation_size(uint32_t size) const {
    if (size > block_size_) {
        ZOLT_PANIC("allocation of %" PRIu32 " bytes from a pool of %" PRIu32 "-byte blocks", size, block_size_);
    }
}

// Must run before free writes its mark and link, or the block would look free already.
void FixedMemoryPoolBase::check_free(const void* block) const {
    const uint8_t* address = static_cast<const uint8_t*>(block);
    const uint64_t region_size = uint64_t{block_size_} * block_count_;
    if (address < base_ || address >= base_ + region_size || (address - base_) % block_size_ != 0) {
        ZOLT_PANIC("free of %p, which is not a block of this pool", block);
    }
    const uint32_t offset = static_cast<uint32_t>(address - base_);
    // Blocks below this index were never handed out. With 10 blocks of 16 bytes, the first
    // allocation returns offset 144 and lowers the count to 9, so freeing offset 128 (index 8)
    // panics.
    if (offset / block_size_ < untouched_count_) {
        ZOLT_PANIC("block %p is freed twice", block);
    }
    uint32_t mark = 0;
    std::memcpy(&mark, address + sizeof free_head_, sizeof mark);
    // allocate clears the mark in debug builds, so its absence spares an ordinary free the walk
    // through the list.
    if (mark != free_block_mark) {
        return;
    }
    // The mark may also be live data: only the list can tell.
    uint32_t current = free_head_;
    // The step limit ends the walk even if overwritten links form a loop.
    for (uint32_t steps = 0; current != no_block && steps < block_count_; ++steps) {
        if (current == offset) {
            ZOLT_PANIC("block %p is freed twice", block);
        }
        std::memcpy(&current, base_ + current, sizeof current);
    }
}

}  // namespace zolt
