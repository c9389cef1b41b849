/*
 * Serves the clients of an online directory without touching sockets: the caller hands in received
 * bytes and takes each connection's output buffer to send. Bytes wait in a connection's frame
 * reader until a pass in serve_pending decodes them under a token rate and a cost budget, and
 * handle turns each request into store calls and queued answers. A hello or log_on must come
 * first, since it binds a user to the connection; other requests before that drop it. Dropping
 * marks a connection as closing and leaves its removal to close_connection, so a last answer can
 * still go out. The entry points that may drop or send take the current time and keep it in now_
 * for the log and the linger period.
 */
#include "online_service/directory_service.h"

#include <algorithm>
#include <chrono>

namespace zolt::online_service {
namespace {

using namespace online_protocol;

// The first byte of a signed payload tells its kind. Session tokens and tickets are signed by the
// same signer, so without this byte the signature alone would not tell one from the other.
constexpr uint8_t session_token_tag = 1;
constexpr uint8_t ticket_tag = 2;
// Two whole requests of the largest size: enough to keep a connection
// busy, little to hold for each of thousands.
constexpr size_t held_input_limit = 2 * max_request_frame;

// What a request costs of its connection's rate and pass budget: reads
// that walk a list or a board cost more than those of a single row.
constexpr double plain_cost = 1;
// With the default pass budget of 8, a connection gets eight plain requests into one pass, or four
// of these, or two listings.
constexpr double counting_cost = 2;
constexpr double listing_cost = 4;

// Takes the raw type peeked from a frame that is not decoded yet, so it may be a number no message
// has; such a number costs one unit and is left for decoding to judge.
double cost_of(uint16_t type) {
    switch (static_cast<MessageType>(type)) {
    case MessageType::request_lobby_list:
    case MessageType::request_server_list:
    case MessageType::download_entries:
        return listing_cost;
    case MessageType::hello:
    case MessageType::log_on:
    case MessageType::find_leaderboard:
    case MessageType::request_user_stats:
    case MessageType::request_friends:
        return counting_cost;
    default:
        return plain_cost;
    }
}

// Appends the low bytes of the value, least significant first, and leaves out higher ones: 0x0102
// in 2 bytes is stored as 02 01. The payloads read back by get depend on this order.
void put(std::string* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out->push_back(static_cast<char>(value >> (8 * i)));
    }
}

// The address part of a peer's "address:port".
std::string address_of(const std::string& peer) {
    // The last colon splits off the port. With no colon rfind gives npos, and the whole string is
    // returned.
    return peer.substr(0, peer.rfind(':'));
}

// The reverse of put. The caller must have checked the length, since nothing here bounds the
// index.
uint64_t get(const std::string& in, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the
        // higher bytes, and the widening to 64 bits comes before the shift because shifts reach
        // 56.
        value |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + static_cast<size_t>(i)])) << (8 * i);
    }
    return value;
}

}  // namespace

void DirectoryService::open_connection(uint64_t id, const std::string& peer, uint32_t address, int64_t now) {
    now_ = now;
    Connection& connection = connections_[id];
    connection.peer = peer;
    connection.address = address;
    // The bucket starts full, so the first requests of a new connection need not wait for a
    // refill.
    connection.tokens = options_.message_burst;
    connection.refilled = now;
    connection.last_heard = now;
    connection.opened = now;
    connection.last_request = now;
}

void DirectoryService::close_connection(uint64_t id) {
    auto found = connections_.find(id);
    if (found == connections_.end()) {
        return;
    }
    const uint64_t user = found->second.user;
    // A user of 0 means no hello succeeded, or that admit took the user away when a newer
    // connection replaced this one. In both cases there is no session to end here.
    if (user != 0) {
        auto owner = connection_of_user_.find(user);
        // The session ends only if this connection still holds the user; ending it otherwise would
        // cut off the newer connection.
        if (owner != connection_of_user_.end() && owner->second == id) {
            connection_of_user_.erase(owner);
            // The user's lobbies and logons are left to expire; a client
            // that reconnects soon keeps them.
            if (!store_.end_session(user, service_id_)) {
                report_store_error();
            }
        }
    }
    connections_.erase(found);
}

bool DirectoryService::wants_input(uint64_t id) const {
    auto found = connections_.find(id);
    // The limit is tested before a read, so one read may carry the held input past it; reading
    // then stops until a pass has consumed enough.
    return found != connections_.end() && !found->second.closing && found->second.reader.buffered() < held_input_limit;
}

