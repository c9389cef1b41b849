#pragma once
// Lobbies as games: the seven keys a hosted game writes into its lobby, read
// back into game-list entries, and the scripts' search over the directory's
// lobbies. A lobby whose data are not all known yet waits in one of 32
// places until its data-changed callback brings them. Main thread only.
#include <cstdint>

#include "platform/online/online_client.h"
#include "zolt/network/game_list.h"

namespace zolt::network {

constexpr uint32_t pending_lobby_capacity = 32;
// At most this many lobbies per search.
constexpr uint32_t lobby_search_result_limit = 50;

// The lobby's keys as an entry; false when one is missing or empty, a number
// does not parse, "private" is not a boolean or the version is not ours.
bool make_lobby_listing(const platform::OnlineClient& client, platform::OnlineId lobby, GameListing* listing);

// Filters on the version and, when game_type is not 0, on the type, and
// asks for the list; false when the back end refuses.
bool start_lobby_search(uint32_t game_type);
bool is_lobby_search_active();
// Drops the search and what it waited for.
void stop_lobby_search();
// Lobby list (510) and lobby data changed (505); others are left alone.
void on_lobby_search_callback(const platform::OnlineCallback& callback);

}  // namespace zolt::network
