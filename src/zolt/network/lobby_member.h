#pragma once
// The joining side of an internet game: enters the listed lobby, learns its
// game server from it (at once, or when the host sets it later), takes a
// ticket for that server and then connects the client link to it, after
// which the network game's handshake goes on as for any server. (A game
// server listing needs no member: the network game connects at once.) One
// at a time; the network game's leave ends it, leaving the lobby. Main
// thread only.
#include <cstdint>

#include "platform/online/online_client.h"
#include "zolt/network/game_list.h"
#include "zolt/network/network_game.h"

namespace zolt::network {

// Ticks of 10 microseconds a join may wait for the lobby's game server.
constexpr uint32_t lobby_join_time_limit = 3000000;

// Enters the lobby of a lobby listing; false with the reason when the back
// end refuses.
bool start_lobby_join(const GameListing& listing, NetworkGameError* error);
bool has_lobby_member();
// The lobby's game server as tickets name it; 0 until the lobby names one.
platform::OnlineId get_lobby_member_server();
// Each network update while the join is pending: connects once the server
// and the ticket are known, and ends a failed or overdue join with its
// error, leaving the network game.
void update_lobby_join();
// Lobby entered (504), lobby data changed (505), lobby game created (509)
// and ticket received; others are left alone.
void on_lobby_member_callback(const platform::OnlineCallback& callback);
// Leaves the lobby and forgets the member.
void end_lobby_member();

}  // namespace zolt::network
