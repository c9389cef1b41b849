// A joined player's updates against a raw UDP flood at the host's game port
// from another loopback address: the host takes the player's updates as it
// would without the flood. Both sides run frames at a game's pace over real
// sockets; the flood runs on a thread as fast as it can send.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "enet_test_host.h"
#include "platform/online/enet_online_client.h"

namespace zolt::platform {
namespace {

constexpr auto flood_frame = std::chrono::milliseconds(16);
// One update a frame, as a player's figure sends them.
constexpr uint32_t flood_test_updates = 180;
// Datagrams the flood sends at most, whatever the time.
constexpr uint64_t flood_datagram_limit = 50'000'000;

uint32_t enet_address_of(uint8_t last_octet) {
    const uint8_t bytes[4] = {127, 0, 0, last_octet};
    uint32_t host = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        host |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return host;
}

// Garbage datagrams from 127.0.0.2 at the port until stopped.
class RawFlood {
public:
    explicit RawFlood(uint16_t port) : port_(port) {}
    ~RawFlood() { stop(); }

    bool start() {
        socket_ = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if (socket_ == ENET_SOCKET_NULL) {
            return false;
        }
        ENetAddress bind;
        bind.host = enet_address_of(2);
        bind.port = 0;
        if (enet_socket_bind(socket_, &bind) != 0) {
            return false;
        }
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop() {
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (socket_ != ENET_SOCKET_NULL) {
            enet_socket_destroy(socket_);
            socket_ = ENET_SOCKET_NULL;
        }
    }

    uint64_t sent() const { return sent_; }

private:
    void run() {
        ENetAddress to;
        to.host = enet_address_of(1);
        to.port = port_;
        uint8_t bytes[48];
        uint32_t seed = 12345;
        while (running_ && sent_ < flood_datagram_limit) {
            for (uint8_t& byte : bytes) {
                seed = seed * 1664525u + 1013904223u;
                byte = static_cast<uint8_t>(seed >> 24);
            }
            ENetBuffer buffer{bytes, sizeof bytes};
            if (enet_socket_send(socket_, &to, &buffer, 1) > 0) {
                ++sent_;
            }
        }
    }

    uint16_t port_;
    ENetSocket socket_ = ENET_SOCKET_NULL;
    std::thread thread_;
    std::atomic<bool> running_{true};
    std::atomic<uint64_t> sent_{0};
};

EnetSettings flood_settings_for(uint32_t account, uint16_t game_port) {
    EnetSettings settings;
    settings.account = account;
    settings.game_port = game_port;
    settings.query_port = static_cast<uint16_t>(game_port + 1);
    return settings;
}

class EnetFloodTest : public testing::Test {
protected:
    void SetUp() override {
        std::string message;
        port_ = test::start_game_host(
            host_, 41000, 13, [](uint16_t port) { return flood_settings_for(1, port); }, &message);
        ASSERT_NE(port_, 0) << message;
        host_.set_callback_handler(
            [](void* context, const OnlineCallback& callback) {
                auto* self = static_cast<EnetFloodTest*>(context);
                if (callback.id == OnlineCallbackId::peer_session_request) {
                    self->host_.get_game_server_networking()->accept_session(callback.remote);
                }
            },
            this);
        std::string player_message;
        ASSERT_TRUE(player_.start(flood_settings_for(2, port_), &player_message)) << player_message;
    }

    // One frame of both sides: the host takes what came and counts it.
    void run_frame() {
        player_.run_callbacks();
        host_.run_callbacks();
        PeerNetworking& networking = *host_.get_game_server_networking();
        uint32_t size = 0;
        while (networking.is_packet_available(&size)) {
            uint8_t bytes[16];
            OnlineId sender = 0;
            if (networking.read_packet(bytes, sizeof bytes, &size, &sender) && sender == player_.get_user_id()) {
                ++taken_;
            }
        }
    }

    bool run_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            run_frame();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void send_update(uint8_t byte, PeerSendType type) {
        const uint8_t update[] = {byte};
        ASSERT_TRUE(player_.get_client_networking()->send_packet(host_.get_game_server_id(), update, 1, type));
    }

    // Joins reliably, then sends the updates unreliably, one each frame, and
    // waits for the stragglers; how many the host took.
    uint32_t play(bool flooded) {
        send_update(0, PeerSendType::reliable);
        EXPECT_TRUE(run_until([&] { return taken_ == 1; }, std::chrono::seconds(10)));
        RawFlood flood(port_);
        if (flooded) {
            EXPECT_TRUE(flood.start());
            // The updates count once the host has held the flood's source:
            // until it has read a budget's worth of datagrams from it, the
            // flood fills the socket's queue between frames and what a
            // player sends then is lost whatever the host does. Each frame
            // reads at least a full queue (some 270 datagrams) while the
            // flood keeps it full, so these frames read more than the budget;
            // on a busy machine the flood's first datagrams can come many
            // frames late.
            uint32_t frames = 0;
            EXPECT_TRUE(run_until([&] { return flood.sent() >= 1000 && ++frames >= 30; }, std::chrono::seconds(20)));
        }
        taken_ = 0;
        auto next = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < flood_test_updates; ++i) {
            send_update(static_cast<uint8_t>(i), PeerSendType::unreliable);
            run_frame();
            next += flood_frame;
            std::this_thread::sleep_until(next);
        }
        run_until([&] { return taken_ >= flood_test_updates; }, std::chrono::seconds(2));
        flood.stop();
        std::printf("updates taken: %u of %u; flood datagrams sent: %llu\n", taken_, flood_test_updates,
                    static_cast<unsigned long long>(flood.sent()));
        return taken_;
    }

    uint16_t port_ = 0;
    EnetOnlineClient host_;
    EnetOnlineClient player_;
    uint32_t taken_ = 0;
};

TEST_F(EnetFloodTest, AJoinedPlayerWithoutAFloodHasItsUpdatesTaken) {
    EXPECT_GE(play(false), flood_test_updates * 9 / 10);
}

TEST_F(EnetFloodTest, ARawFloodFromAnotherAddressCostsAJoinedPlayerNoUpdates) {
    EXPECT_GE(play(true), flood_test_updates * 9 / 10);
}

}  // namespace
}  // namespace zolt::platform