// Null for an unknown id. The pointer leads into the map's own entry, which stays in place when
// others are added and ends with close_connection.
std::vector<uint8_t>* DirectoryService::output(uint64_t id) {
    auto found = connections_.find(id);
    return found == connections_.end() ? nullptr : &found->second.output;
}

// An unknown id counts as to be closed, so a caller holding a stale one lets go of it.
bool DirectoryService::should_close(uint64_t id) const {
    auto found = connections_.find(id);
    return found == connections_.end() || found->second.closing;
}

bool DirectoryService::has_lingered(uint64_t id, int64_t now) const {
    auto found = connections_.find(id);
    return found == connections_.end() ||
           (found->second.closing && now - found->second.closing_since >= options_.linger_ms);
}

// Works out how many connections this loop owes, collects those old enough to be shed, puts the
// ones to give up first and drops them. The slots come free later, when the caller closes the
// connections.
uint32_t DirectoryService::shed(const ConnectionGate& gate, int64_t now) {
    now_ = now;
    // Loops sharing the slots each shed their part of the excess, by the
    // connections they hold.
    const uint64_t open = std::max<uint32_t>(gate.open(), 1);
    // The share is rounded up, so that small shares do not all become zero: an excess of 5 with 30
    // of 100 connections here gives (150 + 99) / 100 = 2. The excess is widened first so that the
    // product cannot overflow 32 bits.
    uint64_t count = (uint64_t{gate.excess()} * connections_.size() + open - 1) / open;
    struct Candidate {
        Holdings held;
        bool busy = false;
        bool returning = false;
        int64_t last_request = 0;
        uint64_t id = 0;
    };
    std::vector<Candidate> candidates;
    uint64_t closing = 0;
    for (const auto& [id, connection] : connections_) {
        if (connection.closing) {
            ++closing;
        } else if (now - connection.opened >= options_.shed_idle_ms) {
            // Holdings are read once per candidate, which gives the comparison below fixed values
            // to sort by.
            candidates.push_back({gate.holdings(connection.address), now - connection.last_request < options_.shed_idle_ms,
                                  !connection.anonymous, connection.last_request, id});
        }
    }
    // Those already on their way out free their slots soon.
    count = count > closing ? count - closing : 0;
    const size_t shed = static_cast<size_t>(std::min<uint64_t>(count, candidates.size()));
    // The networks, then the addresses, holding the most go first, so that
    // many slots held from a few places are the ones given up; within one
    // address the idle before the busy, new users before returning ones,
    // the longest idle first. A connection is never shed in its first
    // moments, so that a newcomer can say hello.
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(shed), candidates.end(),
                      [](const Candidate& a, const Candidate& b) {
                          if (a.held.network != b.held.network) {
                              return a.held.network > b.held.network;
                          }
                          if (a.held.address != b.held.address) {
                              return a.held.address > b.held.address;
                          }
                          if (a.busy != b.busy) {
                              return !a.busy;
                          }
                          if (a.returning != b.returning) {
                              return !a.returning;
                          }
                          return a.last_request < b.last_request;
                      });
    for (size_t i = 0; i < shed; ++i) {
        // The id was taken from the map above and drop erases nothing, so the lookup finds the
        // existing entry and adds none.
        drop(connections_[candidates[i].id], "shed: its network and address hold many of the connections while "
                                            "the slots run out");
    }
    return static_cast<uint32_t>(shed);
}

// The short wait is for frames held back by the rate. At the default 200 units a second, 5 ms
// earns 200 * 5 / 1000 = 1 token, enough for one plain request. Frames held back by the budget are
// told through has_pending instead.
int64_t DirectoryService::next_tick_ms(int64_t now) const {
    for (const auto& [id, connection] : connections_) {
        if (!connection.closing && connection.reader.buffered() > 0 && connection.tokens < 1) {
            return 5;
        }
    }
    return 20;
}

// Input for a connection on its way out is ignored. Any bytes, even part of a frame, count as a
// sign of life for the expiry check in tick.
void DirectoryService::receive(uint64_t id, const uint8_t* bytes, size_t size, int64_t now) {
    auto found = connections_.find(id);
    if (found == connections_.end() || found->second.closing) {
        return;
    }
    now_ = now;
    Connection& connection = found->second;
    connection.reader.append(bytes, size);
    connection.last_heard = now;
    // Checked at once, so that a connection whose framing is already lost does not wait for a pass
    // to be dropped.
    if (connection.reader.is_broken()) {
        drop(connection, "a frame length out of range");
    }
}

