#pragma once
// The hosted game on the online services' directory: its game-server logon
// (which checks the players' tickets) and the lobby players find it by,
// whose keys say what the game is and "count" how many play. Offered only
// when the online client has a directory; LAN and local games have none.
// Main thread only.
#include <cstdint>

#include "platform/online/online_client.h"
#include "zolt/network/game_list.h"

namespace zolt::network {

struct HostedLobbyKeys {
    const char* name = "";
    const char* map = "";
    GameType game_type = GameType::other;
    uint32_t player_limit = 0;
    bool friends_only = false;
};

// Logs the game server on and asks for the lobby; false when the online
// client has no directory.
bool open_hosted_lobby(const HostedLobbyKeys& keys);
// The logon's and the lobby's callbacks; others are left alone.
void on_hosted_lobby_callback(const platform::OnlineCallback& callback);
void set_hosted_lobby_count(uint32_t players);
// The map named after the lobby was asked for.
void set_hosted_lobby_map(const char* map);
// Leaves the lobby (ending it) and logs the game server off.
void close_hosted_lobby();
// 0 until the lobby is created.
platform::OnlineId get_hosted_lobby();

}  // namespace zolt::network
