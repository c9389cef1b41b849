/*
 * Resolves storage handles to blocks and vets the next links of a freshly loaded world. The load
 * first lets the pooled server rebuild the blocks, then tests their chains as a whole, since a
 * link can name a block in a later slot. A failed test cuts the links in the built slots and
 * refuses the load.
 */
#include "zolt/core/script_objects/storage_server.h"

namespace zolt::core {

StorageServer storage_server;

Storage* find_storage(ObjectHandle handle) {
    if (get_handle_server_type(handle) != server_type::storage) {
        return nullptr;
    }
    return static_cast<Storage*>(get_object(handle));
}

bool StorageServer::load(storage::LoadStream& stream) {
    if (!PooledServer::load(stream)) {
        return false;
    }
    if (are_chains_sound()) {
        return true;
    }
    // The refused world is destroyed next: each block alone.
    for (uint32_t slot = 0; slot < get_built_slot_count(); ++slot) {
        get_slot(slot).next_block_ = 0;
    }
    return false;
}

bool StorageServer::are_chains_sound() {
    // Every block is the next of at most one other, and no chain comes back
    // to where it started.
    uint8_t referenced[storage_capacity] = {};
    // A slot whose handle does not lead back to itself holds no live block and is skipped. A next
    // handle that finds no live block counts as the end of the chain.
    for (uint32_t slot = 0; slot < get_built_slot_count(); ++slot) {
        const Storage& block = get_slot(slot);
        if (find_storage(block.get_handle()) != &block) {
            continue;
        }
        if (const Storage* const next = find_storage(block.get_next_block())) {
            const uint32_t next_slot = get_handle_index(next->get_handle());
            if (next == &block || referenced[next_slot] != 0) {
                return false;
            }
            referenced[next_slot] = 1;
        }
    }
    // A ring such as A to B to A passes the first pass, each block being referenced once, so every
    // chain is also walked. A chain without a loop has fewer steps than there are blocks;
    // exceeding the capacity proves a ring.
    for (uint32_t slot = 0; slot < get_built_slot_count(); ++slot) {
        const Storage* block = &get_slot(slot);
        if (find_storage(block->get_handle()) != block) {
            continue;
        }
        uint32_t steps = 0;
        while ((block = find_storage(block->get_next_block())) != nullptr) {
            if (++steps > storage_capacity) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace zolt::core
