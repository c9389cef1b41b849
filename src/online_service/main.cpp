// zolt-online: the online directory service. Usage: zolt-online [config-file]
// Without a file it keeps its state in zolt-online.db beside where it runs.
// Once it listens it prints its TLS fingerprint ("zolt-online: TLS
// fingerprint sha256:...") and "zolt-online: listening on <address>:<port>".
// zolt-online [config-file] low-violence <user> on|off sets an account's
// content setting in the same store and ends.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "online_service/account_settings_command.h"
#include "online_service/directory_service.h"
#include "online_service/game_records.h"
#include "online_service/platform/tcp_service_loop.h"
#include "online_service/schema.h"
#include "online_service/service_config.h"

namespace {

std::atomic<bool> stop_requested{false};

void request_stop(int) {
    stop_requested.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zolt::online_service;
    ServiceConfig config;
    std::string error;
    // The command's three words come last, after an optional file.
    const bool command = (argc == 4 || argc == 5) && std::string(argv[argc - 3]) == low_violence_command;
    const int config_arguments = command ? argc - 3 : argc;
    if (config_arguments > 2) {
        std::fprintf(stderr, "usage: zolt-online [config-file] [%s <user> on|off]\n", low_violence_command);
        return 2;
    }
    if (config_arguments == 2 && !read_service_config(argv[1], &config, &error)) {
        std::fprintf(stderr, "zolt-online: %s\n", error.c_str());
        return 1;
    }
    if (command) {
        return run_low_violence_command(config, argv[argc - 2], argv[argc - 1]);
    }
    // Each worker is a service of its own on the shared store, with its own
    // connection to it and its own clients, as separate processes would be.
    // SQLite takes one writer at a time, so it gets one worker.
    struct Worker {
        std::unique_ptr<SqlDatabase> database;
        std::unique_ptr<DirectoryStore> store;
        std::unique_ptr<DirectoryService> service;
        TcpServiceLoop loop;
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t worker_count = config.store == "postgres" ? std::clamp(cores / 2, 1u, 4u) : 1;
    std::unique_ptr<TokenSigner> signer;
    std::vector<std::unique_ptr<Worker>> workers;
    StoreLimits limits;
    limits.expiry_ms = config.expiry_ms;
    ServiceOptions options;
    options.expiry_ms = config.expiry_ms;
    options.messages_per_second = config.messages_per_second;
    options.message_burst = config.messages_per_second * 2;
    limits.writes_per_second = config.writes_per_second;
    limits.write_burst = config.writes_per_second * 2;
    limits.invitations_per_minute = config.invitations_per_minute;
    limits.invitation_burst = config.invitations_per_minute;
    limits.accounts_per_address_hour = config.accounts_per_address_hour;
    options.bytes_per_user = config.bytes_per_user;
    options.store_bytes = config.store_bytes;
    options.clients_define = config.records.empty();
    GameRecords records;
    if (!config.records.empty() && !read_game_records(config.records, &records, &error)) {
        std::fprintf(stderr, "zolt-online: %s\n", error.c_str());
        return 1;
    }
    // Spare descriptors for the store's connections and files, the
    // listener and standard streams.
    constexpr uint32_t spare_descriptors = 32;
    std::string lowered;
    SlotLimits slots;
    slots.max_connections = connections_within_descriptor_limit(config.max_connections, spare_descriptors, &lowered);
    slots.per_address = config.connections_per_address;
    slots.per_network = config.connections_per_network;
    if (!lowered.empty()) {
        std::fprintf(stderr, "zolt-online: %s\n", lowered.c_str());
    }
    ConnectionGate gate(slots);
    TlsIdentity tls;
    if (!config.plain_transport && !tls.load_or_make(config.tls_certificate, config.tls_key, &error)) {
        std::fprintf(stderr, "zolt-online: %s\n", error.c_str());
        return 1;
    }
    for (size_t index = 0; index < worker_count; ++index) {
        auto worker = std::make_unique<Worker>();
        worker->database = config.store == "postgres" ? open_postgres_database(config.postgres, &error)
                                                      : open_sqlite_database(config.sqlite_path, &error);
        if (!worker->database || (index == 0 && !migrate_schema(*worker->database, &error))) {
            std::fprintf(stderr, "zolt-online: %s\n", error.c_str());
            return 1;
        }
        if (index == 0 && !config.records.empty()) {
            ScoreStore scores(*worker->database);
            if (!scores.install_records(records)) {
                std::fprintf(stderr, "zolt-online: store: %s\n", scores.last_error().c_str());
                return 1;
            }
        }
        if (index == 0) {
            signer = load_token_signer(config.key_file, &error);
            if (!signer) {
                std::fprintf(stderr, "zolt-online: %s\n", error.c_str());
                return 1;
            }
        }
        worker->store = std::make_unique<DirectoryStore>(*worker->database, limits);
        uint64_t service_id = 0;
        if (!worker->store->register_service(&service_id)) {
            std::fprintf(stderr, "zolt-online: store: %s\n", worker->store->last_error().c_str());
            return 1;
        }
        options.sweeps = index == 0;
        worker->service = std::make_unique<DirectoryService>(*worker->store, *signer, service_id, options);
        if (index == 0) {
            if (!worker->loop.listen(config.listen_address, config.listen_port, &error)) {
                std::fprintf(stderr, "zolt-online: %s\n", error.c_str());
                return 1;
            }
        } else {
            worker->loop.share_listener(workers[0]->loop);
        }
        worker->loop.use_tls(config.plain_transport ? nullptr : &tls);
        workers.push_back(std::move(worker));
    }
    // A client gone mid-write is a failed write, not the end of the service.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, request_stop);
    std::signal(SIGINT, request_stop);
    // Players give the fingerprint to their game, or check the one it
    // pins on first use against it.
    if (config.plain_transport) {
        std::printf("zolt-online: plain TCP, as the configuration asks: keys and tokens cross the network in clear\n");
    } else {
        std::printf("zolt-online: TLS fingerprint %s (key %s)\n", tls.fingerprint().c_str(), config.tls_key.c_str());
    }
    std::printf("zolt-online: listening on %s:%u (%s store)\n", config.listen_address.c_str(),
                workers[0]->loop.bound_port(), workers[0]->database->kind());
    std::fflush(stdout);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (size_t index = 1; index < workers.size(); ++index) {
        threads.emplace_back([&, index] {
            if (!workers[index]->loop.run(*workers[index]->service, gate, stop_requested)) {
                failed.store(true);
                stop_requested.store(true);
            }
        });
    }
    if (!workers[0]->loop.run(*workers[0]->service, gate, stop_requested)) {
        failed.store(true);
        stop_requested.store(true);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return failed.load() ? 1 : 0;
}
