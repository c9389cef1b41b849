/*
 * Counts open connections in total, per address and per network under one mutex. A slot is counted
 * by hold_slot before its connection is known; admit then ties it to an address or gives it back,
 * and release ends an admitted one.
 */
#include "online_service/connection_gate.h"

#include <algorithm>

namespace zolt::online_service {
namespace {

void take_one(std::unordered_map<uint32_t, uint32_t>& counts, uint32_t key) {
    auto found = counts.find(key);
    if (found != counts.end() && --found->second == 0) {
        // Entries that reach zero are erased, so the maps hold only addresses and networks with
        // open connections.
        counts.erase(found);
    }
}

uint32_t count_of(const std::unordered_map<uint32_t, uint32_t>& counts, uint32_t key) {
    auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

}  // namespace

uint32_t reserve_for(uint32_t max_connections) {
    // A sixteenth, but at least one: 4096 gives 256, and 10 gives 1.
    return std::max<uint32_t>(1, max_connections / 16);
}

ConnectionGate::ConnectionGate(SlotLimits limits) : limits_(limits), reserve_(reserve_for(limits.max_connections)) {
    limits_.per_network = std::max(limits_.per_network, limits_.per_address);
}

bool ConnectionGate::hold_slot() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_ >= limits_.max_connections) {
        return false;
    }
    ++open_;
    return true;
}

void ConnectionGate::return_slot() {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
}

bool ConnectionGate::admit(uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_of(per_address_, address) >= limits_.per_address ||
        count_of(per_network_, network_of(address)) >= limits_.per_network) {
        // A refusal gives the slot back here, so the caller must not call return_slot as well.
        --open_;
        return false;
    }
    ++per_address_[address];
    ++per_network_[network_of(address)];
    return true;
}

void ConnectionGate::release(uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An address with nothing admitted changes no count, which keeps open_ from dropping twice for
    // one connection.
    if (count_of(per_address_, address) == 0) {
        return;
    }
    take_one(per_address_, address);
    take_one(per_network_, network_of(address));
    --open_;
}

bool ConnectionGate::is_full() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_ >= limits_.max_connections;
}

uint32_t ConnectionGate::excess() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // With 4096 slots and 256 in reserve, 3840 are allowed, so 3900 open gives 60. The reserve is
    // capped so that a gate of one slot still allows one connection.
    const uint32_t allowed = limits_.max_connections - std::min(reserve_, limits_.max_connections - 1);
    return open_ > allowed ? open_ - allowed : 0;
}

uint32_t ConnectionGate::open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

Holdings ConnectionGate::holdings(uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {count_of(per_address_, address), count_of(per_network_, network_of(address))};
}

}  // namespace zolt::online_service
