/*
 * Holds the client's side of the directory conversation without touching a socket: requests are
 * encoded into output_, and the service's bytes come in through receive. There each frame is
 * decoded, checked against what the session expects, applied to the cached state and queued as an
 * event, which run_callbacks later hands to the handler. One hello or log_on must come before
 * anything else, and user_ stays 0 until the service's welcome. The first failure is final:
 * requests then return 0, receive returns false, and a connection_lost event ends the queue.
 */
#include "platform/online/directory_session.h"

#include "platform/online/online_ids.h"

namespace zolt::platform {
namespace {

using namespace online_protocol;

// Requests sent and not yet answered; at this count send returns 0 until an answer frees a place.
constexpr size_t max_pending_requests = 4096;
// Lobby snapshots cached; once this many are held, the next message received empties the cache
// first.
constexpr size_t max_known_lobbies = 1024;
constexpr size_t max_waiting_events = 8192;

// The type is the four bits 52 to 55, and the mask drops what lies above them: 0x0170000000000000
// shifted right by 52 gives 0x017, so the type is 7.
uint32_t account_type(uint64_t id) {
    return static_cast<uint32_t>(id >> 52) & 0xFu;
}

}  // namespace

// The chat type alone is not enough: bit 50, just below the type bits, must be set too, so a chat
// id without it is refused.
bool is_lobby_id(uint64_t id) {
    return is_valid_online_id(id) && account_type(id) == online_account_type_chat && (id >> 50 & 1) != 0;
}

bool is_user_id(uint64_t id) {
    return is_valid_online_id(id) && account_type(id) == online_account_type_individual;
}

// Servers logged on with an account and anonymous ones have different types, and both count.
bool is_game_server_id(uint64_t id) {
    return is_valid_online_id(id) && (account_type(id) == online_account_type_game_server ||
                                      account_type(id) == online_account_type_anonymous_game_server);
}

DirectorySession::DirectorySession() : reader_(max_service_frame) {}

// Numbers the message, encodes it and remembers the number so that check can match the answer.
// Returns 0 when nothing was sent: after a failure, before the hello, with too many requests
// unanswered, or when the message can't be encoded. It doesn't wait for the welcome, so requests
// may be queued right behind the hello.
uint32_t DirectorySession::send(Message message) {
    if (failed_ || !hello_sent_ || pending_requests_.size() >= max_pending_requests) {
        return 0;
    }
    message.request = next_request_;
    if (!encode_message(message, &output_)) {
        return 0;
    }
    // Moves on only after a successful encode, so a refused message uses up no number. After
    // UINT32_MAX comes 1, since 0 means not sent.
    next_request_ = next_request_ == UINT32_MAX ? 1 : next_request_ + 1;
    pending_requests_.insert(message.request);
    return message.request;
}

// Each request names only the fields its message carries; the others keep
// their defaults, which the compiler would otherwise warn of.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

uint32_t DirectorySession::find_leaderboard(const std::string& name, uint8_t sort, uint8_t display) {
    // The message has no fields of its own for these two: the sort order travels in kind and the
    // display type in reason.
    return send({.type = MessageType::find_leaderboard, .reason = display, .kind = sort, .name = name});
}

uint32_t DirectorySession::upload_score(uint64_t board, uint8_t method, int32_t score,
                                        const std::vector<int32_t>& details) {
    // The score goes under the session's own user, which is 0 until the welcome has been received.
    return send({.type = MessageType::upload_score,
                 .kind = method,
                 .user = user_,
                 .board = board,
                 .score = score,
                 .details = details});
}

uint32_t DirectorySession::download_entries(uint64_t board, uint8_t kind, int32_t first, int32_t last) {
    return send({.type = MessageType::download_entries, .kind = kind, .board = board, .first = first, .last = last});
}

uint32_t DirectorySession::define_stats(const std::vector<StatValue>& definitions) {
    return send({.type = MessageType::define_stats, .values = definitions});
}

uint32_t DirectorySession::request_user_stats(uint64_t user) {
    return send({.type = MessageType::request_user_stats, .user = user});
}

// Unlike request_user_stats, which takes any user, this writes only the session's own stats.
uint32_t DirectorySession::store_user_stats(const std::vector<StatValue>& values) {
    return send({.type = MessageType::store_user_stats, .user = user_, .values = values});
}

uint32_t DirectorySession::write_file(const std::string& name, const std::string& data) {
    return send({.type = MessageType::write_file, .name = name, .data = data});
}

uint32_t DirectorySession::read_file(const std::string& name) {
    return send({.type = MessageType::read_file, .name = name});
}

uint32_t DirectorySession::add_friend(uint64_t user) {
    return send({.type = MessageType::add_friend, .user = user});
}

uint32_t DirectorySession::add_friend_named(const std::string& name) {
    return send({.type = MessageType::add_friend_named, .name = name});
}

uint32_t DirectorySession::request_friends() {
    return send({.type = MessageType::request_friends});
}

uint32_t DirectorySession::invite_friend(uint64_t user, uint64_t lobby, uint64_t server) {
    return send({.type = MessageType::invite_friend, .user = user, .lobby = lobby, .server = server});
}

uint32_t DirectorySession::request_account_settings() {
    return send({.type = MessageType::request_account_settings});
}

void DirectorySession::hello(const std::string& token, const std::string& name) {
    open_session(MessageType::hello, token, name);
}

void DirectorySession::log_on(const std::string& account_key, const std::string& name) {
    open_session(MessageType::log_on, account_key, name);
}

// Only the first call counts; a later one, or one after a failure, does nothing. It encodes
// directly because send refuses everything until hello_sent_ is set, so the opening message has no
// entry in pending_requests_ and its answer is matched by type instead.
void DirectorySession::open_session(MessageType type, const std::string& credential, const std::string& name) {
    if (hello_sent_ || failed_) {
        return;
    }
    Message message;
    message.type = type;
    message.number = protocol_version;
    message.token = credential;
    // A log-on carries the name as raw bytes, so the service can say why
    // a name is refused rather than drop the frame.
    const bool logging_on = type == MessageType::log_on;
    (logging_on ? message.data : message.name) = name;
    hello_sent_ = encode_message(message, &output_);
    // Remembers which opening was sent, because check accepts logged_on only after a log_on and
    // welcome only after a hello.
    logged_on_sent_ = hello_sent_ && logging_on;
    if (!hello_sent_) {
        fail(logging_on ? "the account key or the name breaks the protocol's limits"
                        : "the session token or the name breaks the protocol's limits");
    }
}

uint32_t DirectorySession::create_lobby(uint8_t kind, uint32_t member_limit) {
    return send({.type = MessageType::create_lobby, .kind = kind, .number = member_limit});
}

// The cached snapshot is left alone here, so get_lobby_data returns the old values until a
// lobby_changed or lobby_list brings new ones.
uint32_t DirectorySession::set_lobby_data(uint64_t lobby, const std::vector<LobbyPair>& pairs) {
    return send({.type = MessageType::set_lobby_data, .lobby = lobby, .pairs = pairs});
}

uint32_t DirectorySession::request_lobby_data(uint64_t lobby) {
    return send({.type = MessageType::request_lobby_data, .lobby = lobby});
}

uint32_t DirectorySession::request_lobby_list(const std::vector<LobbyPair>& filters, uint32_t max_results) {
    return send({.type = MessageType::request_lobby_list, .number = max_results, .pairs = filters});
}

uint32_t DirectorySession::join_lobby(uint64_t lobby) {
    return send({.type = MessageType::join_lobby, .lobby = lobby});
}

// The snapshot is forgotten at once, without waiting for the answer and even when send returns 0.
// A lobby_changed for the same lobby that arrives afterwards puts it back.
uint32_t DirectorySession::leave_lobby(uint64_t lobby) {
    lobbies_.erase(lobby);
    return send({.type = MessageType::leave_lobby, .lobby = lobby});
}

uint32_t DirectorySession::set_lobby_owner(uint64_t lobby, uint64_t owner) {
    return send({.type = MessageType::set_lobby_owner, .user = owner, .lobby = lobby});
}

uint32_t DirectorySession::set_lobby_game_server(uint64_t lobby, uint32_t address, uint16_t port, uint64_t server) {
    return send({.type = MessageType::set_lobby_game_server,
                 .lobby = lobby,
                 .server = server,
                 .address = address,
                 .port = port});
}

uint32_t DirectorySession::logon_game_server(uint32_t address, uint16_t game_port, uint16_t query_port, uint8_t mode) {
    return send({.type = MessageType::logon_game_server,
                 .kind = mode,
                 .address = address,
                 .port = game_port,
                 .query_port = query_port});
}

uint32_t DirectorySession::logoff_game_server(uint64_t server) {
    return send({.type = MessageType::logoff_game_server, .server = server});
}

uint32_t DirectorySession::set_server_details(const ServerEntry& entry) {
    return send({.type = MessageType::set_server_details, .item = entry});
}

uint32_t DirectorySession::request_server_list(uint32_t app_id) {
    return send({.type = MessageType::request_server_list, .number = app_id});
}

uint32_t DirectorySession::request_ticket(uint64_t server, uint32_t address, uint16_t port) {
    return send({.type = MessageType::request_ticket, .server = server, .address = address, .port = port});
}

uint32_t DirectorySession::authenticate_user(uint64_t server, uint64_t user, const std::string& ticket) {
    return send({.type = MessageType::authenticate_user, .user = user, .server = server, .token = ticket});
}

uint32_t DirectorySession::invite(uint64_t user, uint64_t lobby, uint32_t address, uint16_t port) {
    return send({.type = MessageType::invite, .user = user, .lobby = lobby, .address = address, .port = port});
}

#pragma GCC diagnostic pop

// Does nothing before the welcome. It goes around send, so it takes no request number and no place
// among the pending requests.
void DirectorySession::renew() {
    if (failed_ || user_ == 0) {
        return;
    }
    Message message;
    message.type = MessageType::renew;
    encode_message(message, &output_);
}

// With 8192 events waiting, the new one is dropped and the session fails; those already waiting
// are still delivered, followed by connection_lost.
void DirectorySession::queue(DirectoryEvent event) {
    if (events_.size() >= max_waiting_events) {
        // A caller that never runs its callbacks must not grow without end.
        fail("more events wait than the game ever reads");
        return;
    }
    events_.push_back(std::move(event));
}

// Keeps the first reason and ignores later ones. Bytes not yet taken from output_ are discarded.
// The event is pushed directly, not through queue, because queue itself calls this when the events
// are full.
void DirectorySession::fail(const std::string& why) {
    if (failed_) {
        return;
    }
    failed_ = true;
    output_.clear();
    DirectoryEvent event;
    event.kind = DirectoryEvent::Kind::connection_lost;
    event.text = why;
    events_.push_back(std::move(event));
}

// Decides whether a decoded message is allowed now, before receive applies any of it. The one
// state it changes is pending_requests_. When it returns false, the reason in why becomes the end
// of the failure text and the session is over.
bool DirectorySession::check(const Message& message, std::string* why) {
    const auto answers_request = [&]() {
        // Erasing both tests and uses up the number, so a second answer to the same request is
        // refused.
        if (pending_requests_.erase(message.request) == 0) {
            *why = std::string(message_type_name(message.type)) + " answers no request";
            return false;
        }
        return true;
    };
    // user_ is set only by an accepted welcome, so until then every other message type is refused.
    const bool welcomes = message.type == MessageType::welcome || message.type == MessageType::logged_on;
    if (!welcomes && user_ == 0) {
        *why = std::string(message_type_name(message.type)) + " before the welcome";
        return false;
    }
    switch (message.type) {
    case MessageType::welcome:
    case MessageType::logged_on:
        // Refuses a welcome before the hello, a second one, and one of the other kind: after a
        // plain hello logged_on_sent_ is false, so a logged_on message compares true with false
        // and fails.
        if (!hello_sent_ || user_ != 0 || (message.type == MessageType::logged_on) != logged_on_sent_) {
            *why = "a welcome out of turn";
            return false;
        }
        // A refusal may name no user; it passes here and receive turns it into the failure.
        if (message.result == result_ok && !is_user_id(message.user)) {
            *why = "a welcome naming no user";
            return false;
        }
        return true;
    case MessageType::leaderboard:
    case MessageType::score_uploaded:
    case MessageType::file_data:
        return answers_request();
    case MessageType::leaderboard_entries:
        if (!answers_request()) {
            return false;
        }
        // One bad id refuses the whole message, so handlers never see a partly valid list.
        for (const BoardEntry& entry : message.entries) {
            if (!is_user_id(entry.user)) {
                *why = "a leaderboard entry naming no user";
                return false;
            }
        }
        return true;
    case MessageType::invite_answer:
    case MessageType::account_settings:
        return answers_request();
    case MessageType::add_friend_answer:
        if (!answers_request()) {
            return false;
        }
        // The user is required only on success, since a failed answer may have none to name.
        if (message.result == result_ok && !is_user_id(message.user)) {
            *why = "a friend added naming no user";
            return false;
        }
        return true;
    case MessageType::friend_list:
        if (!answers_request()) {
            return false;
        }
        for (const FriendEntry& entry : message.friends) {
            if (!is_user_id(entry.user)) {
                *why = "a friend naming no user";
                return false;
            }
        }
        return true;
    case MessageType::user_stats:
        if (!answers_request()) {
            return false;
        }
        if (message.result == result_ok && !is_user_id(message.user)) {
            *why = "stats naming no user";
            return false;
        }
        return true;
    case MessageType::reply:
    case MessageType::lobby_list:
    case MessageType::server_list:
        if (!answers_request()) {
            return false;
        }
        // A message that carries no lobbies passes straight through this loop.
        for (const LobbySnapshot& lobby : message.lobbies) {
            if (!is_lobby_id(lobby.id)) {
                *why = "a listed lobby with an id of another kind";
                return false;
            }
        }
        return true;
    // From here on the messages are not matched to a request, so the service may send them
    // unasked.
    case MessageType::lobby_entered:
    case MessageType::lobby_closed:
        if (!is_lobby_id(message.lobby)) {
            *why = std::string(message_type_name(message.type)) + " names no lobby";
            return false;
        }
        return true;
    case MessageType::lobby_changed:
        if (!is_lobby_id(message.snapshot.id)) {
            *why = "lobby_changed names no lobby";
            return false;
        }
        return true;
    case MessageType::game_server_state:
    case MessageType::auth_result:
        if (!is_game_server_id(message.server)) {
            *why = std::string(message_type_name(message.type)) + " names no game server";
            return false;
        }
        return true;
    case MessageType::invitation:
        // Lobby 0 is allowed and means the invitation names no lobby; any other value must be a
        // lobby id.
        if (!is_user_id(message.user) || (message.lobby != 0 && !is_lobby_id(message.lobby))) {
            *why = "an invitation with ids of the wrong kind";
            return false;
        }
        return true;
    // Whatever is left is a type that only clients send, so receiving it ends the session.
    default:
        *why = std::string("a client's message from the service: ") + message_type_name(message.type);
        return false;
    }
}

// Takes bytes in pieces of any size: one call may complete several frames or none, and an
// unfinished one waits in reader_. Returns false once the session has failed, whether now or
// earlier.
bool DirectorySession::receive(const uint8_t* bytes, size_t size) {
    if (failed_) {
        return false;
    }
    reader_.append(bytes, size);
    std::vector<uint8_t> body;
    while (reader_.next(&body)) {
        DirectoryEvent event;
        std::string why;
        // The order matters: check sees only a message that decoded, and both write their reason
        // to the same why.
        if (!decode_message(body.data(), body.size(), &event.message, &why) || !check(event.message, &why)) {
            fail("the directory service sent " + why);
            return false;
        }
        const Message& message = event.message;
        if (message.type == MessageType::welcome || message.type == MessageType::logged_on) {
            // A refused opening queues no welcome event; the handler gets connection_lost with
            // this text, while the result and reason are kept as numbers beside it.
            if (message.result != result_ok) {
                refusal_ = message.result;
                refusal_reason_ = message.reason;
                fail(message.result == result_invalid && message.type == MessageType::logged_on
                         ? std::string("the directory service refused the player's name: ") +
                               describe_name_refusal(message.reason)
                         : "the directory service refused the session (result " + std::to_string(message.result) + ")");
                return false;
            }
            // From here check lets other messages through and renew starts to work.
            user_ = message.user;
            token_ = message.token;
            new_account_key_ = message.data;
            // An interval of 0 becomes 1000 ms, so the stored interval is never zero.
            renew_interval_ms_ = message.number == 0 ? 1000 : message.number;
        }
        if (message.type == MessageType::account_settings) {
            // Set even when the answer is a failure, which then counts as low violence off.
            has_account_settings_ = true;
            low_violence_ = message.result == result_ok && (message.kind & account_low_violence) != 0;
        }
        // Tested once per message, before its lobbies are added, so a list may pass the limit for
        // a while: 1023 known plus 50 listed gives 1073, and the next message of any type clears
        // them all.
        if (lobbies_.size() >= max_known_lobbies) {
            lobbies_.clear();
        }
        // The cache is updated before the event is queued, so a handler already finds the new
        // state. If two changes arrive before run_callbacks, the handler of the first sees the
        // second's snapshot in the cache.
        if (message.type == MessageType::lobby_changed) {
            lobbies_[message.snapshot.id] = message.snapshot;
        } else if (message.type == MessageType::lobby_list) {
            for (const LobbySnapshot& lobby : message.lobbies) {
                lobbies_[lobby.id] = lobby;
            }
        } else if (message.type == MessageType::lobby_closed) {
            lobbies_.erase(message.lobby);
        }
        // Moves the event away, and message refers into it, so message must not be read after this
        // line.
        queue(std::move(event));
        // queue returns nothing, so a failure from a full queue shows only in failed_.
        if (failed_) {
            return false;
        }
    }
    // Looked at after the loop, so whole frames that came before the bad length are still handled.
    if (reader_.is_broken()) {
        fail("the directory service sent a frame length out of range");
        return false;
    }
    return true;
}

void DirectorySession::run_callbacks(DirectoryEventHandler handler, void* context) {
    // Only what waits now; a handler's own requests answer later.
    size_t count = events_.size();
    // The count is fixed beforehand, and the second test covers a handler that empties the queue
    // itself by calling this again.
    while (count-- > 0 && !events_.empty()) {
        // The event is taken out before the handler runs, so the handler may cause new events to
        // be queued. With a null handler the events are simply dropped.
        DirectoryEvent event = std::move(events_.front());
        events_.pop_front();
        if (handler) {
            handler(context, event);
        }
    }
}

// The pointer leads into the cache and holds only while the entry stays there: receive and
// leave_lobby can both remove it, so it must not be kept across them.
const LobbySnapshot* DirectorySession::find_lobby(uint64_t lobby) const {
    auto found = lobbies_.find(lobby);
    return found == lobbies_.end() ? nullptr : &found->second;
}

// An unknown lobby, a missing key and an empty value all give an empty string; callers that must
// tell them apart need find_lobby.
std::string DirectorySession::get_lobby_data(uint64_t lobby, const std::string& key) const {
    const LobbySnapshot* snapshot = find_lobby(lobby);
    if (snapshot) {
        for (const LobbyPair& pair : snapshot->data) {
            if (pair.key == key) {
                return pair.value;
            }
        }
    }
    return "";
}

}  // namespace zolt::platform
