#pragma once
// The service's configuration file: "name = value" lines, '#' starts a
// comment. Every setting has a default, so no file is needed at all.
#include <cstdint>
#include <string>

namespace zolt::online_service {

struct ServiceConfig {
    std::string listen_address = "127.0.0.1";
    uint16_t listen_port = 27099;
    std::string store = "sqlite";
    std::string sqlite_path = "zolt-online.db";
    std::string postgres;  // a libpq connection string
    std::string key_file = "zolt-online.key";
    // Clients speak TLS 1.3 with the service, which proves itself with this
    // key and certificate (made on the first start when both are missing);
    // "transport = plain" asks for plain TCP instead.
    bool plain_transport = false;
    std::string tls_certificate = "zolt-online-tls.crt";
    std::string tls_key = "zolt-online-tls.key";
    int64_t expiry_ms = 30000;
    double messages_per_second = 200;
    uint32_t max_connections = 4096;
    uint32_t connections_per_address = 32;
    // Connections from one IPv4 /24 network (at least those of an address).
    uint32_t connections_per_network = 256;
    // Score uploads and stat or file writes per user per second.
    uint32_t writes_per_second = 10;
    // Invitations per user a minute (also the burst).
    uint32_t invitations_per_minute = 10;
    // New accounts per client address and hour.
    uint32_t accounts_per_address_hour = 30;
    // Bytes of remote files per user, and in the whole store.
    int64_t bytes_per_user = 64 * 1024;
    int64_t store_bytes = int64_t{1} << 30;
    // The game's leaderboards, stats and achievements; empty: clients
    // define them.
    std::string records;
};

// Reads the file; relative paths in it, and the default state files, are
// taken from the file's folder.
// False with a message naming the file and line on any bad line.
bool read_service_config(const std::string& path, ServiceConfig* config, std::string* error);
bool parse_service_config(const std::string& text, const std::string& name, const std::string& folder,
                          ServiceConfig* config, std::string* error);

}  // namespace zolt::online_service