void DirectoryService::hang_up(uint64_t id) {
    auto found = connections_.find(id);
    if (found != connections_.end()) {
        found->second.hung_up = true;
    }
}

// Builds the order of the pass first and then serves by id, looking each one up again, because
// serving one connection can change the state of another.
void DirectoryService::serve_pending(int64_t now) {
    now_ = now;
    // Comes before the order is built, so that connections dropped for their unread output are
    // left out of it.
    bound_total_output();
    pending_ = false;
    // Newcomers and last words first, then the others in turn from where
    // the last pass stopped.
    std::vector<std::pair<int, uint64_t>> order;
    for (const auto& [id, connection] : connections_) {
        if (!connection.closing && connection.reader.buffered() > 0) {
            // Ids above the last one served come before those up to it, which makes the pass go
            // round: after 5, the ids 3, 5, 8 and 9 are served as 8, 9, 3, 5. Sorting by the pair
            // keeps ids ascending within a turn.
            const int turn = connection.user == 0 || connection.hung_up ? 0 : id > last_served_ ? 1 : 2;
            order.emplace_back(turn, id);
        }
    }
    std::sort(order.begin(), order.end());
    const auto started = std::chrono::steady_clock::now();
    for (const auto& [turn, id] : order) {
        // The time is checked between connections, so one being served finishes its budget even if
        // that runs over. The steady clock is used because changes to the system time must not
        // stretch or cut a pass.
        if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(options_.pass_ms)) {
            pending_ = true;
            return;
        }
        auto found = connections_.find(id);
        // A hello served earlier in this pass may have dropped this connection by taking over its
        // user.
        if (found == connections_.end() || found->second.closing) {
            continue;
        }
        if (serve(id, found->second, now)) {
            pending_ = true;
        }
        // Set after serving, so a pass cut short by the clock lets the next one resume with the
        // connections it did not reach.
        last_served_ = id;
    }
}

// Adds up the output of all connections, closing ones included since they hold memory too, but
// picks from those still open and above the threshold. It drops the largest first and stops as
// soon as the total fits.
void DirectoryService::bound_total_output() {
    size_t total = 0;
    std::vector<std::pair<size_t, uint64_t>> largest;
    for (auto& [id, connection] : connections_) {
        total += connection.output.size();
        if (!connection.closing && connection.output.size() > options_.output_threshold) {
            largest.emplace_back(connection.output.size(), id);
        }
    }
    if (total <= options_.max_total_output) {
        return;
    }
    // Sorting through reverse iterators puts the largest output first.
    std::sort(largest.rbegin(), largest.rend());
    for (const auto& [size, id] : largest) {
        if (total <= options_.max_total_output) {
            break;
        }
        Connection& connection = connections_[id];
        drop(connection, "it reads too little of what it is sent while the service holds much unread");
        // Unlike most drops this one gives up the queued output, because freeing it is the point.
        // Clearing alone keeps the capacity, so the vector is also asked to shrink.
        connection.output.clear();
        connection.output.shrink_to_fit();
        total -= size;
    }
}

