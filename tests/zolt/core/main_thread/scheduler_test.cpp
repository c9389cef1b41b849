/*
 * Checks the order in which the main thread's run list hands out threads and how it decides that
 * one is due. Each test builds a fake clock, schedules the fixture's threads with wake times, and
 * then either queries the list head or drains the list. Callbacks append one letter per run to a
 * shared string, so the execution order can be compared as text.
 */
#include "zolt/core/main_thread/scheduler.h"

#include <gtest/gtest.h>
#include <string>

#include "libs/system/time_base.h"
#include "support/fake_clock.h"

namespace zolt::core {
namespace {

std::string run_order;

// States 0 to 3 become 'a' to 'd', so SetUpNames has to run before a test compares letters.
void record_step(Thread* thread) {
    run_order += static_cast<char>('a' + thread->state);
}

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { run_order.clear(); }
    // The threads are fixture members while the run list lives outside the fixture, so a thread
    // left linked would leave the list pointing into a destroyed object.
    void TearDown() override {
        for (Thread* thread : {&a, &b, &c, &d}) {
            unlink_thread(thread);
        }
    }
    // Threads due in the future run too, because run_due_thread waits for the head. The loop ends
    // because record_step never schedules its thread again.
    void drain() {
        while (get_run_list_head() != nullptr) {
            run_due_thread();
        }
    }
    Thread a{record_step};
    Thread b{record_step};
    Thread c{record_step};
    Thread d{record_step};
    void SetUpNames() {
        a.state = 0;
        b.state = 1;
        c.state = 2;
        d.state = 3;
    }
};

TEST_F(SchedulerTest, SameTickRunsInSchedulingOrderAndEarlierBecomesHead) {
    test::FakeClock clock(100);
    SetUpNames();
    schedule_thread(&a, 20000);
    schedule_thread(&b, 20000);
    schedule_thread(&c, 20000);
    schedule_thread(&d, 19000);
    EXPECT_EQ(get_run_list_head(), &d);
    drain();
    EXPECT_EQ(run_order, "dabc");
}

TEST_F(SchedulerTest, OrderHoldsAcrossTheWrap) {
    // The start value is 42949670. At 100 time units per clock step, now is 4294967000, so now +
    // 500 wraps to 204 and now + 1000 to 704, while now + 100 does not wrap. A plain unsigned
    // comparison would give "cab".
    test::FakeClock clock(0xFFFFFFFFu / 100u - 2u);
    SetUpNames();
    const uint32_t now = get_time();
    schedule_thread(&a, now + 1000);  // wraps past zero
    schedule_thread(&b, now + 100);
    schedule_thread(&c, now + 500);
    drain();
    EXPECT_EQ(run_order, "bca");
}

TEST_F(SchedulerTest, RescheduleGoesBehindEveryThreadDueAtTheHeadsTime) {
    test::FakeClock clock(100);
    SetUpNames();
    schedule_thread(&a, 5000);
    schedule_thread(&b, 5000);
    schedule_thread(&c, 9000);
    // d takes the head's wake time, 5000, and queues behind a and b but ahead of c at 9000. With
    // the list empty, as after the drain, the current time is used instead.
    reschedule_thread(&d);
    EXPECT_EQ(d.wake_time, 5000u);
    drain();
    EXPECT_EQ(run_order, "abdc");
    reschedule_thread(&a);
    EXPECT_EQ(a.wake_time, get_time());
}

TEST_F(SchedulerTest, DueTestAndUnlink) {
    test::FakeClock clock(100);
    SetUpNames();
    EXPECT_FALSE(is_other_thread_due());
    schedule_thread(&a, get_time() + 500);
    EXPECT_FALSE(is_other_thread_due());
    clock.advance(5);
    EXPECT_TRUE(is_other_thread_due());
    unlink_thread(&a);
    EXPECT_EQ(get_run_list_head(), nullptr);
    EXPECT_FALSE(a.is_linked());
    // Unlinking a thread that is not linked must change nothing; TearDown relies on this.
    unlink_thread(&a);
    schedule_thread(&a, 1);
    schedule_thread(&b, 2);
    unlink_thread(&a);
    EXPECT_EQ(get_run_list_head(), &b);
    // The list is circular, so a lone thread is its own successor.
    EXPECT_EQ(b.next, &b);
}

// The test after builtin calls reads the head's wake time kept beside the
// list, so every way the head changes has to carry its time along.
TEST_F(SchedulerTest, TheRecentTimeTestFollowsEveryChangeOfTheHead) {
    test::FakeClock clock(100);
    const uint32_t now = get_time();
    EXPECT_FALSE(is_other_thread_due_by_recent_time());
    schedule_thread(&a, now + 500);
    EXPECT_FALSE(is_other_thread_due_by_recent_time());
    schedule_thread(&b, now);  // a new head in front
    EXPECT_TRUE(is_other_thread_due_by_recent_time());
    unlink_thread(&b);  // the head leaves
    EXPECT_FALSE(is_other_thread_due_by_recent_time());
    schedule_thread(&a, now);  // the head moves earlier
    EXPECT_TRUE(is_other_thread_due_by_recent_time());
    schedule_thread(&c, now + 300);
    schedule_thread(&a, now + 900);  // the head moves behind another
    EXPECT_EQ(get_run_list_head(), &c);
    EXPECT_FALSE(is_other_thread_due_by_recent_time());
    clock.advance(3);
    EXPECT_TRUE(is_other_thread_due_by_recent_time());
    // c's time has been reached by now. If it stayed behind after the list emptied, the last check
    // would wrongly report a due thread.
    unlink_thread(&c);
    unlink_thread(&a);
    EXPECT_FALSE(is_other_thread_due_by_recent_time());
}

TEST_F(SchedulerTest, SchedulingALinkedThreadMovesIt) {
    test::FakeClock clock(100);
    SetUpNames();
    schedule_thread(&a, 5000);
    schedule_thread(&b, 6000);
    // The second call replaces the 5000 entry, so a runs once, after b.
    schedule_thread(&a, 7000);
    drain();
    EXPECT_EQ(run_order, "ba");
}

TEST_F(SchedulerTest, RunDueThreadWaitsForTheHead) {
    test::FakeClock clock(100);
    SetUpNames();
    schedule_thread(&a, get_time() + 2500);
    run_due_thread();
    EXPECT_EQ(run_order, "a");
    ASSERT_FALSE(clock.sleeps().empty());
    EXPECT_EQ(clock.sleeps().front(), 17u);
}

}  // namespace
}  // namespace zolt::core
