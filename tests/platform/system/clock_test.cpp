#include "platform/system/clock.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "support/child_process.h"

namespace zolt::platform {
namespace {

uint32_t read_fixed(void*) {
    return 5;
}
void sleep_not(void*, uint32_t) {}

// Waits, without reading the clock itself, until the recent reading has
// moved 3 ms past start; false when it never does within seconds.
bool recent_reading_moves_on(uint32_t start) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (static_cast<int32_t>(read_recent_milliseconds() - start) >= 3) {
            return true;
        }
    }
    return false;
}

TEST(Clock, AnOverrideReplacesTheClockUntilRemoved) {
    const ClockOverride fixed{read_fixed, sleep_not, nullptr};
    set_clock_override(&fixed);
    EXPECT_EQ(read_milliseconds(), 5u);
    EXPECT_EQ(read_recent_milliseconds(), 5u);
    set_clock_override(nullptr);
    const uint32_t before = read_milliseconds();
    sleep_milliseconds(2);
    EXPECT_GE(read_milliseconds() - before, 2u);
}

// The recent reading is never ahead of the clock, and follows it with no
// one else reading: in this process and in a forked child, which starts
// with no thread but the one that forked.
TEST(Clock, TheRecentReadingFollowsTheClockWithoutBeingAhead) {
    const uint32_t start = read_recent_milliseconds();
    EXPECT_LE(static_cast<int32_t>(start - read_milliseconds()), 0);
    EXPECT_TRUE(recent_reading_moves_on(start));
    EXPECT_LE(static_cast<int32_t>(read_recent_milliseconds() - read_milliseconds()), 0);
    const test::ChildResult child =
        test::run_in_child([] { std::_Exit(recent_reading_moves_on(read_recent_milliseconds()) ? 0 : 1); });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exit_code, 0);
}

uint32_t count_threads() {
    uint32_t count = 0;
    if (DIR* const folder = opendir("/proc/self/task")) {
        while (const dirent* const entry = readdir(folder)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(folder);
    }
    return count;
}

// Stopping the recent clock leaves no thread of its own behind, and the next
// reading starts it again; stopping it twice, or when it never ran, is
// harmless. In a forked child, where no other thread comes and goes.
TEST(Clock, StoppingTheRecentClockEndsItsThreadUntilTheNextReading) {
    const test::ChildResult child = test::run_in_child([] {
        stop_recent_clock();
        const uint32_t alone = count_threads();
        if (!recent_reading_moves_on(read_recent_milliseconds()) || count_threads() != alone + 1) {
            std::_Exit(1);
        }
        stop_recent_clock();
        stop_recent_clock();
        if (count_threads() != alone) {
            std::_Exit(2);
        }
        const uint32_t start = read_recent_milliseconds();
        if (static_cast<int32_t>(start - read_milliseconds()) > 0 || !recent_reading_moves_on(start) ||
            count_threads() != alone + 1) {
            std::_Exit(3);
        }
        std::_Exit(0);
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exit_code, 0);
}

}  // namespace
}  // namespace zolt::platform
