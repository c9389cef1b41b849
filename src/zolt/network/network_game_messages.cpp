/*
 * Carries the network game's protocol on both ends: it answers system messages, control packets
 * and online callbacks, and moves the game and its slots from state to state. update_network_game
 * drives it all, running callbacks first, then reading packets, which reach the handlers, and
 * ending with network_game_tick, which acts on what they left in the shared record and the links.
 * A player joins by hello, accepted, join request, ticket check and welcome, and a slot's state
 * says which of these the host expects next. Handlers often just mark a link as closing; the tick
 * then drops the player or leaves the game. install_network_game_handlers has to run before any of
 * this reaches the handlers.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "libs/utility/utf8.h"
#include "platform/online/elapsed_time.h"
#include "platform/online/online_client.h"
#include "platform/online/ticket_user.h"
#include "zolt/network/command_batch.h"
#include "zolt/network/game_search.h"
#include "zolt/network/hosted_lobby.h"
#include "zolt/network/leaderboards.h"
#include "zolt/network/lobby_member.h"
#include "zolt/network/lobby_search.h"
#include "zolt/network/network_clock.h"
#include "zolt/network/network_game_internal.h"
#include "zolt/network/network_services.h"
#include "zolt/network/peer_packets.h"
#include "zolt/network/user_messages.h"
#include "zolt/network/user_stats.h"

namespace zolt::network {

namespace {

// Bounds both ends: the size of the host's receive buffer in on_join_request and the largest
// ticket on_accepted will send.
constexpr uint32_t ticket_length_limit = 2048;
// Scores travel in 16 bits, so this is the largest one the wire can carry.
constexpr uint32_t unsigned_score_limit = 0xFFFF;
// Where the host's own player's packets come from, for its ticket.
constexpr uint32_t in_process_address = 0x7F000001;

NetworkGame& game_record() {
    return get_network_game_record();
}

// The result can always index the slot array: a link whose player slot is out of range is treated
// as slot 0, the host's own player.
uint32_t slot_of(const Connection& link) {
    return link.get_player_slot() < player_slot_count ? link.get_player_slot() : 0;
}

bool read_u8(NetworkStream& stream, uint32_t* value) {
    return stream.read_checked(8, value);
}

// Host side.

// Every player's ticket is checked, the host's own too. A LAN server (not
// logged on) checks it here and approves at once; a logged-on one hands it
// to the directory, whose verdict comes by callback.
bool check_ticket(const Connection& link, const std::string& ticket) {
    platform::OnlineClient& client = platform::get_online_client();
    platform::PeerNetworking* const networking = client.get_game_server_networking();
    uint32_t address = in_process_address;
    // A remote player needs a live session, whose address the ticket is checked against. The
    // host's own player has no session and keeps the in-process address set above.
    if (!link.is_local() &&
        (networking == nullptr || !networking->get_session_address(link.get_remote_id(), &address))) {
        return false;
    }
    if (client.get_logon_id() == 0) {
        const platform::OnlineId user = platform::check_lan_ticket(ticket, client.get_game_server_id(), address);
        // The user named by the ticket must be the one at the other end of the link, or a player
        // could join with a ticket made out to somebody else.
        if (user == 0 || user != link.get_remote_id()) {
            return false;
        }
        // Reason 0 means approved. It is reported from inside this call, so the caller must have
        // put the slot into authenticating beforehand.
        on_authentication_result(slot_of(link), 0);
        return true;
    }
    platform::OnlineId user = 0;
    // True here means only that the ticket was handed over for the right user. The slot stays in
    // authenticating until on_authentication_callback brings the verdict or the time limit runs
    // out.
    return client.authenticate_user(ticket, &user) && user == link.get_remote_id();
}

bool on_hello(Connection& link, NetworkStream& stream) {
    uint32_t version = 0;
    // Read before any early return, so the byte is consumed even when the hello comes in the wrong
    // state and is ignored.
    read_u8(stream, &version);
    const uint32_t slot = slot_of(link);
    if (game_record().slots[slot].state != SlotState::waiting_for_hello) {
        return true;
    }
    if (!is_hosting()) {
        refuse_slot(slot, RefusalReason::not_accepting_players);
    } else if (version != protocol_version) {
        // Versions must be equal; there is no range of older ones that would do. Otherwise the
        // accepted message tells the client the security mode, from which it picks the kind of
        // ticket to send.
        refuse_slot(slot, RefusalReason::protocol_mismatch);
    } else if (link.begin_system_message(SystemMessageId::accepted) &&
               get_send_stream().write_bits(8, static_cast<uint32_t>(get_hosted_security_mode())) &&
               link.finish_message(true)) {
        game_record().slots[slot].state = SlotState::waiting_for_join_request;
        // The limit of each step counts from here, so the stamp must move with the state. The
        // client now has 1000000 ticks of 10 microseconds, 10 seconds, for its join request,
        // however long the hello took.
        game_record().slots[slot].state_time = read_network_ticks();
    } else {
        // The answer could not be sent, so the client would wait for nothing; the slot is given
        // back at once.
        free_slot(slot);
    }
    return true;
}

bool on_join_request(Connection& link, NetworkStream& stream) {
    const uint32_t slot = slot_of(link);
    if (game_record().slots[slot].state != SlotState::waiting_for_join_request) {
        // The name and the ticket vary in length, so a request that is not going to be read has to
        // be skipped as a whole, or its bytes would be left in the stream.
        link.skip_rest_of_message();
        return true;
    }
    if (!is_hosting()) {
        link.skip_rest_of_message();
        refuse_slot(slot, RefusalReason::not_accepting_players);
        return true;
    }
    uint32_t request = 0;
    read_u8(stream, &request);
    uint32_t ticket_length = 0;
    // Static to keep 2048 bytes off the stack. That makes it one shared buffer, which holds as
    // long as this runs on the main thread and is not entered again from within.
    static char ticket[ticket_length_limit];
    // The order matters: the length is compared with the buffer's size before the bytes are read,
    // so an oversized length is refused without writing past the end.
    if (!Connection::read_player_name(link, stream) || !stream.read_checked(32, &ticket_length) ||
        ticket_length > ticket_length_limit || !stream.read_bytes(ticket_length, ticket)) {
        refuse_slot(slot, RefusalReason::protocol_mismatch);
        return false;
    }
    PlayerSlot& record = game_record().slots[slot];
    // The host's own player is given a claim to a private place whatever its request says, and
    // on_accepted sends 0 for it as for any other player.
    record.wants_private_place = slot == 0 || request != 0;
    // A private request falls back on a public place, but not the other way round. With 0 private
    // and 3 public places free, both kinds get in; with 2 private and 0 public, an ordinary
    // request is refused as game full. The free counts are only looked at here, not lowered.
    const bool has_place =
        (record.wants_private_place && game_record().free_private_places > 0) || game_record().free_public_places > 0;
    if (!has_place) {
        refuse_slot(slot, RefusalReason::game_full);
        return true;
    }
    // Set before the ticket is checked, because a LAN check can report its approval before
    // check_ticket returns; setting it afterwards would overwrite that result.
    record.state = SlotState::authenticating;
    record.state_time = read_network_ticks();
    if (!check_ticket(link, std::string(ticket, ticket_length))) {
        on_authentication_result(slot, static_cast<uint32_t>(RefusalReason::authentication_refused));
    }
    return true;
}

// The slot of the remote player with that id, or player_slot_count.
uint32_t find_remote_slot(platform::OnlineId user) {
    // Starts at 1 because slot 0 belongs to the host's own player, and passes over free slots so
    // that an id left on an unused link is not taken for a player.
    for (uint32_t slot = 1; slot < player_slot_count; ++slot) {
        const Connection& link = get_connection(slot);
        if (game_record().slots[slot].state != SlotState::free && !link.is_local() && link.get_remote_id() == user) {
            return slot;
        }
    }
    return player_slot_count;
}

// The game server's verdicts on tickets. A denial for a stalled check (14)
// lets the player in, and a kick for the same cause (13) keeps it.
void on_authentication_callback(const platform::OnlineCallback& callback) {
    constexpr uint32_t deny_approves = 14;
    constexpr uint32_t kick_keeps = 13;
    // A server that is not logged on has already decided in check_ticket, so verdicts from the
    // directory have no say.
    if (platform::get_online_client().get_logon_id() == 0) {
        return;
    }
    // The host's own player is checked as any other, but never kicked.
    const Connection& own_link = get_connection(0);
    // The own player needs a test of its own because find_remote_slot does not look at slot 0. It
    // counts only while its ticket is being checked, so a late verdict cannot touch it again.
    const bool own = own_link.is_local() && own_link.get_remote_id() == callback.remote &&
                     game_record().slots[0].state == SlotState::authenticating;
    // A kick goes to the search even when it names the own player; the search cannot return slot
    // 0, which is what keeps the host in its game.
    const uint32_t slot =
        own && callback.id != platform::OnlineCallbackId::client_kicked ? 0 : find_remote_slot(callback.remote);
    if (slot == player_slot_count) {
        return;
    }
    const uint32_t refused = static_cast<uint32_t>(RefusalReason::authentication_refused);
    switch (callback.id) {
    case platform::OnlineCallbackId::client_approved:
        on_authentication_result(slot, 0);
        break;
    case platform::OnlineCallbackId::client_denied:
        on_authentication_result(slot, callback.reason == deny_approves ? 0 : refused);
        break;
    case platform::OnlineCallbackId::client_kicked:
        if (callback.reason != kick_keeps) {
            drop_player(slot);
        }
        break;
    default:
        break;
    }
}

// Clears the player's bit in the mask of answers the host waits for. Outside waiting_for_loaded
// the message is consumed without effect, so a late answer cannot count towards a later wait.
// on_started and on_stopped follow the same pattern for their own states.
bool on_loaded(Connection& link, NetworkStream&) {
    if (game_record().state == NetworkGameState::waiting_for_loaded) {
        clear_waiting_bit(slot_of(link));
    }
    return true;
}

bool on_started(Connection& link, NetworkStream&) {
    if (game_record().state == NetworkGameState::starting) {
        clear_waiting_bit(slot_of(link));
    }
    return true;
}

bool on_stopped(Connection& link, NetworkStream&) {
    // Both states are taken because a player's answer may come in after the host itself has gone
    // on from stopping to stopped.
    if (game_record().state == NetworkGameState::stopping || game_record().state == NetworkGameState::stopped) {
        clear_waiting_bit(slot_of(link));
    }
    return true;
}

bool on_clock_request(Connection& link, NetworkStream& stream) {
    uint32_t client_time = 0;
    // The time is taken from the stream even for a player who has not joined; such a player just
    // gets no reply.
    stream.read_checked(32, &client_time);
    if (game_record().slots[slot_of(link)].state == SlotState::joined) {
        answer_clock_request(link, client_time, read_network_ticks());
    }
    return true;
}

bool on_player_mask(Connection& link, NetworkStream& stream) {
    uint32_t mask = 0;
    stream.read_checked(32, &mask);
    note_player_mask(slot_of(link), mask);
    return true;
}

// Client side.

bool on_accepted(Connection& link, NetworkStream& stream) {
    uint32_t security = 0;
    read_u8(stream, &security);
    // The host's own player goes through the handshake while its game is already in the lobby, so
    // the same message is due in a different state on each side. In any other state it is ignored.
    const bool expected = game_record().host ? game_record().state == NetworkGameState::lobby
                                             : game_record().state == NetworkGameState::handshaking;
    if (!expected) {
        return true;
    }
    platform::OnlineClient& client = platform::get_online_client();
    const char* const name = client.get_persona_name();
    const auto length = static_cast<uint32_t>(fit_utf8(name, persona_name_size - 1));
    // A LAN server takes the ticket the player makes itself, naming where
    // its packets come from (the host's own player is in-process); others
    // the one the directory gave for this game's server.
    std::string ticket =
        security == static_cast<uint32_t>(SecurityMode::lan)
            ? platform::make_lan_ticket(client.get_user_id(), link.get_remote_id(),
                                        link.is_local() ? in_process_address : client.get_own_address())
            : client.get_ticket();
    // Without a ticket the host could only refuse: the player's own link
    // fails, which ends the join as a failed link.
    if (ticket.empty() || ticket.size() > ticket_length_limit) {
        std::fprintf(stderr, "zolt: joining failed: no ticket for the game's server\n");
        link.set_state(ConnectionState::failed);
        return true;
    }
    NetworkStream& out = get_send_stream();
    // The order has to match on_join_request: the request byte, where 0 asks for no private place,
    // then name length, name, ticket length and ticket. If a write fails the message is not
    // finished.
    if (link.begin_system_message(SystemMessageId::join_request) && out.write_bits(8, 0) &&
        out.write_bits(32, length) && out.write_bytes(length, name) &&
        out.write_bits(32, static_cast<uint32_t>(ticket.size())) &&
        out.write_bytes(static_cast<uint32_t>(ticket.size()), ticket.data())) {
        link.finish_message(true);
    }
    return true;
}

bool on_refusal(Connection&, NetworkStream& stream) {
    uint32_t reason = 0;
    read_u8(stream, &reason);
    switch (static_cast<RefusalReason>(reason)) {
    case RefusalReason::game_full:
        game_record().join_error = NetworkGameError::game_full;
        break;
    case RefusalReason::not_accepting_players:
        game_record().join_error = NetworkGameError::not_accepting_players;
        break;
    case RefusalReason::authentication_refused:
        game_record().join_error = NetworkGameError::authentication_refused;
        break;
    // A protocol mismatch ends up here too, so a script sees it as other_refusal, 255, and not as
    // a reason of its own.
    default:
        game_record().join_error = NetworkGameError::other_refusal;
        break;
    }
    // The error is stored before the game is left, so it is already there when the state change is
    // posted. The host's own player is not in handshaking, so a refusal records the reason without
    // ending the hosted game.
    if (game_record().state == NetworkGameState::handshaking) {
        leave_network_game(true);
    }
    return true;
}

bool on_welcome(Connection& link, NetworkStream& stream) {
    uint32_t slot = 0;
    uint32_t running = 0;
    uint32_t holds_private = 0;
    read_u8(stream, &slot);
    read_u8(stream, &running);
    // Read to consume the message; neither side uses the value in this handler.
    read_u8(stream, &holds_private);
    if (!game_record().host && game_record().state != NetworkGameState::handshaking) {
        return true;
    }
    // Slot 0 is the host's own player; anything past 31 names no slot.
    if (slot >= player_slot_count || (!game_record().host && slot == 0)) {
        return false;
    }
    // Must be set before a player list is read, as on_player_list uses it to turn down an entry
    // for the player itself.
    game_record().own_slot = slot;
    if (!game_record().host) {
        link.copy_identity(get_connection(slot));
        // The client's link is not its slot's connection, so the id is set on the slot as well;
        // otherwise lookups by slot number would not find the player itself.
        get_connection(slot).set_player_id(link.get_player_id());
        game_record().slots[slot].local = true;
        game_record().slots[slot].state = SlotState::joined;
    }
    link.set_delivering(true);
    // The host's record already has its slots and its state from hosting, so its own player needs
    // nothing more.
    if (game_record().host) {
        return true;
    }
    // A game in progress is entered through starting, so scripts see the same order of states as
    // in a normal start. The flag is set before running is announced, and on_start reads it to
    // leave out the started answer.
    if (running != 0) {
        set_network_game_state(NetworkGameState::starting);
        game_record().joined_while_running = true;
        set_network_game_state(NetworkGameState::running);
    } else {
        set_network_game_state(NetworkGameState::lobby);
    }
    return true;
}

bool on_player_list(Connection&, NetworkStream& stream) {
    uint32_t count = 0;
    read_u8(stream, &count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t slot = 0;
        uint32_t holds_private = 0;
        // An entry for the own slot is turned down because it would mark this player as not local.
        // Entries read before a bad one stay applied.
        if (!stream.read_checked(8, &slot) || !stream.read_checked(8, &holds_private) ||
            slot == game_record().own_slot || slot >= player_slot_count) {
            return false;
        }
        Connection& player = get_connection(slot);
        uint32_t high = 0;
        uint32_t low = 0;
        if (!Connection::read_player_name(player, stream) || !stream.read_checked(32, &high) ||
            !stream.read_checked(32, &low)) {
            return false;
        }
        // The high half comes first on the wire: 2 and then 5 make 0x0000000200000005.
        player.set_player_id(static_cast<platform::OnlineId>(high) << 32 | low);
        game_record().slots[slot].local = false;
        game_record().slots[slot].state = SlotState::joined;
    }
    return true;
}

bool on_player_left(Connection&, NetworkStream& stream) {
    uint32_t slot = 0;
    read_u8(stream, &slot);
    if (slot >= player_slot_count) {
        return false;
    }
    // Frees the slot in this machine's record only; the host has already dealt with the player's
    // link.
    free_slot(slot);
    return true;
}

bool on_start_loading(Connection&, NetworkStream&) {
    // An order that does not fit the state means the two ends no longer agree on where the game
    // stands, so the client leaves at once. on_start and on_stop do the same.
    if (game_record().host || game_record().state != NetworkGameState::lobby) {
        leave_network_game(true);
        return true;
    }
    set_network_game_state(NetworkGameState::loading);
    // Loading is passed through so that scripts hear of both states, but nothing is waited for
    // between them. The loaded message then clears this player's bit in the host's waiting mask.
    set_network_game_state(NetworkGameState::loaded);
    Connection& link = get_connection(client_connection_index);
    if (link.begin_system_message(SystemMessageId::loaded)) {
        link.finish_message(true);
    }
    return true;
}

bool on_start(Connection& link, NetworkStream&) {
    const NetworkGameState state = game_record().state;
    // A client may be started straight from the lobby, without the loading step. The host's own
    // player gets the message when the host has already moved to starting.
    const bool expected = game_record().host ? state == NetworkGameState::starting
                                             : state == NetworkGameState::lobby || state == NetworkGameState::loaded;
    if (!expected) {
        leave_network_game(true);
        return true;
    }
    set_network_game_state(NetworkGameState::starting);
    // A client runs as soon as it is told to start. The host stays in starting, the one state in
    // which on_started counts the players' answers.
    if (!game_record().host) {
        set_network_game_state(NetworkGameState::running);
    }
    if (!game_record().joined_while_running && link.begin_system_message(SystemMessageId::started)) {
        link.finish_message(true);
    }
    return true;
}

bool on_stop(Connection&, NetworkStream&) {
    if (game_record().host || game_record().state != NetworkGameState::running) {
        leave_network_game(true);
        return true;
    }
    // Only the state changes; the stopped answer that on_stopped waits for is not sent from this
    // handler.
    set_network_game_state(NetworkGameState::stopping);
    return true;
}

bool on_clock_reply(Connection&, NetworkStream& stream) {
    uint32_t words[4];
    // The four words are handed on in the order they arrive, together with the local time of
    // arrival, which is read after them.
    for (uint32_t& word : words) {
        stream.read_checked(32, &word);
    }
    accept_clock_reply(words[0], words[1], words[2], words[3], read_network_ticks());
    return true;
}

bool on_player_scores(Connection&, NetworkStream& stream) {
    uint32_t count = 0;
    read_u8(stream, &count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t slot = 0;
        uint32_t score = 0;
        // Each entry is an 8-bit slot and a 16-bit score, as send_scores writes them; with the
        // count byte, three players take 10 bytes. A score for a slot that is not joined stops the
        // reading, so the player list has to arrive first.
        if (!stream.read_checked(8, &slot) || !stream.read_checked(16, &score) || slot >= player_slot_count ||
            game_record().slots[slot].state != SlotState::joined) {
            return false;
        }
        get_connection(slot).set_score(static_cast<int32_t>(score));
    }
    return true;
}

bool on_merged_mask(Connection&, NetworkStream& stream) {
    stream.read_checked(32, &game_record().merged_mask_received);
    return true;
}

bool on_close(Connection& link, NetworkStream&) {
    // The link is only marked here. The next tick sees it and drops the player on the host, or
    // leaves the game on a client.
    link.set_state(ConnectionState::closing);
    return true;
}

void on_control_packet(const uint8_t* packet, uint32_t size, platform::OnlineId sender) {
    // A control packet is exactly four bytes with the code in the first; any other size is
    // ignored.
    if (size != 4) {
        return;
    }
    platform::OnlineClient& client = platform::get_online_client();
    Connection& client_link = get_connection(client_connection_index);
    switch (static_cast<ControlCode>(packet[0])) {
    case ControlCode::connect_request:
        // Without a hosted game server there is nothing to join, and the request goes unanswered.
        // Otherwise the sender gets a clear yes or no, a refusal meaning that no slot was taken
        // for it.
        if (platform::PeerNetworking* const networking = client.get_game_server_networking()) {
            send_control_packet(*networking,
                                accept_connect_request(sender) ? ControlCode::accepted : ControlCode::refused, sender);
        }
        break;
    case ControlCode::accepted:
        // Counts only while the link is opening and only from the server that was asked, so a
        // stray or late packet cannot connect or revive a link. The same test guards a refusal.
        if (client_link.get_state() == ConnectionState::opening && client_link.get_remote_id() == sender) {
            client_link.set_state(ConnectionState::connected);
        }
        break;
    case ControlCode::refused:
        if (client_link.get_state() == ConnectionState::opening && client_link.get_remote_id() == sender) {
            // The tick finds a closing link while the game is connecting and ends the join with
            // link_failed.
            client_link.set_state(ConnectionState::closing);
        }
        break;
    default:
        break;
    }
}

void on_online_callback(void*, const platform::OnlineCallback& callback) {
    platform::OnlineClient& client = platform::get_online_client();
    Connection& client_link = get_connection(client_connection_index);
    switch (callback.id) {
    case platform::OnlineCallbackId::peer_session_request:
        // The callback is not sorted by which end it concerns, so each interface that exists
        // accepts the session. This lets packets through but gives no place in the game; that
        // takes a connect request and the handshake.
        if (platform::PeerNetworking* const networking = client.get_client_networking()) {
            networking->accept_session(callback.remote);
        }
        if (platform::PeerNetworking* const networking = client.get_game_server_networking()) {
            networking->accept_session(callback.remote);
        }
        break;
    case platform::OnlineCallbackId::peer_session_connect_failure:
        if (client_link.get_remote_id() == callback.remote &&
            (client_link.get_state() == ConnectionState::opening || client_link.is_connected())) {
            client_link.set_state(ConnectionState::closing);
        }
        // A player whose program ended: its slot goes at the next tick, not
        // after the silence limit.
        for (uint32_t index = 0; index < player_slot_count; ++index) {
            Connection& link = get_connection(index);
            if (!link.is_local() && link.get_remote_id() == callback.remote &&
                (link.get_state() == ConnectionState::opening || link.is_connected())) {
                link.set_state(ConnectionState::closing);
            }
        }
        break;
    case platform::OnlineCallbackId::server_change_requested: {
        // The text is copied so that it can be ended by force: a field filled to its last byte
        // would have no terminator, and reading it as a string would run past it.
        char text[sizeof callback.text];
        std::memcpy(text, callback.text, sizeof text);
        text[sizeof text - 1] = '\0';
        core::accept_server_invitation(text);
        break;
    }
    case platform::OnlineCallbackId::lobby_join_requested:
        core::accept_lobby_invitation(callback.remote);
        break;
    case platform::OnlineCallbackId::lobby_list_received:
        on_lobby_search_callback(callback);
        break;
    // The same change can concern the search, a pending connect request and the current lobby, so
    // all three are told.
    case platform::OnlineCallbackId::lobby_data_changed:
        on_lobby_search_callback(callback);
        on_connect_request_lobby_data(callback.remote);
        on_lobby_member_callback(callback);
        break;
    case platform::OnlineCallbackId::lobby_entered:
    case platform::OnlineCallbackId::lobby_game_created:
        on_lobby_member_callback(callback);
        break;
    // A ticket may be wanted by a player joining through a lobby or by the hosted game, so both
    // get the callback.
    case platform::OnlineCallbackId::ticket_received:
        on_lobby_member_callback(callback);
        on_hosted_lobby_callback(callback);
        break;
    case platform::OnlineCallbackId::lobby_created:
    case platform::OnlineCallbackId::game_server_connected:
    case platform::OnlineCallbackId::game_server_disconnected:
        on_hosted_lobby_callback(callback);
        break;
    case platform::OnlineCallbackId::client_approved:
    case platform::OnlineCallbackId::client_denied:
    case platform::OnlineCallbackId::client_kicked:
        on_authentication_callback(callback);
        break;
    case platform::OnlineCallbackId::leaderboard_found:
    case platform::OnlineCallbackId::leaderboard_downloaded:
    case platform::OnlineCallbackId::leaderboard_uploaded:
        on_leaderboard_callback(callback);
        break;
    case platform::OnlineCallbackId::overlay_activated:
    case platform::OnlineCallbackId::user_stats_received:
    case platform::OnlineCallbackId::user_stats_stored:
    case platform::OnlineCallbackId::user_achievement_stored:
        on_user_stats_callback(callback);
        break;
    default:
        break;
    }
}

// How long a slot may stay in its state; the approved ones wait on the
// host, not on their peer.
uint32_t get_handshake_time_limit(SlotState state) {
    // Ticks are 10 microseconds, so 500000 gives a peer 5 seconds for its hello, and 1000000 gives
    // 10 seconds for each of the two later steps. The default is the largest 32-bit value, which
    // no elapsed time can exceed: no limit.
    switch (state) {
    case SlotState::waiting_for_hello:
        return hello_time_limit;
    case SlotState::waiting_for_join_request:
        return join_request_time_limit;
    case SlotState::authenticating:
        return authentication_time_limit;
    default:
        return 0xFFFFFFFFu;
    }
}

void send_scores() {
    // The count goes out ahead of the entries, so it has to be known first. It uses the same test
    // as the inner loop below; if the two differed, the reader would stop short or run past the
    // entries.
    uint32_t joined = 0;
    for (const PlayerSlot& slot : game_record().slots) {
        joined += slot.state == SlotState::joined ? 1 : 0;
    }
    for (uint32_t index = 0; index < player_slot_count; ++index) {
        if (game_record().slots[index].state != SlotState::joined) {
            continue;
        }
        Connection& link = get_connection(index);
        // A link that cannot begin the message is passed over, and the other players still get
        // theirs.
        if (!link.begin_system_message(SystemMessageId::player_scores)) {
            continue;
        }
        NetworkStream& out = get_send_stream();
        out.write_bits(8, joined);
        for (uint32_t other = 0; other < player_slot_count; ++other) {
            if (game_record().slots[other].state != SlotState::joined) {
                continue;
            }
            const int32_t score = get_connection(other).get_score();
            out.write_bits(8, other);
            // Anything outside 0 to 65535 is sent as 65535, negative scores included: 1200 stays
            // 1200, while 70000 and -1 both become 65535. The test for a negative score comes
            // first, before the value is read as unsigned.
            out.write_bits(16, score < 0 || static_cast<uint32_t>(score) > unsigned_score_limit
                                   ? unsigned_score_limit
                                   : static_cast<uint32_t>(score));
        }
        link.finish_message(true);
    }
}

}  // namespace

void install_network_game_handlers() {
    // The side names the end that receives the message, so the host's own player uses the client
    // rows like any other player. A new message needs a row here before its handler is called.
    const struct {
        MessageSide side;
        SystemMessageId id;
        SystemMessageHandler handler;
    } rows[] = {
        {MessageSide::host, SystemMessageId::hello, on_hello},
        {MessageSide::client, SystemMessageId::accepted, on_accepted},
        {MessageSide::host, SystemMessageId::join_request, on_join_request},
        {MessageSide::client, SystemMessageId::refusal, on_refusal},
        {MessageSide::client, SystemMessageId::welcome, on_welcome},
        {MessageSide::client, SystemMessageId::player_list, on_player_list},
        {MessageSide::client, SystemMessageId::player_left, on_player_left},
        {MessageSide::client, SystemMessageId::start_loading, on_start_loading},
        {MessageSide::host, SystemMessageId::loaded, on_loaded},
        {MessageSide::client, SystemMessageId::start, on_start},
        {MessageSide::host, SystemMessageId::started, on_started},
        {MessageSide::client, SystemMessageId::stop, on_stop},
        {MessageSide::host, SystemMessageId::stopped, on_stopped},
        {MessageSide::host, SystemMessageId::clock_request, on_clock_request},
        {MessageSide::host, SystemMessageId::command_batch, on_command_batch},
        {MessageSide::client, SystemMessageId::clock_reply, on_clock_reply},
        {MessageSide::client, SystemMessageId::player_scores, on_player_scores},
        {MessageSide::host, SystemMessageId::player_mask, on_player_mask},
        {MessageSide::client, SystemMessageId::merged_mask, on_merged_mask},
        {MessageSide::both, SystemMessageId::close, on_close},
    };
    for (const auto& row : rows) {
        set_system_message_handler(row.side, row.id, row.handler);
    }
    set_user_message_reader(read_user_message);
    // From here on run_callbacks in update_network_game delivers the online events to
    // on_online_callback.
    platform::get_online_client().set_callback_handler(on_online_callback, nullptr);
}

void update_network_game() {
    platform::OnlineClient& client = platform::get_online_client();
    // Callbacks run first and the tick last, so a failed session or a ticket verdict reported now
    // is acted on in this same update.
    client.run_callbacks();
    update_game_search();
    update_lobby_join();
    // The hosted server and the client have separate packet queues; a machine that hosts may have
    // both, and the flag tells the reader which end it is reading for.
    if (platform::PeerNetworking* const networking = client.get_game_server_networking()) {
        receive_all_p2p_packets(*networking, true, on_control_packet);
    }
    if (platform::PeerNetworking* const networking = client.get_client_networking()) {
        receive_all_p2p_packets(*networking, false, on_control_packet);
    }
    // Messages among the in-process pair when no network answers.
    for (uint32_t i = 0; i < connection_count; ++i) {
        if (get_connection(i).is_local()) {
            get_connection(i).receive_pending_messages();
        }
    }
    network_game_tick();
}

void network_game_tick() {
    NetworkGame& record = game_record();
    const uint32_t now = read_network_ticks();
    Connection& client_link = get_connection(client_connection_index);
    // An idle game has no links to watch, and a local-only one goes through its states without
    // them.
    if (record.state == NetworkGameState::idle || record.local_only) {
        return;
    }
    if (record.state == NetworkGameState::leaving) {
        // With no hosted server the leave ends right away; otherwise each tick asks again until
        // the server has shut down. Nothing below runs meanwhile.
        if (!has_game_server_host() || has_game_server_ended(now)) {
            finish_leaving_network_game();
        }
        return;
    }
    // The test of the host error keeps a hosting that has already failed from being made ready or
    // failed a second time.
    if (record.state == NetworkGameState::creating_host && record.host_error == NetworkGameError::none) {
        if (is_game_server_host_ready()) {
            host_ready();
        } else if (platform::elapsed_since(now, record.state_time) > game_server_start_time_limit) {
            std::fprintf(stderr, "zolt: hosting failed: the game server was not ready in time\n");
            fail_hosting(NetworkGameError::other_refusal);
            return;
        }
    }
    if (record.state == NetworkGameState::connecting) {
        if (client_link.is_connected()) {
            // The hello opens the handshake, and the state must follow it, since on_accepted
            // ignores the host's answer in any state but handshaking.
            client_link.send_hello();
            set_network_game_state(NetworkGameState::handshaking);
        } else if (client_link.get_state() == ConnectionState::closing ||
                   client_link.get_state() == ConnectionState::failed) {
            record.join_error = NetworkGameError::link_failed;
            leave_network_game(true);
            return;
        }
    } else if (record.state == NetworkGameState::handshaking && !client_link.is_connected()) {
        record.join_error = NetworkGameError::link_failed;
        leave_network_game(true);
        return;
    }
    if (record.host && (record.state == NetworkGameState::lobby || record.state == NetworkGameState::running)) {
        for (uint32_t index = 0; index < player_slot_count; ++index) {
            // Approved players are let in only in the lobby or while the game runs. One approved
            // during loading or starting keeps its slot and is welcomed once the game gets there.
            // A welcome that cannot be sent gives the slot back.
            if (record.slots[index].state == SlotState::waiting_for_welcome && !welcome_slot(index)) {
                free_slot(index);
            }
        }
    }
    // The host answers joined players only.
    if (!record.host && record.state >= NetworkGameState::lobby && record.state != NetworkGameState::leaving) {
        send_clock_request_if_due(client_link, now);
    }
    // Waiting 200000 ticks, 2 seconds, from the recorded change lets several changes go out as one
    // broadcast. The flag is cleared before sending, so the next change starts a new wait.
    if (record.host && record.scores_changed &&
        platform::elapsed_since(now, record.scores_changed_time) >= score_broadcast_delay) {
        record.scores_changed = false;
        send_scores();
    }
    if (record.own_player_mask != all_players_mask) {
        // All ones stands for nothing to send. Putting it back makes this happen once for each new
        // mask and not on every tick.
        record.own_player_mask = all_players_mask;
        send_own_player_mask();
    }
    if (record.host) {
        for (uint32_t index = 0; index < player_slot_count; ++index) {
            if ((record.changed_merged_masks & (1u << index)) == 0 || record.slots[index].state != SlotState::joined) {
                continue;
            }
            Connection& link = get_connection(index);
            // The bit is cleared only after the message was finished, so a failed send is tried
            // again on the next tick. For slot 3 the bit is 8. A slot that is not joined keeps its
            // bit until it is.
            if (link.begin_system_message(SystemMessageId::merged_mask) &&
                get_send_stream().write_bits(32, record.merged_masks[index]) && link.finish_message(true)) {
                record.changed_merged_masks &= ~(1u << index);
            }
        }
    }
    if (!record.host && record.state >= NetworkGameState::lobby && record.state != NetworkGameState::leaving) {
        // 6000000 ticks without a clock reply is 60 seconds. The link is marked closing first, so
        // a silent host takes the same way out just below as a closed or failed link.
        if (client_link.is_connected() &&
            platform::elapsed_since(now, get_last_clock_sync_time(now)) > host_silence_limit) {
            client_link.set_state(ConnectionState::closing);
        }
        // Said once, and the game is left: a game that stayed in its state
        // would keep the scripts playing against nobody.
        if (client_link.get_state() == ConnectionState::closing || client_link.get_state() == ConnectionState::failed) {
            post_network_game_event(NetworkGameEvent::connection_lost, network_game_property::lost_reason, 2,
                                    network_game_property::lost_detail, 0);
            leave_network_game(true);
            return;
        }
    }
    if (record.host) {
        advertise_hosted_server();
        // Slot 0 is left out: the host's own player has no network link that could fall silent.
        for (uint32_t index = 1; index < player_slot_count; ++index) {
            if (record.slots[index].state == SlotState::free) {
                continue;
            }
            Connection& link = get_connection(index);
            // 2000000 ticks is 20 seconds without activity on a connected link.
            if (link.is_connected() &&
                platform::elapsed_since(now, link.get_last_activity_time()) > peer_silence_limit) {
                link.set_state(ConnectionState::closing);
            }
            // Measured from when the slot entered its state and not from the last activity, so a
            // peer that keeps sending but does not get on with the handshake still runs out of
            // time.
            if (platform::elapsed_since(now, record.slots[index].state_time) >
                get_handshake_time_limit(record.slots[index].state)) {
                link.set_state(ConnectionState::closing);
            }
            // Checked after both limits, so a link marked closing just above is dropped in this
            // same tick, as is one closed by its peer or by a failed session.
            if (link.get_state() == ConnectionState::closing || link.get_state() == ConnectionState::failed ||
                link.get_state() == ConnectionState::closed) {
                drop_player(index);
            }
        }
    }
}

}  // namespace zolt::network
