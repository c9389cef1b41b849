// The directory connection under TLS, between the game's client and the
// service program: what crosses the wire is never the account key or a
// token in clear, a service whose key changed is refused by name, and
// clients that cannot or will not finish a handshake cost the others
// nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/online/account_key_file.h"
#include "platform/online/directory_online_client.h"
#include "support/online_service_fixture.h"

namespace zolt::test {
namespace {

using namespace online_protocol;
using TlsClock = std::chrono::steady_clock;

int64_t tls_elapsed_ms(TlsClock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TlsClock::now() - since).count();
}

// A loopback relay on a port of its own that keeps every byte it passes,
// both ways: what somebody on the path would see. It can be turned to
// another service, as somebody posing as the service would.
class RecordingRelay {
public:
    explicit RecordingRelay(uint16_t target) : target_(target) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 16) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~RecordingRelay() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    uint16_t port() const { return port_; }
    void turn_to(uint16_t target) { target_ = target; }
    std::string seen() {
        const std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

private:
    void run() {
        std::vector<std::pair<int, int>> pairs;  // client, service
        while (!stop_) {
            std::vector<pollfd> polled{{listener_, POLLIN, 0}};
            for (const auto& [client, service] : pairs) {
                polled.push_back({client, POLLIN, 0});
                polled.push_back({service, POLLIN, 0});
            }
            if (poll(polled.data(), polled.size(), 20) <= 0) {
                continue;
            }
            const size_t polled_pairs = pairs.size();
            if (polled[0].revents & POLLIN) {
                const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int service = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(target_.load());
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (client >= 0 && connect(service, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    pairs.emplace_back(client, service);
                } else {
                    close(client);
                    close(service);
                }
            }
            std::vector<size_t> ended;
            for (size_t at = 0; at < polled_pairs; ++at) {
                for (int side = 0; side < 2; ++side) {
                    if (!(polled[1 + 2 * at + side].revents & (POLLIN | POLLHUP | POLLERR))) {
                        continue;
                    }
                    const int from = side == 0 ? pairs[at].first : pairs[at].second;
                    const int to = side == 0 ? pairs[at].second : pairs[at].first;
                    char buffer[16384];
                    const ssize_t got = recv(from, buffer, sizeof buffer, 0);
                    if (got <= 0) {
                        ended.push_back(at);
                        break;
                    }
                    {
                        const std::lock_guard<std::mutex> guard(lock_);
                        seen_.append(buffer, static_cast<size_t>(got));
                    }
                    send(to, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
                }
            }
            for (auto at = ended.rbegin(); at != ended.rend(); ++at) {
                close(pairs[*at].first);
                close(pairs[*at].second);
                pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(*at));
            }
        }
        for (const auto& [client, service] : pairs) {
            close(client);
            close(service);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<uint16_t> target_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::string seen_;
};

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : bytes) {
        hex.push_back(digits[static_cast<unsigned char>(byte) >> 4]);
        hex.push_back(digits[static_cast<unsigned char>(byte) & 0xF]);
    }
    return hex;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A start of the game's directory client, as the game makes it: the
// account key and the pin file in the player's folder.
struct GameStart {
    platform::DirectoryOnlineClient client;
    std::string message;
    bool started = false;

    GameStart(uint16_t port, const std::string& folder, const platform::DirectorySecurity& security) {
        platform::DirectorySettings directory;
        directory.port = port;
        directory.account_key_file = folder + "/Account.key";
        directory.security = security;
        if (directory.security.pin_file.empty() && !directory.security.plain) {
            directory.security.pin_file = folder + "/KnownServices.txt";
        }
        platform::EnetSettings settings;
        settings.persona_name = "Adalovelace";
        started = client.start(directory, settings, &message);
    }
};

TEST(OnlineTls, TheAccountKeyAndTheTokenNeverCrossTheWireInClear) {
    const TemporaryFolder player;
    ScratchFolder folder("zolt-online-tls-wire");
    ServiceProcess service;
    ASSERT_EQ(service.start(folder.path(), ServiceSettings{}), "");
    ASSERT_EQ(service.fingerprint().rfind("sha256:", 0), 0u) << service.fingerprint();
    RecordingRelay relay(service.port());
    ASSERT_NE(relay.port(), 0);
    std::string token;
    {
        // The first start makes the account (its key comes back from the
        // service); the second logs on with it.
        GameStart first(relay.port(), player.get_folder().string(), {});
        ASSERT_TRUE(first.started) << first.message;
        EXPECT_TRUE(first.client.made_new_account());
    }
    {
        GameStart again(relay.port(), player.get_folder().string(), {});
        ASSERT_TRUE(again.started) << again.message;
        EXPECT_FALSE(again.client.made_new_account());
        token = again.client.token();
    }
    std::string key;
    std::string problem;
    ASSERT_EQ(platform::read_account_key(player.get_path("Account.key"), &key, &problem),
              platform::AccountKeyFile::found)
        << problem;
    const std::string wire = relay.seen();
    ASSERT_GT(wire.size(), 1000u);
    EXPECT_EQ(wire.find(key), std::string::npos) << "the account key crossed in clear";
    EXPECT_EQ(wire.find(to_hex(key)), std::string::npos);
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(wire.find(token), std::string::npos) << "the session token crossed in clear";
    EXPECT_EQ(wire.find("Adalovelace"), std::string::npos) << "the player's name crossed in clear";
    // The pin names the relay's address, as the game knows the service.
    EXPECT_EQ(file_bytes(player.get_path("KnownServices.txt")),
              "127.0.0.1:" + std::to_string(relay.port()) + " " + service.fingerprint() + "\n");

    // The same watch on a service set to plain TCP sees the key: the
    // relay does see what passes.
    ScratchFolder plain_folder("zolt-online-tls-wire-plain");
    ServiceSettings plain;
    plain.plain = true;
    ServiceProcess plain_service;
    ASSERT_EQ(plain_service.start(plain_folder.path(), plain), "");
    EXPECT_EQ(plain_service.fingerprint(), "");
    RecordingRelay plain_relay(plain_service.port());
    const TemporaryFolder plain_player;
    platform::DirectorySecurity in_clear;
    in_clear.plain = true;
    for (int start = 0; start < 2; ++start) {
        GameStart game(plain_relay.port(), plain_player.get_folder().string(), in_clear);
        ASSERT_TRUE(game.started) << game.message;
    }
    ASSERT_EQ(platform::read_account_key(plain_player.get_path("Account.key"), &key, &problem),
              platform::AccountKeyFile::found);
    EXPECT_NE(plain_relay.seen().find(key), std::string::npos);
}

TEST(OnlineTls, AServiceWhoseKeyChangedIsRefusedByName) {
    const TemporaryFolder player;
    ScratchFolder first_folder("zolt-online-tls-first");
    ScratchFolder other_folder("zolt-online-tls-other");
    ServiceProcess service;
    ASSERT_EQ(service.start(first_folder.path(), ServiceSettings{}), "");
    const std::string fingerprint = service.fingerprint();
    RecordingRelay relay(service.port());
    const std::string pins = player.get_path("KnownServices.txt");
    platform::OnlineId user = 0;
    {
        GameStart first(relay.port(), player.get_folder().string(), {});
        ASSERT_TRUE(first.started) << first.message;
        user = first.client.get_user_id();
    }
    const std::string pinned = file_bytes(pins);
    // The service keeps its key across restarts, so its players know it
    // again.
    service.stop();
    ASSERT_EQ(service.start(first_folder.path(), ServiceSettings{}), "");
    EXPECT_EQ(service.fingerprint(), fingerprint);
    relay.turn_to(service.port());
    {
        GameStart again(relay.port(), player.get_folder().string(), {});
        ASSERT_TRUE(again.started) << again.message;
        EXPECT_EQ(again.client.get_user_id(), user);
    }

    // Another service at the same address, with a key of its own: the game
    // says which service and which file, sends it nothing (no new account
    // is made there), and the pin stays.
    ServiceProcess impostor;
    ASSERT_EQ(impostor.start(other_folder.path(), ServiceSettings{}), "");
    ASSERT_NE(impostor.fingerprint(), fingerprint);
    relay.turn_to(impostor.port());
    const std::string service_name = "127.0.0.1:" + std::to_string(relay.port());
    {
        GameStart refused(relay.port(), player.get_folder().string(), {});
        EXPECT_FALSE(refused.started);
        EXPECT_NE(refused.message.find("directory service at " + service_name + " is not the one pinned in " + pins),
                  std::string::npos)
            << refused.message;
        EXPECT_NE(refused.message.find(fingerprint), std::string::npos) << refused.message;
        EXPECT_NE(refused.message.find(impostor.fingerprint()), std::string::npos) << refused.message;
    }
    EXPECT_EQ(file_bytes(pins), pinned);
    // Had the key gone to it, the impostor would have refused it, and the
    // game would have set it aside for a new account there.
    EXPECT_FALSE(std::filesystem::exists(player.get_path("Account.key.old")));

    // A fingerprint the player gave (the Online page or online_directory)
    // is held to as well, pin or none.
    platform::DirectorySecurity given;
    given.fingerprint = fingerprint;
    given.pin_file = player.get_path("other-pins.txt");
    {
        GameStart refused(relay.port(), player.get_folder().string(), given);
        EXPECT_FALSE(refused.started);
        EXPECT_NE(refused.message.find("directory service at " + service_name + " is not the one meant"),
                  std::string::npos)
            << refused.message;
    }
    relay.turn_to(service.port());
    {
        GameStart right(relay.port(), player.get_folder().string(), given);
        EXPECT_TRUE(right.started) << right.message;
    }
    // Removing the line accepts the new key, and pins it.
    std::filesystem::remove(pins);
    relay.turn_to(impostor.port());
    {
        GameStart accepted(relay.port(), player.get_folder().string(), {});
        EXPECT_TRUE(accepted.started) << accepted.message;
    }
    EXPECT_EQ(file_bytes(pins), service_name + " " + impostor.fingerprint() + "\n");
}

TEST(OnlineTls, ClientsThatDoNotFinishAHandshakeCostOthersNothing) {
    ScratchFolder folder("zolt-online-tls-stall");
    ServiceProcess service;
    ASSERT_EQ(service.start(folder.path(), ServiceSettings{}), "");

    // A client speaking plain TCP to a TLS service is closed, and the
    // game's client set to plain says the service closed the connection.
    RawConnection plain_bytes(service.port());
    Message hello;
    hello.type = MessageType::hello;
    hello.number = protocol_version;
    hello.name = "plain";
    ASSERT_TRUE(plain_bytes.send_bytes(frame_of(hello)));
    EXPECT_TRUE(plain_bytes.wait_closed(5000));
    DirectoryUser plain_user;
    platform::DirectorySecurity plain;
    plain.plain = true;
    plain_user.client().set_security(plain);
    ASSERT_TRUE(plain_user.client().connect(loopback_address(), service.port(), "", "plain"));
    EXPECT_FALSE(plain_user.welcomed());
    const std::string lost = plain_user.wait_lost();
    EXPECT_TRUE(lost.find("closed the connection") != std::string::npos ||
                lost.find("Connection reset") != std::string::npos)
        << lost;

    // Clients that connect and never finish (or never start) a handshake,
    // more than a loop runs at once, from addresses and networks (127.N.0.2)
    // within their shares.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 300; ++i) {
        const uint32_t source = 0x7F000002u | static_cast<uint32_t>(1 + i % 10) << 16;
        stalled.push_back(std::make_unique<RawConnection>(service.port(), source));
        ASSERT_TRUE(stalled.back()->is_open());
        if (i % 2 == 0) {
            // The first bytes of a TLS record, and no more.
            stalled.back()->send_bytes({0x16, 0x03, 0x01, 0x02});
        }
    }
    // A player is welcomed all the same, at once.
    const TlsClock::time_point started = TlsClock::now();
    DirectoryUser player;
    ASSERT_TRUE(player.connect(service.port())) << player.wait_lost();
    EXPECT_LT(tls_elapsed_ms(started), 2000);
    // Every stalled handshake is given up in time, the oldest first when
    // there are too many.
    const TlsClock::time_point waiting = TlsClock::now();
    for (auto& connection : stalled) {
        EXPECT_TRUE(connection->wait_closed(std::max<int64_t>(100, 15000 - tls_elapsed_ms(waiting))));
    }
    EXPECT_LT(tls_elapsed_ms(waiting), 15000);
    EXPECT_NE(service.error_output().find("TLS handshake"), std::string::npos) << service.error_output();
    Message created;
    EXPECT_EQ(player.wait_reply(player.session().create_lobby(lobby_public, 2), &created), result_ok);

    // The game's TLS client against a service set to plain TCP says what to
    // write.
    ScratchFolder plain_folder("zolt-online-tls-plain-service");
    ServiceSettings plain_settings;
    plain_settings.plain = true;
    ServiceProcess plain_service;
    ASSERT_EQ(plain_service.start(plain_folder.path(), plain_settings), "");
    DirectoryUser tls_user;
    tls_user.client().set_security({});
    ASSERT_TRUE(tls_user.client().connect(loopback_address(), plain_service.port(), "", "tls"));
    EXPECT_NE(tls_user.wait_lost().find("needs \"plain\" after its address"), std::string::npos);
}

}  // namespace
}  // namespace zolt::test