// Refills the connection's tokens, then takes frames one by one until the input, the tokens, the
// budget or the room for output runs out. Only the budget gives true, since only then would
// another pass find work at once.
bool DirectoryService::serve(uint64_t id, Connection& connection, int64_t now) {
    // Tokens come back with the time since the last refill, up to the burst: at the default rate
    // 10 ms earns 2. The time must be stored right after, or the same interval would be credited
    // twice.
    connection.tokens = std::min(
        options_.message_burst,
        connection.tokens + options_.messages_per_second * static_cast<double>(now - connection.refilled) / 1000.0);
    connection.refilled = now;
    std::vector<uint8_t> body;
    double spent = 0;
    // Frames beyond the rate wait in the reader, and reading stops while it
    // holds much, so a flood slows its own sender and nobody else. Nor is a
    // connection served while it leaves its answers unread.
    while (!connection.closing && connection.output.size() <= options_.output_threshold) {
        uint16_t type = 0;
        if (!connection.reader.peek_type(&type)) {
            // Finds a broken length, if that is what is held.
            connection.reader.next(&body);
            break;
        }
        const double cost = cost_of(type);
        // The cost is capped at the burst, or a burst set below a request's cost would hold that
        // request forever. With a burst of 2, a listing of 4 is served on a full bucket and leaves
        // -2 to earn back.
        if (connection.tokens < std::min(cost, options_.message_burst)) {
            break;
        }
        // Tested after the rate, so a connection short of tokens is not reported as pending. The
        // last request may pass the budget: 7 units spent and a listing of 4 end at 11.
        if (spent >= options_.pass_budget) {
            return true;
        }
        // The frame is taken out only here, once both limits allow it; until then peek_type leaves
        // it in the reader for a later pass.
        connection.reader.next(&body);
        connection.tokens -= cost;
        spent += cost;
        Message message;
        std::string why;
        if (!decode_message(body.data(), body.size(), &message, &why)) {
            drop(connection, why);
            return false;
        }
        // A message may decode well and still be one that only the service sends, so the direction
        // is checked on its own.
        if (!is_request_type(static_cast<uint16_t>(message.type))) {
            drop(connection, std::string("a service message from a client: ") + message_type_name(message.type));
            return false;
        }
        // Cleared for each request because the field belongs to the service and is shared by all
        // connections; a leftover would be charged to the wrong one.
        extra_cost_ = 0;
        handle(id, connection, message, now);
        // What the answer turned out to cost beyond the request's units
        // (a range by its entries) is paid like the units.
        connection.tokens -= extra_cost_;
        spent += extra_cost_;
    }
    if (connection.reader.is_broken()) {
        drop(connection, "a frame length out of range");
    }
    return false;
}

// Adds the encoded message to the connection's output; the caller of the service does the sending.
// A message that cannot be encoded is logged and the connection stays open.
void DirectoryService::send(Connection& connection, const Message& message) {
    if (!encode_message(message, &connection.output)) {
        log_.write(now_, connection.peer + ": cannot encode " + message_type_name(message.type));
        return;
    }
    // Checked after adding, so the output may pass the limit by one message before the connection
    // is dropped. The buffer is then emptied, as a client that reads nothing would not take its
    // last words either.
    if (connection.output.size() > options_.max_output) {
        drop(connection, "it reads nothing of what it is sent");
        connection.output.clear();
        connection.output.shrink_to_fit();
    }
}

// Gives back the request's number, so that the client can match the answer to what it asked.
void DirectoryService::reply(Connection& connection, uint32_t request, uint8_t result, uint64_t lobby,
                             uint64_t server) {
    Message message;
    message.type = MessageType::reply;
    message.request = request;
    message.result = result;
    message.lobby = lobby;
    message.server = server;
    send(connection, message);
}

// The list must already carry the request's number, because the reply sent in its place takes the
// number from it.
void DirectoryService::send_list(Connection& connection, uint8_t result, const Message& list) {
    if (result == result_ok) {
        send(connection, list);
    } else {
        reply(connection, list.request, result);
    }
}

// Changes flags and leaves the map alone, so it may be called while looping over the connections.
// A second call does nothing: the first reason is the one logged, and the linger period is not
// started again.
void DirectoryService::drop(Connection& connection, const std::string& why) {
    if (!connection.closing) {
        log_.write(now_, "client " + connection.peer + " dropped: " + why);
        connection.closing = true;
        connection.closing_since = now_;
    }
}

// Reads the error the store kept, so call it right after the failed call, before the store is used
// again.
void DirectoryService::report_store_error() {
    log_.write(now_, "store: " + store_.last_error());
}

// The answer is queued before the connection is marked, and drop keeps the output, so the client
// can still learn why it was refused.
void DirectoryService::refuse(Connection& connection, Message* answer, uint8_t result, const std::string& why) {
    answer->result = result;
    send(connection, *answer);
    drop(connection, why);
}

// A failure of the store is logged as well as answered; reaching the limit for an address is an
// ordinary refusal. On false the connection is already closing and the caller must simply return.
bool DirectoryService::made_user(Connection& connection, uint8_t made, Message* answer) {
    if (made == result_unavailable) {
        report_store_error();
    }
    if (made != result_ok) {
        refuse(connection, answer, made,
               made == result_limit_reached ? "its address made its accounts for the hour" : "no user could be made");
    }
    return made == result_ok;
}

