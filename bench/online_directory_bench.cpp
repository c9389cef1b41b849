// Load on the online directory service over loopback: 2000 clients connect,
// 500 of them create lobbies and describe them, the other 1500 each search
// for one lobby by its data and join it, with at most 64 requests in flight.
// Once on one service with its SQLite store, once on two service processes
// sharing one PostgreSQL server (clients alternate between them). Reports the
// request latencies (p50, p99) and each service's peak memory, and fails when
// a join is lost or a member counted twice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "online_load_driver.h"

namespace zolt::bench {
namespace {

using namespace online_protocol;

constexpr int client_count = 2000;
constexpr int lobby_count = 500;
constexpr size_t window = 64;

// Each user's one request of a phase, at most `window` in flight.
bool run_phase(std::vector<LoadPlayer>& phase, std::vector<double>* latencies_us) {
    return run_players(phase, window, 120, latencies_us).empty();
}

LoadPlayer one_step(test::DirectoryUser* user, std::function<uint32_t(test::DirectoryUser&)> issue,
                    std::function<void(const Message&)> done) {
    LoadPlayer player;
    player.user = user;
    player.steps.push_back({std::move(issue), {MessageType::reply, MessageType::lobby_list}, std::move(done)});
    return player;
}

void run_load(benchmark::State& state, const LoadServices& services) {
    std::vector<std::unique_ptr<test::DirectoryUser>> users;
    std::vector<double> latencies;
    for (int i = 0; i < client_count; ++i) {
        auto user = std::make_unique<test::DirectoryUser>();
        const LoadClock::time_point started = LoadClock::now();
        if (!user->connect(services.port_for(static_cast<size_t>(i)))) {
            state.SkipWithError("a client could not connect");
            return;
        }
        latencies.push_back(micros_since(started));
        users.push_back(std::move(user));
    }
    std::vector<uint64_t> lobbies(lobby_count, 0);
    std::vector<LoadPlayer> creating;
    for (int i = 0; i < lobby_count; ++i) {
        creating.push_back(one_step(
            users[static_cast<size_t>(i)].get(),
            [](test::DirectoryUser& user) { return user.session().create_lobby(lobby_public, 4); },
            [&lobbies, i](const Message& m) { lobbies[static_cast<size_t>(i)] = m.lobby; }));
    }
    if (!run_phase(creating, &latencies)) {
        state.SkipWithError("lobby creation timed out");
        return;
    }
    std::vector<LoadPlayer> describing;
    int refused = 0;
    for (int i = 0; i < lobby_count; ++i) {
        describing.push_back(one_step(
            users[static_cast<size_t>(i)].get(),
            [&lobbies, i](test::DirectoryUser& user) {
                return user.session().set_lobby_data(lobbies[static_cast<size_t>(i)],
                                                     {{"version", "1253727461"}, {"slot", std::to_string(i)}});
            },
            [&refused](const Message& m) { refused += m.result != result_ok; }));
    }
    if (!run_phase(describing, &latencies)) {
        state.SkipWithError("describing lobbies timed out");
        return;
    }
    // Each joiner searches for its lobby by its slot, then joins what it found.
    std::vector<uint64_t> found(client_count, 0);
    std::vector<LoadPlayer> searching;
    std::vector<LoadPlayer> joining;
    for (int i = lobby_count; i < client_count; ++i) {
        const int slot = (i - lobby_count) % lobby_count;
        searching.push_back(one_step(
            users[static_cast<size_t>(i)].get(),
            [slot](test::DirectoryUser& user) {
                return user.session().request_lobby_list({{"version", "1253727461"}, {"slot", std::to_string(slot)}},
                                                         50);
            },
            [&found, i](const Message& m) {
                if (m.lobbies.size() == 1) {
                    found[static_cast<size_t>(i)] = m.lobbies[0].id;
                }
            }));
        joining.push_back(one_step(
            users[static_cast<size_t>(i)].get(),
            [&found, i](test::DirectoryUser& user) { return user.session().join_lobby(found[static_cast<size_t>(i)]); },
            [&refused](const Message& m) { refused += m.result != result_ok; }));
    }
    if (!run_phase(searching, &latencies) || !run_phase(joining, &latencies)) {
        state.SkipWithError("searching or joining timed out");
        return;
    }
    // Every lobby's members as the store holds them: each user once.
    std::multiset<uint64_t> members;
    std::vector<LoadPlayer> reading;
    for (int i = 0; i < lobby_count; ++i) {
        reading.push_back(one_step(
            users[static_cast<size_t>(i)].get(),
            [&lobbies, i](test::DirectoryUser& user) {
                return user.session().request_lobby_data(lobbies[static_cast<size_t>(i)]);
            },
            [](const Message&) {}));
    }
    std::vector<double> ignored;
    if (!run_phase(reading, &ignored)) {
        state.SkipWithError("reading lobbies timed out");
        return;
    }
    // The newest snapshot of each lobby is the one its read asked for.
    for (int i = 0; i < lobby_count; ++i) {
        Message changed;
        Message newest;
        const uint64_t lobby = lobbies[static_cast<size_t>(i)];
        const auto of_lobby = [lobby](const Message& m) { return m.snapshot.id == lobby; };
        while (users[static_cast<size_t>(i)]->wait_for(MessageType::lobby_changed, &changed, of_lobby, 0)) {
            newest = changed;
        }
        members.insert(newest.snapshot.members.begin(), newest.snapshot.members.end());
    }
    std::set<uint64_t> distinct(members.begin(), members.end());
    int lost = 0;
    for (const auto& user : users) {
        lost += distinct.count(user->id()) == 0;
    }
    const int duplicated = static_cast<int>(members.size() - distinct.size());
    state.counters["p50_us"] = percentile(latencies, 0.50);
    state.counters["p99_us"] = percentile(latencies, 0.99);
    state.counters["requests"] = static_cast<double>(latencies.size());
    long peak = 0;
    for (const test::ServiceProcess* service : services.processes()) {
        peak = std::max(peak, service->peak_memory_kib());
    }
    state.counters["service_peak_kib"] = static_cast<double>(peak);
    state.counters["lost"] = lost;
    state.counters["duplicated"] = duplicated;
    state.counters["refused"] = refused;
    if (lost != 0 || duplicated != 0 || refused != 0) {
        std::fprintf(stderr, "lost %d, duplicated %d, refused %d\n", lost, duplicated, refused);
        state.SkipWithError("a member was lost or duplicated, or a request refused");
    }
}

test::ServiceSettings load_settings() {
    test::ServiceSettings settings;
    settings.expiry_ms = 300000;
    settings.messages_per_second = 1000;
    // Every client comes from loopback: all of them are one address here.
    settings.extra_config = "connections_per_address = " + std::to_string(client_count) + "\n";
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
        run_load(state, services);
    }
}

void BM_OnlineDirectoryLoadSqlite(benchmark::State& state) {
    run_on(state, "sqlite", 1);
}
BENCHMARK(BM_OnlineDirectoryLoadSqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OnlineDirectoryLoadTwoServicesOnPostgres(benchmark::State& state) {
    run_on(state, "postgres", 2);
}
BENCHMARK(BM_OnlineDirectoryLoadTwoServicesOnPostgres)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zolt::bench
