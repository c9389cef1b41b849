// Two players who each fill in only the Online page of the launcher: two
// whole sample programs, each with a user folder whose configuration names
// the directory service and the player's name, and no "+" option, started
// at once. They play at two addresses of a network namespace of the test's
// own (each reaches the service at an address of its own, which is the
// address it plays at), search the directory's lobbies before hosting and,
// when both found none and hosted, the host whose game's name orders later
// leaves its own for the other: they end in one game and see each other.
// Every wait is on the games' reports or the end of a program.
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
#include "support/two_player_game.h"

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
        run_.terminate_after_milliseconds = static_cast<int>(std::chrono::milliseconds(4 * matchmaking_patience).count());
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

// A network namespace for this process (it already runs alone), whose
// loopback has the addresses the games reach the service at; false where
// namespaces cannot be made.
bool enter_namespace_with_addresses(const std::vector<std::string>& addresses) {
    if (unshare(CLONE_NEWNET) != 0) {
        return false;
    }
    std::string command = "ip link set lo up";
    for (const std::string& address : addresses) {
        command += " && ip addr add " + address + "/32 dev lo";
    }
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(SampleMatchmaking, TwoPlayersWithOnlyTheOnlinePageFilledInStartAtOnceAndEndInOneGame) {
    if (test::run_in_fresh_process()) {
        return;
    }
    const std::string ada_reaches = "127.0.7.1";
    const std::string bo_reaches = "127.0.7.2";
    if (!enter_namespace_with_addresses({ada_reaches, bo_reaches})) {
        GTEST_SKIP() << "a network namespace cannot be made here (needs root and ip)";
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
    const test::ChildResult ada_end = ada.stop();
    const test::ChildResult bo_end = bo.stop();
    if (!met) {
        ADD_FAILURE() << "Ada:\n" << ada_end.standard_error << "\nBo:\n" << bo_end.standard_error;
    }
}

}  // namespace
}  // namespace zolt
