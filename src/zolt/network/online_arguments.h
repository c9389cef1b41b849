#pragma once
// The program's choice of online services: offline unless its command line
// asks for games between processes over ENet.
//   +host a.b.c.d   online services at that address, with a game server on
//                   the game port there, so the game may host
//   +join a.b.c.d   online services at that address for a player who joins
//                   the game that "+connect e.f.g.h:port" names, or, with a
//                   directory, one the scripts find by a lobby search or
//                   that "+connect_lobby id" names
//   +directory a.b.c.d:port   with +host or +join: identity, lobbies,
//                   logons, tickets, leaderboards, stats and the player
//                   profile from the directory service there
// Each takes one argument, as the configuration variables on the same
// command line expect. Without them, the setting
// online_directory names the directory, and the game plays at the address
// of the interface that reaches it, hosting there when no other game of the
// machine does. With a directory the player is the account whose key is kept
// beside the configuration file (in the launcher's user folder when no
// "config" was given), named online_name (the login name when empty); on a
// LAN without one the player goes by that name too. Run by the program's
// main after the configuration was read and before the engine starts. Main
// thread only.
#include <string>

#include "platform/online/directory_user_stats.h"

namespace zolt::network {

// The game's leaderboards, stats and achievements as the directory service
// is to keep them.
platform::UserStatsDefinitions make_user_stats_definitions();
// online_name, else the login name.
std::string choose_player_name();
// Beside the configuration file named by "config"; without "config", in the
// launcher's user folder (made when missing); empty for "config" "".
std::string find_account_key_file();

// False with a message when an option is malformed or the services cannot
// start; the game then stays offline.
bool start_online_services(int argument_count, const char* const* arguments, std::string* message);
void stop_online_services();

}  // namespace zolt::network
