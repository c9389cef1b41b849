/*
 * Runs the life of a network game on both sides: hosting, joining, the players' slots, the phases
 * from lobby to running and back, and leaving. One record holds the state, the slots and the
 * waiting mask; set_network_game_state posts an event for each change of phase. The host's own
 * player uses a client link paired locally with slot 0, while remote players go through connect
 * request, hello, authentication and welcome. Loading, starting and stopping message the joined
 * slots and put them in the waiting mask, and the phase moves on when that mask is empty.
 */
#include "zolt/network/network_game.h"

#include "libs/utility/utf8.h"
#include "platform/online/online_client.h"
#include "platform/system/clock.h"
#include "zolt/core/events/message.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/script_objects/string_object.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/connection.h"
#include "zolt/network/game_list.h"
#include "zolt/network/game_search.h"
#include "zolt/network/hosted_lobby.h"
#include "zolt/network/lobby_member.h"
#include "zolt/network/network_clock.h"
#include "zolt/network/network_game_internal.h"
#include "zolt/network/network_services.h"
#include "zolt/network/peer_packets.h"
#include "zolt/network/user_messages.h"

#include <cstdio>
#include <cstring>

namespace zolt::network {

namespace {

constexpr uint32_t every_clock = 0xFFFFFFE0u;
// The settings' request for a server that takes secure players only.
constexpr uint32_t secure_property = 0x03000256;

NetworkGame game;

// The id's top byte doubles as the property's type tag, so id and stored type agree.
void put_u32(core::Message* message, uint32_t id, uint32_t value) {
    core::Property property;
    property.set_u32(id & 0xFF000000u, value);
    message->set_property(id, property);
}

// A stale handle and a missing property both read as 0, so 0 must be a usable default for each
// setting read here; for the mode it means a LAN game.
uint32_t read_u32_property(core::ObjectHandle handle, uint32_t id) {
    const core::ServerObject* const object = core::resolve_handle(handle);
    core::Property property;
    return object != nullptr && object->get_property(id, property) ? property.get_u32() : 0;
}

// What the hosted game server answers queries with.
struct HostedServer {
    char name[game_name_size] = {};
    char map[game_name_size] = {};
    GameType game_type = GameType::other;
    uint32_t player_limit = 0;
};
HostedServer hosted_server;

// Names go to the lobby and to queries, which take UTF-8 only: a cut never
// splits a character.
void copy_text(char (&field)[game_name_size], const char* text) {
    copy_utf8(field, sizeof field, text);
}

void name_hosted_server(core::ObjectHandle settings) {
    // Clears the map and the player limit as well, so both have to be set after this call.
    hosted_server = {};
    hosted_server.game_type = static_cast<GameType>(read_u32_property(settings, network_game_property::game_type));
    const core::ServerObject* const object = core::resolve_handle(settings);
    core::Property name;
    // The handle's type is checked before the string server is asked for it; if a step fails, the
    // name is made from the persona name.
    if (object != nullptr && object->get_property(network_game_property::game_name, name) &&
        core::get_handle_server_type(name.get_u32()) == core::server_type::string &&
        core::string_server.is_registered()) {
        if (const core::String* const string = core::string_server.get_typed_object(name.get_u32())) {
            char utf8[core::string_utf8_buffer_size];
            string->to_utf8(utf8);
            copy_text(hosted_server.name, utf8);
            return;
        }
    }
    platform::OnlineClient& client = platform::get_online_client();
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "%s's game", client.get_persona_name());
    copy_text(hosted_server.name, fallback);
}

}  // namespace

// The queries' answer follows the players joining and leaving.
void advertise_hosted_server() {
    platform::ServerItem item;
    std::memcpy(item.name, hosted_server.name, sizeof hosted_server.name);
    std::memcpy(item.map, hosted_server.map, sizeof hosted_server.map);
    std::snprintf(item.tags, sizeof item.tags, "%s", get_game_type_name(hosted_server.game_type));
    for (uint32_t index = 0; index < player_slot_count; ++index) {
        // Counts remote players only, and the lobby's count adds the host: with two remote players
        // connected, the item says 2 and the lobby 3.
        item.players += get_connection(index).is_connected() && !get_connection(index).is_local() ? 1 : 0;
    }
    item.max_players = hosted_server.player_limit;
    // The host plays too.
    set_hosted_lobby_count(item.players + 1);
    item.version = listed_game_version;
    item.query_port = server_query_port;
    item.app_id = platform::get_online_client().get_app_id();
    platform::get_online_client().set_game_server_details(item);
}

