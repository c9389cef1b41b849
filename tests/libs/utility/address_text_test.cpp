/*
 * Checks that IPv4 addresses and ports turn into text and back, and that malformed text is refused
 * as a whole.
 */
#include "libs/utility/address_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zolt {
namespace {

TEST(AddressText, EndPointsReadBackAsTheyWereWritten) {
    char text[endpoint_text_capacity];
    write_endpoint_text(text, sizeof text, 0xFFFFFFFFu, 65535);
    EXPECT_STREQ(text, "255.255.255.255:65535");
    write_address_text(text, sizeof text, 0x7F000001u);
    EXPECT_STREQ(text, "127.0.0.1");
    // The highest byte comes first, so 0x0A000102 is 10.0.1.2.
    write_endpoint_text(text, sizeof text, 0x0A000102u, 27015);
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_TRUE(parse_endpoint_text(text, &address, &port));
    EXPECT_EQ(address, 0x0A000102u);
    EXPECT_EQ(port, 27015);
    // A short buffer keeps its terminator.
    char short_text[8];
    write_endpoint_text(short_text, sizeof short_text, 0x0A000102u, 27015);
    EXPECT_STREQ(short_text, "10.0.1.");
}

TEST(AddressText, WhatIsNotAnEndPointLeavesTheOutputsAlone) {
    for (const char* text : {"", "10.0.0.1", "10.0.0.1:", "256.0.0.1:80", "10.0.0.1:65536", "10.0.0.1:80x",
                             "10.0.0.1:80 ", "10.0.1:80", "host:80"}) {
        SCOPED_TRACE(text);
        uint32_t address = 7;
        uint16_t port = 9;
        EXPECT_FALSE(parse_endpoint_text(text, &address, &port));
        EXPECT_EQ(address, 7u);
        EXPECT_EQ(port, 9);
    }
}

}  // namespace
}  // namespace zolt
