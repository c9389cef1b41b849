// Leaderboard load on the online directory service over loopback: 10000
// players, at most 256 connected at once, each connects as a new user,
// uploads a score and reads the ranks around it, then leaves. Once on one
// service with its SQLite store, once on two service processes sharing one
// PostgreSQL server (players alternate between them). Its peer is a plain
// loop running the same store statements directly on the same store, so
// the ratio of the p50 latencies is the service's cost over its SQL.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "online_service/schema.h"
#include "online_service/score_store.h"
#include "platform/online/online_ids.h"
#include "support/online_service_fixture.h"

namespace zolt::bench {
namespace {

using namespace online_protocol;
using Clock = std::chrono::steady_clock;

constexpr int default_player_count = 10000;
constexpr size_t connected_limit = 256;
constexpr const char* board_name = "leaderboard_sp_time_trial_0";

// ZOLT_BENCH_PLAYERS=n runs fewer players, for a quick look on a debug build.
int player_count() {
    const char* const text = std::getenv("ZOLT_BENCH_PLAYERS");
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 && count < default_player_count ? count : default_player_count;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

double micros_since(Clock::time_point started) {
    return std::chrono::duration<double, std::micro>(Clock::now() - started).count();
}

int32_t score_of(int player) {
    // Many equal times, so ties are ranked too.
    return 50000 + (player * 7919) % 5000;
}

// One player's visit: connect, upload, read around, leave.
struct Visit {
    std::unique_ptr<test::DirectoryUser> user;
    int player = 0;
    int step = 0;  // 0 upload sent, 1 range sent
    uint32_t request = 0;
    Clock::time_point sent;
};

bool run_players(const std::vector<test::ServiceProcess*>& services, uint64_t board, std::vector<double>* latencies,
                 int* refused) {
    std::vector<Visit> visits;
    const int players = player_count();
    int next = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(600);
    while (next < players || !visits.empty()) {
        if (Clock::now() > deadline) {
            return false;
        }
        while (visits.size() < connected_limit && next < players) {
            Visit visit;
            visit.player = next;
            visit.user = std::make_unique<test::DirectoryUser>();
            if (!visit.user->connect(services[static_cast<size_t>(next) % services.size()]->port())) {
                return false;
            }
            visit.request = visit.user->session().upload_score(board, upload_keep_best, score_of(next), {next});
            visit.user->client().poll(0);
            visit.sent = Clock::now();
            visits.push_back(std::move(visit));
            ++next;
        }
        std::vector<pollfd> polled;
        for (const Visit& visit : visits) {
            polled.push_back({visit.user->client().descriptor(), POLLIN, 0});
        }
        ::poll(polled.data(), polled.size(), 5);
        for (size_t index = 0; index < visits.size();) {
            Visit& visit = visits[index];
            visit.user->pump(0);
            Message answer;
            const uint32_t request = visit.request;
            const auto answers = [request](const Message& m) { return m.request == request; };
            const MessageType awaited =
                visit.step == 0 ? MessageType::score_uploaded : MessageType::leaderboard_entries;
            if (!visit.user->wait_for(awaited, &answer, answers, 0)) {
                ++index;
                continue;
            }
            latencies->push_back(micros_since(visit.sent));
            *refused += answer.result != result_ok;
            if (visit.step == 0) {
                visit.step = 1;
                visit.request = visit.user->session().download_entries(board, range_around_user, -4, 5);
                visit.user->client().poll(0);
                visit.sent = Clock::now();
                ++index;
                continue;
            }
            visit.user->close();
            visits.erase(visits.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }
    return true;
}

void run_load(benchmark::State& state, const std::vector<test::ServiceProcess*>& services,
              online_service::SqlDatabase& database) {
    test::DirectoryUser maker;
    if (!maker.connect(services[0]->port())) {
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
    std::vector<double> latencies;
    int refused = 0;
    if (!run_players(services, board.board, &latencies, &refused)) {
        state.SkipWithError("the players timed out");
        return;
    }
    state.counters["p50_us"] = percentile(latencies, 0.50);
    state.counters["p99_us"] = percentile(latencies, 0.99);
    state.counters["requests"] = static_cast<double>(latencies.size());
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
            Clock::time_point started = Clock::now();
            store.upload_score(user, user, info.id, upload_keep_best, score_of(player), {player}, &outcome);
            direct.push_back(micros_since(started));
            int32_t total = 0;
            std::vector<BoardEntry> entries;
            started = Clock::now();
            store.download_entries(user, info.id, range_around_user, -4, 5, &total, &entries);
            direct.push_back(micros_since(started));
        }
    }
    state.counters["direct_p50_us"] = percentile(direct, 0.50);
    state.counters["direct_p99_us"] = percentile(direct, 0.99);
    state.counters["p50_ratio"] = percentile(latencies, 0.50) / std::max(percentile(direct, 0.50), 1e-3);
    if (refused != 0) {
        state.SkipWithError("a request was refused");
    }
}

test::ServiceSettings load_settings() {
    test::ServiceSettings settings;
    settings.expiry_ms = 300000;
    settings.messages_per_second = 1000;
    settings.writes_per_second = 1000;
    return settings;
}

void BM_OnlineScoresLoadSqlite(benchmark::State& state) {
    for (auto _ : state) {
        test::ScratchFolder folder("zolt-scores-bench");
        test::ServiceProcess service;
        const std::string problem = service.start(folder.path(), load_settings());
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        std::string error;
        auto database = online_service::open_sqlite_database(folder.path() + "/zolt-online.db", &error);
        if (!database) {
            state.SkipWithError(error.c_str());
            return;
        }
        run_load(state, {&service}, *database);
    }
}
BENCHMARK(BM_OnlineScoresLoadSqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OnlineScoresLoadTwoServicesOnPostgres(benchmark::State& state) {
    for (auto _ : state) {
        test::PostgresServer postgres;
        bool missing = false;
        const std::string problem = postgres.start(&missing);
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        test::ScratchFolder folder("zolt-scores-bench");
        test::ServiceSettings settings = load_settings();
        settings.store = "postgres";
        settings.postgres = postgres.create_database("scores_bench");
        settings.key_file = folder.path() + "/shared.key";
        test::ServiceProcess first, second;
        std::string started = first.start(folder.path(), settings);
        if (started.empty()) {
            started = second.start(folder.path(), settings);
        }
        if (!started.empty()) {
            state.SkipWithError(started.c_str());
            return;
        }
        std::string error;
        auto database = online_service::open_postgres_database(settings.postgres, &error);
        if (!database) {
            state.SkipWithError(error.c_str());
            return;
        }
        run_load(state, {&first, &second}, *database);
    }
}
BENCHMARK(BM_OnlineScoresLoadTwoServicesOnPostgres)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zolt::bench