NetworkGame& get_network_game_record() {
    return game;
}

const NetworkGame& get_network_game() {
    return game;
}

uint32_t read_network_ticks() {
    // Milliseconds to ticks of 10 microseconds. The 32-bit result wraps after about 11.9 hours, so
    // two times may be compared only by their unsigned difference.
    return platform::read_milliseconds() * 100u;
}

void set_network_game_state(NetworkGameState state) {
    // Setting the same state again neither posts an event nor restarts state_time.
    if (state == game.state) {
        return;
    }
    const NetworkGameState old = game.state;
    game.state = state;
    game.state_time = read_network_ticks();
    post_network_game_event(NetworkGameEvent::state_changed, network_game_property::old_state,
                            static_cast<uint32_t>(old), network_game_property::new_state, static_cast<uint32_t>(state));
}

void post_network_game_event(NetworkGameEvent event, uint32_t first_property, uint32_t first_value,
                             uint32_t second_property, uint32_t second_value) {
    core::Message* const message = core::post_message_to_enabled_clocks(every_clock, static_cast<uint32_t>(event));
    if (message == nullptr) {
        return;
    }
    // A property id of 0 means the event carries no such property.
    if (first_property != 0) {
        put_u32(message, first_property, first_value);
    }
    if (second_property != 0) {
        put_u32(message, second_property, second_value);
    }
}

bool is_hosting() {
    // False while the host is still in creating_host for its lobby, since host_ready sets the host
    // flag; connect requests are turned down until then.
    return game.host && game.state != NetworkGameState::idle && game.state != NetworkGameState::leaving;
}

// Writes idle directly and posts nothing, so a caller that wants scripts to hear of the end sets
// the idle state first. The two error fields are left alone, and a failure's reason can still be
// read afterwards.
void reset_record() {
    game.state = NetworkGameState::idle;
    game.host = false;
    game.local_only = false;
    game.joined_while_running = false;
    game.free_public_places = game.free_private_places = 0;
    game.waiting_mask = 0;
    game.scores_changed = false;
    game.own_slot = no_player_slot;
    game.own_player_mask = game.merged_mask_received = all_players_mask;
    game.changed_merged_masks = 0;
    for (uint32_t i = 0; i < player_slot_count; ++i) {
        game.slots[i] = {false, i, 1u << i, SlotState::free, 0, 0, false};
        game.player_masks[i] = game.merged_masks[i] = all_players_mask;
    }
}

// The abrupt end: links and server are closed without a leaving phase, a state event or a word to
// the other players.
void reset_network_game() {
    for (uint32_t i = 0; i < connection_count; ++i) {
        get_connection(i).close();
    }
    close_game_server_host();
    const NetworkGameError host_error = game.host_error;
    const NetworkGameError join_error = game.join_error;
    reset_record();
    game.host_error = host_error;
    game.join_error = join_error;
}

// Returns a slot's places to the free counts.
void return_places(PlayerSlot& slot) {
    game.free_public_places += slot.public_places;
    game.free_private_places += slot.private_places;
    // Zeroed so that a second call for the same slot adds nothing to the free counts.
    slot.public_places = slot.private_places = 0;
}

// Ends a player's part in the game but leaves the slot in the left state, which
// accept_connect_request does not hand out. The places stay taken until return_places; free_slot
// does both and makes the slot usable again.
void release_slot(uint32_t index) {
    PlayerSlot& slot = game.slots[index];
    if (slot.state != SlotState::waiting_for_welcome && slot.state != SlotState::joined) {
        return;
    }
    Connection& link = get_connection(index);
    if (slot.state == SlotState::joined && game.host) {
        // Only joined slots hear of it, slot 0 among them; a player still waiting for its welcome
        // gets a roster later that no longer has this one.
        for (uint32_t other = 0; other < player_slot_count; ++other) {
            if (other != index && game.slots[other].state == SlotState::joined) {
                Connection& other_link = get_connection(other);
                if (other_link.begin_system_message(SystemMessageId::player_left)) {
                    get_send_stream().write_bits(8, index);
                    other_link.finish_message(true);
                }
            }
        }
        post_network_game_event(NetworkGameEvent::player_left, network_game_property::slot, index);
        link.set_delivering(false);
    }
    if (game.host && !link.is_local()) {
        link.close();
    }
    slot.state = SlotState::left;
}

