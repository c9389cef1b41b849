/*
 * Turns the configured mode into processor masks, for the process at start and for worker threads
 * later, and keeps the main thread's id. The choose functions work only on their arguments;
 * compute_thread_affinity_mask feeds them the live setting and process mask.
 */
#include "zolt/core/main_thread/thread_affinity.h"

#include <atomic>

#include "libs/utility/config_variable_row.h"
#include "libs/utility/fatal_error.h"
#include "platform/system/affinity.h"
#include "platform/system/threads.h"

namespace zolt::core {

uint32_t multithreading_mode = 2;
const ConfigVariableRow<uint32_t> multithreading_mode_row(7, "multithreading_mode", &multithreading_mode, 2, 0, 2,
                                                          config_written_when_changed);

namespace {
std::atomic<uint32_t> main_thread_id{0};

// Adding 1 to the complement negates the mask, so only the lowest set bit survives the AND: 12
// (binary 1100) gives 4, and 0 gives 0.
uint32_t lowest_bit(uint32_t mask) {
    return mask & (~mask + 1u);
}
}  // namespace

std::optional<uint32_t> choose_start_affinity(uint32_t mode, uint32_t system_mask) {
    if (mode == 0) {
        return std::nullopt;
    }
    if (mode == 1) {
        const uint32_t processor = lowest_bit(system_mask);
        return processor != 0 ? processor : system_mask;
    }
    return system_mask;
}

uint32_t choose_thread_affinity_mask(uint32_t mode, uint32_t process_mask) {
    if (mode == 0) {
        return 0;
    }
    return mode == 1 ? lowest_bit(process_mask) : process_mask;
}

uint32_t compute_thread_affinity_mask() {
    uint32_t process_mask = 0;
    uint32_t system_mask = 0;
    // A result of 0 means no mask was chosen, whether by mode 0 or by a failed query.
    if (multithreading_mode == 0 || !platform::get_process_affinity_masks(&process_mask, &system_mask)) {
        return 0;
    }
    return choose_thread_affinity_mask(multithreading_mode, process_mask);
}

void register_as_main_thread() {
    uint32_t expected = 0;
    // The exchange succeeds only while the id is still 0, so of two racing callers just one
    // registers.
    if (!main_thread_id.compare_exchange_strong(expected, platform::get_current_thread_id())) {
        ZOLT_PANIC("Main thread can not be registered more than once");
    }
}

uint32_t get_main_thread_id() {
    return main_thread_id.load();
}

}  // namespace zolt::core
