#include "platform/online/datagram_budgets.h"

#include <gtest/gtest.h>

namespace zolt::platform {
namespace {

constexpr uint32_t source_a = 0x7F000002;
constexpr uint32_t source_b = 0x7F000003;

// How many datagrams the source gets through at that time, at most limit.
uint32_t take_all(DatagramBudgets& budgets, uint32_t address, uint16_t port, uint32_t now, uint32_t limit = 1000) {
    uint32_t taken = 0;
    while (taken < limit && budgets.take(address, port, now)) {
        ++taken;
    }
    return taken;
}

TEST(DatagramBudgets, ASourceRunsDryAndRefillsWithTimeWhileOthersKeepTheirs) {
    DatagramBudgets budgets(10, 100, 4);
    EXPECT_EQ(take_all(budgets, source_a, 5000, 0), 10u);
    // Another port of the same address, and another address, are sources
    // of their own.
    EXPECT_EQ(take_all(budgets, source_a, 5001, 0), 10u);
    EXPECT_EQ(take_all(budgets, source_b, 5000, 0), 10u);
    // 100 a second: one every 10 ms, never beyond the capacity.
    EXPECT_EQ(take_all(budgets, source_a, 5000, 30), 3u);
    EXPECT_EQ(take_all(budgets, source_a, 5000, 60'000), 10u);
}

TEST(DatagramBudgets, BeyondItsSourcesANewOneTakesAnIdlePlaceOrGoesUntracked) {
    DatagramBudgets budgets(10, 100, 2);
    EXPECT_EQ(take_all(budgets, source_a, 1, 0), 10u);
    EXPECT_EQ(take_all(budgets, source_a, 2, 0), 10u);
    // Both places are dry: the third source is not charged.
    EXPECT_EQ(take_all(budgets, source_a, 3, 0, 50), 50u);
    // Once a place is full again (source 1's, refilled and left alone), the
    // new source takes it and is charged, and the dry source keeps its own.
    EXPECT_EQ(take_all(budgets, source_a, 1, 100), 10u);
    EXPECT_EQ(take_all(budgets, source_a, 2, 200), 10u);
    EXPECT_EQ(take_all(budgets, source_a, 3, 200), 10u);
    EXPECT_EQ(take_all(budgets, source_a, 3, 200), 0u);
    EXPECT_EQ(take_all(budgets, source_a, 2, 200), 0u);
}

}  // namespace
}  // namespace zolt::platform