void free_slot(uint32_t index) {
    PlayerSlot& slot = game.slots[index];
    // Must run while the old state is still in the slot, because release_slot decides by it
    // whether the others are told.
    release_slot(index);
    return_places(slot);
    // A slot still in its handshake has an open link that nobody else ends.
    Connection& link = get_connection(index);
    if (game.host && !link.is_local() && link.get_state() != ConnectionState::closed) {
        link.close();
    }
    slot.state = SlotState::free;
    slot.local = false;
}

void refuse_slot(uint32_t index, RefusalReason reason) {
    // Sent first, since free_slot closes a remote link and the reason could not follow.
    get_connection(index).send_refusal(reason);
    free_slot(index);
}

// The waiting mask lost a bit: the phase it held back moves on.
void advance_when_nobody_waits() {
    if (game.waiting_mask != 0) {
        return;
    }
    // States not listed stay put with an empty mask. In stopping, for instance, the host's own
    // acknowledgement is still due, and acknowledge_network_game_stop calls here again after it.
    switch (game.state) {
    case NetworkGameState::waiting_for_loaded:
        set_network_game_state(NetworkGameState::loading);
        // Loading and loaded follow each other at once, but each posts its event, so scripts see
        // both steps.
        set_network_game_state(NetworkGameState::loaded);
        break;
    case NetworkGameState::starting:
        set_network_game_state(NetworkGameState::running);
        break;
    case NetworkGameState::stopped:
        set_network_game_state(NetworkGameState::lobby);
        break;
    default:
        break;
    }
}

void clear_waiting_bit(uint32_t index) {
    // With slots 1 and 2 waiting the mask is 6; clearing slot 1 leaves 4 and the phase holds, and
    // clearing slot 2 lets it move on.
    game.waiting_mask &= ~(1u << index);
    advance_when_nobody_waits();
}

bool host_network_game(core::ObjectHandle settings) {
    if (game.state != NetworkGameState::idle || is_browsing()) {
        game.host_error = NetworkGameError::busy;
        return false;
    }
    if (core::resolve_handle(settings) == nullptr) {
        game.host_error = NetworkGameError::no_settings;
        return false;
    }
    game.host_error = NetworkGameError::none;
    uint32_t limit = read_u32_property(settings, network_game_property::player_limit);
    // Both numbers come from the settings. The private places are cut to the limit so the
    // subtraction below cannot wrap: a limit of 4 with 6 private places gives 4 private and 0
    // public.
    limit = limit > player_slot_count ? player_slot_count : limit;
    uint32_t private_places = read_u32_property(settings, network_game_property::private_places);
    private_places = private_places > limit ? limit : private_places;
    game.free_public_places = limit - private_places;
    game.free_private_places = private_places;
    game.local_only = read_u32_property(settings, network_game_property::mode) == local_only_mode;
    name_hosted_server(settings);
    // Has to follow name_hosted_server, which clears the whole record.
    hosted_server.player_limit = limit;
    set_network_game_state(NetworkGameState::creating_host);
    // A local game needs neither links nor a server: it is in the lobby at once, with the player
    // in slot 0.
    if (game.local_only) {
        game.host = true;
        game.own_slot = 0;
        set_network_game_state(NetworkGameState::lobby);
        post_network_game_event(NetworkGameEvent::player_joined, network_game_property::slot, 0);
        return true;
    }
    platform::OnlineClient& client = platform::get_online_client();
    if (client.get_game_server_networking() == nullptr || client.get_client_networking() == nullptr) {
        game.host_error = NetworkGameError::other_refusal;
        // Posts the change back to idle; reset_record then clears the rest without an event and
        // keeps the error.
        set_network_game_state(NetworkGameState::idle);
        reset_record();
        return false;
    }
    install_network_game_handlers();
    const bool lan = read_u32_property(settings, network_game_property::mode) == 0;
    open_game_server_host(lan, read_u32_property(settings, secure_property) != 0);
    if (lan) {
        host_ready();
        return true;
    }
    // Internet games are found by their lobby on the directory; a game whose
    // every place is private is for friends only. The network tick makes the
    // host ready once the lobby is made and the server logged on.
    HostedLobbyKeys keys;
    keys.name = hosted_server.name;
    keys.map = hosted_server.map;
    keys.game_type = hosted_server.game_type;
    keys.player_limit = limit;
    // The test for a limit above 0 keeps a game with no places at all, where 0 equals 0, from
    // counting as friends only.
    keys.friends_only = limit > 0 && private_places == limit;
    keys.secure = read_u32_property(settings, secure_property) != 0;
    if (!open_hosted_lobby(keys)) {
        // With lobbies, a game nobody can find is no game; without them at
        // all (a LAN or loopback client) it is served unlisted, as a LAN one.
        if (client.has_lobbies()) {
            std::fprintf(stderr, "zolt: hosting failed: the directory service takes no lobby for the game\n");
            // Nobody was told of the game: it ends at once.
            close_game_server_host();
            set_network_game_state(NetworkGameState::idle);
            reset_record();
            game.host_error = NetworkGameError::link_failed;
            return false;
        }
        // Served as a LAN game, and never as a secure one, whatever the settings asked for.
        open_game_server_host(true, false);
        host_ready();
    }
    return true;
}

