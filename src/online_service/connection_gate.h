#pragma once
// The connection slots of one process, shared by its service loops: how
// many connections are open in all, from each address and from each
// network (an IPv4 /24). A few slots are kept free for newcomers; while
// fewer are free, the loops shed connections, those of the networks and
// addresses holding the most first, whatever they logged on with, so that
// machines holding many slots each cannot keep a player with one from ever
// being welcomed.
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace zolt::online_service {

struct SlotLimits {
    uint32_t max_connections = 4096;
    uint32_t per_address = 32;
    // A network always holds at least what one address may.
    uint32_t per_network = 256;
};

// The network of an address (host order): its /24.
inline uint32_t network_of(uint32_t address) {
    return address & 0xFFFFFF00u;
}

// What the address of a connection and its network hold now.
struct Holdings {
    uint32_t address = 0;
    uint32_t network = 0;
};

class ConnectionGate {
public:
    explicit ConnectionGate(SlotLimits limits);

    // Holds a free slot before a connection is taken off the listener, so
    // that loops sharing the listener never take one there is no slot for
    // (it would be closed, while it could have waited its turn); false when
    // none is free.
    bool hold_slot();
    // Gives back a held slot that no connection came for.
    void return_slot();
    // Gives a held slot to a connection from the address (IPv4, host
    // order); false, and the slot given back, when the address or its
    // network holds its share already.
    bool admit(uint32_t address);
    void release(uint32_t address);
    bool is_full() const;
    // Connections past those allowed without touching the reserve.
    uint32_t excess() const;
    uint32_t open() const;
    Holdings holdings(uint32_t address) const;
    uint32_t max_connections() const { return limits_.max_connections; }
    uint32_t reserve() const { return reserve_; }

private:
    SlotLimits limits_;
    uint32_t reserve_;
    mutable std::mutex mutex_;
    uint32_t open_ = 0;
    std::unordered_map<uint32_t, uint32_t> per_address_;
    std::unordered_map<uint32_t, uint32_t> per_network_;
};

// The slots kept free for newcomers out of max_connections.
uint32_t reserve_for(uint32_t max_connections);

}  // namespace zolt::online_service
