// Two players who each fill in only the Online page of the launcher: two
// whole sample programs, each with a user folder whose configuration names
// the directory service and the player's name, and no "+" option, started
// at once. They play at two addresses of a network namespace of the test's
// own (each reaches the service at an address of its own, which is the
// address it plays at), search the directory's lobbies before hosting and,
// when both found none and hosted, the host whose game's name orders later
// leaves its own for the other: they end in one game and see each other.
// A third player's game, hosting alone, follows an invitation its player
// accepts in the overlay and joins the inviter's game. Every wait is on the
// games' reports, the service's answers or the end of a program.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "support/child_process.h"
#include "support/online_service_fixture.h"
#include "support/sample_x_game.h"
#include "support/two_player_game.h"
#include "zolt/network/game_list.h"

namespace zolt {
namespace {

constexpr auto matchmaking_patience = std::chrono::seconds(150);

// One player's game, run in a thread until the test stops it; its
// configuration holds only the online page's two values (the report the
// watcher writes goes into it too).
class ConfiguredGame {
public:
    ConfiguredGame(const test::PlayWalk* walk, const std::string& directory, const std::string& name) {
        test::make_play_folder(folder_, walk);
        std::ofstream(folder_.get_path("result.txt"))
            << "online_directory = \"" << directory << "\" ;\r\nonline_name = \"" << name << "\" ;\r\n";
        run_ = test::make_two_player_run(folder_, {});
        run_.terminate_after_milliseconds =
            static_cast<int>(std::chrono::milliseconds(4 * matchmaking_patience).count());
        run_.timeout_milliseconds = run_.terminate_after_milliseconds + 30000;
        run_.terminate_when = [this] { return stop_.load(); };
        thread_ = std::thread([this] {
            result_ = test::run_program(ZOLT_BINARY_PATH, run_);
            ended_.store(true);
        });
    }
    ~ConfiguredGame() { stop(); }