void DirectoryService::open_session(uint64_t id, Connection& connection, const Message& message, int64_t now) {
    // The user is bound once per connection. Admitting another over it would leave the first one's
    // entry in connection_of_user_ pointing here.
    if (connection.user != 0) {
        drop(connection, "a second hello");
        return;
    }
    Message answer;
    answer.type = message.type == MessageType::hello ? MessageType::welcome : MessageType::logged_on;
    // A third of the expiry time, 10000 with the default of 30000. An expiry below 3 would round
    // down to 0, hence the floor of 1.
    answer.number = static_cast<uint32_t>(std::max<int64_t>(options_.expiry_ms / 3, 1));
    // The version is checked before any account is made or looked up, so an unsupported client
    // leaves nothing in the store.
    if (message.number < oldest_protocol_version || message.number > protocol_version) {
        refuse(connection, &answer, result_bad_version, "protocol version " + std::to_string(message.number));
    } else if (message.type == MessageType::hello) {
        hello(id, connection, message, now, &answer);
    } else {
        log_on(id, connection, message, now, &answer);
    }
}

// With no token a new user is made; otherwise the user comes from the signed token and must still
// exist in the store. Both ways end in admit.
void DirectoryService::hello(uint64_t id, Connection& connection, const Message& message, int64_t now,
                             Message* welcome) {
    uint64_t user = 0;
    if (message.token.empty()) {
        if (!made_user(connection, store_.create_user(message.name, address_of(connection.peer), now, &user),
                       welcome)) {
            return;
        }
    } else {
        std::string payload;
        bool exists = false;
        // The payload is 17 bytes: the tag, 8 of user id and 8 of expiry time. The size is tested
        // before the first byte is read, and later reads rely on opened being true.
        const bool opened = signer_.open(message.token, &payload) && payload.size() == 17 &&
                            static_cast<uint8_t>(payload[0]) == session_token_tag;
        if (opened) {
            user = get(payload, 1, 8);
        }
        if (opened && !store_.user_exists(user, &exists)) {
            report_store_error();
        }
        // The order matters: the expiry is read from the payload only once it is known to have the
        // right size. A token is still good in the very millisecond it expires.
        if (!opened || !exists || static_cast<int64_t>(get(payload, 9, 8)) < now) {
            refuse(connection, welcome, result_refused_token,
                   opened ? "a session token of an unknown user or out of date" : "a forged session token");
            return;
        }
    }
    admit(id, connection, user, message.token.empty(), now, welcome);
}

// The common end of hello and log_on: starts the session, moves the user to this connection and
// answers with a fresh token. Since each admission signs a new token, a client that returns in
// time keeps extending its access.
void DirectoryService::admit(uint64_t id, Connection& connection, uint64_t user, bool anonymous, int64_t now,
                             Message* welcome) {
    // A store that takes no writes (a full disk) still lets users in to
    // read what they have; only events from other services miss them.
    if (!store_.start_session(user, service_id_, now)) {
        report_store_error();
    }
    // Only returning users are noted. The score store keeps its own last error, so
    // report_store_error would log the wrong one here.
    if (!anonymous && !scores_.note_log_on(user, now)) {
        log_.write(now_, "store: " + scores_.last_error());
    }
    // One connection per user: a newer one replaces the older.
    auto older = connection_of_user_.find(user);
    if (older != connection_of_user_.end() && older->second != id) {
        auto other = connections_.find(older->second);
        if (other != connections_.end()) {
            // The user is cleared before the drop, so that closing the older connection later does
            // not end the session that the newer one now uses.
            other->second.user = 0;
            drop(other->second, "the same user connected again");
        }
    }
    connection_of_user_[user] = id;
    connection.user = user;
    connection.anonymous = anonymous;
    std::string payload;
    // Tag, user and expiry must stay in the order and widths that hello reads: offsets 0, 1 and 9,
    // 17 bytes in all.
    payload.push_back(static_cast<char>(session_token_tag));
    put(&payload, user, 8);
    put(&payload, static_cast<uint64_t>(now + options_.token_lifetime_ms), 8);
    welcome->result = result_ok;
    welcome->user = user;
    welcome->token = signer_.sign(payload);
    send(connection, *welcome);
}

