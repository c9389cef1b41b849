/*
 * Counts datagrams per source and says whether the next one may pass. The address and port form
 * one map key, and refilling happens lazily, when a source sends or when room is sought for a new
 * one.
 */
#include "platform/online/datagram_budgets.h"

#include <algorithm>

#include "platform/online/elapsed_time.h"

namespace zolt::platform {

void DatagramBudgets::refill(Budget& budget, uint32_t now) const {
    const uint64_t gained = static_cast<uint64_t>(elapsed_since(now, budget.refill_time)) * per_second_ / 1000;
    // The time stays put when nothing was gained, so short gaps add up: at 20 a second, 49 ms
    // gives 0 and 50 ms gives 1. Moving it each call would starve a busy source.
    if (gained == 0) {
        return;
    }
    budget.left = static_cast<uint32_t>(std::min<uint64_t>(capacity_, budget.left + gained));
    budget.refill_time = now;
}

bool DatagramBudgets::take(uint32_t address, uint16_t port, uint32_t now) {
    const uint64_t key = static_cast<uint64_t>(address) << 16 | port;
    auto found = budgets_.find(key);
    if (found == budgets_.end()) {
        if (budgets_.size() >= sources_) {
            const auto idle = std::find_if(budgets_.begin(), budgets_.end(), [&](auto& entry) {
                refill(entry.second, now);
                return entry.second.left >= capacity_;
            });
            if (idle == budgets_.end()) {
                // No tracked source is idle, so the new one passes uncounted.
                return true;
            }
            budgets_.erase(idle);
        }
        found = budgets_.emplace(key, Budget{capacity_, now}).first;
    }
    Budget& budget = found->second;
    refill(budget, now);
    if (budget.left == 0) {
        return false;
    }
    --budget.left;
    return true;
}

}  // namespace zolt::platform
