#pragma once
// The directory's state and its rules, kept in a SQL database so that
// several service processes can share it: users, their sessions, lobbies
// with members and data, game-server logons, and the events waiting for
// delivery to each process's connected users. Every operation is one
// transaction; times are wall-clock milliseconds passed in by the caller.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "online_service/protocol/directory_protocol.h"
#include "online_service/sql_database.h"
#include "online_service/store_session.h"

namespace zolt::online_service {

// An event another user's operation left for a user connected here.
struct PendingEvent {
    int64_t seq = 0;
    uint64_t user = 0;
    online_protocol::Message message;
};

struct StoreLimits {
    int64_t expiry_ms = 30000;
    uint32_t lobbies_per_user = 4;
    uint32_t logons_per_user = 4;
    // New accounts per client address in an hour.
    uint32_t accounts_per_address_hour = 30;
    // Each user's score uploads and stat, definition or file writes a
    // second, and the burst allowed, whatever connection they come from.
    uint32_t writes_per_second = 10;
    uint32_t write_burst = 20;
    // Invitations each user sends a minute, and the burst allowed.
    uint32_t invitations_per_minute = 10;
    uint32_t invitation_burst = 10;
};

class DirectoryStore : public StoreSession {
public:
    DirectoryStore(SqlDatabase& database, StoreLimits limits) : StoreSession(database), limits_(limits) {}

    // A new service process's id, unique among those sharing the store.
    bool register_service(uint64_t* service);

    // A new user made from that client address; result_limit_reached once
    // the address made its hour's accounts.
    // A key digest, when given, becomes the new user's account key in the
    // same transaction.
    uint8_t create_user(const std::string& name, const std::string& address, int64_t now, uint64_t* user,
                        const std::string& key_digest = {});
    // The user whose account key has that digest: result_ok,
    // result_not_found or result_unavailable.
    uint8_t find_account(const std::string& key_digest, uint64_t* user);
    bool rename_user(uint64_t user, const std::string& name);
    // The account's content setting for low violence, which its game reads
    // at log-on: result_ok, result_not_found or result_unavailable.
    uint8_t read_low_violence(uint64_t user, bool* low_violence);
    // An operator's choice for the account; *name is the user's.
    uint8_t set_low_violence(uint64_t user, bool low_violence, std::string* name);
    // The one user with that name: result_ok, result_not_found, or
    // result_invalid when several have it.
    uint8_t find_user_named(const std::string& name, uint64_t* user);
    // Takes one write from the user's budget: result_ok, or
    // result_limit_reached when it is spent.
    uint8_t take_write(uint64_t user, int64_t now);
    bool user_exists(uint64_t user, bool* exists);
    // The user is connected at this service from now; renews the session.
    bool start_session(uint64_t user, uint64_t service, int64_t now);
    // Forgets the session when it still belongs to this service.
    bool end_session(uint64_t user, uint64_t service);
    // Keeps the user's session, lobbies and logons alive.
    bool renew(uint64_t user, int64_t now);

    // Each returns a result code; snapshots and ids go to the out records.
    uint8_t create_lobby(uint64_t user, uint8_t kind, uint32_t member_limit, int64_t now, uint64_t* lobby);
    uint8_t set_lobby_data(uint64_t user, uint64_t lobby, const std::vector<online_protocol::LobbyPair>& pairs);
    uint8_t get_lobby(uint64_t lobby, online_protocol::LobbySnapshot* snapshot);
    // The lobby as the viewer may see it: a friends-only lobby only for its
    // members, those invited into it and the owner's friends (others are
    // told it is not there).
    uint8_t read_lobby(uint64_t viewer, uint64_t lobby, online_protocol::LobbySnapshot* snapshot);
    uint8_t list_lobbies(const std::vector<online_protocol::LobbyPair>& filters, uint32_t max_results,
                         std::vector<online_protocol::LobbySnapshot>* lobbies);
    // Joins as read_lobby allows. A lobby with a game server takes the
    // joiner as waiting: it holds no place until the game server approves
    // its ticket (admit_player), and leaves when that does not come in time.
    uint8_t join_lobby(uint64_t user, uint64_t lobby, int64_t now);
    // The game server approved the user's ticket: a waiting member of its
    // lobbies takes a place, when one is left.
    bool admit_player(uint64_t server, uint64_t user);
    // Whether the user may take a place in the game of that server: not
    // when it is the game of a friends-only lobby that does not let the
    // user in (a member, invited, or a friend the owner added).
    bool may_take_place(uint64_t server, uint64_t user, bool* allowed);
    uint8_t leave_lobby(uint64_t user, uint64_t lobby);
    uint8_t set_lobby_owner(uint64_t user, uint64_t lobby, uint64_t new_owner);
    uint8_t set_lobby_game_server(uint64_t user, uint64_t lobby, uint32_t address, uint16_t port, uint64_t server);

