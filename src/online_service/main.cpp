// zolt-online: the online directory service. Usage: zolt-online [config-file]
// Without a file it keeps its state in zolt-online.db beside where it runs.
// Once it listens it prints "zolt-online: listening on <address>:<port>".
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

#include "online_service/directory_service.h"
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
    if (argc > 2) {
        std::fprintf(stderr, "usage: zolt-online [config-file]\n");
        return 2;
    }
    if (argc == 2 && !read_service_config(argv[1], &config, &error)) {
        std::fprintf(stderr, "zolt-online: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<SqlDatabase> database = config.store == "postgres"
                                                ? open_postgres_database(config.postgres, &error)
                                                : open_sqlite_database(config.sqlite_path, &error);
    if (!database || !migrate_schema(*database, &error)) {
        std::fprintf(stderr, "zolt-online: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<TokenSigner> signer = load_token_signer(config.key_file, &error);
    if (!signer) {
        std::fprintf(stderr, "zolt-online: %s\n", error.c_str());
        return 1;
    }
    StoreLimits limits;
    limits.expiry_ms = config.expiry_ms;
    DirectoryStore store(*database, limits);
    uint64_t service_id = 0;
    if (!store.register_service(&service_id)) {
        std::fprintf(stderr, "zolt-online: store: %s\n", store.last_error().c_str());
        return 1;
    }
    ServiceOptions options;
    options.expiry_ms = config.expiry_ms;
    options.messages_per_second = config.messages_per_second;
    options.message_burst = config.messages_per_second * 2;
    options.writes_per_second = config.writes_per_second;
    options.write_burst = config.writes_per_second * 2;
    DirectoryService service(store, *signer, service_id, options);
    TcpServiceLoop loop;
    if (!loop.listen(config.listen_address, config.listen_port, &error)) {
        std::fprintf(stderr, "zolt-online: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGTERM, request_stop);
    std::signal(SIGINT, request_stop);
    std::printf("zolt-online: listening on %s:%u (%s store)\n", config.listen_address.c_str(), loop.bound_port(),
                database->kind());
    std::fflush(stdout);
    return loop.run(service, config.max_connections, stop_requested) ? 0 : 1;
}