// Goes through the forced leave, so players are told and links closed as in any other leave; the
// error outlives the reset at its end.
void fail_hosting(NetworkGameError error) {
    // A host waits in creating_host for its lobby before it is ready.
    if (game.state == NetworkGameState::idle || game.state == NetworkGameState::leaving ||
        (!game.host && game.state != NetworkGameState::creating_host)) {
        return;
    }
    leave_network_game(true);
    game.host_error = error;
}

// Makes the host a player of its own game. Its client link and slot 0 form a local pair, and the
// hello sent here starts the same handshake a remote player goes through.
void host_ready() {
    platform::OnlineClient& client = platform::get_online_client();
    // Set before the state, so that is_hosting is already true when the lobby event is posted.
    game.host = true;
    set_network_game_state(NetworkGameState::lobby);
    Connection& client_link = get_connection(client_connection_index);
    Connection& own_link = get_connection(0);
    Connection::connect_local_pair(client_link, own_link);
    client_link.set_persona_name(client.get_persona_name());
    client_link.set_player_id(client.get_user_id());
    // The two ends name each other: the client link's peer is the game server, slot 0's peer is
    // the user.
    client_link.set_remote_id(client.get_game_server_id());
    own_link.set_persona_name(client.get_persona_name());
    own_link.set_player_id(client.get_user_id());
    own_link.set_remote_id(client.get_user_id());
    client_link.send_hello();
    PlayerSlot& slot = game.slots[0];
    // Only a free slot is set to wait for the hello; one that has moved on keeps its state.
    if (slot.state == SlotState::free) {
        slot.local = true;
        slot.state = SlotState::waiting_for_hello;
    }
    send_own_player_mask();
    game.merged_mask_received = all_players_mask;
    advertise_hosted_server();
}

void set_hosted_map_name(const char* map_name) {
    // The name is kept even when no game is hosted yet, but it is advertised only while hosting.
    copy_text(hosted_server.map, map_name);
    // A lobby still being made takes the map with its first keys.
    set_hosted_lobby_map(hosted_server.map);
    if (is_hosting()) {
        advertise_hosted_server();
    }
}

// The listing's kind picks the way in: a game server is connected to directly, a lobby is joined
// first. A failure here leaves the state idle and posts nothing.
bool join_listed_game(uint32_t index) {
    if (game.state != NetworkGameState::idle || is_browsing()) {
        game.join_error = NetworkGameError::busy;
        return false;
    }
    const GameListing* const listing = get_game_listing(index);
    if (listing == nullptr) {
        game.join_error = NetworkGameError::no_settings;
        return false;
    }
    if (listing->kind == ListingKind::game_server) {
        return join_network_game(listing->id);
    }
    // A lobby: its member connects once the lobby names the game server.
    NetworkGameError error = NetworkGameError::none;
    if (!platform::get_online_client().is_available() ||
        get_connection(client_connection_index).get_state() != ConnectionState::closed ||
        !start_lobby_join(*listing, &error)) {
        // When start_lobby_join gives no reason, or was never reached, the error is busy.
        game.join_error = error == NetworkGameError::none ? NetworkGameError::busy : error;
        return false;
    }
    game.join_error = NetworkGameError::none;
    game.local_only = false;
    clear_clock_sync(read_network_ticks());
    install_network_game_handlers();
    set_network_game_state(NetworkGameState::connecting);
    return true;
}

