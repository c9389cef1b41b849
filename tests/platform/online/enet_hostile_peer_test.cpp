// A hosted game server of the ENet online layer against peers that break
// its rules, on loopback: each case is bounded in packets and in time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "enet_test_host.h"
#include "platform/online/enet_online_client.h"
#include "platform/online/server_query_packets.h"
#include "raw_enet_peer.h"

namespace zolt::platform {
namespace {

using test::RawEnetPeer;

constexpr uint32_t loopback = 0x7F000001;

// The query port is the game port plus one, which the LAN query test counts on when it sends to
// port_ + 1. The naming limit of 300 ms is what lets the tests of unnamed peers see them dropped
// well inside their waits of 5 seconds.
EnetSettings settings_for(uint32_t account, uint16_t game_port) {
    EnetSettings settings;
    settings.account = account;
    settings.game_port = game_port;
    settings.query_port = static_cast<uint16_t>(game_port + 1);
    settings.naming_time_limit_milliseconds = 300;
    return settings;
}

// The host, the player and the raw peers share the test's one thread, so no side moves on unless
// run_until or a direct run_callbacks, service or flush gives it a turn.
class EnetHostilePeerTest : public testing::Test {
protected:
    void SetUp() override {
        std::string message;
        // Ports come from 37000 to 39999. With process id 1234 the first try is 37000 + 13574 %
        // 3000 = 38574, the next 38671. The settings are made anew for each try, so the query port
        // moves along with the game port.
        port_ = test::start_game_host(
            host_, 37000, 11, [](uint16_t port) { return settings_for(1, port); }, &message);
        ASSERT_NE(port_, 0) << message;
        // Accepts every session, as the game does.
        host_.set_callback_handler(
            [](void* context, const OnlineCallback& callback) {
                auto* self = static_cast<EnetHostilePeerTest*>(context);
                if (callback.id == OnlineCallbackId::peer_session_request) {
                    self->host_.get_game_server_networking()->accept_session(callback.remote);
                } else if (callback.id == OnlineCallbackId::peer_session_connect_failure) {
                    // Kept so that a test can tell what the game was told: the flooding test
                    // expects one entry, the test of the second claim expects none.
                    self->failures_.push_back(callback.remote);
                }
            },
            this);
    }

    // Runs frames of every side until the condition holds, at most the time
    // given; whether it held.
    bool run_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        // The condition runs once a frame, after every side has had its turn, so it may do work of
        // its own such as reading packets or sending a burst. The deadline is looked at only
        // between frames: a condition that comes true in the last frame still counts, and a limit
        // of zero never asks it.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            host_.run_callbacks();
            if (player_) {
                player_->run_callbacks();
            }
            for (auto& peer : peers_) {
                peer->service();
            }
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Held by pointer so that the reference handed out stays good while peers_ grows. The
    // connection is only begun here; it needs frames of run_until to come up.
    RawEnetPeer& add_peer() {
        peers_.push_back(std::make_unique<RawEnetPeer>());
        EXPECT_TRUE(peers_.back()->connect(port_));
        return *peers_.back();
    }

    // The name is sent only once the connection is up. EXPECT stands here instead of ASSERT
    // because a fatal assertion cannot be used in a function that returns a value. The host may
    // not have handled the name yet when this returns.
    RawEnetPeer& add_named_peer(OnlineId id) {
        RawEnetPeer& peer = add_peer();
        EXPECT_TRUE(run_until([&] { return peer.is_connected(); }, std::chrono::seconds(5)));
        peer.name(id);
        return peer;
    }

    // The packets the game would read now.
    std::vector<std::vector<uint8_t>> read_packets(std::vector<OnlineId>* senders = nullptr) {
        std::vector<std::vector<uint8_t>> packets;
        PeerNetworking& networking = *host_.get_game_server_networking();
        uint32_t size = 0;
        while (networking.is_packet_available(&size)) {
            // One byte more than the packet, so that the buffer is never empty, even for a size of
            // 0; the resize after the read cuts it back to what was read.
            std::vector<uint8_t> bytes(size + 1);
            OnlineId sender = 0;
            uint32_t read = 0;
            if (networking.read_packet(bytes.data(), size + 1, &read, &sender)) {
                bytes.resize(read);
                packets.push_back(bytes);
                if (senders != nullptr) {
                    // Appended and never cleared, one for each packet returned, so a caller that
                    // gathers both over many frames can match them by index.
                    senders->push_back(sender);
                }
            }
        }
        return packets;
    }