    test::PlaySeen seen() const { return test::read_play_seen(folder_); }
    bool has_ended() const { return ended_.load(); }
    const test::ChildResult& stop() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
        return result_;
    }

private:
    test::TemporaryFolder folder_;
    test::ProgramRun run_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    test::ChildResult result_;
    std::thread thread_;
};

bool sees_the_other_stand(const test::PlaySeen& seer, const test::PlaySeen& other) {
    return other.walk == 2 && seer.other_shown && std::abs(seer.other_x - other.x) < 0.05f &&
           std::abs(seer.other_y - other.y) < 0.05f;
}

std::string describe_seen(const char* who, const test::PlaySeen& seen) {
    return std::string(who) + ": at (" + std::to_string(seen.x) + ", " + std::to_string(seen.y) + ") walk " +
           std::to_string(seen.walk) + ", the other " + (seen.other_shown ? "shown" : "hidden") + " at (" +
           std::to_string(seen.other_x) + ", " + std::to_string(seen.other_y) + ")\n";
}

// Writes the whole text into a file of /proc; false when it could not.
bool write_process_file(const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.flush();
    return static_cast<bool>(file);
}

// A network namespace for this process (it already runs alone), whose
// loopback has the addresses the games reach the service at. Without root,
// a user namespace of its own gives it the right to make one, where the
// system lets users make them; false where neither can be made.
bool enter_namespace_with_addresses(const std::vector<std::string>& addresses) {
    if (unshare(CLONE_NEWNET) != 0) {
        const std::string user = std::to_string(getuid());
        const std::string group = std::to_string(getgid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 || !write_process_file("/proc/self/setgroups", "deny") ||
            !write_process_file("/proc/self/uid_map", "0 " + user + " 1") ||
            !write_process_file("/proc/self/gid_map", "0 " + group + " 1")) {
            return false;
        }
    }
    std::string command = "ip link set lo up";
    for (const std::string& address : addresses) {
        command += " && ip addr add " + address + "/32 dev lo";
    }
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

uint32_t report_value(const test::SampleXGame::Report& report, const char* name) {
    const auto found = report.find(name);
    return found == report.end() ? 0 : found->second;
}

// The lobby of the game with that name, searched as the games search, each
// search after the answer to the last, at least once; false when none came
// within the patience.
bool find_lobby_named(test::DirectoryUser& user, const std::string& name, online_protocol::LobbySnapshot* found,
                      std::chrono::seconds patience = matchmaking_patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (bool first = true; first || std::chrono::steady_clock::now() < deadline; first = false) {
        const uint32_t request =
            user.session().request_lobby_list({{"version", std::to_string(network::listed_game_version)}}, 10);
        online_protocol::Message list;
        if (user.wait_for(online_protocol::MessageType::lobby_list, &list,
                          [&](const online_protocol::Message& m) { return m.request == request; })) {
            for (const online_protocol::LobbySnapshot& lobby : list.lobbies) {
                for (const online_protocol::LobbyPair& pair : lobby.data) {
                    if (pair.key == "name" && pair.value == name) {
                        *found = lobby;
                        return true;
                    }
                }
            }
        }
        user.pump(50);
    }
    return false;
}

TEST(SampleMatchmaking, TwoPlayersWithOnlyTheOnlinePageFilledInStartAtOnceAndEndInOneGame) {
    if (test::run_in_fresh_process()) {
        return;
    }
    const std::string ada_reaches = "127.0.7.1";
    const std::string bo_reaches = "127.0.7.2";
    const std::string cy_reaches = "127.0.7.3";
    if (!enter_namespace_with_addresses({ada_reaches, bo_reaches, cy_reaches})) {
        GTEST_SKIP() << "a network namespace cannot be made here (needs root, or user namespaces, and ip)";
    }
    test::ScratchFolder service_folder("zolt-matchmaking");
    test::ServiceSettings settings;
    settings.records = test::sample_records_path();
    settings.listen_address = "0.0.0.0";
    test::ServiceProcess service;
    ASSERT_EQ(service.start(service_folder.path(), settings), "");
    const std::string port = ":" + std::to_string(service.port());

    const test::PlayWalk ada_walk{3.0f, 2.8f, 0.1f};
    const test::PlayWalk bo_walk{2.6f, 5.4f, -0.3f};
    const test::PlayWalk cy_walk{2.0f, 6.0f, 0.25f};
    ConfiguredGame ada(&ada_walk, ada_reaches + port, "Ada");
    ConfiguredGame bo(&bo_walk, bo_reaches + port, "Bo");
    test::PlaySeen ada_seen, bo_seen;
    const auto deadline = std::chrono::steady_clock::now() + matchmaking_patience;
    bool met = false;
    while (!met && std::chrono::steady_clock::now() < deadline && !ada.has_ended() && !bo.has_ended()) {
        ada_seen = ada.seen();
        bo_seen = bo.seen();
        met = sees_the_other_stand(ada_seen, bo_seen) && sees_the_other_stand(bo_seen, ada_seen);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(met) << describe_seen("Ada", ada_seen) << describe_seen("Bo", bo_seen) << service.error_output();
    if (!met) {
        const test::ChildResult ada_end = ada.stop();
        const test::ChildResult bo_end = bo.stop();
        FAIL() << "Ada:\n" << ada_end.standard_error << "\nBo:\n" << bo_end.standard_error;
    }

    // Cy comes while their game is full, and hosts alone. When the one who
    // joined leaves, two hosts are alone: Cy's game, whose name orders last,
    // leaves its own for the other's, and the two see each other.
    test::DirectoryUser watcher;
    ASSERT_TRUE(watcher.connect(service.port(), "", "watcher"));
    online_protocol::LobbySnapshot shared;
    const bool ada_hosts = find_lobby_named(watcher, "Ada's game", &shared, std::chrono::seconds(0));
    ConfiguredGame cy(&cy_walk, cy_reaches + port, "Cy");
    online_protocol::LobbySnapshot cy_lobby;
    ASSERT_TRUE(find_lobby_named(watcher, "Cy's game", &cy_lobby)) << "Cy's game never hosted";
    ConfiguredGame& host = ada_hosts ? ada : bo;
    const test::ChildResult left = (ada_hosts ? bo : ada).stop();
    EXPECT_TRUE(left.exited) << left.standard_error;
    test::PlaySeen host_seen, cy_seen;
    met = false;
    const auto later = std::chrono::steady_clock::now() + matchmaking_patience;
    while (!met && std::chrono::steady_clock::now() < later && !host.has_ended() && !cy.has_ended()) {
        host_seen = host.seen();
        cy_seen = cy.seen();
        met = sees_the_other_stand(host_seen, cy_seen) && sees_the_other_stand(cy_seen, host_seen);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(met) << describe_seen(ada_hosts ? "Ada" : "Bo", host_seen) << describe_seen("Cy", cy_seen);
}

// The inviter's game: hosts an internet game of two places on the map
// "level" at once, without searching, and loads it once a player joined.
// Reports: 27 hosted, 29 a player joined.
constexpr const char* inviter_host_body = R"(
    reserve 5           ; 0 frames, 1 hosted, 2 a player joined, 3 the settings, 4 the map's name
    set_r0 5
    set_r2 4
    create_object
    push_r0
    pop_local1 3
    push_one
    set_r2 0x03000250   ; mode: internet
    set_property
    push_local1 3
    pop_r0
    push_byte 2
    set_r2 0x03000252   ; player limit
    set_property
    push_local1 3
    call builtin(host_network_game)
    drop1
    push_r0
    pop_local1 1
    set_r0 8
    set_r2 0
    create_object
    push_r0
    pop_local1 4
    append_text "level"
    push_local1 4
    push_zero
    call builtin(set_hosted_map_name)
    drop2
host_frame:
    push_local1 0
    increment
    pop_local1 0
    push_local1 2
    jump_if_not_zero host_report
    call builtin(start_loading_network_game)
    push_r0
    pop_local1 2
host_report:
    push_local1 1
    push_byte 27
    call_local report
    drop2
    push_local1 2
    push_byte 29
    call_local report
    drop2
    push_local1 0
    call_local save_report
    drop1
    set_r0 0xFFFFD498   ; the next frame
    wait
    jump host_frame
)";

// Cy's game, the sample's two-player mode, hosts alone (nothing else is
// there when it searches). Zed's game hosts then; its name orders after
// Cy's, so Cy's game keeps its own. Dee, a member of Zed's lobby and a
// friend of Cy's both ways, invites Cy into it; Cy opens the overlay and accepts with Enter, and Cy's game
// leaves the game it hosts and joins Zed's.
TEST(SampleMatchmaking, AGameHostingAloneFollowsAnAcceptedInvitationIntoTheInvitersGame) {
    if (const std::string why = test::SampleXGame::why_not_runnable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (test::run_in_fresh_process()) {
        return;
    }
    const std::string cy_reaches = "127.0.8.1";
    const std::string zed_reaches = "127.0.8.2";
    if (!enter_namespace_with_addresses({cy_reaches, zed_reaches})) {
        GTEST_SKIP() << "a network namespace cannot be made here (needs root, or user namespaces, and ip)";
    }
    test::ScratchFolder service_folder("zolt-matchmaking-invitation");
    test::ServiceSettings settings;
    settings.records = test::sample_records_path();
    settings.listen_address = "0.0.0.0";
    test::ServiceProcess service;
    ASSERT_EQ(service.start(service_folder.path(), settings), "");
    const std::string port = ":" + std::to_string(service.port());
    test::DirectoryUser dee;
    ASSERT_TRUE(dee.connect(service.port(), "", "Dee"));

    const test::PlayWalk cy_walk{2.6f, 5.4f, -0.3f};
    test::SampleXGame cy;
    cy.add_arguments({"online_directory", cy_reaches + port, "online_name", "Cy"});
    ASSERT_TRUE(cy.is_server_running()) << cy.get_server_failure();
    ASSERT_EQ(cy.start(test::make_play_watcher(&cy_walk).c_str()), "");
    online_protocol::LobbySnapshot cy_lobby;
    ASSERT_TRUE(find_lobby_named(dee, "Cy's game", &cy_lobby)) << "Cy's game never hosted\n" << service.error_output();

    test::SampleXGame zed;
    zed.add_arguments({"online_directory", zed_reaches + port, "online_name", "Zed"});
    if (!test::start_or_skip(zed, inviter_host_body)) {
        return;
    }
    test::SampleXGame::Report zed_seen;
    ASSERT_TRUE(zed.wait_for_report([](const auto& r) { return report_value(r, "dm_levels") == 1; }, &zed_seen))
        << "Zed's game did not host";
    online_protocol::LobbySnapshot zed_lobby;
    ASSERT_TRUE(find_lobby_named(dee, "Zed's game", &zed_lobby)) << service.error_output();

    // Lobby invitations pass between friends both ways: Dee adds Cy, and
    // Cy adds Dee by name on the overlay's friends page (Shift+Tab, F, A).
    online_protocol::Message answer;
    ASSERT_TRUE(
        dee.wait_answer(online_protocol::MessageType::reply, dee.session().add_friend(cy_lobby.owner), &answer));
    ASSERT_EQ(answer.result, online_protocol::result_ok);
    // The overlay opens at one of the game's frames: keys that came before
    // it went to the game, so the page's keys are sent again while Dee is
    // not added.
    cy.xdotool("key shift+Tab");
    bool added_back = false;
    for (int round = 0; round < 150 && !added_back; ++round) {
        if (round % 25 == 0) {
            for (const char* keys : {"key f", "key a", "key shift+d e e", "key Return"}) {
                cy.xdotool(keys);
            }
        }
        online_protocol::Message list;
        ASSERT_TRUE(dee.wait_answer(online_protocol::MessageType::friend_list, dee.session().request_friends(), &list));
        for (const online_protocol::FriendEntry& entry : list.friends) {
            added_back =
                added_back || (entry.user == cy_lobby.owner && entry.state != online_protocol::friend_not_added_back);
        }
        dee.pump(100);
    }
    ASSERT_TRUE(added_back) << "Cy never added Dee back";
    cy.xdotool("key shift+Tab");

    // Into Zed's lobby, the invitation, and out again, leaving Cy its place.
    ASSERT_TRUE(dee.wait_answer(online_protocol::MessageType::reply, dee.session().join_lobby(zed_lobby.id), &answer));
    ASSERT_EQ(answer.result, online_protocol::result_ok);
    ASSERT_TRUE(dee.wait_answer(online_protocol::MessageType::reply,
                                dee.session().invite(cy_lobby.owner, zed_lobby.id, 0, 0), &answer));
    ASSERT_EQ(answer.result, online_protocol::result_ok);
    ASSERT_TRUE(dee.wait_answer(online_protocol::MessageType::reply, dee.session().leave_lobby(zed_lobby.id), &answer));

    // Cy opens the overlay and presses Enter until the invitation, once it
    // arrived, is accepted: then Zed's game has its player.
    cy.xdotool("key shift+Tab");
    bool joined = false;
    test::SampleXGame::Report cy_seen;
    for (int round = 0; round < 60 && !joined; ++round) {
        cy.xdotool("key Return");
        const uint32_t from = report_value(zed_seen, "dm_time_limit");
        joined = zed.wait_for_report(
                     [&](const auto& r) {
                         return report_value(r, "ctf_levels") != 0 || report_value(r, "dm_time_limit") > from + 5;
                     },
                     &zed_seen) &&
                 report_value(zed_seen, "ctf_levels") != 0;
    }
    EXPECT_TRUE(joined) << "Cy's game never joined Zed's\n" << service.error_output();
    // Cy's own game is gone: its lobby is no longer listed.
    online_protocol::LobbySnapshot still;
    const uint32_t request =
        dee.session().request_lobby_list({{"version", std::to_string(network::listed_game_version)}}, 10);
    online_protocol::Message list;
    ASSERT_TRUE(dee.wait_for(online_protocol::MessageType::lobby_list, &list,
                             [&](const online_protocol::Message& m) { return m.request == request; }));
    for (const online_protocol::LobbySnapshot& lobby : list.lobbies) {
        EXPECT_NE(lobby.id, cy_lobby.id) << "Cy's game still hosts";
    }
    const test::ChildResult cy_end = cy.stop();
    const test::ChildResult zed_end = zed.stop();
    EXPECT_TRUE(cy_end.exited) << cy_end.standard_error;
    EXPECT_TRUE(zed_end.exited) << zed_end.standard_error;
}

}  // namespace
}  // namespace zolt
