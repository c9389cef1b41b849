#pragma once
// The load driver shared by the online service benchmarks: services started
// on a store as the tests start them, and many directory users driven from
// one thread, each sending its requests one after the other while a bounded
// number of them are busy at once. Nobody waits for anybody else: a user
// still connecting holds up no other user's answer.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/online_service_fixture.h"

namespace zolt::bench {

using LoadClock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double fraction);
double micros_since(LoadClock::time_point started);

// One request and the answer that ends it.
struct LoadStep {
    // Sends the request; its number, 0 when it could not be sent.
    std::function<uint32_t(test::DirectoryUser&)> issue;
    // Message types that answer it (matched by request number).
    std::vector<online_protocol::MessageType> answers;
    std::function<void(const online_protocol::Message&)> done;
    // Whether its time from sending to answer counts.
    bool timed = true;
};

// One user's requests in order. Without a user, a new one connects to the
// port first (not timed) and leaves after the last step.
struct LoadPlayer {
    test::DirectoryUser* user = nullptr;
    uint16_t port = 0;
    std::vector<LoadStep> steps;
};

// Runs the players, at most `window` busy at once. Empty when every step
// was answered before the deadline, else what went wrong.
std::string run_players(std::vector<LoadPlayer>& players, size_t window, int deadline_s,
                        std::vector<double>* latencies_us);

// Service processes sharing one store: one on SQLite, or several on one
// PostgreSQL database with one key.
class LoadServices {
public:
    LoadServices() = default;
    LoadServices(const LoadServices&) = delete;
    LoadServices& operator=(const LoadServices&) = delete;
    ~LoadServices();
    // Empty when they all listen, else why not.
    std::string start(const std::string& store, int count, test::ServiceSettings settings);
    const std::vector<test::ServiceProcess*>& processes() const { return list_; }
    uint16_t port_for(size_t player) const { return list_[player % list_.size()]->port(); }
    const std::string& folder() const { return store_.folder(); }
    const test::ServiceSettings& settings() const { return settings_; }

private:
    test::ServiceStore store_;
    test::ServiceSettings settings_;
    std::vector<std::unique_ptr<test::ServiceProcess>> owned_;
    std::vector<test::ServiceProcess*> list_;
};

}  // namespace zolt::bench
