// Leaderboard load on the online directory service over loopback: 10000
// players, at most 256 connected at once, each connects as a new user,
// uploads a score and reads the ranks around it, then leaves. Once on one
// service with its SQLite store, once on two service processes sharing one
// PostgreSQL server (players alternate between them). Its peer is a plain
// loop running the same store statements directly on the same store, so
// the ratio of the p50 latencies is the service's cost over its SQL.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "online_load_driver.h"
#include "online_service/schema.h"
#include "online_service/score_store.h"
#include "platform/online/online_ids.h"

namespace zolt::bench {
namespace {

using namespace online_protocol;

constexpr int default_player_count = 10000;
constexpr size_t connected_limit = 256;
constexpr const char* board_name = "leaderboard_sp_time_trial_0";

// ZOLT_BENCH_PLAYERS=n runs fewer players, for a quick look on a debug build.
int player_count() {
    const char* const text = std::getenv("ZOLT_BENCH_PLAYERS");
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 && count < default_player_count ? count : default_player_count;
}

int32_t score_of(int player) {
    // Many equal times, so ties are ranked too.
    return 50000 + (player * 7919) % 5000;
}

void run_load(benchmark::State& state, const LoadServices& services, online_service::SqlDatabase& database) {
    test::DirectoryUser maker;
    if (!maker.connect(services.port_for(0))) {
        state.SkipWithError("no connection");
        return;
    }
    Message board;
    const uint32_t request = maker.session().find_leaderboard(board_name, sort_ascending, display_milliseconds);
    if (!maker.wait_for(MessageType::leaderboard, &board,
                        [request](const Message& m) { return m.request == request; }) ||
        board.result != result_ok) {
        state.SkipWithError("no board");
        return;
    }
    // Each player connects, uploads, reads around itself and leaves.
    int refused = 0;
    const auto count_refused = [&refused](const Message& m) { refused += m.result != result_ok; };
    const uint64_t id = board.board;
    std::vector<LoadPlayer> players(static_cast<size_t>(player_count()));
    for (size_t player = 0; player < players.size(); ++player) {
        const int number = static_cast<int>(player);
        players[player].port = services.port_for(player);
        players[player].steps = {
            {[id, number](test::DirectoryUser& user) {
                 return user.session().upload_score(id, upload_keep_best, score_of(number), {number});
             },
             {MessageType::score_uploaded},
             count_refused},
            {[id](test::DirectoryUser& user) { return user.session().download_entries(id, range_around_user, -4, 5); },
             {MessageType::leaderboard_entries},
             count_refused},
        };
    }
    std::vector<double> latencies;
    const LoadClock::time_point load_started = LoadClock::now();
    const std::string problem = run_players(players, connected_limit, 600, &latencies);
    const double load_us = micros_since(load_started);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    state.counters["p50_us"] = percentile(latencies, 0.50);
    state.counters["p99_us"] = percentile(latencies, 0.99);
    state.counters["requests"] = static_cast<double>(latencies.size());
    // Requests answered per second with all players busy, beside the
    // direct loop's one after the other: what the queue of waiting players
    // is worked off at.
    state.counters["per_s"] = static_cast<double>(latencies.size()) * 1e6 / std::max(load_us, 1.0);
    state.counters["refused"] = refused;
    // The same statements without the service, on the same store, measured
    // in the same run: one player's upload and range after the other.
    std::vector<double> direct;
    {
        online_service::ScoreStore store(database);
        online_service::BoardInfo info;
        store.find_leaderboard(std::string(board_name) + "_direct", sort_ascending, display_milliseconds, &info);
        for (int player = 0; player < player_count(); ++player) {
            const uint64_t user = platform::make_user_id(static_cast<uint32_t>(1000000 + player));
            online_service::UploadOutcome outcome;
            LoadClock::time_point started = LoadClock::now();
            store.upload_score(user, user, info.id, upload_keep_best, score_of(player), {player}, &outcome);
            direct.push_back(micros_since(started));
            int32_t total = 0;
            std::vector<BoardEntry> entries;
            started = LoadClock::now();
            store.download_entries(user, info.id, range_around_user, -4, 5, &total, &entries);
            direct.push_back(micros_since(started));
        }
    }
    double direct_us = 0;
    for (const double each : direct) {
        direct_us += each;
    }
    state.counters["direct_per_s"] = static_cast<double>(direct.size()) * 1e6 / std::max(direct_us, 1.0);
    state.counters["direct_p50_us"] = percentile(direct, 0.50);
    state.counters["direct_p99_us"] = percentile(direct, 0.99);
    state.counters["p50_ratio"] = percentile(latencies, 0.50) / std::max(percentile(direct, 0.50), 1e-3);
    state.counters["p99_ratio"] = percentile(latencies, 0.99) / std::max(percentile(direct, 0.99), 1e-3);
    if (refused != 0) {
        state.SkipWithError("a request was refused");
    }
}

test::ServiceSettings load_settings() {
    test::ServiceSettings settings;
    settings.expiry_ms = 300000;
    settings.messages_per_second = 1000;
    settings.writes_per_second = 1000;
    // Every player comes from this one machine, as from a host running a
    // load test; those leaving are still counted while others arrive, so
    // the address holds up to twice those connected at once.
    settings.extra_config = "connections_per_address = " + std::to_string(2 * connected_limit) + "\n";
    return settings;
}

void run_on(benchmark::State& state, const std::string& store, int service_count) {
    for (auto _ : state) {
        LoadServices services;
        const std::string problem = services.start(store, service_count, load_settings());
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        std::string error;
        auto database = store == "postgres"
                            ? online_service::open_postgres_database(services.settings().postgres, &error)
                            : online_service::open_sqlite_database(services.folder() + "/zolt-online.db", &error);
        if (!database) {
            state.SkipWithError(error.c_str());
            return;
        }
        run_load(state, services, *database);
    }
}

void BM_OnlineScoresLoadSqlite(benchmark::State& state) {
    run_on(state, "sqlite", 1);
}
BENCHMARK(BM_OnlineScoresLoadSqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OnlineScoresLoadTwoServicesOnPostgres(benchmark::State& state) {
    run_on(state, "postgres", 2);
}
BENCHMARK(BM_OnlineScoresLoadTwoServicesOnPostgres)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zolt::bench
