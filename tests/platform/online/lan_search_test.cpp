/*
 * Runs LAN searches over real sockets, first between loopback addresses of one machine, then
 * between two network namespaces where only a broadcast can reach the host. In both a searcher
 * sends its request and then polls, while the same thread runs the host's callbacks so that it can
 * answer. Answers come out of the poll one at a time, followed by a single completion. The last
 * test needs no network and checks how a game server's id is built from its address and port.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/online/enet_online_client.h"

namespace zolt::platform {
namespace {

// Two addresses of the loopback network let the host and the searcher use the same port numbers on
// one machine without colliding.
constexpr uint32_t host_address = 0x7F000002;  // 127.0.0.2
constexpr uint32_t searcher_address = 0x7F000003;

// The range asked covers the host, the searcher itself and two addresses where this test starts
// nothing, so a search also has to cope with silence.
EnetSettings settings_at(uint32_t address, uint32_t account, uint16_t game_port) {
    EnetSettings settings;
    settings.account = account;
    settings.bind_address = address;
    settings.game_port = game_port;
    settings.query_port = static_cast<uint16_t>(game_port + 1);
    settings.lan_first = 0x7F000001;
    settings.lan_last = 0x7F000004;
    return settings;
}

// Real datagrams on loopback: a game server at 127.0.0.2 and a searcher at
// 127.0.0.3 that asks 127.0.0.1 to 127.0.0.4.
class LanSearchTest : public testing::Test {
protected:
    void SetUp() override {
        std::string message;
        for (uint32_t attempt = 0; attempt < 20; ++attempt) {
            // Ports from 45000 to 48999: process id 1000 tries 45000 + 13000 % 4000 = 46000 first,
            // then 46097.
            port_ = static_cast<uint16_t>(45000 + (getpid() * 13 + attempt * 97) % 4000);
            if (host_.start(settings_at(host_address, 1, port_), &message) && host_.start_game_server(&message)) {
                break;
            }
            // start may have succeeded before start_game_server failed, so the client is stopped
            // before the next port. Setting port_ back to 0 is what tells a last failed attempt
            // from a success after the loop.
            host_.stop();
            port_ = 0;
        }
        ASSERT_NE(port_, 0) << message;
        ASSERT_TRUE(searcher_.start(settings_at(searcher_address, 2, port_), &message)) << message;
    }

    // Polls until the refresh completes, at most two seconds.
    std::vector<ServerItem> search() {
        std::vector<ServerItem> found;
        EXPECT_TRUE(searcher_.request_lan_server_list(searcher_.get_app_id()));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < limit) {
            host_.run_callbacks();
            ServerItem item;
            const LanSearchAnswer answer = searcher_.poll_lan_server_list(&item);
            if (answer == LanSearchAnswer::responded) {
                found.push_back(item);
            } else if (answer == LanSearchAnswer::complete) {
                complete_ = true;
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return found;
    }

    uint16_t port_ = 0;
    EnetOnlineClient host_;
    EnetOnlineClient searcher_;
    bool complete_ = false;
};

TEST_F(LanSearchTest, AnAdvertisingServerAnswersWithItsDetailsAndTheRefreshEnds) {
    ServerItem details;
    std::strcpy(details.name, "Host's game");
    std::strcpy(details.map, "dunes");
    std::strcpy(details.tags, "dm");
    details.players = 2;
    details.max_players = 8;
    details.version = 1253727461;
    // Set before the search, as the host answers only once it has something to advertise. The
    // details carry no address, port or id; those in the result are filled in on the way.
    host_.set_game_server_details(details);

    const std::vector<ServerItem> found = search();
    EXPECT_TRUE(complete_);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].name, "Host's game");
    EXPECT_STREQ(found[0].map, "dunes");
    EXPECT_EQ(found[0].players, 2u);
    EXPECT_EQ(found[0].app_id, host_.get_app_id());
    // Who answered comes from where the answer came from.
    EXPECT_EQ(found[0].address, host_address);
    EXPECT_EQ(found[0].game_port, port_);
    EXPECT_EQ(found[0].id, host_.get_game_server_id());
    // Completion is reported once; afterwards the search is over and the poll has nothing more to
    // say. details serves here only as a place to write to.
    EXPECT_EQ(searcher_.poll_lan_server_list(&details), LanSearchAnswer::none);
}

// The host runs but was given no details. The search must still complete, so its end cannot depend
// on an answer.
TEST_F(LanSearchTest, AServerWithNothingToAdvertiseStaysQuiet) {
    EXPECT_TRUE(search().empty());
    EXPECT_TRUE(complete_);
}

TEST_F(LanSearchTest, ACancelledSearchAnswersNothing) {
    ASSERT_TRUE(searcher_.request_lan_server_list(searcher_.get_app_id()));
    searcher_.cancel_lan_server_list();
    ServerItem item;
    // none, not complete: a cancelled search does not report an end either.
    EXPECT_EQ(searcher_.poll_lan_server_list(&item), LanSearchAnswer::none);
}

// Two machines of one LAN: network namespaces joined by a veth pair, each
// end with an address of 10.213.0.0/24, so that a search goes out as a
// broadcast and nothing but broadcast can find the host.
constexpr uint32_t veth_host_address = 0x0AD50001;      // 10.213.0.1
constexpr uint32_t veth_searcher_address = 0x0AD50002;  // 10.213.0.2
constexpr uint16_t veth_game_port = 27015;

bool run_quietly(const std::string& command) {
    // Output is thrown away because a failure is expected where the rights or the tool are
    // missing; only the exit status counts.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Owns the two namespaces and the link between them. Anything that uses them has to be finished
// before this goes away.
class TwoMachineLan {
public:
    TwoMachineLan() {
        // The process id keeps runs side by side apart. The link names have short prefixes because
        // Linux allows an interface name 15 characters: three letters and a process id of seven
        // digits make 10.
        const std::string tag = std::to_string(getpid());
        host_ = "zolt_lan_host_" + tag;
        searcher_ = "zolt_lan_search_" + tag;
        const std::string host_link = "zlh" + tag;
        const std::string searcher_link = "zls" + tag;
        // Each command needs those before it, and the chain stops at the first that fails, so
        // made_ is true only for a complete LAN. The addresses must match the two veth constants
        // above.
        made_ =
            run_quietly("ip netns add " + host_) && run_quietly("ip netns add " + searcher_) &&
            run_quietly("ip link add " + host_link + " netns " + host_ + " type veth peer name " + searcher_link +
                        " netns " + searcher_) &&
            run_quietly("ip -n " + host_ + " addr add 10.213.0.1/24 broadcast 10.213.0.255 dev " + host_link) &&
            run_quietly("ip -n " + searcher_ + " addr add 10.213.0.2/24 broadcast 10.213.0.255 dev " + searcher_link) &&
            run_quietly("ip -n " + host_ + " link set " + host_link + " up") &&
            run_quietly("ip -n " + searcher_ + " link set " + searcher_link + " up");
    }
    ~TwoMachineLan() {
        // Run even when the setup failed halfway, since the first namespace may exist without the
        // second. Deleting a namespace also removes its end of the link.
        run_quietly("ip netns del " + host_);
        run_quietly("ip netns del " + searcher_);
    }

    bool is_made() const { return made_; }
    const std::string& host() const { return host_; }
    const std::string& searcher() const { return searcher_; }

private:
    std::string host_;
    std::string searcher_;
    bool made_ = false;
};

// Moves the calling thread into the namespace; sockets it opens stay there.
bool enter_namespace(const std::string& name) {
    // ip netns add puts a file for each namespace under /run/netns. The descriptor is needed only
    // for the setns call and can be closed whatever its result.
    const int descriptor = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool entered = setns(descriptor, CLONE_NEWNET) == 0;
    close(descriptor);
    return entered;
}

// query_port is left at its default for both machines, so the searcher and the host agree on it
// without its being named here.
EnetSettings lan_settings(uint32_t address, uint32_t account) {
    EnetSettings settings;
    settings.account = account;
    settings.bind_address = address;
    settings.game_port = veth_game_port;
    // Nothing listens on loopback here: only the broadcast can find the host.
    settings.lan_first = 0x7F000001;
    settings.lan_last = 0x7F000001;
    return settings;
}

TEST(LanBroadcast, ASearchFindsAndReachesAGameOnAnotherMachineOfTheLan) {
    // Declared before the thread, which is joined below, so the namespaces outlast both clients
    // and their sockets.
    TwoMachineLan lan;
    if (!lan.is_made()) {
        GTEST_SKIP() << "network namespaces and veth pairs cannot be made here (needs root and ip)";
    }
    std::string host_failure;
    std::string searcher_failure;
    std::vector<ServerItem> found;
    bool complete = false;
    ServerQueryState queried = ServerQueryState::none;
    // One thread plays both machines, stepping into each namespace to open
    // that machine's sockets (which stay there) and to list its interfaces.
    std::thread machines([&] {
        EnetOnlineClient host;
        EnetOnlineClient searcher;
        // The order matters: a socket belongs to the namespace its thread is in when it is opened,
        // so the thread enters first and starts the host after.
        if (!enter_namespace(lan.host()) || !host.start(lan_settings(veth_host_address, 1), &host_failure) ||
            !host.start_game_server(&host_failure)) {
            // Added to whatever start reported, because entering the namespace fails without a
            // message and the check after the join looks for a text that is not empty.
            host_failure += " (the host could not start)";
            return;
        }
        ServerItem details;
        std::strcpy(details.name, "Across the LAN");
        std::strcpy(details.map, "dunes");
        details.max_players = 4;
        details.version = 1253727461;
        host.set_game_server_details(details);
        // From here on the thread is on the searcher's machine. The host's callbacks still run
        // from it, over sockets that stay in the first namespace.
        if (!enter_namespace(lan.searcher()) ||
            !searcher.start(lan_settings(veth_searcher_address, 2), &searcher_failure) ||
            !searcher.request_lan_server_list(searcher.get_app_id())) {
            searcher_failure += " (the search could not start)";
            return;
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!complete && std::chrono::steady_clock::now() < limit) {
            host.run_callbacks();
            ServerItem item;
            const LanSearchAnswer answer = searcher.poll_lan_server_list(&item);
            if (answer == LanSearchAnswer::responded) {
                found.push_back(item);
            }
            complete = answer == LanSearchAnswer::complete;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The id the search gave reaches the host over the veth: a server
        // query travels as a peer-to-peer connection to it.
        if (found.size() != 1 || !searcher.ping_server(found[0].address, found[0].query_port)) {
            return;
        }
        const auto query_limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < query_limit) {
            host.run_callbacks();
            ServerItem answer;
            queried = searcher.poll_server_query(&answer);
            // Any state but running is final. If the 10 seconds pass first, queried is left at
            // running and the last check fails.
            if (queried != ServerQueryState::running) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The results are plain locals written by the thread without a lock; they may be read only
    // after this. The thread also confines setns, which moves just its caller, so the rest of the
    // process keeps its own network.
    machines.join();

    ASSERT_TRUE(host_failure.empty()) << host_failure;
    ASSERT_TRUE(searcher_failure.empty()) << searcher_failure;
    EXPECT_TRUE(complete);
    ASSERT_EQ(found.size(), 1u) << "one host answers once, however many ways the search reached it";
    EXPECT_STREQ(found[0].name, "Across the LAN");
    EXPECT_EQ(found[0].address, veth_host_address);
    EXPECT_EQ(found[0].game_port, veth_game_port);
    EXPECT_EQ(found[0].id, make_game_server_id_for(veth_host_address, veth_game_port));
    EXPECT_EQ(queried, ServerQueryState::answered);
}

TEST(LanBroadcast, AGameServerIdNamesItsWholeAddressAndPort) {
    const OnlineId lan = make_game_server_id_for(0xC0A80117, 27015);  // 192.168.1.23
    // Differs from the first only in the second octet, 169 against 168. An id made from the low 16
    // bits, 0x0117 in both, would confuse the two.
    const OnlineId neighbour = make_game_server_id_for(0xC0A90117, 27015);
    EXPECT_TRUE(is_valid_online_id(lan));
    EXPECT_NE(lan, neighbour);
    EXPECT_NE(lan, make_game_server_id_for(0xC0A80117, 27016));
    // The low 32 bits of the id are the address itself, so the port has to be told apart by the
    // bits above them.
    EXPECT_EQ(static_cast<uint32_t>(lan), 0xC0A80117u);
}

}  // namespace
}  // namespace zolt::platform
