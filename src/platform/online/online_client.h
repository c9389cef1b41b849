#pragma once
// The online services client as the engine reaches it: identity, the two
// peer-to-peer interfaces (the player's and the hosted game server's) and the
// callbacks, which are queued and handed to their handlers only inside
// run_callbacks, never from a send or a request. Main thread only.
//
// Back ends: offline (the default: nothing is available), an in-process fake
// world for tests, and ENet for packets between processes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/online/online_ids.h"
#include "platform/online/peer_networking.h"

namespace zolt::platform {

enum class OnlineCallbackId : uint32_t {
    // The player accepted an invitation to a game server; the text names it
    // as "a.b.c.d:port".
    server_change_requested = 332,
    // The player accepted an invitation to a lobby, whose id is the remote.
    lobby_join_requested = 333,
    // The hosted game server's logon: remote is its id.
    game_server_connected = 101,
    game_server_disconnected = 103,
    // A ticket check: remote is the user; denials carry a reason.
    client_approved = 201,
    client_denied = 202,
    client_kicked = 203,
    // The answer to create_lobby or join_lobby (the creator gets it too):
    // remote is the lobby, result 1 on success.
    lobby_entered = 504,
    // Something of the lobby (remote) changed; subject is who joined or left
    // when result names that (2 joined, 3 left), else 0.
    lobby_data_changed = 505,
    // The lobby (remote) got a game server, whose id is subject.
    lobby_game_created = 509,
    // A lobby search is over; result is how many lobbies it found.
    lobby_list_received = 510,
    // The answer to create_lobby: result 1 and the lobby as remote, or the
    // failure.
    lobby_created = 513,
    peer_session_request = 1202,
    peer_session_connect_failure = 1203,
    // The answer to request_ticket: result 1 once get_ticket holds it.
    ticket_received = 9001,
    // The overlay opened (result 1) or closed (result 0).
    overlay_activated = 331,
    // The answer to request_current_stats: remote is the game id, result 1
    // when the values can be read.
    user_stats_received = 1101,
    user_stats_stored = 1102,
    user_achievement_stored = 1103,
    // Call results of the leaderboard requests: remote is the call handle the
    // request returned, reason 1 an I/O failure. Find: result 1 when found,
    // subject the leaderboard. Download: subject the leaderboard, result the
    // entry count, and the call handle names the downloaded entries. Upload:
    // result 1 on success, subject the leaderboard, value the score, flags 1
    // when the service's stored score changed (keep best keeps a better one).
    leaderboard_found = 1104,
    leaderboard_downloaded = 1105,
    leaderboard_uploaded = 1106,
};

struct OnlineCallback {
    OnlineCallbackId id;
    OnlineId remote;
    OnlineId subject = 0;
    uint32_t result = 0;
    uint32_t reason = 0;
    uint32_t value = 0;
    uint32_t flags = 0;
    // NUL-terminated; empty unless the callback names a server.
    char text[64] = {};
};

// What a leaderboard download holds for one entry.
struct LeaderboardEntry {
    OnlineId user = 0;
    int32_t global_rank = 0;
    int32_t score = 0;
    int32_t detail_count = 0;
};

enum class LeaderboardRequestKind : uint32_t {
    global = 0,
    around_user = 1,
    friends = 2,
};

// The library's upload methods.
enum class LeaderboardUploadMethod : uint32_t {
    none = 0,
    keep_best = 1,
    force_update = 2,
};

constexpr uint32_t leaderboard_detail_limit = 64;

// Where a friend is. A friend who has not added the player back shows
// nothing more.
enum class FriendState : uint32_t {
    offline = 1,
    online = 2,
    in_lobby = 3,
    in_game = 4,
    not_added_back = 5,
};

struct OnlineFriend {
    OnlineId user = 0;
    std::string name;
    FriendState state = FriendState::offline;
};

using OnlineCallbackHandler = void (*)(void* context, const OnlineCallback& callback);

// What a game server tells those who query it. Texts are NUL-terminated.
struct ServerItem {
    uint32_t address = 0;  // IPv4, first octet in the top byte
    uint16_t game_port = 0;
    uint16_t query_port = 0;
    char name[64] = {};
    char map[32] = {};
    char tags[32] = {};
    uint32_t players = 0;
    uint32_t max_players = 0;
    uint32_t app_id = 0;
    uint32_t version = 0;
    OnlineId id = 0;
};

enum class ServerQueryState : uint32_t {
    none = 0,
    running = 1,
    answered = 2,
    failed = 3,
};

// What a LAN server list request has to tell, one answer per poll.
enum class LanSearchAnswer : uint32_t {
    none = 0,       // no search runs
    waiting = 1,    // nothing new yet
    responded = 2,  // a server answered; the item holds its details
    complete = 3,   // the refresh is over; the search is gone
};

class OnlineClient {
public:
    virtual ~OnlineClient() = default;

