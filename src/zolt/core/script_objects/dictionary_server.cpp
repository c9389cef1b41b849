/*
 * Hands out and takes back the memory that dictionaries keep their tables in. A request tries the
 * free list of its size class, then the pool, then the pool again once the lists are emptied into
 * it, and last after compaction. Blocks on a list still count as taken in the pool, so compaction
 * gains from them only because the lists are emptied first.
 */
#include "zolt/core/script_objects/dictionary_server.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

namespace zolt::core {

DictionaryServer dictionary_server;

namespace {
uint32_t get_size_class(uint32_t size) {
    // Rounds up to 8-byte units: 12 bytes give class 2, a 16-byte block; size 0 gives class 0,
    // which has no list.
    return (size + 7) / 8;
}
}  // namespace

DictionaryServer::DictionaryServer() : PooledServer(server_type::dictionary) {
    pool_.hold_back_freed_blocks();
    std::fill(std::begin(size_class_heads_), std::end(size_class_heads_), no_block);
}

void DictionaryServer::unregister_server() {
    PooledServer::unregister_server();
    // Runs second, so that blocks put on the lists during the base call go back too.
    return_size_class_lists();
}

void* DictionaryServer::allocate_block(uint32_t size) {
    const uint32_t size_class = get_size_class(size);
    if (size_class >= 1 && size_class <= dictionary_size_class_count) {
        uint32_t& head = size_class_heads_[size_class - 1];
        if (head != no_block) {
            void* const block = pool_.get_block_at(head);
            std::memcpy(&head, block, sizeof head);
            return block;
        }
    }
    if (void* const block = pool_.allocate(size_class * 8)) {
        return block;
    }
    return_size_class_lists();
    if (void* const block = pool_.allocate(size_class * 8)) {
        return block;
    }
    // Moves live blocks, so a caller must reread any block pointer it held across the allocation.
    compact();
    if (void* const block = pool_.allocate(size_class * 8)) {
        return block;
    }
    halt_due_out_of_memory(pool_);
}

void DictionaryServer::free_block(void* block, uint32_t size) {
    const uint32_t size_class = get_size_class(size);
    if (size_class < 1 || size_class > dictionary_size_class_count) {
        pool_.free(block, size);
        return;
    }
    uint32_t& head = size_class_heads_[size_class - 1];
    // The link overwrites the block's first word, so its contents are lost at once.
    std::memcpy(block, &head, sizeof head);
    head = pool_.get_block_offset(block);
}

void DictionaryServer::return_size_class_lists() {
    for (uint32_t index = 0; index < dictionary_size_class_count; ++index) {
        uint32_t& head = size_class_heads_[index];
        while (head != no_block) {
            void* const block = pool_.get_block_at(head);
            // The next offset must be read before the pool gets the block back and may reuse its
            // bytes.
            std::memcpy(&head, block, sizeof head);
            pool_.free(block, (index + 1) * 8);
        }
    }
}

void DictionaryServer::compact() {
    uint32_t count = 0;
    const ObjectList& live = get_live_list();
    for (ServerObject* object = live.get_head(); object != nullptr;) {
        Dictionary* const dictionary = static_cast<Dictionary*>(object);
        if (dictionary->block_ != nullptr) {
            compaction_list_[count++] = dictionary;
        }
        // The live list is circular, so the walk ends when the next object is the head again.
        object = ObjectList::get_next(object) != live.get_head() ? ObjectList::get_next(object) : nullptr;
    }
    // Address order lets each block slide into space the lower ones have just left.
    std::sort(compaction_list_, compaction_list_ + count, [](const Dictionary* a, const Dictionary* b) {
        return std::less<const uint32_t*>()(a->block_, b->block_);
    });
    for (uint32_t index = 0; index < count; ++index) {
        Dictionary* const dictionary = compaction_list_[index];
        const uint32_t size = get_size_class(dictionary->get_block_size()) * 8;
        void* const moved = pool_.slide(dictionary->block_, size, dictionary->block_, size, 0);
        if (moved != nullptr) {
            dictionary->block_ = static_cast<uint32_t*>(moved);
        }
    }
}

}  // namespace zolt::core
