#pragma once
// Tickets a joining player shows the game server: the directory's, which the
// directory checks, and those of LAN games, which no directory vouches for.
// A LAN player makes its own, naming itself, the game server it joins and the
// address its packets come from, and the server takes a player whose ticket
// names that server, the player the link belongs to and the address the
// link's packets come from. That only keeps a ticket made for one game or
// machine from serving another; a LAN game trusts its network.
#include <cstdint>
#include <string>

#include "platform/online/online_ids.h"

namespace zolt::platform {

// The user a directory ticket names, read without checking its signature
// (the directory checks it); 0 when it is too short to name one.
OnlineId read_ticket_user(const std::string& ticket);

std::string make_lan_ticket(OnlineId user, OnlineId server, uint32_t client_address);
// The user the ticket names when it is a LAN ticket for that server
// presented from that address; 0 otherwise.
OnlineId check_lan_ticket(const std::string& ticket, OnlineId server, uint32_t client_address);

}  // namespace zolt::platform
