// The connection slots shared by the service loops of one process: a loop
// holds a slot before it takes a connection off the listener, so loops
// racing for the last slot never take a connection only to close it.
#include <gtest/gtest.h>

#include "online_service/connection_gate.h"

namespace zolt::online_service {
namespace {

constexpr uint32_t first_address = 0x7F000001;
constexpr uint32_t second_address = 0x7F000002;

TEST(ConnectionGate, TheLastSlotGoesToOneLoopOnly) {
    ConnectionGate gate(SlotLimits{2, 2});
    ASSERT_TRUE(gate.hold_slot());
    ASSERT_TRUE(gate.admit(first_address));
    // Two loops woken by the same newcomer: one holds the slot, the other
    // leaves the newcomer waiting on the listener.
    EXPECT_TRUE(gate.hold_slot());
    EXPECT_FALSE(gate.hold_slot());
    EXPECT_TRUE(gate.is_full());
    // The holder found nobody waiting: the slot is free again.
    gate.return_slot();
    EXPECT_FALSE(gate.is_full());
    EXPECT_TRUE(gate.hold_slot());
    EXPECT_TRUE(gate.admit(second_address));
    EXPECT_FALSE(gate.hold_slot());
    gate.release(first_address);
    EXPECT_TRUE(gate.hold_slot());
}

TEST(ConnectionGate, AnAddressPastItsShareGivesItsSlotBack) {
    ConnectionGate gate(SlotLimits{3, 1});
    ASSERT_TRUE(gate.hold_slot());
    ASSERT_TRUE(gate.admit(first_address));
    ASSERT_TRUE(gate.hold_slot());
    EXPECT_FALSE(gate.admit(first_address));
    // The refused connection holds nothing: two more from elsewhere fit.
    ASSERT_TRUE(gate.hold_slot());
    EXPECT_TRUE(gate.admit(second_address));
    ASSERT_TRUE(gate.hold_slot());
    EXPECT_TRUE(gate.admit(second_address + 1));
    EXPECT_TRUE(gate.is_full());
    // Releasing an address that holds nothing frees nobody's slot.
    gate.release(second_address + 2);
    EXPECT_TRUE(gate.is_full());
}

TEST(ConnectionGate, ANetworkHoldsItsShareAndEveryAddressAtLeastItsOwn) {
    ConnectionGate gate(SlotLimits{16, 2, 3});
    const uint32_t other_network = first_address + 0x100;
    for (uint32_t address : {first_address, first_address, second_address}) {
        ASSERT_TRUE(gate.hold_slot());
        ASSERT_TRUE(gate.admit(address));
    }
    // The /24 holds its three; another address of it is refused, one of
    // another network is not.
    ASSERT_TRUE(gate.hold_slot());
    EXPECT_FALSE(gate.admit(second_address + 1));
    ASSERT_TRUE(gate.hold_slot());
    EXPECT_TRUE(gate.admit(other_network));
    EXPECT_EQ(gate.holdings(first_address).address, 2u);
    EXPECT_EQ(gate.holdings(second_address).network, 3u);
    EXPECT_EQ(gate.holdings(other_network).network, 1u);
    EXPECT_EQ(gate.open(), 4u);
    gate.release(first_address);
    EXPECT_EQ(gate.holdings(second_address).network, 2u);
    ASSERT_TRUE(gate.hold_slot());
    EXPECT_TRUE(gate.admit(second_address + 1));

    // A network budget below the address's is raised to it.
    ConnectionGate narrow(SlotLimits{16, 4, 1});
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(narrow.hold_slot());
        EXPECT_TRUE(narrow.admit(first_address));
    }
}

}  // namespace
}  // namespace zolt::online_service
