// The mode two people play, as whole programs on one machine over ENet: the
// sample's level and physics with the two-player mode, a host and a player
// at loopback addresses of their own, each with a watcher for a main task
// that walks its player as the level walks it and reports what its game
// shows of the other. Every wait is on those reports or on the end of a
// program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "support/child_process.h"
#include "support/two_player_game.h"

namespace zolt {
namespace {

// For one wait; a game lives through all of them.
constexpr auto play_patience = std::chrono::seconds(150);

// One game program of the test, run in a thread until the test stops it.
class PlayingGame {
public:
    PlayingGame(const test::PlayWalk* walk, std::vector<std::string> online_arguments) {
        test::make_play_folder(folder_, walk);
        run_ = test::make_two_player_run(folder_, online_arguments);
        run_.terminate_after_milliseconds = static_cast<int>(std::chrono::milliseconds(4 * play_patience).count());
        run_.timeout_milliseconds = run_.terminate_after_milliseconds + 30000;
        run_.terminate_when = [this] { return stop_.load(); };
        thread_ = std::thread([this] {
            result_ = test::run_program(ZOLT_BINARY_PATH, run_);
            ended_.store(true);
        });
    }
    ~PlayingGame() { stop(); }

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

// Waits until both reports pass the test (the second game may be absent),
// or a game ends, or the patience runs out.
bool wait_for(const PlayingGame& a, const PlayingGame* b,
              const std::function<bool(const test::PlaySeen&, const test::PlaySeen&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + play_patience;
    while (std::chrono::steady_clock::now() < deadline && !a.has_ended() && (b == nullptr || !b->has_ended())) {
        if (done(a.seen(), b != nullptr ? b->seen() : test::PlaySeen{})) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The other's figure stands where the other's own report puts them, turned
// as they look, no longer walking.
bool sees_standing(const test::PlaySeen& seer, const test::PlaySeen& other, float other_heading) {
    return other.walk == 2 && seer.other_shown && !seer.other_walking && seer.other_seen_walking &&
           std::fabs(seer.other_x - other.x) < 0.02f && std::fabs(seer.other_y - other.y) < 0.02f &&
           std::fabs(seer.other_turn - test::figure_turn_of(other_heading)) < 0.003f;
}

std::string describe(const char* who, const test::PlaySeen& seen) {
    return std::string(who) + ": at (" + std::to_string(seen.x) + ", " + std::to_string(seen.y) + ") walk " +
           std::to_string(seen.walk) + ", sees the other at (" + std::to_string(seen.other_x) + ", " +
           std::to_string(seen.other_y) + ") turned " + std::to_string(seen.other_turn) + (seen.other_shown ? " shown" : " hidden") +
           (seen.other_walking ? " walking" : "") + (seen.other_seen_walking ? " (seen walking)" : "") + "\n";
}

// Each walks to a place of their own and looks their own way: each sees the
// other's figure walk there and stand, turned as they look. The player
// leaves and the host plays on without the figure; a second player joins
// the running game, and the two see each other.
TEST(TwoPlayerPlay, EachSeesTheOtherWalkAndTurnAndAPlayerLeavesAndAnotherJoinsLate) {
    const uint32_t network = 2 + static_cast<uint32_t>(getpid() + 7) % 250;
    const std::string host_address = "127.0." + std::to_string(network) + ".1";
    const std::string server = host_address + ":27015";
    const auto address = [network](int last) { return "127.0." + std::to_string(network) + "." + std::to_string(last); };
    const test::PlayWalk host_walk{3.0f, 2.8f, 0.1f};
    const test::PlayWalk player_walk{2.6f, 5.4f, -0.3f};
    const test::PlayWalk late_walk{2.0f, 6.0f, 0.25f};

    PlayingGame host(&host_walk, {"+host", host_address});
    ASSERT_TRUE(test::wait_until_hosted(network, 150)) << "the host never hosted";
    test::PlaySeen host_seen, player_seen;
    {
        PlayingGame player(&player_walk, {"+join", address(2), "+connect", server});
        EXPECT_TRUE(wait_for(host, &player, [&](const test::PlaySeen& h, const test::PlaySeen& p) {
            host_seen = h;
            player_seen = p;
            return sees_standing(h, p, player_walk.heading) && sees_standing(p, h, host_walk.heading);
        })) << describe("host", host_seen) << describe("player", player_seen);
        EXPECT_NEAR(host_seen.x, host_walk.x, 0.02f);
        EXPECT_NEAR(player_seen.y, player_walk.y, 0.02f);
        const test::ChildResult left = player.stop();
        EXPECT_TRUE(left.exited);
        EXPECT_EQ(left.exit_code, ExitCode::normal_end) << left.standard_error;
    }

    // The host plays on; the figure of the player who left goes.
    EXPECT_TRUE(wait_for(host, nullptr, [&](const test::PlaySeen& h, const test::PlaySeen&) {
        host_seen = h;
        return !h.other_shown;
    })) << describe("host", host_seen);

    PlayingGame late(&late_walk, {"+join", address(4), "+connect", server});
    EXPECT_TRUE(wait_for(host, &late, [&](const test::PlaySeen& h, const test::PlaySeen& p) {
        host_seen = h;
        player_seen = p;
        return sees_standing(h, p, late_walk.heading) && p.other_shown &&
               std::fabs(p.other_x - h.x) < 0.02f && std::fabs(p.other_y - h.y) < 0.02f;
    })) << describe("host", host_seen) << describe("late player", player_seen);

    const test::ChildResult late_result = late.stop();
    const test::ChildResult host_result = host.stop();
    EXPECT_TRUE(host_result.exited);
    EXPECT_EQ(host_result.exit_code, ExitCode::normal_end) << host_result.standard_error;
    EXPECT_TRUE(late_result.exited);
    EXPECT_EQ(late_result.exit_code, ExitCode::normal_end) << late_result.standard_error;
}

}  // namespace
}  // namespace zolt
