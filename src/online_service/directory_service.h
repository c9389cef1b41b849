#pragma once
// The directory service's handling of its connections, apart from the
// sockets: each connection's bytes go in, frames are checked and answered,
// and what each connection is to be sent comes out. Every client is
// treated as hostile: a malformed frame or a message out of turn drops that
// connection alone, requests are served at a bounded rate per connection,
// and only a lobby's or a logon's owner may change it.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "online_service/directory_store.h"
#include "online_service/protocol/frame_reader.h"
#include "online_service/score_store.h"
#include "online_service/token_signer.h"

namespace zolt::online_service {

// The auth_result reason for a ticket approved once already (after the
// protocol's deny reasons 1-4).
constexpr uint8_t deny_used_ticket = 5;

struct ServiceOptions {
    int64_t expiry_ms = 30000;
    // Requests served per second per connection, and the burst allowed.
    double messages_per_second = 200;
    double message_burst = 400;
    // A connection that says nothing for this long is closed; it must say
    // hello sooner.
    int64_t hello_ms = 5000;
    // Output a connection does not read beyond this drops it.
    size_t max_output = 4 * 1024 * 1024;
    int64_t token_lifetime_ms = int64_t{30} * 24 * 3600 * 1000;
    int64_t ticket_lifetime_ms = 5 * 60 * 1000;
    // Bytes of remote files per user and in the whole store.
    int64_t bytes_per_user = 64 * 1024;
    int64_t store_bytes = int64_t{1} << 30;
    // Whether clients may create leaderboards and define stats (not when
    // the game's records come from the configuration).
    bool clients_define = true;
    // Whether this service sweeps the store; one per process is enough,
    // since a sweep covers every service's state.
    bool sweeps = true;
};

inline ScoreLimits score_limits(const ServiceOptions& options) {
    ScoreLimits limits;
    limits.clients_define = options.clients_define;
    limits.bytes_per_user = options.bytes_per_user;
    limits.store_bytes = options.store_bytes;
    return limits;
}

class DirectoryService {
public:
    DirectoryService(DirectoryStore& store, const TokenSigner& signer, uint64_t service_id, ServiceOptions options)
        : store_(store),
          scores_(store.database(), score_limits(options)),
          signer_(signer),
          service_id_(service_id),
          options_(options) {}

    void open_connection(uint64_t connection, const std::string& peer, int64_t now);
    void close_connection(uint64_t connection);
    void receive(uint64_t connection, const uint8_t* bytes, size_t size, int64_t now);
    // Serves frames held back by the rate limit, delivers events, drops
    // idle connections and, about once a second, sweeps the store.
    void tick(int64_t now);

    // Whether the connection should be read from now (its held input is
    // small enough).
    bool wants_input(uint64_t connection) const;
    std::vector<uint8_t>* output(uint64_t connection);
    // Connections to be closed once their output is sent (or at once).
    bool should_close(uint64_t connection) const;
    // A limit on how long the caller may wait before the next tick.
    int64_t next_tick_ms(int64_t now) const;
    size_t connection_count() const { return connections_.size(); }

private:
    struct Connection {
        std::string peer;
        uint64_t user = 0;
        online_protocol::FrameReader reader{online_protocol::max_request_frame};
        std::vector<uint8_t> output;
        double tokens = 0;
        int64_t refilled = 0;
        int64_t last_heard = 0;
        int64_t opened = 0;
        bool closing = false;
    };

    void serve(uint64_t id, Connection& connection, int64_t now);
    void handle(uint64_t id, Connection& connection, const online_protocol::Message& message, int64_t now);
    void hello(uint64_t id, Connection& connection, const online_protocol::Message& message, int64_t now);
    void authenticate(Connection& connection, const online_protocol::Message& message, int64_t now);
    // Leaderboards, stats, files and friends; false for other messages.
    bool handle_score_request(Connection& connection, const online_protocol::Message& message, int64_t now);
    // A write from the user's budget (kept in the store, so reconnecting
    // does not refill it): result_ok, or the result to answer instead.
    uint8_t take_write_token(Connection& connection, int64_t now);
    void send(Connection& connection, const online_protocol::Message& message);
    void reply(Connection& connection, uint32_t request, uint8_t result, uint64_t lobby = 0, uint64_t server = 0);
    void drop(Connection& connection, const std::string& why);
    void report_store_error();

    DirectoryStore& store_;
    ScoreStore scores_;
    const TokenSigner& signer_;
    uint64_t service_id_;
    ServiceOptions options_;
    std::unordered_map<uint64_t, Connection> connections_;
    std::unordered_map<uint64_t, uint64_t> connection_of_user_;
    int64_t last_sweep_ = 0;
};

}  // namespace zolt::online_service