// Differs from hello in that the name is checked and a long-lived account key, not a session
// token, proves who returns. The name comes first, so a refused one makes no account.
void DirectoryService::log_on(uint64_t id, Connection& connection, const Message& message, int64_t now,
                              Message* answer) {
    const std::string& name = message.data;
    answer->reason = check_user_name(name);
    if (answer->reason != name_accepted) {
        refuse(connection, answer, result_invalid,
               std::string("a name refused: ") + describe_name_refusal(answer->reason));
        return;
    }
    uint64_t user = 0;
    if (message.token.empty()) {
        // The store is given the key's digest and the client the key itself, in the answer. A
        // returning client's key is digested again and looked up by that.
        const std::string key = signer_.make_account_key();
        if (!made_user(connection,
                       store_.create_user(name, address_of(connection.peer), now, &user, signer_.digest(key)),
                       answer)) {
            return;
        }
        answer->data = key;
    } else {
        // A token of another length cannot be an account key, so it counts as not found without
        // asking the store.
        const uint8_t found = message.token.size() == account_key_size
                                  ? store_.find_account(signer_.digest(message.token), &user)
                                  : static_cast<uint8_t>(result_not_found);
        if (found == result_unavailable) {
            report_store_error();
        }
        if (found != result_ok) {
            // A store that cannot look the key up refuses nothing for good.
            refuse(connection, answer, found == result_unavailable ? result_unavailable : result_refused_token,
                   found == result_unavailable ? "no account could be read" : "an unknown account key");
            return;
        }
        // The name is the player's choice of this start.
        if (!store_.rename_user(user, name)) {
            report_store_error();
        }
    }
    admit(id, connection, user, message.token.empty(), now, answer);
}

// A game server asks whether a player's ticket holds. It gets a reply on whether it owns the logon
// it names and, if so, a separate auth_result with the verdict. Each check below runs only if
// those before it passed.
void DirectoryService::authenticate(Connection& connection, const Message& message, int64_t now) {
    const uint8_t owner = store_.check_logon_owner(connection.user, message.server);
    reply(connection, message.request, owner, 0, message.server);
    if (owner != result_ok) {
        return;
    }
    Message result;
    result.type = MessageType::auth_result;
    result.server = message.server;
    result.user = message.user;
    std::string payload;
    // The 31 bytes are the tag (1), user (8), server (8), address (4), port (2) and expiry (8), at
    // offsets 0, 1, 9, 17, 21 and 23, as request_ticket writes them.
    if (!signer_.open(message.token, &payload) || payload.size() != 31 ||
        static_cast<uint8_t>(payload[0]) != ticket_tag) {
        result.reason = deny_invalid_ticket;
    } else if (get(payload, 1, 8) != message.user) {
        result.reason = deny_other_user;
    } else if (get(payload, 9, 8) != message.server) {
        result.reason = deny_other_server;
    } else if (static_cast<int64_t>(get(payload, 23, 8)) < now) {
        result.reason = deny_expired;
    } else {
        // The ticket names where its player meant to connect: this logon's
        // own address and port, or it was not meant for this server.
        uint32_t address = 0;
        uint16_t port = 0;
        bool fresh = false;
        // The logon is looked up again now, because it may have ended since the ticket was signed.
        const uint8_t found = store_.find_logon(message.server, &address, &port);
        if (found != result_ok || address != get(payload, 17, 4) || port != get(payload, 21, 2)) {
            result.reason = deny_other_server;
        } else if (!store_.spend_ticket(payload, static_cast<int64_t>(get(payload, 23, 8)), &fresh)) {
            report_store_error();
            result.reason = deny_invalid_ticket;
        } else if (!fresh) {
            result.reason = deny_used_ticket;
        } else if (bool let_in = false; !store_.may_take_place(message.server, message.user, &let_in)) {
            report_store_error();
            result.reason = deny_invalid_ticket;
        } else if (!let_in) {
            result.reason = deny_not_let_in;
        }
    }
    // The branches above set a reason only to deny, so a reason still at its initial value means
    // every check passed.
    result.result = result.reason == deny_none ? auth_approved : auth_denied;
    // An approved player takes its place in the game's lobby.
    if (result.result == auth_approved && !store_.admit_player(message.server, message.user)) {
        report_store_error();
    }
    send(connection, result);
}

