// The sample's two-player mode on the online directory service as it runs:
// the service on loopback (on a SQLite store, and on a PostgreSQL server the
// test starts), a hosting game program and a joining one, and an intruder
// played by the test. The host opens a lobby; the player finds it by a lobby
// search, enters it, takes its ticket and plays; an intruder with a forged
// ticket or another user's is refused; the lobby's "count" follows the
// player joining and leaving; and once the host has ended, its lobby and its
// game server are gone within three seconds. Every wait ends on an event.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/online/directory_online_client.h"
#include "support/child_process.h"
#include "support/online_service_fixture.h"
#include "support/two_player_game.h"
#include "zolt/network/game_list.h"
#include "zolt/network/scripted_peer.h"

namespace zolt {
namespace {

using online_protocol::LobbyPair;
using online_protocol::LobbySnapshot;
using online_protocol::Message;
using online_protocol::MessageType;
using test::DirectoryUser;

std::string address_text(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFFu) + "." +
           std::to_string((address >> 8) & 0xFFu) + "." + std::to_string(address & 0xFFu);
}

std::string find_value(const LobbySnapshot& lobby, const std::string& key) {
    for (const LobbyPair& pair : lobby.data) {
        if (pair.key == key) {
            return pair.value;
        }
    }
    return {};
}

// Watches the game's lobbies by searching as the game does, each search
// after the answer to the last one.
class LobbyWatcher {
public:
    bool connect(uint16_t port) { return user_.connect(port, "", "watcher"); }
    DirectoryUser& user() { return user_; }

    // The lobbies of the game's version; false when no answer came.
    bool search(std::vector<LobbySnapshot>* lobbies) {
        const uint32_t request =
            user_.session().request_lobby_list({{"version", std::to_string(network::listed_game_version)}}, 10);
        Message list;
        if (!user_.wait_for(MessageType::lobby_list, &list, [&](const Message& m) { return m.request == request; })) {
            return false;
        }
        *lobbies = list.lobbies;
        return true;
    }

    // Searches until the lobbies pass the test; false after the deadline.
    bool wait_until(const std::function<bool(const std::vector<LobbySnapshot>&)>& done, int deadline_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
        std::vector<LobbySnapshot> lobbies;
        while (std::chrono::steady_clock::now() < deadline) {
            if (search(&lobbies) && done(lobbies)) {
                return true;
            }
            // Spaced out by what the service sends meanwhile, within its
            // message budget.
            user_.pump(20);
        }
        return false;
    }

private:
    DirectoryUser user_;
};

// Joins its thread however the test ends.
struct Joiner {
    std::thread thread;
    ~Joiner() {
        if (thread.joinable()) {
            thread.join();
        }
    }
};

// One player that the test plays over ENet against the hosting program:
// connect, hello, a join request with the given ticket; the refusal's
// reason, or -1 when none came.
int try_to_join(platform::DirectoryOnlineClient& intruder, platform::OnlineId server, const std::string& ticket) {
    platform::PeerNetworking& networking = *intruder.get_client_networking();
    networking.accept_session(server);
    test::ScriptedPeer peer(networking, server);
    std::vector<test::PeerMessage> heard;
    const auto wait_for = [&](uint32_t kind) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            intruder.run_callbacks();
            for (const test::PeerMessage& message : peer.receive()) {
                heard.push_back(message);
                if (message.kind == kind) {
                    return true;
                }
            }
            ::poll(nullptr, 0, 5);
        }
        return false;
    };
    peer.send_control(network::ControlCode::connect_request);
    if (!wait_for(test::control_kind + static_cast<uint32_t>(network::ControlCode::accepted))) {
        ADD_FAILURE() << "the host did not take the connect request";
        return -1;
    }
    peer.send_system(network::SystemMessageId::hello, {network::protocol_version});
    if (!wait_for(static_cast<uint32_t>(network::SystemMessageId::accepted))) {
        ADD_FAILURE() << "the host did not answer hello";
        return -1;
    }
    peer.send_system(network::SystemMessageId::join_request, test::ScriptedPeer::join_request_bytes("Mallory", ticket));
    if (!wait_for(static_cast<uint32_t>(network::SystemMessageId::refusal))) {
        ADD_FAILURE() << "the intruder was not refused";
        return -1;
    }
    return heard.back().payload.empty() ? -1 : heard.back().payload[0];
}

class LobbyGame : public ::testing::TestWithParam<std::string> {
protected:
    static void TearDownTestSuite() { postgres_.reset(); }

    void SetUp() override {
        folder_ = std::make_unique<test::ScratchFolder>("zolt-lobby-game");
        settings_.store = GetParam();
        if (GetParam() == "postgres") {
            if (!postgres_) {
                postgres_ = std::make_unique<test::PostgresServer>();
                postgres_problem_ = postgres_->start(&postgres_missing_);
            }
            if (postgres_missing_) {
                GTEST_SKIP() << "PostgreSQL store not tested: " << postgres_problem_;
            }
            ASSERT_EQ(postgres_problem_, "");
            settings_.postgres = postgres_->create_database("lobby_game");
            ASSERT_NE(settings_.postgres, "");
        }
        ASSERT_EQ(service_.start(folder_->path(), settings_), "");
    }

    static std::unique_ptr<test::PostgresServer> postgres_;
    static std::string postgres_problem_;
    static bool postgres_missing_;
    std::unique_ptr<test::ScratchFolder> folder_;
    test::ServiceSettings settings_;
    test::ServiceProcess service_;
};

std::unique_ptr<test::PostgresServer> LobbyGame::postgres_;
std::string LobbyGame::postgres_problem_;
bool LobbyGame::postgres_missing_ = false;

