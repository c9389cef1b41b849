// Load on the online directory service over loopback: 2000 clients connect,
// 500 of them create lobbies and describe them, the other 1500 each search
// for one lobby by its data and join it, with at most 64 requests in flight.
// Once on one service with its SQLite store, once on two service processes
// sharing one PostgreSQL server (clients alternate between them). Reports the
// request latencies (p50, p99) and each service's peak memory, and fails when
// a join is lost or a member counted twice.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>

#include "support/online_service_fixture.h"

namespace zolt::bench {
namespace {

using namespace online_protocol;
using Clock = std::chrono::steady_clock;

constexpr int client_count = 2000;
constexpr int lobby_count = 500;
constexpr size_t window = 64;

struct Step {
    test::DirectoryUser* user;
    std::function<uint32_t(test::DirectoryUser&)> issue;
    std::function<void(const Message&)> done;
};

// Runs the steps with at most `window` outstanding; false when one is not
// answered within the deadline.
bool run_steps(std::vector<Step>& steps, std::vector<double>* latencies_us) {
    struct Flight {
        Step* step;
        uint32_t request;
        Clock::time_point sent;
    };
    std::vector<Flight> flights;
    size_t next = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    while (next < steps.size() || !flights.empty()) {
        if (Clock::now() > deadline) {
            return false;
        }
        while (flights.size() < window && next < steps.size()) {
            Step& step = steps[next++];
            const uint32_t request = step.issue(*step.user);
            if (request == 0) {
                return false;
            }
            step.user->client().poll(0);  // sends it
            flights.push_back({&step, request, Clock::now()});
        }
        std::vector<pollfd> polled;
        for (const Flight& flight : flights) {
            polled.push_back({flight.step->user->client().descriptor(), POLLIN, 0});
        }
        ::poll(polled.data(), polled.size(), 5);
        for (size_t i = 0; i < flights.size();) {
            Flight& flight = flights[i];
            test::DirectoryUser& user = *flight.step->user;
            user.pump(0);
            Message answer;
            const uint32_t request = flight.request;
            const auto answers = [request](const Message& m) { return m.request == request; };
            const bool got = user.wait_for(MessageType::reply, &answer, answers, 0) ||
                             user.wait_for(MessageType::lobby_list, &answer, answers, 0);
            if (!got) {
                ++i;
                continue;
            }
            latencies_us->push_back(std::chrono::duration<double, std::micro>(Clock::now() - flight.sent).count());
            flight.step->done(answer);
            flights.erase(flights.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return true;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

void run_load(benchmark::State& state, const std::vector<test::ServiceProcess*>& services) {
    std::vector<std::unique_ptr<test::DirectoryUser>> users;
    std::vector<double> latencies;
    for (int i = 0; i < client_count; ++i) {
        auto user = std::make_unique<test::DirectoryUser>();
        const Clock::time_point started = Clock::now();
        if (!user->connect(services[static_cast<size_t>(i) % services.size()]->port())) {
            state.SkipWithError("a client could not connect");
            return;
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
        users.push_back(std::move(user));
    }
    std::vector<uint64_t> lobbies(lobby_count, 0);
    std::vector<Step> creating;
    for (int i = 0; i < lobby_count; ++i) {
        creating.push_back({users[static_cast<size_t>(i)].get(),
                            [](test::DirectoryUser& user) { return user.session().create_lobby(lobby_public, 4); },
                            [&lobbies, i](const Message& m) { lobbies[static_cast<size_t>(i)] = m.lobby; }});
    }
    if (!run_steps(creating, &latencies)) {
        state.SkipWithError("lobby creation timed out");
        return;
    }
    std::vector<Step> describing;
    int refused = 0;
    for (int i = 0; i < lobby_count; ++i) {
        describing.push_back({users[static_cast<size_t>(i)].get(),
                              [&lobbies, i](test::DirectoryUser& user) {
                                  return user.session().set_lobby_data(
                                      lobbies[static_cast<size_t>(i)],
                                      {{"version", "1253727461"}, {"slot", std::to_string(i)}});
                              },
                              [&refused](const Message& m) { refused += m.result != result_ok; }});
    }
    if (!run_steps(describing, &latencies)) {
        state.SkipWithError("describing lobbies timed out");
        return;
    }
    // Each joiner searches for its lobby by its slot, then joins what it found.
    std::vector<uint64_t> found(client_count, 0);
    std::vector<Step> searching;
    std::vector<Step> joining;
    for (int i = lobby_count; i < client_count; ++i) {
        const int slot = (i - lobby_count) % lobby_count;
        searching.push_back({users[static_cast<size_t>(i)].get(),
                             [slot](test::DirectoryUser& user) {
                                 return user.session().request_lobby_list(
                                     {{"version", "1253727461"}, {"slot", std::to_string(slot)}}, 50);
                             },
                             [&found, i](const Message& m) {
                                 if (m.lobbies.size() == 1) {
                                     found[static_cast<size_t>(i)] = m.lobbies[0].id;
                                 }
                             }});
        joining.push_back({users[static_cast<size_t>(i)].get(),
                           [&found, i](test::DirectoryUser& user) {
                               return user.session().join_lobby(found[static_cast<size_t>(i)]);
                           },
                           [&refused](const Message& m) { refused += m.result != result_ok; }});
    }
    if (!run_steps(searching, &latencies) || !run_steps(joining, &latencies)) {
        state.SkipWithError("searching or joining timed out");
        return;
    }
    // Every lobby's members as the store holds them: each user once.
    std::multiset<uint64_t> members;
    std::vector<Step> reading;
    for (int i = 0; i < lobby_count; ++i) {
        reading.push_back({users[static_cast<size_t>(i)].get(),
                           [&lobbies, i](test::DirectoryUser& user) {
                               return user.session().request_lobby_data(lobbies[static_cast<size_t>(i)]);
                           },
                           [](const Message&) {}});
    }
    std::vector<double> ignored;
    if (!run_steps(reading, &ignored)) {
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
    for (const test::ServiceProcess* service : services) {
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
    return settings;
}

void BM_OnlineDirectoryLoadSqlite(benchmark::State& state) {
    for (auto _ : state) {
        test::ScratchFolder folder("zolt-online-bench");
        test::ServiceProcess service;
        const std::string problem = service.start(folder.path(), load_settings());
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        run_load(state, {&service});
    }
}
BENCHMARK(BM_OnlineDirectoryLoadSqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OnlineDirectoryLoadTwoServicesOnPostgres(benchmark::State& state) {
    for (auto _ : state) {
        test::PostgresServer postgres;
        bool missing = false;
        const std::string problem = postgres.start(&missing);
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        test::ScratchFolder folder("zolt-online-bench");
        test::ServiceSettings settings = load_settings();
        settings.store = "postgres";
        settings.postgres = postgres.create_database("bench");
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
        run_load(state, {&first, &second});
    }
}
BENCHMARK(BM_OnlineDirectoryLoadTwoServicesOnPostgres)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zolt::bench
