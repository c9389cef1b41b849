/*
 * Checks how a mode number and a system mask give the affinity for the process start and for
 * worker threads, and that the main thread can be registered only once.
 */
#include "zolt/core/main_thread/thread_affinity.h"

#include <gtest/gtest.h>

#include <string>

#include "support/child_process.h"

namespace zolt::core {
namespace {

TEST(ThreadAffinity, StartAffinityByMode) {
    struct Case {
        uint32_t mode;
        uint32_t system_mask;
        std::optional<uint32_t> expected;
    };
    // Mode 0 leaves the affinity unset, mode 1 keeps the lowest set bit (0x0C is binary 1100,
    // giving 0x04), and modes 2 and 7 pass the whole mask through. An empty mask stays empty.
    const Case cases[] = {
        {0, 0x0C, std::nullopt}, {1, 0x0C, 0x04}, {1, 0x01, 0x01}, {1, 0x80000000u, 0x80000000u},
        {1, 0x00, 0x00},         {2, 0x0C, 0x0C}, {7, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_start_affinity(c.mode, c.system_mask), c.expected) << c.mode << " " << c.system_mask;
    }
}

// Here mode 0 is reported as mask 0, not as an empty optional.
TEST(ThreadAffinity, WorkerAffinityByMode) {
    EXPECT_EQ(choose_thread_affinity_mask(0, 0xF0), 0u);
    EXPECT_EQ(choose_thread_affinity_mask(1, 0xF0), 0x10u);
    EXPECT_EQ(choose_thread_affinity_mask(1, 0), 0u);
    EXPECT_EQ(choose_thread_affinity_mask(2, 0xF0), 0xF0u);
}

TEST(ThreadAffinity, SecondMainThreadRegistrationIsFatal) {
    // The second call ends its process, so both run in a child and the parent reads the exit code
    // and message.
    const test::ChildResult result = test::run_in_child([] {
        register_as_main_thread();
        register_as_main_thread();
    });
    EXPECT_EQ(result.exit_code, ExitCode::crash);
    EXPECT_NE(result.standard_error.find("Main thread can not be registered more than once"), std::string::npos);
}

}  // namespace
}  // namespace zolt::core