bool join_network_game(platform::OnlineId game_server_id) {
    if (game.state != NetworkGameState::idle) {
        game.join_error = NetworkGameError::busy;
        return false;
    }
    game.join_error = NetworkGameError::none;
    game.local_only = false;
    // Drops the offset measured against an earlier host and makes the clock jump at the first
    // usable reply.
    clear_clock_sync(read_network_ticks());
    install_network_game_handlers();
    set_network_game_state(NetworkGameState::connecting);
    if (!get_connection(client_connection_index).connect_to_host(game_server_id)) {
        game.join_error = NetworkGameError::link_failed;
        // The state is already connecting, so the leave posts the way back through leaving, with
        // idle to follow.
        leave_network_game(true);
        return false;
    }
    return true;
}

bool accept_connect_request(platform::OnlineId sender) {
    if (!is_hosting() || game.local_only) {
        return false;
    }
    // A peer that asks again keeps the slot it has.
    for (uint32_t index = 1; index < player_slot_count; ++index) {
        if (game.slots[index].state != SlotState::free && get_connection(index).get_remote_id() == sender) {
            return true;
        }
    }
    for (uint32_t index = 1; index < player_slot_count; ++index) {
        if (game.slots[index].state == SlotState::free) {
            get_connection(index).open_to_user(sender, index);
            game.slots[index].state = SlotState::waiting_for_hello;
            game.slots[index].local = false;
            game.slots[index].state_time = read_network_ticks();
            return true;
        }
    }
    // With every slot taken, the sender is turned down without a refusal message, as no link was
    // opened for it.
    return false;
}

// Sends the welcome, introduces the newcomer and the joined players to each other, and only then
// marks the slot joined. On false the slot still waits for its welcome and the caller has to free
// it.
bool welcome_slot(uint32_t index) {
    PlayerSlot& slot = game.slots[index];
    Connection& link = get_connection(index);
    if (!link.send_welcome(index, game.state == NetworkGameState::running, slot.private_places > 0)) {
        return false;
    }
    if (index != 0) {
        uint32_t roster = 0;
        for (uint32_t other = 0; other < player_slot_count; ++other) {
            if (other == index || game.slots[other].state != SlotState::joined) {
                continue;
            }
            // With slots 0, 1 and 3 joined and slot 2 arriving, the newcomer's roster is 1 + 2 + 8
            // = 11, and slots 1 and 3 each get a list with mask 4.
            roster |= 1u << other;
            if (other != 0) {
                send_player_list(get_connection(other), 1u << index);
            }
        }
        if (!send_player_list(link, roster)) {
            return false;
        }
    }
    slot.state = SlotState::joined;
    post_network_game_event(NetworkGameEvent::player_joined, network_game_property::slot, index);
    link.set_delivering(true);
    return true;
}

void on_authentication_result(uint32_t index, uint32_t reason) {
    // A late or repeated result finds the slot in another state and is ignored, so a player cannot
    // take two places.
    if (index >= player_slot_count || game.slots[index].state != SlotState::authenticating) {
        return;
    }
    PlayerSlot& slot = game.slots[index];
    if (reason != 0) {
        refuse_slot(index, static_cast<RefusalReason>(reason));
        return;
    }
    // The place the player asked for, held while it plays.
    if (slot.wants_private_place && game.free_private_places > 0) {
        --game.free_private_places;
        ++slot.private_places;
    } else if (game.free_public_places > 0) {
        --game.free_public_places;
        ++slot.public_places;
    } else {
        refuse_slot(index, RefusalReason::game_full);
        return;
    }
    slot.state = SlotState::waiting_for_welcome;
    // In the other phases the player keeps its place and stays in waiting_for_welcome.
    if (game.state == NetworkGameState::lobby || game.state == NetworkGameState::running) {
        if (!welcome_slot(index)) {
            free_slot(index);
        }
    }
}

