// Loads on the online directory service from many machines at once, each
// machine a loopback address of its own, within every per-address budget:
//  - slots: 140 addresses each make their 30 accounts and hold a connection
//    per account, logged on with its own token, renewed every 10 s, and
//    connecting again whenever one is closed; meanwhile 5 returning and 5
//    new players try to get in (welcomed of 5, the longest wait);
//  - the store filler: 600 accounts from 20 addresses each write their
//    64 KiB of files into a 32 MiB store, then a player writes a new 4 KiB
//    file (its result and wait);
//  - ranges around the user: 8 connections, each with a score at the end
//    of a 200,000-score board, ask for the ranks around it as fast as their
//    rate lets them, while a player sends small requests one after another
//    (a range's own cost on the quiet service, the player's worst and mean
//    wait).
// ZOLT_BENCH_ONLINE_SERVICE=<path> runs another build of the service (an
// older one, for its figures beside this one's).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "online_load_driver.h"

namespace zolt::bench {
namespace {

using namespace online_protocol;

// 140 addresses with 30 accounts each make 4200 connections, more than the 4096 descriptors that
// run_slots_held waits for.
constexpr int holder_addresses = 140;
constexpr int accounts_per_address = 30;
// The counter names ending in "_of_5" spell this number out, so they must change with it.
constexpr int players_each = 5;
constexpr int64_t renew_ms = 10000;
// Also the wait that is entered for a request that got no answer, so that a failure weighs on the
// worst figure instead of vanishing from it.
constexpr int64_t welcome_deadline_ms = 10000;

int64_t ms_since(LoadClock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(LoadClock::now() - started).count();
}

// 127.0.(index + 1).host: every machine a network of its own, so that no
// per-network budget helps.
uint32_t machine_address(int index, uint32_t host) {
    return 0x7F000000u | (static_cast<uint32_t>(index + 1) << 8) | host;
}

// With an empty token the callers get a new account, whose token comes back in the welcome; with a
// token they log on to that account again.
std::vector<uint8_t> hello_frame(const std::string& token, const std::string& name) {
    Message hello;
    hello.type = MessageType::hello;
    hello.number = protocol_version;
    hello.token = token;
    hello.name = name;
    return test::frame_of(hello);
}

// How long a user waits for its welcome, in ms; -1 when it never came.
int64_t welcome_wait_ms(uint16_t port, const std::string& token) {
    test::DirectoryUser user;
    const LoadClock::time_point started = LoadClock::now();
    if (!user.start_connect(port, token)) {
        return -1;
    }
    // A failed connection ends the wait at once instead of using up the deadline. The welcome is
    // tested again after the loop, so one that arrives in the last pump still counts.
    while (ms_since(started) < welcome_deadline_ms && !user.welcomed() && !user.failed()) {
        user.pump(5);
    }
    return user.welcomed() ? ms_since(started) : -1;
}

// Counts the entries of the process's fd folder in /proc, one for each open descriptor. The
// error_code overloads keep a process that has gone from throwing: the count is then 0, or what
// was reached so far.
int descriptors_of(pid_t pid) {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

// Lifts the soft limit to the hard one, which needs no privilege. This process holds up to 4200
// sockets at once, more than a common soft limit allows; if the call fails, the run goes on with
// the old limit.
void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Connections each holding an account's session from a machine's address,
// connecting again whenever the service closes one.
class SlotHolders {
public:
    // held_ is sized from the member accounts_, not from the parameter, which has been moved from
    // by then. This relies on accounts_ being declared before held_.
    SlotHolders(uint16_t port, std::vector<std::pair<uint32_t, std::string>> accounts)
        : port_(port), accounts_(std::move(accounts)), held_(accounts_.size()) {}
    // Closes the sockets without any locking, so the thread in run() must have been joined before.
    ~SlotHolders() {
        for (Held& held : held_) {
            if (held.fd >= 0) {
                close(held.fd);
            }
        }
    }

    // One thread drives every connection without blocking on any of them. Each round first opens
    // what is missing and sends the renewals that are due, then polls, then handles what the poll
    // reported; a connection dropped in one round is opened again in the next.
    void run(const std::atomic<bool>& stop) {
        Message renew;
        renew.type = MessageType::renew;
        const std::vector<uint8_t> renew_bytes = test::frame_of(renew);
        std::vector<pollfd> polled;
        std::vector<uint8_t> sink(4096);
        while (!stop.load()) {
            const LoadClock::time_point now = LoadClock::now();
            polled.clear();
            for (size_t index = 0; index < held_.size(); ++index) {
                Held& held = held_[index];
                // open() may leave the descriptor at -1. The entry is still added to polled below,
                // since poll skips negative descriptors and reports nothing for them, and
                // polled[index] must stay in step with held_[index].
                if (held.fd < 0) {
                    open(index);
                }
                if (held.fd >= 0 && held.said_hello &&
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - held.renewed).count() >= renew_ms) {
                    // MSG_NOSIGNAL keeps a connection that the service has closed from killing the
                    // process with SIGPIPE. The result is not needed here, as the recv further
                    // down notices the closing.
                    send(held.fd, renew_bytes.data(), renew_bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    held.renewed = now;
                }
                // A non-blocking connect reports its end, good or bad, as writable, so a
                // connection waits for POLLOUT until its hello is sent and for input from then on.
                polled.push_back({held.fd, static_cast<short>(held.said_hello ? POLLIN : POLLOUT), 0});
            }
            ::poll(polled.data(), polled.size(), 20);
            for (size_t index = 0; index < held_.size(); ++index) {
                Held& held = held_[index];
                if (held.fd < 0 || polled[index].revents == 0) {
                    continue;
                }
                if (!held.said_hello) {
                    // Writable does not mean connected: SO_ERROR tells how the connect ended, with
                    // 0 for success.
                    int error = 0;
                    socklen_t length = sizeof error;
                    getsockopt(held.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    const std::vector<uint8_t> hello = hello_frame(accounts_[index].second, "holder");
                    // The hello has to go out whole. A partial send is treated as a failure,
                    // because no rest of a frame is kept for a later round.
                    if (error != 0 ||
                        send(held.fd, hello.data(), hello.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
                            static_cast<ssize_t>(hello.size())) {
                        drop(held);
                        continue;
                    }
                    held.said_hello = true;
                    // The hello starts the renewal clock, so the first renewal follows 10 s after
                    // it.
                    held.renewed = now;
                    continue;
                }
                // The bytes are thrown away; reading them keeps the receive buffer from filling
                // and brings a closing to light. Anything beyond 4096 bytes makes the next poll
                // return at once.
                const ssize_t got = recv(held.fd, sink.data(), sink.size(), MSG_DONTWAIT);
                // 0 is an orderly close by the service. EAGAIN, EWOULDBLOCK and EINTR only mean
                // that there is nothing to read now, so the connection is kept.
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    drop(held);
                    // Counts just the connections lost after their hello was sent; a connect that
                    // failed is retried without being counted.
                    ++closed_;
                }
            }
        }
    }
    // closed_ is a plain int written by the thread in run(), so read it only after joining that
    // thread.
    int closed() const { return closed_; }

private:
    struct Held {
        int fd = -1;
        bool said_hello = false;
        // When the hello or the last renewal was sent; it has meaning only once said_hello is
        // true.
        LoadClock::time_point renewed;
    };

    // Starts a connection and returns without waiting for it. On failure the entry goes back to
    // -1, and the next round tries again.
    void open(size_t index) {
        Held& held = held_[index];
        held.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(accounts_[index].first);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = htonl(test::loopback_address());
        // Binding before the connect sets the source address the service sees; the port stays 0,
        // so the system picks a free one. EINPROGRESS is the usual answer of a non-blocking
        // connect and no failure.
        if (held.fd < 0 || bind(held.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            (connect(held.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
            drop(held);
        }
    }
    // Resets both fields together: with said_hello left true, the next connection would wait for
    // input and never send its hello.
    static void drop(Held& held) {
        if (held.fd >= 0) {
            close(held.fd);
        }
        held.fd = -1;
        held.said_hello = false;
    }

    uint16_t port_;
    // The source address in host byte order and the account's token; entry i belongs to held_[i].
    std::vector<std::pair<uint32_t, std::string>> accounts_;
    std::vector<Held> held_;
    int closed_ = 0;
};

test::ServiceSettings many_machines_settings() {
    test::ServiceSettings settings;
    // Every machine within the service's own budgets.
    settings.accounts_per_address_hour = accounts_per_address;
    // The machines speak the protocol's frames themselves, over plain TCP;
    // the directory load measures the service behind TLS.
    settings.plain = true;
    return settings;
}

// The order matters: the returning players make their accounts first, while the service is quiet,
// then the holders' accounts are made, and only then do the holders fill the slots and the players
// try to get in.
void run_slots_held(benchmark::State& state, const std::string& store) {
    raise_descriptor_limit();
    for (auto _ : state) {
        LoadServices services;
        const std::string problem = services.start(store, 1, many_machines_settings());
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        const uint16_t port = services.port_for(0);
        std::vector<std::string> returning;
        for (int player = 0; player < players_each; ++player) {
            test::DirectoryUser earlier;
            if (!earlier.connect(port)) {
                state.SkipWithError("a player could not make an account");
                return;
            }
            // Only the token outlives this turn of the loop; the player later comes back with it
            // on a new connection.
            returning.push_back(earlier.session().token());
        }
        const LoadClock::time_point making = LoadClock::now();
        std::vector<std::pair<uint32_t, std::string>> accounts;
        for (int machine = 0; machine < holder_addresses; ++machine) {
            for (int account = 0; account < accounts_per_address; ++account) {
                // Made one at a time, and each maker is gone before the next begins, so this step
                // does not itself hold 4200 connections.
                test::RawConnection maker(port, machine_address(machine, 2));
                Message welcome;
                if (!maker.send_bytes(hello_frame("", "holder")) || !maker.read_message(5000, &welcome) ||
                    welcome.result != result_ok) {
                    state.SkipWithError("a holder could not make an account");
                    return;
                }
                accounts.emplace_back(machine_address(machine, 2), welcome.token);
            }
        }
        state.counters["accounts_made_ms"] = static_cast<double>(ms_since(making));
        // The accounts move into the holders, and holders is declared before the thread that uses
        // it, so it outlives that thread.
        SlotHolders holders(port, std::move(accounts));
        std::atomic<bool> stop{false};
        std::thread holding([&] { holders.run(stop); });
        // The holders take every slot there is, and keep at it.
        const pid_t service = services.processes()[0]->pid();
        const LoadClock::time_point filling = LoadClock::now();
        // Goes on as soon as the service has 4096 descriptors open, or after 15 s if it never gets
        // there. The count includes the service's own files besides its connections.
        while (ms_since(filling) < 15000 && descriptors_of(service) < 4096) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Gives the holders time to press on against a service that is already full before the
        // first player tries.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        state.counters["service_descriptors"] = descriptors_of(service);
        int returning_in = 0;
        int new_in = 0;
        int64_t worst = 0;
        for (int player = 0; player < players_each; ++player) {
            // The players try one after another, a returning one and then a new one, so they do
            // not compete with each other. If none gets in by its deadline, this takes about 100
            // s.
            const int64_t back = welcome_wait_ms(port, returning[static_cast<size_t>(player)]);
            const int64_t made = welcome_wait_ms(port, "");
            returning_in += back >= 0;
            new_in += made >= 0;
            // A welcome that never came counts as the full deadline: with back at -1 and made at
            // 120, worst becomes 10000.
            worst = std::max({worst, back < 0 ? welcome_deadline_ms : back, made < 0 ? welcome_deadline_ms : made});
        }
        stop.store(true);
        // The join has to come before holders.closed() is read and before holders is destroyed,
        // since the thread uses both without a lock.
        holding.join();
        state.counters["returning_welcomed_of_5"] = returning_in;
        state.counters["new_welcomed_of_5"] = new_in;
        state.counters["worst_welcome_ms"] = static_cast<double>(worst);
        state.counters["holders_closed"] = holders.closed();
        state.counters["service_peak_kib"] = static_cast<double>(services.processes()[0]->peak_memory_kib());
    }
}
void BM_OnlineSlotsHeldFromManyAddresses(benchmark::State& state) {
    run_slots_held(state, "sqlite");
}
// One iteration is the whole scenario, setup and sleeps included, so the benchmark's own time says
// little; the counters carry the results.
BENCHMARK(BM_OnlineSlotsHeldFromManyAddresses)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on PostgreSQL, whose process serves from several workers that
// share the slots.
void BM_OnlineSlotsHeldFromManyAddressesPostgres(benchmark::State& state) {
    run_slots_held(state, "postgres");
}
BENCHMARK(BM_OnlineSlotsHeldFromManyAddressesPostgres)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 20 addresses with 30 accounts, each writing 16 files of 4096 bytes, ask for 37.5 MiB in all,
// which is more than the 32 MiB given to the store.
constexpr int filler_addresses = 20;
constexpr int files_per_user = 16;
constexpr size_t file_size = 4096;
constexpr int64_t filled_store_bytes = int64_t{32} << 20;

void BM_OnlineStoreFilledFromManyAddresses(benchmark::State& state) {
    for (auto _ : state) {
        test::ServiceSettings settings = many_machines_settings();
        settings.store_bytes = filled_store_bytes;
        LoadServices services;
        const std::string problem = services.start("sqlite", 1, settings);
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        const uint16_t port = services.port_for(0);
        std::string token;
        {
            test::DirectoryUser earlier;
            if (!earlier.connect(port)) {
                state.SkipWithError("the player could not make an account");
                return;
            }
            // The account is made while the store is still empty, so that what is measured later
            // is a write by an existing user and not the making of an account.
            token = earlier.session().token();
        }
        // Each filler makes an account, writes its 16 files and goes.
        const LoadClock::time_point filling = LoadClock::now();
        int64_t stored = 0;
        int refused = 0;
        const std::string data(file_size, 'z');
        for (int machine = 0; machine < filler_addresses; ++machine) {
            for (int account = 0; account < accounts_per_address; ++account) {
                test::RawConnection filler(port, machine_address(machine, 3));
                // The hello and all 16 writes go out in one buffer, without waiting for the
                // welcome in between.
                std::vector<uint8_t> bytes = hello_frame("", "filler");
                for (int file = 0; file < files_per_user; ++file) {
                    Message write;
                    write.type = MessageType::write_file;
                    // Request numbers run from 1 to 16 on each connection.
                    write.request = static_cast<uint32_t>(file + 1);
                    write.name = "f" + std::to_string(file);
                    write.data = data;
                    const std::vector<uint8_t> frame = test::frame_of(write);
                    bytes.insert(bytes.end(), frame.begin(), frame.end());
                }
                // The result is not looked at: after a failed send the reads below find no
                // answers, and the filler counts for nothing.
                filler.send_bytes(bytes);
                // Up to 17 messages are read, one for the welcome and one for each of the 16
                // writes. A read that fails ends this filler only, and the next one carries on.
                for (int answer = 0; answer <= files_per_user; ++answer) {
                    Message message;
                    if (!filler.read_message(5000, &message)) {
                        break;
                    }
                    // The welcome is no reply, so it adds to neither total.
                    if (message.type == MessageType::reply) {
                        stored += message.result == result_ok ? static_cast<int64_t>(file_size) : 0;
                        refused += message.result != result_ok;
                    }
                }
            }
        }
        // Without a single stored file the store was never under load, and the player's write
        // would measure nothing of interest.
        if (stored == 0) {
            state.SkipWithError("no filler could write a file");
            return;
        }
        state.counters["fill_ms"] = static_cast<double>(ms_since(filling));
        state.counters["filled_mib"] = static_cast<double>(stored) / (1 << 20);
        state.counters["filler_writes_refused"] = refused;
        test::DirectoryUser player;
        if (!player.connect(port, token)) {
            state.SkipWithError("the player could not log on again");
            return;
        }
        const LoadClock::time_point writing = LoadClock::now();
        // The wait is tied to the request that write_file returns, so it covers this write and not
        // the logon before it.
        const uint8_t result = player.wait_reply(player.session().write_file("profile", data));
        state.counters["player_write_ms"] = static_cast<double>(ms_since(writing));
        state.counters["player_write_ok"] = result == result_ok;
        // The raw result is kept beside the yes or no, to show which answer a refused write got.
        state.counters["player_write_result"] = result;
    }
}
BENCHMARK(BM_OnlineStoreFilledFromManyAddresses)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int64_t big_board_size = 200000;
// The flooders take machine indexes 0 to 7 and the probe takes index 8, so the probe has an
// address of its own.
constexpr int flooders = 8;
constexpr int small_requests = 50;

// Offsets -4 to 5 around the user's own rank span ten ranks.
Message around_request() {
    Message around;
    around.type = MessageType::download_entries;
    around.board = 1;
    around.kind = range_around_user;
    around.first = -4;
    around.last = 5;
    return around;
}

// A connection from a machine of its own with a score at the board's end.
std::unique_ptr<test::RawConnection> at_the_end(uint16_t port, int machine) {
    auto connection = std::make_unique<test::RawConnection>(port, machine_address(machine, 4));
    Message welcome;
    if (!connection->send_bytes(hello_frame("", "flooder")) || !connection->read_message(5000, &welcome)) {
        return nullptr;
    }
    Message upload;
    upload.type = MessageType::upload_score;
    upload.board = 1;
    // The user id is known only from the welcome, which is why the upload cannot be sent together
    // with the hello.
    upload.user = welcome.user;
    upload.kind = upload_force_update;
    upload.score = -1;
    Message uploaded;
    if (!connection->send_bytes(test::frame_of(upload)) || !connection->read_message(5000, &uploaded)) {
        return nullptr;
    }
    return connection;
}

void run_around_flood(benchmark::State& state, const std::string& store) {
    for (auto _ : state) {
        LoadServices services;
        std::string problem = services.start(store, 1, many_machines_settings());
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        // The board is written around the service, which then starts again
        // on it.
        test::ServiceSettings settings = services.settings();
        // The first start is there to set up the store and its settings. That process is stopped
        // before the board is written, and a new one then starts on the same folder and settings.
        services.processes()[0]->stop();
        problem = test::fill_big_board(settings, services.folder(), big_board_size);
        test::ServiceProcess service;
        // The service starts only if the board was written; either failure leaves its text in
        // problem, and the one check below reports both.
        if (problem.empty()) {
            problem = service.start(services.folder(), settings);
        }
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        const uint16_t port = service.port();
        // A range's own cost on the quiet service.
        std::unique_ptr<test::RawConnection> probe = at_the_end(port, flooders);
        if (!probe) {
            state.SkipWithError("no probe connection");
            return;
        }
        std::vector<double> costs;
        // Each request waits for its answer before the next is sent, so every sample is the cost
        // of one range with no queue before it.
        for (int request = 0; request < 20; ++request) {
            const LoadClock::time_point started = LoadClock::now();
            Message entries;
            if (!probe->send_bytes(test::frame_of(around_request())) || !probe->read_message(5000, &entries)) {
                state.SkipWithError("no range");
                return;
            }
            costs.push_back(micros_since(started) / 1000);
        }
        state.counters["range_ms_p50"] = percentile(costs, 0.5);
        std::vector<std::unique_ptr<test::RawConnection>> flood;
        std::vector<uint8_t> asks;
        const std::vector<uint8_t> one = test::frame_of(around_request());
        // Every flooder gets 1500 requests in one buffer, 12000 over the eight, so the load does
        // not hang on how quickly this program can send.
        for (int i = 0; i < 1500; ++i) {
            asks.insert(asks.end(), one.begin(), one.end());
        }
        for (int machine = 0; machine < flooders; ++machine) {
            // The pointer is stored before it is tested, so flood.back() may be null until the
            // check below has passed.
            flood.push_back(at_the_end(port, machine));
            if (!flood.back() || !flood.back()->send_bytes(asks)) {
                state.SkipWithError("no flooder");
                return;
            }
        }
        // The flooders read their answers, so that nothing but their rate
        // holds them back.
        std::atomic<bool> stop{false};
        // From here until the join, the connections in flood belong to this thread; the main
        // thread must not touch them.
        std::thread reading([&] {
            while (!stop.load()) {
                for (auto& connection : flood) {
                    // Called for the reading it does; whether the connection was closed is not
                    // looked at.
                    connection->closed_by_service();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // Lets the flood get going before the player connects, so that its requests meet a busy
        // service.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        test::DirectoryUser player;
        std::vector<double> waits;
        if (player.connect(port)) {
            for (int request = 0; request < small_requests; ++request) {
                const LoadClock::time_point started = LoadClock::now();
                Message stats;
                if (!player.wait_answer(MessageType::user_stats, player.session().request_user_stats(0), &stats)) {
                    // A request without its answer is entered as 10000 ms, which pulls up both the
                    // worst and the mean, and the next one follows without the pause.
                    waits.push_back(welcome_deadline_ms);
                    continue;
                }
                waits.push_back(micros_since(started) / 1000);
                // The pauses spread 50 answered requests over at least 2.5 s, so they sample the
                // flood at many moments and not in one burst.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        stop.store(true);
        // The reader holds references to flood and stop, so it has to end before either goes out
        // of scope.
        reading.join();
        double sum = 0;
        for (const double wait : waits) {
            sum += wait;
        }
        state.counters["small_worst_ms"] = percentile(waits, 1.0);
        // A player that could not connect leaves waits empty, and the mean is then 0 instead of a
        // division by zero.
        state.counters["small_mean_ms"] = waits.empty() ? 0 : sum / static_cast<double>(waits.size());
        state.counters["answered"] = static_cast<double>(waits.size());
        state.counters["service_cpu_ms"] = static_cast<double>(service.cpu_ms());
    }
}

void BM_OnlineAroundRangeFloodSqlite(benchmark::State& state) {
    run_around_flood(state, "sqlite");
}
BENCHMARK(BM_OnlineAroundRangeFloodSqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OnlineAroundRangeFloodPostgres(benchmark::State& state) {
    run_around_flood(state, "postgres");
}
// Here too one iteration spans everything, from starting the service and writing the board to the
// last small request, so compare the two stores by their counters.
BENCHMARK(BM_OnlineAroundRangeFloodPostgres)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zolt::bench