// The order here is the access rule: openings are taken first, anything else needs a user, and
// requests then act as the connection's user rather than one named in the message.
void DirectoryService::handle(uint64_t id, Connection& connection, const Message& message, int64_t now) {
    if (message.type == MessageType::hello || message.type == MessageType::log_on) {
        open_session(id, connection, message, now);
        return;
    }
    if (connection.user == 0) {
        drop(connection, std::string(message_type_name(message.type)) + " before hello");
        return;
    }
    const uint64_t user = connection.user;
    // A renewal does not count as activity, so a client that merely keeps itself alive is idle to
    // shed. It still counts for the expiry, which goes by received bytes.
    if (message.type != MessageType::renew) {
        connection.last_request = now;
    }
    switch (message.type) {
    case MessageType::renew:
        // A renewal gets no answer, even when the store fails.
        if (!store_.renew(user, now)) {
            report_store_error();
        }
        return;
    case MessageType::create_lobby: {
        uint64_t lobby = 0;
        const uint8_t result = store_.create_lobby(user, message.kind, message.number, now, &lobby);
        reply(connection, message.request, result, lobby);
        if (result == result_ok) {
            // The creator enters its own lobby like any joiner.
            Message entered;
            entered.type = MessageType::lobby_entered;
            entered.lobby = lobby;
            entered.result = result_ok;
            send(connection, entered);
        }
        return;
    }
    case MessageType::set_lobby_data:
        reply(connection, message.request, store_.set_lobby_data(user, message.lobby, message.pairs), message.lobby);
        return;
    case MessageType::request_lobby_data: {
        Message changed;
        changed.type = MessageType::lobby_changed;
        changed.reason = change_data;
        // The snapshot is read before the reply is queued, so the client gets the result first and
        // then, if it was ok, the data.
        const uint8_t result = store_.read_lobby(user, message.lobby, &changed.snapshot);
        reply(connection, message.request, result, message.lobby);
        if (result == result_ok) {
            send(connection, changed);
        }
        return;
    }
    case MessageType::request_lobby_list: {
        Message list = answer_to(message, MessageType::lobby_list);
        // The list is passed by reference, so what the store fills in while the arguments are
        // evaluated is in the message that send_list sends.
        send_list(connection, store_.list_lobbies(message.pairs, message.number, &list.lobbies), list);
        return;
    }
    case MessageType::join_lobby: {
        const uint8_t result = store_.join_lobby(user, message.lobby, now);
        reply(connection, message.request, result, message.lobby);
        // Sent on failure too, with the same result as the reply, unlike after create_lobby, where
        // it follows success alone.
        Message entered;
        entered.type = MessageType::lobby_entered;
        entered.lobby = message.lobby;
        entered.result = result;
        send(connection, entered);
        return;
    }
    case MessageType::leave_lobby:
        reply(connection, message.request, store_.leave_lobby(user, message.lobby), message.lobby);
        return;
    case MessageType::set_lobby_owner:
        reply(connection, message.request, store_.set_lobby_owner(user, message.lobby, message.user), message.lobby);
        return;
    case MessageType::set_lobby_game_server:
        reply(connection, message.request,
              store_.set_lobby_game_server(user, message.lobby, message.address, message.port, message.server),
              message.lobby, message.server);
        return;
    case MessageType::logon_game_server: {
        // A logon lists where players will connect, so it is at the address
        // this connection comes from (0 names that address): nobody lists a
        // game at someone else's machine.
        uint64_t server = 0;
        const uint32_t address = message.address == 0 ? connection.address : message.address;
        // The address is compared before the store is called, so a refused logon leaves no trace
        // there and the reply carries server 0.
        const uint8_t result =
            address != connection.address
                ? static_cast<uint8_t>(result_not_allowed)
                : store_.logon_game_server(user, address, message.port, message.query_port, message.kind, now, &server);
        reply(connection, message.request, result, 0, server);
        if (result == result_ok) {
            Message state;
            state.type = MessageType::game_server_state;
            state.server = server;
            state.result = server_connected;
            send(connection, state);
        }
        return;
    }
    case MessageType::logoff_game_server:
        reply(connection, message.request, store_.logoff_game_server(user, message.server), 0, message.server);
        return;
    case MessageType::set_server_details:
        reply(connection, message.request, store_.set_server_details(user, message.item), 0, message.item.id);
        return;
    case MessageType::request_server_list: {
        Message list = answer_to(message, MessageType::server_list);
        send_list(connection, store_.list_servers(message.number, &list.servers), list);
        return;
    }
    case MessageType::request_ticket: {
        // Tickets are for servers logged on now, at the address they gave.
        uint32_t address = 0;
        uint16_t port = 0;
        uint8_t found = store_.find_logon(message.server, &address, &port);
        // The client must name the logon's present address and port. They go into the ticket, and
        // authenticate compares them with the logon again.
        if (found == result_ok && (address != message.address || port != message.port)) {
            found = result_invalid;
        }
        if (found != result_ok) {
            reply(connection, message.request, found, 0, message.server);
            return;
        }
        std::string payload;
        // This layout must match the offsets and the total of 31 bytes that authenticate expects;
        // a field added here has to be read there too.
        payload.push_back(static_cast<char>(ticket_tag));
        put(&payload, user, 8);
        put(&payload, message.server, 8);
        put(&payload, message.address, 4);
        put(&payload, message.port, 2);
        put(&payload, static_cast<uint64_t>(now + options_.ticket_lifetime_ms), 8);
        Message answer = answer_to(message, MessageType::reply);
        answer.result = result_ok;
        answer.server = message.server;
        answer.token = signer_.sign(payload);
        send(connection, answer);
        return;
    }
    case MessageType::authenticate_user:
        authenticate(connection, message, now);
        return;
    case MessageType::invite:
        reply(connection, message.request,
              store_.invite(user, message.user, message.lobby, message.address, message.port, now), message.lobby);
        return;
    case MessageType::request_friends: {
        Message list = answer_to(message, MessageType::friend_list);
        // The friend list is sent whatever the result, which it carries itself. If the store fails
        // it is emptied, so that a partly filled list does not pass for a whole one.
        list.result = store_.list_friends(user, &list.friends);
        if (list.result == result_unavailable) {
            report_store_error();
            list.friends.clear();
        }
        send(connection, list);
        return;
    }
    case MessageType::invite_friend: {
        Message answer = answer_to(message, MessageType::invite_answer);
        answer.user = message.user;
        answer.result = store_.invite_friend(user, message.user, message.lobby, message.server, now, &answer.reason);
        if (answer.result == result_unavailable) {
            report_store_error();
        }
        send(connection, answer);
        return;
    }
    case MessageType::request_account_settings: {
        Message settings = answer_to(message, MessageType::account_settings);
        bool low_violence = false;
        settings.result = store_.read_low_violence(user, &low_violence);
        if (settings.result == result_unavailable) {
            report_store_error();
        }
        // The flag starts as false, so if the store leaves it untouched the answer carries 0 along
        // with the result.
        settings.kind = low_violence ? account_low_violence : 0;
        send(connection, settings);
        return;
    }
    default:
        // Score messages have their own handler. A type it does not know either is a breach of the
        // protocol and ends the connection.
        if (!handle_score_request(connection, message, now)) {
            drop(connection, std::string("unexpected ") + message_type_name(message.type));
        }
        return;
    }
}

