#pragma once
// Where dropped peers and sources over their datagram budget sent from: their
// datagrams are thrown away unread for a while, so a peer that floods on
// after it was dropped costs the endpoint no more than reading them. Each address is held for a fixed time from its
// drop; at most a bounded number at once, the oldest making way. Main thread
// only.
#include <cstdint>
#include <vector>

namespace zolt::platform {

class DroppedAddresses {
public:
    DroppedAddresses(uint32_t hold_milliseconds, uint32_t capacity)
        : hold_milliseconds_(hold_milliseconds), capacity_(capacity) {}

    void add(uint32_t address, uint16_t port, uint32_t now);
    bool contains(uint32_t address, uint16_t port, uint32_t now);
    // Lets go of the addresses held for their whole time.
    void expire(uint32_t now);
    // Changes whenever an address is added or let go.
    uint32_t get_generation() const { return generation_; }
    // The addresses held, oldest first, as they were added.
    template <typename Visit>
    void for_each(Visit visit) const {
        for (const Dropped& entry : dropped_) {
            visit(entry.address, entry.port);
        }
    }

private:
    struct Dropped {
        uint32_t address;
        uint16_t port;
        uint32_t time;
    };

    uint32_t hold_milliseconds_;
    uint32_t capacity_;
    // Oldest first.
    std::vector<Dropped> dropped_;
    uint32_t generation_ = 0;
};

}  // namespace zolt::platform