    virtual bool is_available() const = 0;
    virtual OnlineId get_user_id() const = 0;
    // NUL-terminated; empty when not available.
    virtual const char* get_persona_name() const = 0;
    // Null when the interface is not available.
    virtual PeerNetworking* get_client_networking() = 0;
    virtual PeerNetworking* get_game_server_networking() = 0;
    // The hosted game server's id; 0 while none runs.
    virtual OnlineId get_game_server_id() const = 0;
    // The IPv4 address the player's packets come from; 0 when the back end
    // cannot tell.
    virtual uint32_t get_own_address() const { return 0; }
    // Hands the queued callbacks to the registered handler.
    virtual void run_callbacks() = 0;
    // One handler per client; null removes it.
    virtual void set_callback_handler(OnlineCallbackHandler handler, void* context) = 0;

    // One server query at a time: asks the server at that address and query
    // port for its details; false when the query cannot start. A new query
    // cancels the old one. Back ends without server queries refuse.
    virtual bool ping_server(uint32_t, uint16_t) { return false; }
    // The running query's state; the item once it is answered.
    virtual ServerQueryState poll_server_query(ServerItem*) { return ServerQueryState::none; }
    virtual void cancel_server_query() {}
    // What the hosted game server answers queries with from now on.
    virtual void set_game_server_details(const ServerItem&) {}
    // The hosted game server shuts down: LAN searches no longer find it.
    virtual void withdraw_game_server_details() {}
    // The application id that servers advertise and searches ask for; 0
    // when the back end has none.
    virtual uint32_t get_app_id() const { return 0; }
    // Asks every game server on the LAN for its details; one search at a
    // time, a new one replaces the old. False when it cannot start.
    virtual bool request_lan_server_list(uint32_t) { return false; }
    virtual LanSearchAnswer poll_lan_server_list(ServerItem*) { return LanSearchAnswer::none; }
    virtual void cancel_lan_server_list() {}

    // Lobbies, game-server logons and tickets; back ends without a directory
    // refuse them all. Each request returns false when it cannot start and
    // is otherwise answered by a callback.
    // Whether games can be listed through lobbies at all (a directory);
    // without, hosted games are found on the LAN or by their address.
    virtual bool has_lobbies() const { return false; }
    virtual bool create_lobby(bool /*friends_only*/, uint32_t /*member_limit*/) { return false; }
    // Owner only; an empty value removes the key.
    virtual bool set_lobby_data(OnlineId, const std::string& /*key*/, const std::string& /*value*/) { return false; }
    // Empty when missing or the lobby is unknown.
    virtual std::string get_lobby_data(OnlineId, const std::string&) const { return {}; }
    virtual bool request_lobby_data(OnlineId) { return false; }
    // Filters of the next search: lobbies whose key holds exactly the value.
    virtual void add_lobby_list_filter(const std::string&, const std::string&) {}
    virtual bool request_lobby_list(uint32_t /*max_results*/) { return false; }
    // A lobby the last search found; 0 past its end.
    virtual OnlineId get_lobby_by_index(uint32_t) const { return 0; }
    virtual bool join_lobby(OnlineId) { return false; }
    virtual void leave_lobby(OnlineId) {}
    virtual uint32_t get_lobby_member_count(OnlineId) const { return 0; }
    virtual OnlineId get_lobby_member(OnlineId, uint32_t) const { return 0; }
    virtual OnlineId get_lobby_owner(OnlineId) const { return 0; }
    // Address 0 names the hosted game server's own address and game port.
    virtual bool set_lobby_game_server(OnlineId, uint32_t /*address*/, uint16_t /*port*/, OnlineId /*server*/) {
        return false;
    }
    virtual bool get_lobby_game_server(OnlineId, uint32_t* /*address*/, uint16_t* /*port*/,
                                       OnlineId* /*server*/) const {
        return false;
    }
    // The peer whose packets reach the game server listening at that
    // address and game port; 0 when the back end cannot tell.
    virtual OnlineId get_server_peer_id(uint32_t /*address*/, uint16_t /*port*/) const { return 0; }
    // Logs the hosted game server on (mode 1 LAN, 2 authenticating, 3 also
    // secure); its id comes with game_server_connected.
    virtual bool logon_game_server(uint32_t /*mode*/) { return false; }
    virtual void logoff_game_server() {}
    // The logged-on game server's id, for tickets; 0 while none.
    virtual OnlineId get_logon_id() const { return 0; }
    // A ticket for joining that game server at that address and port;
    // address 0 names the hosted game server's own address and game port.
    virtual bool request_ticket(OnlineId /*server*/, uint32_t /*address*/, uint16_t /*port*/) { return false; }
    // The last ticket received; empty before one came.
    virtual std::string get_ticket() const { return {}; }
    // Checks a joining player's ticket with the logged-on game server; the
    // user it names goes to *user, the verdict comes by callback.
    virtual bool authenticate_user(const std::string& /*ticket*/, OnlineId* /*user*/) { return false; }