// The periodic work, in an order that matters: held frames are served before the time limits are
// applied, so a hello that has arrived can still count.
void DirectoryService::tick(int64_t now) {
    serve_pending(now);
    log_.flush(now);
    for (auto& [id, connection] : connections_) {
        if (connection.closing) {
            continue;
        }
        // A connection without a user has the shorter limit, measured from its opening, so sending
        // bytes without a hello does not extend it.
        if (connection.user == 0 && now - connection.opened > options_.hello_ms) {
            drop(connection, "no hello in time");
        } else if (now - connection.last_heard > options_.expiry_ms) {
            drop(connection, "silent past the expiry time");
        }
    }
    std::vector<PendingEvent> events;
    // Takes the events meant for this service's users. Those whose user has no open connection
    // here are passed over below.
    if (!store_.take_events(service_id_, &events)) {
        report_store_error();
    }
    for (const PendingEvent& event : events) {
        auto owner = connection_of_user_.find(event.user);
        if (owner == connection_of_user_.end()) {
            continue;
        }
        auto found = connections_.find(owner->second);
        if (found != connections_.end() && !found->second.closing) {
            send(found->second, event.message);
        }
    }
    // A quarter of the expiry time, held between 50 and 1000 ms: the default 30000 gives 7500 and
    // so 1000, while an expiry of 2000 gives 500.
    const int64_t sweep_period = std::clamp<int64_t>(options_.expiry_ms / 4, 50, 1000);
    if (options_.sweeps && now - last_sweep_ >= sweep_period) {
        // Set before the sweep runs, so a failing store is tried again after a full period and not
        // on every tick.
        last_sweep_ = now;
        if (!store_.sweep(now)) {
            report_store_error();
        }
    }
}

}  // namespace zolt::online_service