    uint8_t logon_game_server(uint64_t user, uint32_t address, uint16_t game_port, uint16_t query_port, uint8_t mode,
                              int64_t now, uint64_t* server);
    uint8_t logoff_game_server(uint64_t user, uint64_t server);
    uint8_t set_server_details(uint64_t user, const online_protocol::ServerEntry& entry);
    uint8_t list_servers(uint32_t app_id, std::vector<online_protocol::ServerEntry>* servers);
    // Whether the user holds that logon.
    uint8_t check_logon_owner(uint64_t user, uint64_t server);
    // The address and game port a logon was made with.
    uint8_t find_logon(uint64_t server, uint32_t* address, uint16_t* port);
    // Spends a ticket (its signed bytes); false in *fresh when it was spent
    // before.
    bool spend_ticket(const std::string& ticket, int64_t expires_at, bool* fresh);

    uint8_t invite(uint64_t user, uint64_t invitee, uint64_t lobby, uint32_t address, uint16_t port, int64_t now);
    // The user's friends list (at most max_friends), each with where the
    // friend is when the friend added the user back.
    uint8_t list_friends(uint64_t user, std::vector<online_protocol::FriendEntry>* friends);
    // Invites a friend who added the user back and is connected into the
    // user's lobby, or to the game server the user holds (one of the two
    // given); the refusal's reason goes to *reason.
    uint8_t invite_friend(uint64_t user, uint64_t invitee, uint64_t lobby, uint64_t server, int64_t now,
                          uint8_t* reason);

    // Ends what nobody renewed: lobbies and logons past their time, sessions
    // gone silent, and memberships of users without a session.
    bool sweep(int64_t now);
    // Takes the events waiting for this service's users, oldest first.
    bool take_events(uint64_t service, std::vector<PendingEvent>* events);

private:
    // Begins a transaction in which the user owns the lobby: result_ok with
    // the transaction open, else the result to answer with it ended.
    uint8_t begin_as_owner(uint64_t user, uint64_t lobby);
    // Begins a transaction in which the user owns fewer rows of the table
    // (lobbies or logons) than the limit, as begin_as_owner answers.
    uint8_t begin_with_room(uint64_t user, const char* table, int64_t limit);
    bool next_counter(const char* name, int64_t* value);
    // Takes one invitation from the user's budget inside the caller's
    // transaction: result_ok, result_limit_reached or result_unavailable.
    uint8_t take_invitation(uint64_t user, int64_t now);
    // Spends one of the sender's invitations and posts it to the invitee,
    // letting the invitee into the lobby when it names one.
    uint8_t send_invitation(uint64_t user, uint64_t invitee, uint64_t lobby, uint32_t address, uint16_t port,
                            int64_t now);
    bool is_member(uint64_t lobby, uint64_t user, bool* member);
    // Whether the lobby exists and the viewer may see it.
    bool may_see(uint64_t lobby, uint64_t viewer, bool* exists, bool* allowed);
    // Leaves inside the caller's transaction; hands on or ends the lobby.
    bool leave_in_transaction(uint64_t user, uint64_t lobby, bool* was_member);
    bool post_to_members(uint64_t lobby, int kind, uint64_t subject, int code);
    bool post_to_user(uint64_t user, int kind, uint64_t lobby, uint64_t subject, int code, uint32_t address,
                      uint16_t port);
    bool close_lobby(uint64_t lobby);
    bool read_snapshots(const std::vector<uint64_t>& ids, std::vector<online_protocol::LobbySnapshot>* lobbies);

    StoreLimits limits_;
    // The system's own random source: ids drawn from a seeded generator
    // could be told from the ids it listed before.
    std::random_device random_;
};

// Event kinds as the events table holds them.
enum StoredEventKind : int {
    stored_lobby_changed = 1,
    stored_lobby_closed = 2,
    stored_invitation = 3,
    stored_game_server_state = 4,
};

uint64_t make_lobby_id(uint32_t account);
uint64_t make_logon_id(uint32_t account);

}  // namespace zolt::online_service
