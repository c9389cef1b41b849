#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "support/child_process.h"
#include "support/two_player_game.h"

namespace zolt {
namespace {

// The whole program twice on one machine: a host and a player at two
// loopback addresses, over ENet. The player finds the host's game through
// "+connect", both go through the handshake, loading and start, and for ten
// seconds each moves its avatar and sends the other its position; each copy
// of the other's avatar takes the updates in order with the right position.
// The host stops the game and both end with exit code 0. Addresses of their
// own keep the test apart from others that run at the same time.
TEST(TwoPlayer, AHostAndAPlayerPlayTenSecondsOverEnetAndEndCleanly) {
    const test::TemporaryFolder host_folder;
    const test::TemporaryFolder player_folder;
    test::make_two_player_folder(host_folder);
    test::make_two_player_folder(player_folder);
    const uint32_t network = 2 + static_cast<uint32_t>(getpid()) % 250;
    const std::string host_address = "127.0." + std::to_string(network) + ".1";
    const std::string player_address = "127.0." + std::to_string(network) + ".2";

    test::ChildResult host;
    std::thread host_thread([&] {
        host = test::run_program(ZOLT_BINARY_PATH, test::make_two_player_run(host_folder, {"+host", host_address}));
    });
    test::ChildResult player;
    if (test::wait_until_hosted(network)) {
        player = test::run_program(
            ZOLT_BINARY_PATH,
            test::make_two_player_run(player_folder, {"+join", player_address, "+connect", host_address + ":27015"}));
    } else {
        ADD_FAILURE() << "the host never hosted";
    }
    host_thread.join();

    EXPECT_TRUE(host.exited);
    EXPECT_EQ(host.exit_code, ExitCode::normal_end) << host.standard_error;
    EXPECT_TRUE(player.exited);
    EXPECT_EQ(player.exit_code, ExitCode::normal_end) << player.standard_error;
    // At least half of ten seconds of frames; none wrong. A variable at its
    // default of 0 is not written.
    EXPECT_GT(test::read_report(host_folder, "ctf_levels"), 300) << "updates the host took from the player\nhost:\n"
                                                                 << host.standard_error << "\nplayer:\n"
                                                                 << player.standard_error;
    EXPECT_GT(test::read_report(player_folder, "ctf_levels"), 300) << "updates the player took from the host";
    EXPECT_LE(test::read_report(host_folder, "conquest_levels"), 0);
    EXPECT_LE(test::read_report(player_folder, "conquest_levels"), 0);
    test::expect_figure_followed_the_other(host_folder, "host");
    test::expect_figure_followed_the_other(player_folder, "player");
}

// Offline, and with options that name no address, the mode ends at once and
// the game runs on; asked to quit, it ends with 0.
TEST(TwoPlayer, BadOnlineOptionsLeaveTheGameOffline) {
    const test::TemporaryFolder folder;
    test::make_two_player_folder(folder);
    test::ProgramRun run = test::make_two_player_run(folder, {"+join", "127.0.0.2"});
    run.terminate_after_milliseconds = 3000;
    const test::ChildResult result = test::run_program(ZOLT_BINARY_PATH, run);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, ExitCode::normal_end) << result.standard_error;
    EXPECT_NE(result.standard_error.find("playing offline: +join needs the game to join"), std::string::npos)
        << result.standard_error;
    EXPECT_EQ(test::read_report(folder, "ctf_levels"), -1);
}

// A player started before the host finds no game at first: it says that it
// waits and asks again, and joins the host started only once it said so.
TEST(TwoPlayer, APlayerStartedBeforeTheHostWaitsForItAndJoins) {
    const test::TemporaryFolder host_folder;
    const test::TemporaryFolder player_folder;
    test::make_two_player_folder(host_folder);
    test::make_two_player_folder(player_folder);
    const uint32_t network = 2 + (static_cast<uint32_t>(getpid()) + 125) % 250;
    const std::string host_address = "127.0." + std::to_string(network) + ".1";
    const std::string player_address = "127.0." + std::to_string(network) + ".2";
    const std::string waiting_line = "zolt: no game at " + host_address + ":27015 yet; waiting up to";

    std::promise<void> waiting;
    std::atomic<bool> told{false};
    const auto tell = [&] {
        if (!told.exchange(true)) {
            waiting.set_value();
        }
    };
    test::ProgramRun player_run =
        test::make_two_player_run(player_folder, {"+join", player_address, "+connect", host_address + ":27015"});
    player_run.watch_standard_error = [&](const std::string& text) {
        if (text.find(waiting_line) != std::string::npos) {
            tell();
        }
    };
    test::ChildResult player;
    std::atomic<bool> player_ended{false};
    std::thread player_thread([&] {
        player = test::run_program(ZOLT_BINARY_PATH, player_run);
        player_ended = true;
        tell();
    });
    waiting.get_future().wait();
    test::ChildResult host;
    if (player_ended) {
        ADD_FAILURE() << "the player ended without waiting";
    } else {
        host = test::run_program(ZOLT_BINARY_PATH, test::make_two_player_run(host_folder, {"+host", host_address}));
    }
    player_thread.join();

    EXPECT_NE(player.standard_error.find(waiting_line), std::string::npos) << player.standard_error;
    EXPECT_EQ(player.standard_error.find("gave up waiting"), std::string::npos) << player.standard_error;
    EXPECT_TRUE(host.exited);
    EXPECT_EQ(host.exit_code, ExitCode::normal_end) << host.standard_error;
    EXPECT_TRUE(player.exited);
    EXPECT_EQ(player.exit_code, ExitCode::normal_end) << player.standard_error;
    EXPECT_GT(test::read_report(host_folder, "ctf_levels"), 300) << "updates the host took from the player";
    EXPECT_GT(test::read_report(player_folder, "ctf_levels"), 300) << "updates the player took from the host";
}

}  // namespace
}  // namespace zolt
