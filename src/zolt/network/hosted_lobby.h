#pragma once
// The hosted game server: whether it is a LAN one and asks for secure
// players, how its logon stands and its shutdown once the game is left; and,
// for a game on the online services' directory, its game-server logon (which
// checks the players' tickets) and the lobby players find it by, whose keys
// say what the game is and "count" how many play. Only a directory offers a
// lobby; LAN and local games have none. Main thread only.
#include <cstdint>

#include "platform/online/online_client.h"
#include "zolt/network/game_list.h"

namespace zolt::network {

enum class GameServerConnection : uint32_t {
    not_reported = 0,
    connected = 1,
    disconnected = 2,
};

// What the accepted message tells a joining player of the server.
enum class SecurityMode : uint32_t {
    other = 0,
    secure = 1,
    lan = 2,
};

// Ticks of 10 microseconds a left game's server takes to shut down.
constexpr uint32_t game_server_shutdown_ticks = 300000;
// Ticks a host waits for its lobby, logon and ticket before it gives up
// (30 s, as long as a joining player waits for a lobby's server).
constexpr uint32_t game_server_start_time_limit = 3000000;

// Hosting begins: a LAN server is ready at once, a directory one once its
// lobby is made, it is logged on and the host's own player holds a ticket
// for it.
void open_game_server_host(bool lan, bool secure);
bool has_game_server_host();
bool is_game_server_host_ready();
GameServerConnection get_game_server_connection();
SecurityMode get_hosted_security_mode();
// The hosted server's id as tickets name it: the logon's on a directory,
// else the peer id its packets reach; 0 while none runs.
platform::OnlineId get_hosted_game_server_id();
// The first call stamps the time and stops the server being found.
void begin_game_server_shutdown(uint32_t now);
bool has_game_server_ended(uint32_t now);
void close_game_server_host();

struct HostedLobbyKeys {
    const char* name = "";
    const char* map = "";
    GameType game_type = GameType::other;
    uint32_t player_limit = 0;
    bool friends_only = false;
    // The logon asks for secure players.
    bool secure = false;
};

// Asks for the lobby, and logs the game server on once it is made; false
// when the online client has no directory.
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
