#pragma once
// Keeps the test's process, and the processes it starts meanwhile, on one of
// its processors while it lives. The launcher sizes a software renderer's
// first mode by how fast it draws on the processors the game may use, so a
// test that expects the smallest mode must not depend on the machine it
// runs on.
#include <bit>
#include <cstdint>

#include "platform/system/affinity.h"

namespace zolt::test {

class OneProcessor {
public:
    OneProcessor() {
        uint32_t system_mask = 0;
        if (platform::get_process_affinity_masks(&mask_, &system_mask) && mask_ != 0) {
            is_pinned_ = platform::set_process_affinity_mask(uint32_t{1} << std::countr_zero(mask_));
        }
    }
    ~OneProcessor() {
        if (is_pinned_) {
            platform::set_process_affinity_mask(mask_);
        }
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

    bool is_pinned() const { return is_pinned_; }

private:
    uint32_t mask_ = 0;
    bool is_pinned_ = false;
};

}  // namespace zolt::test
