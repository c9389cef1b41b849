/*
 * Charges each answer to two budgets, one for the frame and one for the address. The addresses sit
 * in a table searched from the front, whose entries are overwritten rather than erased.
 */
#include "platform/online/lan_answer_limiter.h"

#include "platform/online/elapsed_time.h"

namespace zolt::platform {

namespace {

constexpr uint32_t refill_milliseconds = 1000;

}  // namespace

bool LanAnswerLimiter::take(uint32_t address, uint32_t now) {
    if (left_ == 0) {
        return false;
    }
    Asker* found = nullptr;
    for (Asker& asker : askers_) {
        if (asker.address == address) {
            found = &asker;
            break;
        }
    }
    if (found == nullptr) {
        // An expired entry is reused before the table grows, and growth stops at addresses_
        // entries.
        for (Asker& asker : askers_) {
            if (elapsed_since(now, asker.refill_time) >= refill_milliseconds) {
                found = &asker;
                break;
            }
        }
        if (found == nullptr && askers_.size() < addresses_) {
            found = &askers_.emplace_back();
        }
        if (found == nullptr) {
            return false;
        }
        *found = {address, per_address_, now};
    } else if (elapsed_since(now, found->refill_time) >= refill_milliseconds) {
        found->budget = per_address_;
        found->refill_time = now;
    }
    // Returning before either decrement means an exhausted address does not use up the frame's
    // budget.
    if (found->budget == 0) {
        return false;
    }
    --found->budget;
    --left_;
    return true;
}

}  // namespace zolt::platform
