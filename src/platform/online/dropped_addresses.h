#pragma once
// Where dropped peers sent from: their datagrams are thrown away unread for
// a while, so a peer that floods on after it was dropped costs the endpoint
// no more than reading them. Each address is held for a fixed time from its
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
};

}  // namespace zolt::platform
