/*
 * Gives scripts their view of the network game and their controls over it. The functions here are
 * thin: some read the shared record through get_network_game, others look up a string handle or
 * check a slot number and then forward to the network game, the connections, the transport formats
 * or the online client. Bad handles and slot numbers end in false, 0 or no effect, since a script
 * has no other way to hear of them. bind_network_game_builtins ties the functions to their builtin
 * ids and has to run on a table before scripts can call them through it.
 */
#include <string>

#include "libs/utility/utf8.h"
#include "platform/online/elapsed_time.h"
#include "platform/online/online_client.h"
#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/script_objects/string_object.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/network/command_batch.h"
#include "zolt/network/game_builtins.h"
#include "zolt/network/game_list.h"
#include "zolt/network/hosted_lobby.h"
#include "zolt/network/lobby_member.h"
#include "zolt/network/network_clock.h"
#include "zolt/network/network_game.h"
#include "zolt/network/network_services.h"
#include "zolt/network/transport_formats.h"
#include "zolt/network/user_messages.h"

namespace zolt::network {

namespace {

using core::AnyHandle;
using core::StringHandle;

// Scripts see the state as its plain number, so the values of NetworkGameState are part of what
// scripts depend on and cannot be renumbered freely.
uint32_t get_state() {
    return static_cast<uint32_t>(get_network_game().state);
}

uint32_t get_state_time() {
    return get_network_game().state_time;
}

uint32_t get_ticks_since_state_change() {
    // The subtraction wraps modulo 2^32 and is then read as signed, so a counter that wrapped
    // still gives a small positive answer: now 5 and a stamp of 0xFFFFFFFB give 10. A stamp later
    // than now gives a negative number, which is answered as 0.
    const auto ticks = static_cast<int32_t>(read_network_ticks() - get_network_game().state_time);
    return ticks > 0 ? static_cast<uint32_t>(ticks) : 0;
}

// The comparison is strict: a state entered exactly that many ticks ago is not older yet, and with
// 0 the answer turns true one tick after the change.
bool is_state_older_than(uint32_t ticks) {
    return get_ticks_since_state_change() > ticks;
}

bool is_online_available() {
    return platform::get_online_client().is_available();
}

// 2 while the online services run.
uint32_t get_online_state() {
    constexpr uint32_t online = 2;
    return is_online_available() ? online : 0;
}

bool is_host() {
    return get_network_game().host;
}

bool is_local_only() {
    return get_network_game().local_only;
}

// Adds to the end of the script's string and does not clear it first. A handle without a string
// gives false before the online client is asked for anything.
bool append_default_game_name(StringHandle handle) {
    core::String* const string = core::find_string(handle);
    if (string == nullptr) {
        return false;
    }
    platform::OnlineClient& client = platform::get_online_client();
    const std::string name =
        client.is_available() ? std::string(client.get_persona_name()) + "'s game" : "<Steam not running>";
    // The name a hosted game is listed under holds 31 bytes.
    const size_t length = fit_utf8(name, game_name_size - 1);
    return string->append_utf8(reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint32_t>(length));
}

bool host_game(AnyHandle settings) {
    return host_network_game(settings);
}

uint32_t get_host_error() {
    return static_cast<uint32_t>(get_network_game().host_error);
}

uint32_t get_join_error() {
    return static_cast<uint32_t>(get_network_game().join_error);
}

// The first argument is accepted because the script passes it, and is ignored. A local-only game
// has no network queries to answer, so the name is refused there.
bool set_map_name(uint32_t, StringHandle handle) {
    const core::String* const string = core::find_string(handle);
    if (string == nullptr || get_network_game().local_only) {
        return false;
    }
    char utf8[core::string_utf8_buffer_size];
    string->to_utf8(utf8);
    set_hosted_map_name(utf8);
    return true;
}

bool set_score(uint32_t slot, int32_t score) {
    return set_player_score(slot, score);
}

// A slot number past the last one is answered with 0, which a script cannot tell from a real score
// of 0.
int32_t get_player_score(uint32_t slot) {
    return slot < player_slot_count ? get_connection(slot).get_score() : 0;
}

// The tests run from left to right, so the connection is looked up only after both the string and
// the slot number have proved good.
bool append_player_name(uint32_t slot, StringHandle handle) {
    core::String* const string = core::find_string(handle);
    return string != nullptr && slot < player_slot_count &&
           string->append_utf8(reinterpret_cast<const uint8_t*>(get_connection(slot).get_persona_name()),
                               static_cast<uint32_t>(__builtin_strlen(get_connection(slot).get_persona_name())));
}

// A local-only game has one player, in slot 0, whatever the record holds. In a network game the
// record starts at 255, meaning no slot yet, and on_welcome stores the slot the host gave.
uint32_t get_own_slot() {
    return get_network_game().local_only ? 0 : get_network_game().own_slot;
}

bool append_own_player_name(StringHandle handle) {
    core::String* const string = core::find_string(handle);
    return string != nullptr && string->append_c_string(platform::get_online_client().get_persona_name());
}

uint32_t get_ticks_since_clock_reply() {
    // The time is read once and handed to both calls, so the last reply and the elapsed time are
    // measured against the same moment.
    const uint32_t now = read_network_ticks();
    return platform::elapsed_since(now, get_last_clock_sync_time(now));
}

bool set_player_value(uint32_t slot, uint32_t value) {
    if (slot >= player_slot_count) {
        return false;
    }
    get_connection(slot).set_player_value(value);
    return true;
}

uint32_t get_own_player_mask() {
    return get_network_game().own_player_mask;
}

uint32_t get_merged_player_mask() {
    return get_network_game().merged_mask_received;
}

void set_network_clock(uint32_t clock) {
    choose_network_clock(clock);
}

// Scripts leave with forced as false; the message handlers and the network tick pass true when the
// protocol or the link has broken down.
void leave_game() {
    leave_network_game(false);
}

// The result of the send is dropped here, so a script does not learn from this builtin whether the
// message went out.
void send_to_host(AnyHandle target, uint32_t message_type, uint32_t format, AnyHandle source, bool reliable) {
    send_message_to_host(target, message_type, format, source, reliable);
}

void send_to_players(uint32_t slot_mask, AnyHandle target, uint32_t message_type, uint32_t format, AnyHandle source,
                     bool reliable) {
    send_message_to_players(slot_mask, target, message_type, format, source, reliable);
}

void send_commands(AnyHandle target, AnyHandle first_record, bool reliable) {
    send_command_batch(target, first_record, reliable);
}

// The hosted server once logged on; else the server the client link reached.
platform::OnlineId get_game_server_id() {
    if (const platform::OnlineId hosted = get_hosted_game_server_id(); hosted != 0) {
        return hosted;
    }
    // The client link counts only while it is connected, so a game still connecting, or one whose
    // link is closing, gives 0.
    const Connection& link = get_connection(client_connection_index);
    if (!link.is_connected()) {
        return 0;
    }
    // A server named by the lobby goes before the link's own remote id; 0 from the lobby means it
    // named none.
    const platform::OnlineId lobby_server = get_lobby_member_server();
    return lobby_server != 0 ? lobby_server : link.get_remote_id();
}

// A script value holds 32 bits, so the 64-bit id is handed over in two halves: 0x0000000200000005
// gives 5 here and 2 from the high half. The two builtins look the id up separately, so halves
// read before and after a change of server do not belong together.
uint32_t get_game_server_id_low() {
    return static_cast<uint32_t>(get_game_server_id());
}

uint32_t get_game_server_id_high() {
    return static_cast<uint32_t>(get_game_server_id() >> 32);
}

// Without a hosted server nothing is disconnected.
bool is_game_server_connected() {
    return !has_game_server_host() || get_game_server_connection() != GameServerConnection::disconnected;
}

// An id is given only while the slot's link is connected; a bad slot number and an unconnected
// link both read as 0.
platform::OnlineId get_player_id(uint32_t slot) {
    if (slot >= player_slot_count || !get_connection(slot).is_connected()) {
        return 0;
    }
    return get_connection(slot).get_player_id();
}

uint32_t get_player_id_low(uint32_t slot) {
    return static_cast<uint32_t>(get_player_id(slot));
}

uint32_t get_player_id_high(uint32_t slot) {
    return static_cast<uint32_t>(get_player_id(slot) >> 32);
}

bool is_valid_id(uint32_t low, uint32_t high) {
    // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined. Low 5 and high 2 join to 0x0000000200000005, the reverse of the split above.
    return platform::is_valid_online_id(static_cast<platform::OnlineId>(high) << 32 | low);
}

// A format is described by a run of calls: begin, the pairs, then end. The pairs carry no format
// number, so it is the begin call that says which format they belong to.
void begin_format(uint32_t format, uint32_t implied_type) {
    transport_formats.begin_format(format, implied_type);
}

void add_format_pair(uint32_t property_id, uint32_t transport_format) {
    transport_formats.add_pair(property_id, transport_format);
}

void end_format() {
    transport_formats.end_format();
}

void release_format(uint32_t format) {
    transport_formats.release_format(format);
}

void clear_formats() {
    transport_formats.clear_formats();
}

// Only while the online services run, and at most once per 10 ms.
void update_network() {
    poll_network_when_due();
}

}  // namespace

// Id and function are both template arguments, so each pairing is fixed when the code is compiled.
// Functions of the network game whose signature already suits scripts, such as drop_player, are
// bound directly without a wrapper.
void bind_network_game_builtins(core::BuiltinTable& table) {
    using core::bind_builtin;
    using core::BuiltinId;
    bind_builtin<BuiltinId::begin_transport_format, &begin_format>(table);
    bind_builtin<BuiltinId::add_transport_format_pair, &add_format_pair>(table);
    bind_builtin<BuiltinId::end_transport_format, &end_format>(table);
    bind_builtin<BuiltinId::release_transport_format, &release_format>(table);
    bind_builtin<BuiltinId::clear_transport_formats, &clear_formats>(table);
    bind_builtin<BuiltinId::is_steam_available, &is_online_available>(table);
    bind_builtin<BuiltinId::update_network, &update_network>(table);
    bind_builtin<BuiltinId::get_steam_state, &get_online_state>(table);
    bind_builtin<BuiltinId::get_network_game_state, &get_state>(table);
    bind_builtin<BuiltinId::get_state_change_time, &get_state_time>(table);
    bind_builtin<BuiltinId::get_ticks_since_state_change, &get_ticks_since_state_change>(table);
    bind_builtin<BuiltinId::is_state_older_than, &is_state_older_than>(table);
    // A second id for the same question; both share one function, so their answers cannot drift
    // apart.
    bind_builtin<BuiltinId::is_steam_available_twin, &is_online_available>(table);
    bind_builtin<BuiltinId::is_network_host, &is_host>(table);
    bind_builtin<BuiltinId::is_network_local_only, &is_local_only>(table);
    bind_builtin<BuiltinId::append_default_game_name, &append_default_game_name>(table);
    bind_builtin<BuiltinId::host_network_game, &host_game>(table);
    bind_builtin<BuiltinId::get_host_error, &get_host_error>(table);
    bind_builtin<BuiltinId::set_hosted_map_name, &set_map_name>(table);
    bind_builtin<BuiltinId::set_player_score, &set_score>(table);
    bind_builtin<BuiltinId::get_player_score, &get_player_score>(table);
    bind_builtin<BuiltinId::append_player_name, &append_player_name>(table);
    bind_builtin<BuiltinId::get_own_slot, &get_own_slot>(table);
    bind_builtin<BuiltinId::append_own_player_name, &append_own_player_name>(table);
    bind_builtin<BuiltinId::get_ticks_since_clock_reply, &get_ticks_since_clock_reply>(table);
    bind_builtin<BuiltinId::set_player_value, &set_player_value>(table);
    bind_builtin<BuiltinId::get_own_player_mask, &get_own_player_mask>(table);
    bind_builtin<BuiltinId::get_merged_player_mask, &get_merged_player_mask>(table);
    bind_builtin<BuiltinId::get_join_error, &get_join_error>(table);
    bind_builtin<BuiltinId::start_loading_network_game, &start_loading_network_game>(table);
    bind_builtin<BuiltinId::start_network_game, &start_network_game>(table);
    bind_builtin<BuiltinId::stop_network_game, &stop_network_game>(table);
    bind_builtin<BuiltinId::acknowledge_network_game_stop, &acknowledge_network_game_stop>(table);
    bind_builtin<BuiltinId::set_network_clock, &set_network_clock>(table);
    bind_builtin<BuiltinId::leave_network_game, &leave_game>(table);
    bind_builtin<BuiltinId::drop_player, &drop_player>(table);
    bind_builtin<BuiltinId::send_message_to_host, &send_to_host>(table);
    bind_builtin<BuiltinId::send_message_to_players, &send_to_players>(table);
    bind_builtin<BuiltinId::send_command_batch, &send_commands>(table);
    bind_builtin<BuiltinId::get_game_server_steam_id_low, &get_game_server_id_low>(table);
    bind_builtin<BuiltinId::get_game_server_steam_id_high, &get_game_server_id_high>(table);
    bind_builtin<BuiltinId::get_player_steam_id_low, &get_player_id_low>(table);
    bind_builtin<BuiltinId::get_player_steam_id_high, &get_player_id_high>(table);
    bind_builtin<BuiltinId::is_valid_steam_id, &is_valid_id>(table);
    bind_builtin<BuiltinId::is_game_server_connected, &is_game_server_connected>(table);
    // The game list binds its own builtins into the same table, so the caller gets both groups
    // from one call.
    bind_game_list_builtins(table);
}

}  // namespace zolt::network
