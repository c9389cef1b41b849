// The search's open list against a plain scan for the minimum over random
// inserts, pops, lowered keys and removals, and the rule that an entry
// ordering no later than the front takes it unless the front was just
// popped.
#include "zolt/navigation/open_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace zolt::navigation {
namespace {

// The lowest value among the entries in the list; UINT32_MAX when none.
uint32_t find_lowest(const std::vector<OpenListEntry>& entries) {
    uint32_t lowest = UINT32_MAX;
    for (const OpenListEntry& e : entries) {
        if (OpenList::contains(e)) {
            lowest = std::min(lowest, e.value);
        }
    }
    return lowest;
}

TEST(OpenList, FrontIsAlwaysALowestEntryOverRandomOperations) {
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        const uint32_t count = 1 + random() % 300;
        std::vector<OpenListEntry> entries(count);
        OpenList list(count);
        // Few distinct values, so that ties are common.
        const uint32_t spread = round % 2 == 0 ? 8 : 100000;
        uint32_t inside = 0;
        for (int op = 0; op < 3000; ++op) {
            OpenListEntry& e = entries[random() % count];
            switch (random() % 5) {
            case 0:
            case 1:
                if (!OpenList::contains(e)) {
                    e.value = random() % spread;
                    list.insert(&e);
                    ++inside;
                }
                break;
            case 2:
                if (OpenList::contains(e) && e.value > 0) {
                    e.value -= 1 + random() % e.value;
                    list.decrease_key(&e);
                }
                break;
            case 3:
                if (OpenList::contains(e)) {
                    list.remove(&e);
                    --inside;
                }
                break;
            default:
                if (OpenListEntry* const front = list.top()) {
                    ASSERT_EQ(front->value, find_lowest(entries)) << round << " " << op;
                    ASSERT_EQ(list.pop(), front);
                    EXPECT_FALSE(OpenList::contains(*front));
                    --inside;
                }
                break;
            }
            ASSERT_EQ(list.get_size(), inside);
        }
        // Draining gives the values in order.
        uint32_t previous = 0;
        while (OpenListEntry* const front = list.pop()) {
            EXPECT_GE(front->value, previous);
            previous = front->value;
        }
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(find_lowest(entries), UINT32_MAX);
    }
}

TEST(OpenList, AnEntryNoLaterThanTheFrontTakesItUnlessTheFrontWasJustPopped) {
    std::vector<OpenListEntry> e(6);
    OpenList list(6);
    for (uint32_t i = 0; i < 3; ++i) {
        e[i].value = 5;
        list.insert(&e[i]);
        EXPECT_EQ(list.top(), &e[i]) << i;
    }
    e[3].value = 6;
    list.insert(&e[3]);
    EXPECT_EQ(list.top(), &e[2]);

    // Lowered to the front's value: it takes the front too.
    e[3].value = 5;
    list.decrease_key(&e[3]);
    EXPECT_EQ(list.top(), &e[3]);

    // Right after a pop nothing competes by the tie rule; the pop is over
    // at the next look at the front.
    EXPECT_EQ(list.pop(), &e[3]);
    e[4].value = 5;
    list.insert(&e[4]);
    const OpenListEntry* const front = list.top();
    EXPECT_EQ(front->value, 5u);
    e[5].value = 5;
    list.insert(&e[5]);
    EXPECT_EQ(list.top(), &e[5]);

    list.clear();
    EXPECT_TRUE(list.empty());
    for (const OpenListEntry& entry : e) {
        EXPECT_FALSE(OpenList::contains(entry));
    }
}

}  // namespace
}  // namespace zolt::navigation
