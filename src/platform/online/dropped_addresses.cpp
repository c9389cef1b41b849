/*
 * Keeps held sources in order of their time: adding appends at the back, so expiry and eviction
 * need only the front.
 */
#include "platform/online/dropped_addresses.h"

#include <algorithm>

#include "platform/online/elapsed_time.h"

namespace zolt::platform {

void DroppedAddresses::add(uint32_t address, uint16_t port, uint32_t now) {
    // A repeated drop moves to the back, which restarts its hold and keeps the order.
    std::erase_if(dropped_, [&](const Dropped& entry) { return entry.address == address && entry.port == port; });
    // Otherwise the erase below would run on an empty list.
    if (capacity_ == 0) {
        return;
    }
    if (dropped_.size() >= capacity_) {
        dropped_.erase(dropped_.begin());
    }
    dropped_.push_back({address, port, now});
    ++generation_;
}

void DroppedAddresses::expire(uint32_t now) {
    // With a hold of 15000, an entry stamped 1000 goes once now reaches 16000.
    while (!dropped_.empty() && elapsed_since(now, dropped_.front().time) >= hold_milliseconds_) {
        dropped_.erase(dropped_.begin());
        ++generation_;
    }
}

bool DroppedAddresses::contains(uint32_t address, uint16_t port, uint32_t now) {
    expire(now);
    return std::any_of(dropped_.begin(), dropped_.end(),
                       [&](const Dropped& entry) { return entry.address == address && entry.port == port; });
}

}  // namespace zolt::platform
