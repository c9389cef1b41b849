/*
 * Carries one join from lobby entry to a connecting link, in a single record shared by callbacks
 * and polling. Callbacks note progress or an error there, and update_lobby_join acts on it later,
 * so connecting and leaving the game happen in the update. Each step needs the one before: the
 * lobby is entered before its server is read, and the server is known before a ticket is
 * requested.
 */
#include "zolt/network/lobby_member.h"

#include "platform/online/elapsed_time.h"
#include "zolt/network/connection.h"
#include "zolt/network/network_game_internal.h"

namespace zolt::network {

namespace {

// A default record means no member. pending ends once the link is past opening, while exists lasts
// until end_lobby_member, so the lobby stays entered during the game.
struct LobbyMember {
    bool exists = false;
    bool pending = false;
    platform::OnlineId lobby = 0;
    bool lobby_joined = false;
    // The game server as tickets name it, and where its packets go.
    platform::OnlineId server = 0;
    uint32_t server_address = 0;
    uint16_t server_port = 0;
    platform::OnlineId server_peer = 0;
    bool ticket_requested = false;
    bool ticket_received = false;
    bool connect_sent = false;
    NetworkGameError error = NetworkGameError::none;
};

LobbyMember member;

bool is_game_server_account(platform::OnlineId id) {
    // The account type sits in bits 52 to 55: 0x0130000000000001 shifted right by 52 is 0x13, and
    // the mask leaves 3.
    const uint32_t account_type = static_cast<uint32_t>(id >> 52) & 0xFu;
    return platform::is_valid_online_id(id) && (account_type == platform::online_account_type_game_server ||
                                                account_type == platform::online_account_type_anonymous_game_server);
}

// The lobby's game server, once the host has set it; a server that is not a
// game server account ends the join.
void take_lobby_game_server() {
    platform::OnlineClient& client = platform::get_online_client();
    uint32_t address = 0;
    uint16_t port = 0;
    platform::OnlineId server = 0;
    // The first accepted server stays for the whole join, whatever the lobby's data says later. A
    // server of 0 is a reason to wait, not an error.
    if (member.server != 0 || !client.get_lobby_game_server(member.lobby, &address, &port, &server) || server == 0) {
        return;
    }
    if (!is_game_server_account(server)) {
        member.error = NetworkGameError::other_refusal;
        return;
    }
    member.server = server;
    member.server_address = address;
    member.server_port = port;
    member.server_peer = client.get_server_peer_id(address, port);
}

void request_ticket() {
    if (member.server == 0 || member.ticket_requested) {
        return;
    }
    // Set before the call and kept even when it fails, so repeated lobby data changes cannot ask
    // for a second ticket.
    member.ticket_requested = true;
    if (!platform::get_online_client().request_ticket(member.server, member.server_address, member.server_port)) {
        member.error = NetworkGameError::link_failed;
    }
}

}  // namespace

bool start_lobby_join(const GameListing& listing, NetworkGameError* error) {
    if (member.exists) {
        *error = NetworkGameError::busy;
        return false;
    }
    member = {};
    member.exists = true;
    member.pending = true;
    member.lobby = listing.id;
    if (!platform::get_online_client().join_lobby(listing.id)) {
        // Clearing the record keeps a refused join from making the next one busy.
        member = {};
        *error = NetworkGameError::other_refusal;
        return false;
    }
    return true;
}

bool has_lobby_member() {
    return member.exists;
}

platform::OnlineId get_lobby_member_server() {
    return member.exists ? member.server : 0;
}

void update_lobby_join() {
    if (!member.exists || !member.pending) {
        return;
    }
    NetworkGame& record = get_network_game_record();
    if (member.error != NetworkGameError::none) {
        record.join_error = member.error;
        leave_network_game(true);
        return;
    }
    const bool ready =
        member.lobby_joined && platform::is_valid_online_id(member.server_peer) && member.ticket_received;
    if (!ready) {
        // 3000000 ticks of 10 microseconds are 30 seconds, counted from state_time. The limit
        // covers the wait for lobby entry and for the ticket too.
        if (platform::elapsed_since(read_network_ticks(), record.state_time) > lobby_join_time_limit) {
            record.join_error = NetworkGameError::link_failed;
            leave_network_game(true);
        }
        return;
    }
    Connection& link = get_connection(client_connection_index);
    if (!member.connect_sent) {
        member.connect_sent = true;
        if (!link.connect_to_host(member.server_peer)) {
            record.join_error = NetworkGameError::link_failed;
            leave_network_game(true);
        }
        return;
    }
    // The network game's tick takes the link from here.
    if (link.get_state() != ConnectionState::opening) {
        // Any state other than opening ends the polling here, a failed link included.
        member.pending = false;
    }
}

void on_lobby_member_callback(const platform::OnlineCallback& callback) {
    if (!member.exists) {
        return;
    }
    switch (callback.id) {
    case platform::OnlineCallbackId::lobby_entered:
        // Drops an answer for another lobby, and a repeated entry into this one.
        if (callback.remote != member.lobby || member.lobby_joined) {
            break;
        }
        if (callback.result != 1) {
            member.error = NetworkGameError::lobby_refused;
            break;
        }
        member.lobby_joined = true;
        // The host may have set the server already, so it is looked up at once, before
        // request_ticket, which does nothing while the server is 0.
        take_lobby_game_server();
        request_ticket();
        break;
    case platform::OnlineCallbackId::lobby_data_changed:
    case platform::OnlineCallbackId::lobby_game_created:
        if (callback.remote == member.lobby && member.lobby_joined) {
            take_lobby_game_server();
            request_ticket();
        }
        break;
    case platform::OnlineCallbackId::ticket_received:
        if (member.ticket_requested && !member.ticket_received) {
            if (callback.result == 1) {
                member.ticket_received = true;
            } else {
                member.error = NetworkGameError::link_failed;
            }
        }
        break;
    default:
        break;
    }
}

void end_lobby_member() {
    if (member.exists && member.lobby_joined) {
        platform::get_online_client().leave_lobby(member.lobby);
    }
    member = {};
}

}  // namespace zolt::network