TEST_P(LobbyGame, APlayerFindsTheHostsLobbyAndPlaysWhileIntrudersAreRefused) {
    const test::TemporaryFolder host_folder;
    const test::TemporaryFolder player_folder;
    test::make_two_player_folder(host_folder);
    test::make_two_player_folder(player_folder);
    // Addresses of their own keep the test apart from others running.
    const uint32_t network = 2 + static_cast<uint32_t>(getpid() + (GetParam() == "postgres" ? 1 : 0)) % 250;
    const uint32_t host_address = 0x7F000001u | network << 8;
    const std::string directory = "127.0.0.1:" + std::to_string(service_.port());

    LobbyWatcher watcher;
    ASSERT_TRUE(watcher.connect(service_.port()));

    test::ChildResult host;
    std::chrono::steady_clock::time_point host_ended;
    std::thread host_thread([&] {
        host = test::run_program(
            ZOLT_BINARY_PATH,
            test::make_two_player_run(host_folder, {"+host", address_text(host_address), "+directory", directory}));
        host_ended = std::chrono::steady_clock::now();
    });
    Joiner host_joiner{std::move(host_thread)};

    // The host's lobby, with its keys and its game server, counting the host.
    LobbySnapshot lobby;
    ASSERT_TRUE(watcher.wait_until(
        [&](const std::vector<LobbySnapshot>& lobbies) {
            if (lobbies.size() != 1 || lobbies[0].server_id == 0) {
                return false;
            }
            lobby = lobbies[0];
            return true;
        },
        60000))
        << "no lobby\n"
        << service_.error_output();
    EXPECT_EQ(find_value(lobby, "count"), "1");
    EXPECT_EQ(find_value(lobby, "count_limit"), "2");
    EXPECT_EQ(find_value(lobby, "map"), "level");
    EXPECT_EQ(find_value(lobby, "private"), "0");
    EXPECT_EQ(lobby.server_address, host_address);
    EXPECT_EQ(lobby.server_port, 27015);

    // Intruders: a forged ticket, and a ticket another user took.
    platform::DirectoryOnlineClient intruder;
    {
        platform::DirectorySettings reach;
        reach.port = service_.port();
        platform::EnetSettings settings;
        settings.persona_name = "Mallory";
        settings.bind_address = host_address + 2;
        std::string message;
        ASSERT_TRUE(intruder.start(reach, settings, &message)) << message;
    }
    const platform::OnlineId server_peer = platform::make_game_server_id_for(host_address, 27015);
    DirectoryUser other;
    ASSERT_TRUE(other.connect(service_.port(), "", "other"));
    Message others_ticket;
    ASSERT_EQ(other.wait_reply(other.session().request_ticket(lobby.server_id, lobby.server_address, lobby.server_port),
                               &others_ticket),
              online_protocol::result_ok);
    std::string forged = others_ticket.token;
    forged[forged.size() / 2] ^= 0x55;
    EXPECT_EQ(try_to_join(intruder, server_peer, forged), 5) << "forged ticket";
    EXPECT_EQ(try_to_join(intruder, server_peer, others_ticket.token), 5) << "another user's ticket";

    // The player finds the game by its lobby and joins: the lobby counts
    // two, then one again once the player has left.
    test::ChildResult player;
    Joiner player_joiner{std::thread([&] {
        player = test::run_program(
            ZOLT_BINARY_PATH, test::make_two_player_run(
                                  player_folder, {"+join", address_text(host_address + 1), "+directory", directory}));
    })};
    const auto count_is = [](const char* count) {
        return [count](const std::vector<LobbySnapshot>& lobbies) {
            return lobbies.size() == 1 && find_value(lobbies[0], "count") == count;
        };
    };
    EXPECT_TRUE(watcher.wait_until(count_is("2"), 90000)) << "the player was never counted";
    EXPECT_TRUE(watcher.wait_until(count_is("1"), 90000)) << "the player's leave was never counted";
    player_joiner.thread.join();
    host_joiner.thread.join();

    // The host's game server and lobby end with it, within three seconds.
    const auto deadline = host_ended + std::chrono::seconds(3);
    const auto left_ms = [&] {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    };
    EXPECT_TRUE(watcher.wait_until([](const std::vector<LobbySnapshot>& lobbies) { return lobbies.empty(); },
                                   std::max(left_ms(), 1)))
        << "the lobby outlived its host";
    const uint32_t listing = watcher.user().session().request_server_list(1);
    Message servers;
    ASSERT_TRUE(watcher.user().wait_for(MessageType::server_list, &servers,
                                        [&](const Message& m) { return m.request == listing; }));
    EXPECT_TRUE(servers.servers.empty()) << "the game server outlived its host";
    EXPECT_LE(left_ms(), 3000);

    EXPECT_TRUE(host.exited);
    EXPECT_EQ(host.exit_code, ExitCode::normal_end) << host.standard_error;
    EXPECT_TRUE(player.exited);
    EXPECT_EQ(player.exit_code, ExitCode::normal_end) << player.standard_error;
    EXPECT_GT(test::read_report(host_folder, "ctf_levels"), 300) << "updates the host took from the player\nhost:\n"
                                                                 << host.standard_error << "\nplayer:\n"
                                                                 << player.standard_error;
    EXPECT_GT(test::read_report(player_folder, "ctf_levels"), 300) << "updates the player took from the host";
    EXPECT_LE(test::read_report(host_folder, "conquest_levels"), 0);
    EXPECT_LE(test::read_report(player_folder, "conquest_levels"), 0);
    test::expect_figure_followed_the_other(host_folder, "host");
    test::expect_figure_followed_the_other(player_folder, "player");
}

INSTANTIATE_TEST_SUITE_P(Stores, LobbyGame, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace zolt