    // Only start is called, never start_game_server, so this client stays a player; its settings
    // carry the host's own game port. A second call would destroy the first player and leave its
    // reference dangling.
    EnetOnlineClient& start_player(uint32_t account) {
        player_ = std::make_unique<EnetOnlineClient>();
        std::string message;
        EXPECT_TRUE(player_->start(settings_for(account, port_), &message)) << message;
        return *player_;
    }

    uint16_t port_ = 0;
    EnetOnlineClient host_;
    // Null until start_player, which is why run_until checks it before each turn.
    std::unique_ptr<EnetOnlineClient> player_;
    std::vector<std::unique_ptr<RawEnetPeer>> peers_;
    std::vector<OnlineId> failures_;
};

TEST_F(EnetHostilePeerTest, ADataPacketOfItsTagAloneNeverReachesTheGame) {
    RawEnetPeer& peer = add_named_peer(make_user_id(7));
    // The first byte is the tag of a data packet and is taken off before the game reads: {1, 42}
    // arrives as {42}, and {1} would arrive as nothing at all. Both go reliably and so in order,
    // which means that once 42 is in, the packet before it has been dealt with.
    peer.send({1}, ENET_PACKET_FLAG_RELIABLE);
    peer.send({1, 42}, ENET_PACKET_FLAG_RELIABLE);
    std::vector<std::vector<uint8_t>> packets;
    ASSERT_TRUE(run_until(
        [&] {
            for (auto& bytes : read_packets()) {
                packets.push_back(bytes);
            }
            return !packets.empty();
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(packets, std::vector<std::vector<uint8_t>>{{42}});
    // The bare tag is dropped without costing the peer its connection.
    EXPECT_TRUE(peer.is_connected());
}

TEST_F(EnetHostilePeerTest, PacketsLargerThanTheEngineSendsNeverReachTheGame) {
    RawEnetPeer& peer = add_named_peer(make_user_id(7));
    // Sizes here count the tag: capacity + 2 leaves a payload one byte over the limit, the
    // smallest that must be kept out. The flag has ENet send the fragments unreliably, where it
    // would otherwise make so large a packet reliable.
    for (uint32_t size : {peer_packet_capacity + 2, 65536u, 1024u * 1024u}) {
        std::vector<uint8_t> large(size, 0xAB);
        large[0] = 1;
        peer.send(large, ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
    }
    // The tag plus exactly peer_packet_capacity bytes, the largest payload that must still pass;
    // it pins the limit from the other side.
    std::vector<uint8_t> largest(peer_packet_capacity + 1, 0xCD);
    largest[0] = 1;
    peer.send(largest, ENET_PACKET_FLAG_RELIABLE);
    peer.send({1, 5}, ENET_PACKET_FLAG_RELIABLE);
    std::vector<size_t> sizes;
    ASSERT_TRUE(run_until(
        [&] {
            for (auto& bytes : read_packets()) {
                sizes.push_back(bytes.size());
            }
            // The packet of one byte was sent last, so its arrival ends the wait with everything
            // before it already settled.
            return !sizes.empty() && sizes.back() == 1;
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(sizes, (std::vector<size_t>{peer_packet_capacity, 1}));
}

// Tiny packets as fast as the peer can send: each frame takes a bounded
// number, and the peer is dropped once over its budget.
TEST_F(EnetHostilePeerTest, AFloodingPeerIsBoundedEachFrameAndDropped) {
    const OnlineId flooder = make_user_id(7);
    RawEnetPeer& peer = add_named_peer(flooder);
    // The session accepted, as a player's is.
    peer.send({1, 0}, ENET_PACKET_FLAG_RELIABLE);
    // read_packets empties the queue, so this first packet is taken here and does not count
    // towards the totals below.
    ASSERT_TRUE(run_until([&] { return !read_packets().empty(); }, std::chrono::seconds(5)));
    size_t most_in_a_frame = 0;
    size_t total = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Written out instead of using run_until, because the bound is for one frame: each pass makes
    // exactly one run_callbacks of the host and then counts all that the game can read.
    while (!peer.was_disconnected() && std::chrono::steady_clock::now() < end) {
        for (uint32_t i = 0; i < 2000; ++i) {
            peer.send({1, static_cast<uint8_t>(i)}, 0);
        }
        // Puts the burst of 2000, about twice what a frame may deliver, on the wire before the
        // host's turn.
        peer.flush();
        host_.run_callbacks();
        const size_t taken = read_packets().size();
        most_in_a_frame = std::max(most_in_a_frame, taken);
        total += taken;
        // Lets the peer take in a disconnect from the host, which the loop's condition looks for.
        peer.service();
    }
    EXPECT_TRUE(peer.was_disconnected());
    EXPECT_EQ(failures_, std::vector<OnlineId>{flooder});
    EXPECT_LE(most_in_a_frame, 1024u);
    // A bound on the whole flood as well as on a frame: at 1024 a frame, eleven full frames give
    // 11264, and a twelfth would pass the limit with 12288.
    EXPECT_LE(total, 12000u);
}

// A peer dropped for never naming itself asks for new connections from the
// same address, more than the host has places, again and again: a player who
// connects meanwhile still gets through.
TEST_F(EnetHostilePeerTest, ADroppedPeerFloodingOnKeepsNoPlayerOut) {
    // Not in peers_, so run_until does not service it; the condition of the first wait does that
    // until the host drops it for staying unnamed.
    RawEnetPeer flooder;
    constexpr uint16_t flood_places = 64;
    ASSERT_TRUE(flooder.connect(port_, flood_places));
    ASSERT_TRUE(run_until(
        [&] {
            flooder.service();
            return flooder.was_disconnected();
        },
        std::chrono::seconds(5)));
    // Counts over the whole test, so the flood stops after 200 bursts however many frames the
    // waits take.
    uint32_t bursts = 0;
    auto flood = [&] {
        if (bursts < 200) {
            flooder.connect_in_every_place(port_);
            ++bursts;
        }
    };
    flood();
    // The flood is well under way before the player starts: one burst was sent above, and nine
    // frames bring it to ten.
    ASSERT_TRUE(run_until(
        [&] {
            flood();
            return bursts >= 10;
        },
        std::chrono::seconds(5)));
    EnetOnlineClient& player = start_player(2);
    const uint8_t hello[] = {7};
    // Sent before any frame has run for the player, so the packet has to be accepted now and
    // delivered once the connection is up.
    ASSERT_TRUE(
        player.get_client_networking()->send_packet(host_.get_game_server_id(), hello, 1, PeerSendType::reliable));
    std::vector<OnlineId> senders;
    EXPECT_TRUE(run_until(
        [&] {
            flood();
            read_packets(&senders);
            return !senders.empty();
        },
        std::chrono::seconds(4)));
    // Exactly one packet, from the player: the flooder never named itself and gets nothing through
    // to the game.
    EXPECT_EQ(senders, std::vector<OnlineId>{player.get_user_id()});
}

// Connections that never name themselves hold no place for long: a player
// that comes after 64 of them is answered.
TEST_F(EnetHostilePeerTest, ConnectionsThatNeverNameThemselvesAreDropped) {
    ServerItem details;
    details.max_players = 8;
    host_.set_game_server_details(details);
    for (uint32_t i = 0; i < 64; ++i) {
        add_peer();
    }
    // Every place of the port taken before the player comes.
    ASSERT_TRUE(run_until(
        [&] {
            uint32_t connected = 0;
            for (auto& peer : peers_) {
                // Counts peers that were ever connected, not those connected now: with 300 ms to
                // name themselves, the first may be dropped while the last are still connecting,
                // and 48 might never be up at once.
                connected += peer->was_ever_connected() ? 1 : 0;
            }
            return connected >= 48;
        },
        std::chrono::seconds(5)));
    EnetOnlineClient& player = start_player(2);
    ASSERT_TRUE(player.ping_server(loopback, 0));
    ServerItem answer;
    EXPECT_TRUE(run_until([&] { return player.poll_server_query(&answer) == ServerQueryState::answered; },
                          std::chrono::seconds(8)));
    EXPECT_EQ(answer.id, host_.get_game_server_id());
    // Every one of the 64 must end up unconnected, including any that got a place only after
    // others were dropped.
    ASSERT_TRUE(run_until(
        [&] {
            for (auto& peer : peers_) {
                if (peer->is_connected()) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(5)));
}

// An id belongs to the peer that named itself with it first: a second claim
// is refused, and its leaving does not cut the player off.
TEST_F(EnetHostilePeerTest, ASecondPeerClaimingAPlayersIdIsRefused) {
    EnetOnlineClient& player = start_player(2);
    const OnlineId player_id = player.get_user_id();
    const uint8_t hello[] = {7};
    ASSERT_TRUE(
        player.get_client_networking()->send_packet(host_.get_game_server_id(), hello, 1, PeerSendType::reliable));
    std::vector<OnlineId> senders;
    std::vector<std::vector<uint8_t>> packets;
    // Keeps senders and packets in step, so that the checks below see both what the game read and
    // under whose id.
    auto collect = [&] {
        for (auto& bytes : read_packets(&senders)) {
            packets.push_back(bytes);
        }
    };
    // The player's packet has to arrive first: the id must already be taken when the second peer
    // names itself with it.
    ASSERT_TRUE(run_until(
        [&] {
            collect();
            return !packets.empty();
        },
        std::chrono::seconds(5)));

    RawEnetPeer& impostor = add_named_peer(player_id);
    // Sent right behind the name. Were the claim accepted, the game would read 99 as the player's,
    // and collect, which runs every frame until the drop, would find it.
    impostor.send({1, 99}, ENET_PACKET_FLAG_RELIABLE);
    EXPECT_TRUE(run_until(
        [&] {
            collect();
            return impostor.was_disconnected();
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(packets, std::vector<std::vector<uint8_t>>{{7}});
    EXPECT_EQ(senders, std::vector<OnlineId>{player_id});
    // Failures are reported by id, so one caused by the refused peer would read as the loss of the
    // player.
    EXPECT_TRUE(failures_.empty());

    // The host still reaches the player.
    const uint8_t reply[] = {8};
    ASSERT_TRUE(host_.get_game_server_networking()->send_packet(player_id, reply, 1, PeerSendType::reliable));
    uint32_t size = 0;
    ASSERT_TRUE(
        run_until([&] { return player.get_client_networking()->is_packet_available(&size); }, std::chrono::seconds(5)));
    uint8_t bytes[4] = {};
    OnlineId sender = 0;
    ASSERT_TRUE(player.get_client_networking()->read_packet(bytes, sizeof bytes, &size, &sender));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(bytes[0], 8u);
}

// A flood of valid LAN queries claiming one source gets a few answers.
TEST_F(EnetHostilePeerTest, LanQueriesAreAnsweredAFewTimesAnAddress) {
    // Details come first, since a server with nothing to advertise leaves LAN queries unanswered.
    ServerItem details;
    details.max_players = 8;
    host_.set_game_server_details(details);
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(socket, ENET_SOCKET_NULL);
    ENetAddress bind;
    bind.host = RawEnetPeer::loopback();
    // Port 0 has the system choose a free one; all 200 queries then leave from that one address
    // and port.
    bind.port = 0;
    ASSERT_EQ(enet_socket_bind(socket, &bind), 0);
    // Without this the receive loop below would block once the last answer was read, instead of
    // ending.
    ASSERT_EQ(enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1), 0);
    ENetAddress to;
    to.host = RawEnetPeer::loopback();
    to.port = static_cast<uint16_t>(port_ + 1);
    std::vector<uint8_t> query = write_server_query(1, host_.get_app_id());
    for (uint32_t i = 0; i < 200; ++i) {
        ENetBuffer buffer{query.data(), query.size()};
        enet_socket_send(socket, &to, &buffer, 1);
    }
    // No sleep between the frames, so that little time passes in which the address could earn
    // further answers.
    for (uint32_t frame = 0; frame < 10; ++frame) {
        host_.run_callbacks();
    }
    uint32_t answers = 0;
    // Larger than an answer, so that a datagram somewhat too long shows its own length and is not
    // counted as an answer.
    uint8_t answer[server_answer_size + 16];
    for (;;) {
        ENetAddress from;
        ENetBuffer buffer{answer, sizeof answer};
        const int length = enet_socket_receive(socket, &from, &buffer, 1);
        // Zero means that nothing is waiting and a negative length is an error; either ends the
        // count.
        if (length <= 0) {
            break;
        }
        answers += length == static_cast<int>(server_answer_size) ? 1 : 0;
    }
    enet_socket_destroy(socket);
    EXPECT_GE(answers, 1u);
    EXPECT_LE(answers, 4u);
}

}  // namespace
}  // namespace zolt::platform
