#include "platform/online/peer_inbox.h"

#include <gtest/gtest.h>

#include <vector>

namespace zolt::platform {
namespace {

std::vector<uint8_t> name_packet(OnlineId id) {
    std::vector<uint8_t> bytes = {identity_tag};
    for (uint32_t i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint8_t>(id >> (8 * i)));
    }
    return bytes;
}

PeerPacketKind take(PeerInbox& inbox, PeerKey peer, const std::vector<uint8_t>& bytes, uint32_t now) {
    return inbox.take(peer, bytes.data(), bytes.size(), 0x7F000001, now);
}

void drain(PeerInbox& inbox) {
    uint8_t bytes[8192];
    uint32_t size = 0;
    OnlineId sender = 0;
    while (inbox.read_packet(bytes, sizeof bytes, &size, &sender)) {
    }
}

// Takes the peer's packet until it is refused; how many went through. The
// game reads every thousand when it reads.
uint32_t count_until_refused(PeerInbox& inbox, PeerKey peer, const std::vector<uint8_t>& bytes, uint32_t now,
                             bool game_reads) {
    uint32_t taken = 0;
    while (take(inbox, peer, bytes, now) == PeerPacketKind::data) {
        if (++taken % 1000 == 0 && game_reads) {
            drain(inbox);
        }
    }
    return taken;
}

// A player's steady rate never runs its budget dry, however long it plays; a
// flood does within one burst, as does a peer whose packets the game does not
// read, and the packets of a refused peer do not stay for the game.
TEST(PeerInbox, APeerOverItsBudgetOrItsQueueIsRefusedAndItsPacketsGo) {
    int keys[4] = {};
    PeerInbox inbox;
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(take(inbox, &keys[i], name_packet(make_user_id(2 + i)), 0), PeerPacketKind::named);
        inbox.accept_session(make_user_id(2 + i), false);
    }
    const std::vector<uint8_t> data = {data_tag, 7};
    uint32_t now = 0;
    for (uint32_t second = 0; second < 30; ++second) {
        for (uint32_t i = 0; i < peer_budget_per_second * 9 / 10; ++i) {
            ASSERT_EQ(take(inbox, &keys[0], data, now + i), PeerPacketKind::data) << second;
        }
        now += 1000;
        drain(inbox);
    }
    EXPECT_EQ(count_until_refused(inbox, &keys[1], data, now, true), peer_budget_capacity);
    EXPECT_EQ(count_until_refused(inbox, &keys[2], data, now, false), queued_packet_limit);
    EXPECT_EQ(inbox.forget(&keys[2]), make_user_id(4));
    uint32_t size = 0;
    EXPECT_FALSE(inbox.is_packet_available(&size));
    // Large packets cost more.
    const std::vector<uint8_t> large(8192, data_tag);
    EXPECT_EQ(count_until_refused(inbox, &keys[3], large, now, true), peer_budget_capacity / 9);
}

TEST(PeerInbox, HeldPacketsOfASessionNotAcceptedAreBounded) {
    int key = 0;
    PeerInbox inbox;
    ASSERT_EQ(take(inbox, &key, name_packet(make_user_id(2)), 0), PeerPacketKind::named);
    EXPECT_EQ(take(inbox, &key, {data_tag, 1}, 0), PeerPacketKind::session_request);
    for (uint32_t i = 1; i < held_packet_limit; ++i) {
        ASSERT_EQ(take(inbox, &key, {data_tag, 1}, 0), PeerPacketKind::data);
    }
    EXPECT_EQ(take(inbox, &key, {data_tag, 1}, 0), PeerPacketKind::refused);
}

TEST(PeerInbox, UnnamedPeersAreFoundOnceTheirTimeIsUp) {
    int named_key = 0;
    int unnamed_key = 0;
    PeerInbox inbox;
    inbox.note_connected(&named_key, 100);
    inbox.note_connected(&unnamed_key, 100);
    EXPECT_EQ(take(inbox, &unnamed_key, {data_tag, 1}, 200), PeerPacketKind::ignored);
    ASSERT_EQ(take(inbox, &named_key, name_packet(make_user_id(2)), 200), PeerPacketKind::named);
    EXPECT_TRUE(inbox.find_unnamed(600, 500).empty());
    EXPECT_EQ(inbox.find_unnamed(601, 500), std::vector<PeerKey>{&unnamed_key});
    // A stamp newer than now is no time at all.
    EXPECT_TRUE(inbox.find_unnamed(99, 500).empty());
}

}  // namespace
}  // namespace zolt::platform
