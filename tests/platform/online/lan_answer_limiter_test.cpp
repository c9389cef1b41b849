/*
 * Checks the three limits on LAN answers: 8 a frame, 4 an address each second, and 16 addresses
 * remembered. Time is passed in as milliseconds, so the tests need no waiting.
 */
#include "platform/online/lan_answer_limiter.h"

#include <gtest/gtest.h>

namespace zolt::platform {
namespace {

// Goes round the addresses in turn, so 100 asks over 100 addresses ask each once; the number of
// addresses must not be 0.
uint32_t count_answers(LanAnswerLimiter& limiter, uint32_t first_address, uint32_t addresses, uint32_t asks,
                       uint32_t now) {
    uint32_t answers = 0;
    for (uint32_t ask = 0; ask < asks; ++ask) {
        answers += limiter.take(first_address + ask % addresses, now) ? 1 : 0;
    }
    return answers;
}

TEST(LanAnswerLimiter, AnswersAreBoundedEachFrameAndToEachAddressEachSecond) {
    struct Case {
        const char* what;
        uint32_t addresses;
        uint32_t asks;
        uint32_t frames;
        uint32_t expected;
    };
    // The smallest limit decides. In the last case ten frames would allow 80 answers, but 16
    // addresses with 4 each stop at 64.
    const Case cases[] = {
        {"one address, one frame", 1, 100, 1, 4},
        {"one address, many frames", 1, 100, 10, 4},
        {"many addresses, one frame", 100, 100, 1, 8},
        {"many addresses, three frames", 100, 100, 3, 24},
        // Only 16 addresses are remembered within a second.
        {"more addresses than remembered", 100, 100, 10, 16 * 4},
    };
    for (const Case& c : cases) {
        LanAnswerLimiter limiter(8, 4, 16);
        uint32_t answers = 0;
        for (uint32_t frame = 0; frame < c.frames; ++frame) {
            limiter.start_frame();
            answers += count_answers(limiter, 0x7F000001, c.addresses, c.asks, 5000 + frame);
        }
        EXPECT_EQ(answers, c.expected) << c.what;
    }
}

TEST(LanAnswerLimiter, AnAddressIsAnsweredAgainAfterASecond) {
    LanAnswerLimiter limiter(8, 4, 16);
    EXPECT_EQ(count_answers(limiter, 0x7F000001, 1, 10, 5000), 4u);
    limiter.start_frame();
    // After 999 ms still nothing, and at 1000 all four: the allowance comes back whole, not bit by
    // bit.
    EXPECT_EQ(count_answers(limiter, 0x7F000001, 1, 10, 5999), 0u);
    limiter.start_frame();
    EXPECT_EQ(count_answers(limiter, 0x7F000001, 1, 10, 6000), 4u);
    // A clock reading older than the last refill is no time at all.
    limiter.start_frame();
    EXPECT_EQ(count_answers(limiter, 0x7F000001, 1, 10, 4000), 0u);
}

}  // namespace
}  // namespace zolt::platform
