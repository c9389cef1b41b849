#pragma once
// The game's side of the directory service's protocol, without the socket:
// requests become frames to send, and the service's frames become events
// that wait for the caller's callback run. What the service sends is
// checked as strictly as the service checks its clients: a malformed frame,
// a reply to no request or an id of the wrong kind ends the session.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "online_service/protocol/directory_protocol.h"
#include "online_service/protocol/frame_reader.h"

namespace zolt::platform {

struct DirectoryEvent {
    enum class Kind : uint8_t {
        message,          // a message from the service
        connection_lost,  // the session is over; text says why
    };
    Kind kind = Kind::message;
    online_protocol::Message message;
    std::string text;
};

using DirectoryEventHandler = void (*)(void* context, const DirectoryEvent& event);

class DirectorySession {
public:
    DirectorySession();

    // The first request: a stored session token, or empty for a new user.
    void hello(const std::string& token, const std::string& name);
    // Instead of hello: an account key from an earlier run, or empty for a
    // new account, whose key then comes with the answer.
    void log_on(const std::string& account_key, const std::string& name);
    // Each returns the request's id (0 when the session is over or the
    // arguments break the protocol's limits).
    uint32_t create_lobby(uint8_t kind, uint32_t member_limit);
    uint32_t set_lobby_data(uint64_t lobby, const std::vector<online_protocol::LobbyPair>& pairs);
    uint32_t request_lobby_data(uint64_t lobby);
    uint32_t request_lobby_list(const std::vector<online_protocol::LobbyPair>& filters, uint32_t max_results);
    uint32_t join_lobby(uint64_t lobby);
    uint32_t leave_lobby(uint64_t lobby);
    uint32_t set_lobby_owner(uint64_t lobby, uint64_t owner);
    uint32_t set_lobby_game_server(uint64_t lobby, uint32_t address, uint16_t port, uint64_t server);
    uint32_t logon_game_server(uint32_t address, uint16_t game_port, uint16_t query_port, uint8_t mode);
    uint32_t logoff_game_server(uint64_t server);
    uint32_t set_server_details(const online_protocol::ServerEntry& entry);
    uint32_t request_server_list(uint32_t app_id);
    uint32_t request_ticket(uint64_t server, uint32_t address, uint16_t port);
    uint32_t authenticate_user(uint64_t server, uint64_t user, const std::string& ticket);
    uint32_t invite(uint64_t user, uint64_t lobby, uint32_t address, uint16_t port);
    void renew();
    // Leaderboards, the player's stats, remote files and friends.
    uint32_t find_leaderboard(const std::string& name, uint8_t sort, uint8_t display);
    uint32_t upload_score(uint64_t board, uint8_t method, int32_t score, const std::vector<int32_t>& details);
    uint32_t download_entries(uint64_t board, uint8_t kind, int32_t first, int32_t last);
    uint32_t define_stats(const std::vector<online_protocol::StatValue>& definitions);
    // User 0: the session's own user.
    uint32_t request_user_stats(uint64_t user);
    uint32_t store_user_stats(const std::vector<online_protocol::StatValue>& values);
    uint32_t write_file(const std::string& name, const std::string& data);
    uint32_t read_file(const std::string& name);
    uint32_t add_friend(uint64_t user);
    // Adds the user players know by that name, answered with its reason.
    uint32_t add_friend_named(const std::string& name);
    // The player's friends with their state; an invitation of one of them
    // into the player's lobby or to the game server it holds (one of the
    // two), answered with its reason.
    uint32_t request_friends();
    uint32_t invite_friend(uint64_t user, uint64_t lobby, uint64_t server);
    // The account's content settings as the service keeps them; the answer
    // sets has_account_settings.
    uint32_t request_account_settings();

    // Bytes from the service; false once they broke the protocol.
    bool receive(const uint8_t* bytes, size_t size);
    // Ends the session with that reason (the connection failed).
    void fail(const std::string& why);

    // Frames waiting to be sent; the caller removes what it sent.
    std::vector<uint8_t>& output() { return output_; }
    // Hands the waiting events to the handler, in arrival order; events that
    // arrive meanwhile wait for the next run.
    void run_callbacks(DirectoryEventHandler handler, void* context);

    bool is_welcomed() const { return user_ != 0; }
    bool has_failed() const { return failed_; }
    uint64_t user_id() const { return user_; }
    const std::string& token() const { return token_; }
    // The key of the account the log-on made; empty when it used one.
    const std::string& new_account_key() const { return new_account_key_; }
    // Why the service turned the session down (0 while it did not): a
    // result code and, for a refused name, the reason.
    uint8_t refusal() const { return refusal_; }
    uint8_t refusal_reason() const { return refusal_reason_; }
    // Whether the answer to request_account_settings came, and whether it
    // asks for low violence (false when the service could not read it).
    bool has_account_settings() const { return has_account_settings_; }
    bool wants_low_violence() const { return low_violence_; }
    // How often the service wants to hear from us, in milliseconds.
    uint32_t renew_interval_ms() const { return renew_interval_ms_; }
    // The last known state of a lobby this session listed, joined or was
    // told about; null when none is known.
    const online_protocol::LobbySnapshot* find_lobby(uint64_t lobby) const;
    // A lobby data value, empty when missing.
    std::string get_lobby_data(uint64_t lobby, const std::string& key) const;

private:
    // hello or log_on: the session's first message, sent once.
    void open_session(online_protocol::MessageType type, const std::string& credential, const std::string& name);
    uint32_t send(online_protocol::Message message);
    bool check(const online_protocol::Message& message, std::string* why);
    void queue(DirectoryEvent event);

    online_protocol::FrameReader reader_;
    std::vector<uint8_t> output_;
    std::deque<DirectoryEvent> events_;
    std::unordered_set<uint32_t> pending_requests_;
    std::unordered_map<uint64_t, online_protocol::LobbySnapshot> lobbies_;
    uint32_t next_request_ = 1;
    uint64_t user_ = 0;
    std::string token_;
    std::string new_account_key_;
    uint8_t refusal_ = 0;
    uint8_t refusal_reason_ = 0;
    uint32_t renew_interval_ms_ = 0;
    bool hello_sent_ = false;
    // The session began with log_on, so its answer is logged_on.
    bool logged_on_sent_ = false;
    bool failed_ = false;
    bool has_account_settings_ = false;
    bool low_violence_ = false;
};

bool is_lobby_id(uint64_t id);
bool is_user_id(uint64_t id);
bool is_game_server_id(uint64_t id);

}  // namespace zolt::platform