    // Leaderboards, stats and achievements of the player, and the overlay;
    // back ends without them refuse. Requests answer a call handle (0: the
    // request could not start), completed by the matching callback.
    virtual bool is_logged_on() const { return false; }
    virtual bool has_user_stats() const { return false; }
    virtual uint64_t find_leaderboard(const char* /*name*/) { return 0; }
    // Empty for an unknown leaderboard.
    virtual std::string get_leaderboard_name(uint64_t /*leaderboard*/) const { return {}; }
    virtual int32_t get_leaderboard_entry_count(uint64_t /*leaderboard*/) const { return 0; }
    virtual uint64_t download_leaderboard_entries(uint64_t /*leaderboard*/, LeaderboardRequestKind, int32_t /*start*/,
                                                  int32_t /*end*/) {
        return 0;
    }
    // Entry index of a download (its call handle); details get at most
    // detail_limit values.
    virtual bool get_downloaded_leaderboard_entry(uint64_t /*entries*/, uint32_t /*index*/, LeaderboardEntry*,
                                                  int32_t* /*details*/, uint32_t /*detail_limit*/) const {
        return false;
    }
    virtual uint64_t upload_leaderboard_score(uint64_t /*leaderboard*/, LeaderboardUploadMethod, int32_t /*score*/,
                                              const int32_t* /*details*/, uint32_t /*detail_count*/) {
        return 0;
    }
    // Empty when the user is unknown.
    virtual std::string get_friend_persona_name(OnlineId) const { return {}; }
    virtual bool request_current_stats() { return false; }
    virtual bool get_achievement(const char* /*name*/, bool* /*achieved*/) const { return false; }
    virtual bool get_stat(const char* /*name*/, int32_t* /*value*/) const { return false; }
    virtual bool set_achievement(const char* /*name*/) { return false; }
    virtual bool clear_achievement(const char* /*name*/) { return false; }
    virtual bool set_stat(const char* /*name*/, int32_t /*value*/) { return false; }
    virtual bool store_stats() { return false; }
    virtual void activate_overlay(const char* /*dialog*/) {}
    virtual void activate_overlay_to_user(const char* /*kind*/, OnlineId) {}
    // The overlay of back ends that show one: opened by the two calls above,
    // closed here; each change is reported by callback 331.
    virtual bool is_overlay_open() const { return false; }
    virtual void close_overlay() {}
    // Invitations wait for the player's answer in the overlay: the oldest
    // one's line (empty when none waits), and its acceptance, which makes
    // it callback 332 (a server) or 333 (a lobby). False when none waits.
    virtual std::string get_invitation_text() const { return {}; }
    virtual bool accept_invitation() { return false; }
    // The player's friends: a request for the list as it is now, the list
    // last received (empty before one came), an invitation of one of them
    // into the lobby the player is in, else to the game server it hosts,
    // and a friend added by the name players see. The outcome of the last
    // invitation or addition, as the overlay shows it.
    virtual bool request_friends() { return false; }
    virtual std::vector<OnlineFriend> get_friends() const { return {}; }
    virtual bool invite_friend(OnlineId) { return false; }
    virtual bool add_friend_named(const std::string&) { return false; }
    virtual std::string get_friends_status_text() const { return {}; }
};

// The offline back end unless another is installed.
OnlineClient& get_online_client();
// Null puts the offline back end back.
void set_online_client(OnlineClient* client);

}  // namespace zolt::platform
