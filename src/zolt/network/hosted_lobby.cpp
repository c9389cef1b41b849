/*
 * Tracks the game server this machine hosts and, for directory games, the lobby that advertises
 * it. One record holds the server's state, another the lobby with its logon and the host's own
 * ticket. Opening the lobby just sends a request; the callbacks then lead from the created lobby
 * to the logon and from the logon to the ticket, and the ready check reads what they stored.
 * Failures on the way go to fail_hosting(). Closing the server also closes the lobby and puts both
 * records back to their defaults.
 */
#include "zolt/network/hosted_lobby.h"

#include <cstdio>
#include <string>

#include "platform/online/elapsed_time.h"
#include "zolt/network/network_game.h"
#include "zolt/network/network_game_internal.h"

namespace zolt::network {

namespace {

// Ticket-checking logons, the second for secure players only.
constexpr uint32_t authenticating_mode = 2;
constexpr uint32_t secure_mode = 3;

// The server's own state outlasts the lobby during a shutdown: begin_game_server_shutdown() closes
// the lobby at once, while this record stays open until close_game_server_host().
struct GameServerHost {
    bool open = false;
    bool lan = false;
    bool secure = false;
    GameServerConnection connection = GameServerConnection::not_reported;
    bool shutting_down = false;
    uint32_t shutdown_time = 0;
};

GameServerHost host;

// The lobby and logon ids are 0 until callbacks supply them, and a lost logon returns to 0. The
// name and map strings own the text that the pointers in keys refer to.
struct HostedLobby {
    bool open = false;
    HostedLobbyKeys keys;
    std::string name;
    std::string map;
    uint32_t count = 1;
    platform::OnlineId lobby = 0;
    platform::OnlineId logon = 0;
    bool server_set = false;
    // The host's own player joins with a ticket for the logon, as any
    // player does; the host is not ready before it has one.
    bool own_ticket_requested = false;
    bool own_ticket_received = false;
};

HostedLobby hosted;

// Once both are known, players learn from the lobby where its server is:
// address 0 names the hosted game server's own address.
void set_lobby_game_server() {
    // A failed call leaves server_set false, so the next connected callback tries again.
    if (hosted.lobby != 0 && hosted.logon != 0 && !hosted.server_set) {
        hosted.server_set = platform::get_online_client().set_lobby_game_server(hosted.lobby, 0, 0, hosted.logon);
    }
}

// Needs the lobby's id, so it runs when the lobby has been created. Later changes of the count or
// the map are written one by one by their setters.
void write_keys() {
    platform::OnlineClient& client = platform::get_online_client();
    const std::pair<const char*, std::string> keys[] = {
        {"version", std::to_string(listed_game_version)},
        {"name", hosted.name},
        {"map", hosted.map},
        {"type", std::to_string(static_cast<uint32_t>(hosted.keys.game_type))},
        {"private", hosted.keys.friends_only ? "1" : "0"},
        {"count", std::to_string(hosted.count)},
        {"count_limit", std::to_string(hosted.keys.player_limit)},
    };
    for (const auto& [key, value] : keys) {
        client.set_lobby_data(hosted.lobby, key, value);
    }
}

// The scripts hear of every change of the logon.
void set_game_server_connection(GameServerConnection connection) {
    // Hearing the same state again posts no event, and neither does a change while no host is
    // open.
    if (!host.open || host.connection == connection) {
        return;
    }
    host.connection = connection;
    post_network_game_event(NetworkGameEvent::game_server_connection_changed);
}

}  // namespace

// A host already open is closed first together with its lobby, so nothing of it carries over. A
// directory game's lobby must therefore be opened after this call.
void open_game_server_host(bool lan, bool secure) {
    close_game_server_host();
    host.open = true;
    host.lan = lan;
    host.secure = secure;
}

bool has_game_server_host() {
    return host.open;
}

bool is_game_server_host_ready() {
    // A lost logon makes a directory host unready again, because the disconnect callback sets the
    // id to 0.
    return host.open && !host.shutting_down &&
           (host.lan || (hosted.open && hosted.lobby != 0 && hosted.logon != 0 && hosted.own_ticket_received));
}

GameServerConnection get_game_server_connection() {
    return host.connection;
}

SecurityMode get_hosted_security_mode() {
    if (host.lan) {
        return SecurityMode::lan;
    }
    // A secure directory host reads as other while it is not logged on.
    return host.secure && hosted.logon != 0 ? SecurityMode::secure : SecurityMode::other;
}

platform::OnlineId get_hosted_game_server_id() {
    if (!host.open || host.shutting_down) {
        return 0;
    }
    return host.lan ? platform::get_online_client().get_game_server_id() : hosted.logon;
}

void begin_game_server_shutdown(uint32_t now) {
    if (!host.open || host.shutting_down) {
        return;
    }
    // Besides starting the shutdown, the flag keeps close_game_server_host() from withdrawing the
    // details a second time.
    host.shutting_down = true;
    host.shutdown_time = now;
    platform::get_online_client().withdraw_game_server_details();
    close_hosted_lobby();
}

bool has_game_server_ended(uint32_t now) {
    // More than 300000 ticks must pass, 3 s at 10 microseconds each; at exactly 300000 the server
    // has not ended yet.
    return host.shutting_down && platform::elapsed_since(now, host.shutdown_time) > game_server_shutdown_ticks;
}

void close_game_server_host() {
    if (host.open && !host.shutting_down) {
        platform::get_online_client().withdraw_game_server_details();
    }
    close_hosted_lobby();
    host = {};
}

bool open_hosted_lobby(const HostedLobbyKeys& keys) {
    close_hosted_lobby();
    platform::OnlineClient& client = platform::get_online_client();
    // A player limit of 0 still asks for a lobby with room for one.
    const uint32_t limit = keys.player_limit == 0 ? 1 : keys.player_limit;
    if (!client.create_lobby(keys.friends_only, limit)) {
        return false;
    }
    hosted.open = true;
    hosted.keys = keys;
    hosted.name = keys.name;
    hosted.map = keys.map;
    // The copied keys still point at the caller's strings, so they are redirected to the copies
    // held here.
    hosted.keys.name = hosted.name.c_str();
    hosted.keys.map = hosted.map.c_str();
    hosted.count = 1;
    return true;
}

void on_hosted_lobby_callback(const platform::OnlineCallback& callback) {
    if (!hosted.open) {
        return;
    }
    switch (callback.id) {
    case platform::OnlineCallbackId::lobby_created:
        // The first lobby created is the hosted one; a further answer leaves it in place.
        if (hosted.lobby != 0) {
            break;
        }
        if (callback.result != 1) {
            // Host error 3, as when a lobby cannot be entered.
            std::fprintf(stderr, "zolt: hosting failed: the directory service made no lobby for the game (result %u)\n",
                         callback.result);
            fail_hosting(NetworkGameError::link_failed);
            break;
        }
        // Stored first, because write_keys() addresses the lobby by this id.
        hosted.lobby = callback.remote;
        write_keys();
        // The server starts once its lobby exists, so a failure of either
        // tells which it was.
        if (!platform::get_online_client().logon_game_server(hosted.keys.secure ? secure_mode : authenticating_mode)) {
            std::fprintf(stderr, "zolt: hosting failed: the game server cannot log on to the directory service\n");
            fail_hosting(NetworkGameError::other_refusal);
        }
        break;
    case platform::OnlineCallbackId::game_server_connected:
        // Stored first, because the lobby's server entry and the ticket request both use the
        // logon's id.
        hosted.logon = callback.remote;
        set_lobby_game_server();
        set_game_server_connection(GameServerConnection::connected);
        // One ticket is asked for per hosted lobby, so logging on again after a disconnect does
        // not request another.
        if (!hosted.own_ticket_requested) {
            hosted.own_ticket_requested = true;
            if (!platform::get_online_client().request_ticket(hosted.logon, 0, 0)) {
                std::fprintf(stderr, "zolt: hosting failed: the directory service gives no ticket for the game\n");
                fail_hosting(NetworkGameError::other_refusal);
            }
        }
        break;
    case platform::OnlineCallbackId::ticket_received:
        // Comparing with the logon leaves tickets for any other server alone.
        if (!hosted.own_ticket_requested || hosted.own_ticket_received || callback.remote != hosted.logon) {
            break;
        }
        if (callback.result != 1) {
            std::fprintf(stderr,
                         "zolt: hosting failed: the directory service gave no ticket for the game (result %u)\n",
                         callback.result);
            fail_hosting(NetworkGameError::other_refusal);
            break;
        }
        hosted.own_ticket_received = true;
        break;
    case platform::OnlineCallbackId::game_server_disconnected:
        hosted.logon = 0;
        // Cleared so that the next logon, which may have another id, is entered in the lobby
        // again.
        hosted.server_set = false;
        set_game_server_connection(GameServerConnection::disconnected);
        // A host still starting has no server to offer: a refused logon,
        // or the service lost while it was asked, ends the hosting.
        if (get_network_game().state == NetworkGameState::creating_host) {
            std::fprintf(stderr, "zolt: hosting failed: the directory service %s the game server's logon\n",
                         callback.remote == 0 ? "refused or dropped" : "ended");
            fail_hosting(NetworkGameError::other_refusal);
        }
        break;
    default:
        break;
    }
}

void set_hosted_lobby_count(uint32_t players) {
    if (!hosted.open || players == hosted.count) {
        return;
    }
    hosted.count = players;
    // Before the lobby exists the count is just remembered, and write_keys() sends it once there
    // is one.
    if (hosted.lobby != 0) {
        platform::get_online_client().set_lobby_data(hosted.lobby, "count", std::to_string(players));
    }
}

void set_hosted_lobby_map(const char* map) {
    // This compares text, not pointers, so naming the same map again sends nothing. The argument
    // must not be null.
    if (!hosted.open || hosted.map == map) {
        return;
    }
    hosted.map = map;
    // Assigning to the string may move its storage, so the pointer is fetched again.
    hosted.keys.map = hosted.map.c_str();
    if (hosted.lobby != 0) {
        platform::get_online_client().set_lobby_data(hosted.lobby, "map", hosted.map);
    }
}

void close_hosted_lobby() {
    if (!hosted.open) {
        return;
    }
    platform::OnlineClient& client = platform::get_online_client();
    if (hosted.lobby != 0) {
        client.leave_lobby(hosted.lobby);
    }
    client.logoff_game_server();
    hosted = {};
}

platform::OnlineId get_hosted_lobby() {
    return hosted.lobby;
}

}  // namespace zolt::network