// Asks the remote players to load. The host's own link is skipped, and with no remote player
// joined the call fails and the game stays in the lobby.
bool start_loading_network_game() {
    if (!game.host || game.local_only || game.state != NetworkGameState::lobby) {
        return false;
    }
    uint32_t mask = 0;
    for (uint32_t index = 0; index < player_slot_count; ++index) {
        Connection& link = get_connection(index);
        if (game.slots[index].state != SlotState::joined || link.is_local()) {
            continue;
        }
        mask |= 1u << index;
        if (!(link.begin_system_message(SystemMessageId::start_loading) && link.finish_message(true))) {
            free_slot(index);
        }
    }
    if (mask == 0) {
        return false;
    }
    // Set before the state, so the mask is complete when the phase that depends on it begins.
    game.waiting_mask = mask;
    set_network_game_state(NetworkGameState::waiting_for_loaded);
    return true;
}

bool start_network_game() {
    if (!game.host || (game.state != NetworkGameState::lobby && game.state != NetworkGameState::loaded)) {
        return false;
    }
    if (game.local_only) {
        set_network_game_state(NetworkGameState::starting);
        set_network_game_state(NetworkGameState::running);
        return true;
    }
    // Slot 0 is included here, unlike in loading: the host's own player is waited for as well.
    uint32_t mask = 0;
    for (uint32_t index = 0; index < player_slot_count; ++index) {
        if (game.slots[index].state != SlotState::joined) {
            continue;
        }
        mask |= 1u << index;
        Connection& link = get_connection(index);
        if (!(link.begin_system_message(SystemMessageId::start) && link.finish_message(true))) {
            free_slot(index);
        }
    }
    game.waiting_mask = mask;
    set_network_game_state(NetworkGameState::starting);
    // With no joined slot the mask is 0 and no answer would come to move the game on, so it starts
    // running here.
    advance_when_nobody_waits();
    return true;
}

bool stop_network_game() {
    if (!game.host || game.state != NetworkGameState::running) {
        return false;
    }
    uint32_t mask = 0;
    // Starts at 1 because the host answers through acknowledge_network_game_stop instead. A local
    // game skips the loop and waits for nobody but that call.
    for (uint32_t index = 1; index < player_slot_count && !game.local_only; ++index) {
        if (game.slots[index].state != SlotState::joined) {
            continue;
        }
        mask |= 1u << index;
        Connection& link = get_connection(index);
        if (!(link.begin_system_message(SystemMessageId::stop) && link.finish_message(true))) {
            free_slot(index);
        }
    }
    game.waiting_mask = mask;
    set_network_game_state(NetworkGameState::stopping);
    return true;
}

// Confirms that this machine has stopped. A client goes on to the lobby at once, while the host
// stays in stopped until the waiting mask is empty.
bool acknowledge_network_game_stop() {
    if (game.state != NetworkGameState::stopping) {
        return false;
    }
    if (game.local_only) {
        set_network_game_state(NetworkGameState::stopped);
        set_network_game_state(NetworkGameState::lobby);
        return true;
    }
    set_network_game_state(NetworkGameState::stopped);
    if (!game.host) {
        set_network_game_state(NetworkGameState::lobby);
    }
    Connection& client_link = get_connection(client_connection_index);
    if (client_link.begin_system_message(SystemMessageId::stopped)) {
        client_link.finish_message(true);
    }
    if (game.host) {
        // If every player had answered while the host was still stopping, no further answer will
        // come, so the move to the lobby is made here.
        advance_when_nobody_waits();
    }
    return true;
}

void drop_player(uint32_t index) {
    if (!game.host || index == 0 || index >= player_slot_count || game.slots[index].state == SlotState::free) {
        return;
    }
    free_slot(index);
    get_connection(index).close();
    // Cleared last: this may move the phase on, and the slot must be free by then.
    clear_waiting_bit(index);
}

void leave_network_game(bool forced) {
    if (game.state == NetworkGameState::idle || (game.state == NetworkGameState::leaving && !forced)) {
        return;
    }
    // Comes first because it makes is_hosting false, so no connect request is accepted while the
    // slots are emptied.
    set_network_game_state(NetworkGameState::leaving);
    end_lobby_member();
    for (uint32_t index = 0; index < player_slot_count; ++index) {
        // Runs before the links are closed below, as the players still joined are told over them
        // who left.
        release_slot(index);
        return_places(game.slots[index]);
    }
    if (!game.local_only) {
        for (uint32_t i = 0; i < connection_count; ++i) {
            get_connection(i).close();
        }
    }
    if (has_game_server_host()) {
        // The network tick ends the leave once the server has shut down.
        begin_game_server_shutdown(read_network_ticks());
        return;
    }
    finish_leaving_network_game();
}

