#include "online_service/connection_gate.h"

#include <algorithm>

namespace zolt::online_service {

uint32_t reserve_for(uint32_t max_connections) {
    return std::max<uint32_t>(1, max_connections / 16);
}

ConnectionGate::ConnectionGate(SlotLimits limits) : limits_(limits), reserve_(reserve_for(limits.max_connections)) {}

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
    uint32_t& held = per_address_[address];
    if (held >= limits_.per_address) {
        --open_;
        return false;
    }
    ++held;
    return true;
}

void ConnectionGate::release(uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = per_address_.find(address);
    if (found == per_address_.end()) {
        return;
    }
    if (--found->second == 0) {
        per_address_.erase(found);
    }
    --open_;
}

bool ConnectionGate::is_full() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_ >= limits_.max_connections;
}

uint32_t ConnectionGate::excess() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t allowed = limits_.max_connections - std::min(reserve_, limits_.max_connections - 1);
    return open_ > allowed ? open_ - allowed : 0;
}

}  // namespace zolt::online_service
