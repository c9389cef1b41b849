#include "zolt/network/hosted_lobby.h"

#include <string>

namespace zolt::network {

namespace {

// Ticket-checking logon.
constexpr uint32_t authenticating_mode = 2;

struct HostedLobby {
    bool open = false;
    HostedLobbyKeys keys;
    std::string name;
    std::string map;
    uint32_t count = 1;
    platform::OnlineId lobby = 0;
    platform::OnlineId logon = 0;
    bool server_set = false;
};

HostedLobby hosted;

// Once both are known, players learn from the lobby where its server is:
// address 0 names the hosted game server's own address.
void set_lobby_game_server() {
    if (hosted.lobby != 0 && hosted.logon != 0 && !hosted.server_set) {
        hosted.server_set = platform::get_online_client().set_lobby_game_server(hosted.lobby, 0, 0, hosted.logon);
    }
}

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

}  // namespace

bool open_hosted_lobby(const HostedLobbyKeys& keys) {
    close_hosted_lobby();
    platform::OnlineClient& client = platform::get_online_client();
    const uint32_t limit = keys.player_limit == 0 ? 1 : keys.player_limit;
    if (!client.create_lobby(keys.friends_only, limit)) {
        return false;
    }
    hosted.open = true;
    hosted.keys = keys;
    hosted.name = keys.name;
    hosted.map = keys.map;
    hosted.keys.name = hosted.name.c_str();
    hosted.keys.map = hosted.map.c_str();
    hosted.count = 1;
    client.logon_game_server(authenticating_mode);
    return true;
}

void on_hosted_lobby_callback(const platform::OnlineCallback& callback) {
    if (!hosted.open) {
        return;
    }
    switch (callback.id) {
    case platform::OnlineCallbackId::lobby_created:
        if (callback.result == 1 && hosted.lobby == 0) {
            hosted.lobby = callback.remote;
            write_keys();
            set_lobby_game_server();
        }
        break;
    case platform::OnlineCallbackId::game_server_connected:
        hosted.logon = callback.remote;
        set_lobby_game_server();
        break;
    case platform::OnlineCallbackId::game_server_disconnected:
        hosted.logon = 0;
        hosted.server_set = false;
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
    if (hosted.lobby != 0) {
        platform::get_online_client().set_lobby_data(hosted.lobby, "count", std::to_string(players));
    }
}

void set_hosted_lobby_map(const char* map) {
    if (!hosted.open || hosted.map == map) {
        return;
    }
    hosted.map = map;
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