void finish_leaving_network_game() {
    // Calls outside a leave do nothing, so a game that has since gone idle is not reset twice.
    if (game.state != NetworkGameState::leaving) {
        return;
    }
    close_game_server_host();
    // Has to precede reset_record, which would write idle itself and leave no change to post.
    set_network_game_state(NetworkGameState::idle);
    reset_record();
    clear_game_list();
}

bool set_player_score(uint32_t index, int32_t score) {
    if (!game.host || index >= player_slot_count || game.slots[index].state != SlotState::joined) {
        return false;
    }
    Connection& link = get_connection(index);
    if (link.get_score() != score) {
        link.set_score(score);
        // Keeps the time of the first change since the flag was last clear; later changes do not
        // push it back.
        if (!game.scores_changed) {
            game.scores_changed = true;
            game.scores_changed_time = read_network_ticks();
        }
    }
    return true;
}

void send_own_player_mask() {
    Connection& link = get_connection(client_connection_index);
    if (link.begin_system_message(SystemMessageId::player_mask) &&
        get_send_stream().write_bits(32, game.own_player_mask)) {
        link.finish_message(true);
    }
}

// Sends the players in the mask as a count and one record each, in an order the reader must match.
// A record is 14 bytes plus the name, so one player with a four-letter name makes 19 bytes with
// the count. An empty mask still sends a list, with count 0.
bool send_player_list(Connection& link, uint32_t slots) {
    if (!link.begin_system_message(SystemMessageId::player_list)) {
        return false;
    }
    NetworkStream& stream = get_send_stream();
    stream.write_bits(8, static_cast<uint32_t>(__builtin_popcount(slots)));
    for (uint32_t index = 0; index < player_slot_count; ++index) {
        if ((slots & (1u << index)) == 0) {
            continue;
        }
        const Connection& player = get_connection(index);
        const char* const name = player.get_persona_name();
        uint32_t length = 0;
        while (name[length] != '\0') {
            ++length;
        }
        stream.write_bits(8, index);
        stream.write_bits(8, game.slots[index].private_places > 0 ? 1 : 0);
        stream.write_bits(32, length);
        stream.write_bytes(length, name);
        // The 64-bit id travels as two halves, the high one first.
        stream.write_bits(32, static_cast<uint32_t>(player.get_player_id() >> 32));
        stream.write_bits(32, static_cast<uint32_t>(player.get_player_id()));
    }
    return link.finish_message(true);
}

bool send_message_to_host(core::ObjectHandle target, uint32_t message_type, uint32_t format, core::ObjectHandle source,
                          bool reliable) {
    Connection& link = get_connection(client_connection_index);
    const core::ServerObject* const object = core::resolve_handle(source);
    return link.is_connected() && object != nullptr &&
           send_user_message(link, target, format, message_type, *object, reliable);
}

void send_message_to_players(uint32_t slot_mask, core::ObjectHandle target, uint32_t message_type, uint32_t format,
                             core::ObjectHandle source, bool reliable) {
    // Resolved once before the loop: a stale source sends nothing to anybody.
    const core::ServerObject* const object = core::resolve_handle(source);
    if (!game.host || object == nullptr) {
        return;
    }
    for (uint32_t index = 0; index < player_slot_count; ++index) {
        if ((slot_mask & (1u << index)) != 0 && game.slots[index].state == SlotState::joined) {
            send_user_message(get_connection(index), target, format, message_type, *object, reliable);
        }
    }
}

// A player's merged mask is its own mask plus the bit of each player whose mask names it. If slot
// 0 has mask 1 and slot 2 has mask 5, slot 0's merged mask gains 4. One new mask can alter the
// merged mask of any slot, so all are worked out again and only those that differ are flagged. The
// index must be below player_slot_count.
void note_player_mask(uint32_t index, uint32_t mask) {
    game.player_masks[index] = mask;
    for (uint32_t i = 0; i < player_slot_count; ++i) {
        uint32_t merged = game.player_masks[i];
        for (uint32_t j = 0; j < player_slot_count; ++j) {
            if (j != i && (game.player_masks[j] & (1u << i)) != 0) {
                merged |= 1u << j;
            }
        }
        if (merged != game.merged_masks[i]) {
            game.merged_masks[i] = merged;
            game.changed_merged_masks |= 1u << i;
        }
    }
}

}  // namespace zolt::network
