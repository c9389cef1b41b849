/*
 * Drives many scripted users from one thread, times their requests, and starts the service
 * processes they talk to. run_players gives each LoadPlayer a Busy slot, connects it if it brought
 * no user, and then loops over poll, pump and answer matching. An answer triggers that player's
 * next step, and the last answer frees the slot for a waiting player. Errors travel as text, with
 * an empty string for success. LoadServices opens the store before it starts processes on it, and
 * stops them before it lets the store's server go.
 */
#include "online_load_driver.h"

#include <poll.h>

#include <algorithm>

namespace zolt::bench {

using namespace online_protocol;

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

double micros_since(LoadClock::time_point started) {
    return std::chrono::duration<double, std::micro>(LoadClock::now() - started).count();
}

namespace {

// user points either at the player's own user or at owned. owned is held by pointer, so user stays
// valid when the vector moves its elements.
struct Busy {
    LoadPlayer* player = nullptr;
    std::unique_ptr<test::DirectoryUser> owned;
    test::DirectoryUser* user = nullptr;
    bool connecting = false;
    size_t step = 0;
    uint32_t request = 0;
    LoadClock::time_point sent;
};

bool issue(Busy& busy) {
    busy.request = busy.player->steps[busy.step].issue(*busy.user);
    busy.user->client().poll(0);  // sends it
    // Taken after the first send attempt, so building the request is not part of the latency.
    busy.sent = LoadClock::now();
    return busy.request != 0;
}

}  // namespace

std::string run_players(std::vector<LoadPlayer>& players, size_t window, int deadline_s,
                        std::vector<double>* latencies_us) {
    std::vector<Busy> busy;
    size_t next = 0;
    std::vector<pollfd> polled;
    const LoadClock::time_point deadline = LoadClock::now() + std::chrono::seconds(deadline_s);
    while (next < players.size() || !busy.empty()) {
        if (LoadClock::now() > deadline) {
            return "the players timed out";
        }
        while (busy.size() < window && next < players.size()) {
            Busy started;
            started.player = &players[next++];
            if (started.player->user) {
                started.user = started.player->user;
            } else {
                started.owned = std::make_unique<test::DirectoryUser>();
                started.user = started.owned.get();
                started.connecting = true;
                if (!started.user->start_connect(started.player->port)) {
                    return "a player could not connect";
                }
                started.user->client().poll(0);
            }
            // A ready user without steps is finished already; issue would index an empty vector.
            if (started.player->steps.empty() && !started.connecting) {
                continue;
            }
            if (!started.connecting && !issue(started)) {
                return "a request could not be sent";
            }
            busy.push_back(std::move(started));
        }
        polled.clear();
        for (const Busy& each : busy) {
            // Writability is asked for only while output waits. An idle socket is nearly always
            // writable, so asking every time would turn the wait into a busy loop.
            const bool sending = !each.user->session().output().empty();
            polled.push_back(
                {each.user->client().descriptor(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0});
        }
        ::poll(polled.data(), polled.size(), 5);
        // Only users with something to read or send are pumped: the driver
        // is one thread, and its own time must not pass for the service's.
        std::vector<bool> ready(busy.size());
        for (size_t index = 0; index < busy.size(); ++index) {
            ready[index] = polled[index].revents != 0;
        }
        // Erasing shifts busy but not ready, so seen counts the polled positions and index the
        // current ones. With A, B, C and B finishing, C moves to index 1 but its flag is still
        // read at seen 2.
        for (size_t index = 0, seen = 0; index < busy.size(); ++seen) {
            Busy& each = busy[index];
            if (!ready[seen]) {
                ++index;
                continue;
            }
            each.user->pump(0);
            if (each.connecting) {
                if (each.user->failed()) {
                    return "a player was refused";
                }
                if (!each.user->welcomed()) {
                    ++index;
                    continue;
                }
                // The first step goes out only now, which keeps connecting out of its time. With
                // no steps, control falls through to the close below.
                each.connecting = false;
                if (each.step < each.player->steps.size() && !issue(each)) {
                    return "a request could not be sent";
                }
            } else {
                const LoadStep& step = each.player->steps[each.step];
                Message answer;
                const uint32_t request = each.request;
                const auto answers = [request](const Message& m) { return m.request == request; };
                const bool answered = std::any_of(step.answers.begin(), step.answers.end(), [&](MessageType type) {
                    return each.user->wait_for(type, &answer, answers, 0);
                });
                if (!answered) {
                    ++index;
                    continue;
                }
                // Recorded before done runs, so the callback's own work is not counted.
                if (step.timed) {
                    latencies_us->push_back(micros_since(each.sent));
                }
                if (step.done) {
                    step.done(answer);
                }
                if (++each.step < each.player->steps.size() && !issue(each)) {
                    return "a request could not be sent";
                }
            }
            if (each.step < each.player->steps.size()) {
                ++index;
                continue;
            }
            // A user the caller passed in stays connected.
            if (each.owned) {
                each.owned->close();
            }
            // index stays put, since the next player has just moved into it.
            busy.erase(busy.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }
    return "";
}

LoadServices::~LoadServices() {
    // Members are destroyed only after this body, so without the explicit clear the processes
    // would outlive the release of the server.
    owned_.clear();
    test::ServiceStore::release_server();
}

std::string LoadServices::start(const std::string& store, int count, test::ServiceSettings settings) {
    bool missing = false;
    std::string problem = store_.open(store, "zolt-online-bench", &missing);
    if (!problem.empty()) {
        return problem;
    }
    const test::ServiceSettings on_store = store_.settings();
    // The store fields always come from the opened store, replacing what the caller set; the other
    // settings pass through, apart from the key file.
    settings.store = on_store.store;
    settings.postgres = on_store.postgres;
    // Processes of one store sign with one key, so tokens pass at each.
    settings.key_file = store_.folder() + "/shared.key";
    settings_ = settings;
    for (int index = 0; index < count; ++index) {
        owned_.push_back(std::make_unique<test::ServiceProcess>());
        problem = owned_.back()->start(store_.folder(), settings);
        if (!problem.empty()) {
            return problem;
        }
        // Only started processes are listed. port_for takes a remainder by the list's size, so it
        // needs at least one.
        list_.push_back(owned_.back().get());
    }
    return "";
}

}  // namespace zolt::bench
