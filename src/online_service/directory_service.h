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

#include "online_service/connection_gate.h"
#include "online_service/directory_store.h"
#include "online_service/log_limiter.h"
#include "online_service/protocol/frame_reader.h"
#include "online_service/score_store.h"
#include "online_service/token_signer.h"

namespace zolt::online_service {

// The auth_result reason for a ticket approved once already (after the
// protocol's deny reasons 1-4).
constexpr uint8_t deny_used_ticket = 5;
// The reason for a player not let into the friends-only lobby whose game
// server checks the ticket: a place there is for those the lobby lets in.
constexpr uint8_t deny_not_let_in = 6;

struct ServiceOptions {
    int64_t expiry_ms = 30000;
    // Requests served per second per connection, and the burst allowed.
    double messages_per_second = 200;
    double message_burst = 400;
    // A connection that says nothing for this long is closed; it must say
    // hello sooner.
    int64_t hello_ms = 5000;
    // A connection's requests wait while more than this of its output is
    // unread; output it does not read beyond max_output drops it, and while
    // all connections together hold more than max_total_output unread, the
    // ones holding the most are dropped.
    size_t output_threshold = 64 * 1024;
    size_t max_output = 1024 * 1024;
    size_t max_total_output = 64 * 1024 * 1024;
    // Request cost a connection may spend in one pass over the connections:
    // nobody waits for more than a few requests of each other connection.
    double pass_budget = 8;
    // A pass that has taken this long leaves the rest of the connections to
    // the next, so that the loop takes new connections in between. Those
    // that have not said hello yet are served first.
    int64_t pass_ms = 50;
    // While slots run out, a connection open this long may be shed to keep
    // slots free for newcomers; one with no request but renew for this
    // long is idle, and goes before the busy of its address.
    int64_t shed_idle_ms = 1000;
    // A dropped connection that does not take its last words is closed
    // after this long.
    int64_t linger_ms = 2000;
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

    // address: the peer's IPv4 address (host order), as the gate counts it.
    void open_connection(uint64_t connection, const std::string& peer, uint32_t address, int64_t now);
    void close_connection(uint64_t connection);
    // The client hung up: the next pass serves what it held within one
    // pass's budget (a client's last words, such as a logoff), and the
    // rest is dropped; the caller then closes the connection.
    void hang_up(uint64_t connection);
    // Holds the bytes; their frames are served by the next pass.
    void receive(uint64_t connection, const uint8_t* bytes, size_t size, int64_t now);
    // One pass over the connections, serving each at most a pass's budget
    // of its held frames within its rate and while it reads its answers.
    void serve_pending(int64_t now);
    // Serves a pass, delivers events, drops idle connections and, about
    // once a second, sweeps the store.
    void tick(int64_t now);
    // While the gate's reserve of free slots is gone, drops this loop's
    // part of the excess: connections of the networks and addresses holding
    // the most first (see connection_gate.h); how many.
    uint32_t shed(const ConnectionGate& gate, int64_t now);
    // A line about the clients on standard error, at a bounded rate.
    void note(int64_t now, const std::string& line) { log_.write(now, line); }

    // Whether the connection should be read from now (its held input is
    // small enough).
    bool wants_input(uint64_t connection) const;
    std::vector<uint8_t>* output(uint64_t connection);
    // Connections to be closed once their output is sent (or at once).
    bool should_close(uint64_t connection) const;
    // Whether a connection to be closed has waited long enough for its
    // output to be taken.
    bool has_lingered(uint64_t connection, int64_t now) const;
    // A limit on how long the caller may wait before the next tick.
    int64_t next_tick_ms(int64_t now) const;
    // Whether the last pass left frames that only its budget held back.
    bool has_pending() const { return pending_; }
    size_t connection_count() const { return connections_.size(); }

private:
    struct Connection {
        std::string peer;
        uint32_t address = 0;
        uint64_t user = 0;
        online_protocol::FrameReader reader{online_protocol::max_request_frame};
        std::vector<uint8_t> output;
        double tokens = 0;
        int64_t refilled = 0;
        int64_t last_heard = 0;
        int64_t opened = 0;
        // The last request other than renew, for shedding idle ones.
        int64_t last_request = 0;
        // No hello yet, or a hello that made a new user.
        bool anonymous = true;
        bool hung_up = false;
        bool closing = false;
        int64_t closing_since = 0;
    };

    // Serves up to a pass's budget; true when frames wait that the budget
    // alone held back.
    bool serve(uint64_t id, Connection& connection, int64_t now);
    void bound_total_output();
    void handle(uint64_t id, Connection& connection, const online_protocol::Message& message, int64_t now);
    // hello or log_on: checks the protocol version, then lets the user in
    // with a welcome (or logged_on) or refuses it and closes the connection.
    void open_session(uint64_t id, Connection& connection, const online_protocol::Message& message, int64_t now);
    void hello(uint64_t id, Connection& connection, const online_protocol::Message& message, int64_t now,
               online_protocol::Message* welcome);
    void log_on(uint64_t id, Connection& connection, const online_protocol::Message& message, int64_t now,
                online_protocol::Message* answer);
    // Sends the opening's answer with that result and closes the connection.
    void refuse(Connection& connection, online_protocol::Message* answer, uint8_t result, const std::string& why);
    // Whether the store made the user; else refuses the opening.
    bool made_user(Connection& connection, uint8_t made, online_protocol::Message* answer);
    // Lets the user in on this connection and sends the welcome (or
    // logged_on) with a new session token.
    void admit(uint64_t id, Connection& connection, uint64_t user, bool anonymous, int64_t now,
               online_protocol::Message* welcome);
    void authenticate(Connection& connection, const online_protocol::Message& message, int64_t now);
    // Leaderboards, stats, files and friends; false for other messages.
    bool handle_score_request(Connection& connection, const online_protocol::Message& message, int64_t now);
    // A write from the user's budget (kept in the store, so reconnecting
    // does not refill it): result_ok, or the result to answer instead.
    uint8_t take_write_token(Connection& connection, int64_t now);
    void send(Connection& connection, const online_protocol::Message& message);
    void reply(Connection& connection, uint32_t request, uint8_t result, uint64_t lobby = 0, uint64_t server = 0);
    // The list, or a reply with the result that stood in its way.
    void send_list(Connection& connection, uint8_t result, const online_protocol::Message& list);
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
    int64_t now_ = 0;
    bool pending_ = false;
    // Units the request being served costs beyond those of its type, found
    // once it is answered.
    double extra_cost_ = 0;
    // The pass goes round the connections from after the last it served.
    uint64_t last_served_ = 0;
    LogLimiter log_;
};

}  // namespace zolt::online_service
