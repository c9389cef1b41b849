/*
 * Resolves one request to join a game into an entry of the game list, paces the network poll, and
 * takes the network game down at the end. Command-line arguments and accepted invitations both
 * fill connect_request; start_connect_request then sends a server ping or asks for lobby data, and
 * poll_connect_request is called until it reports the request resolved. Lobby data comes in
 * through on_connect_request_lobby_data, while a server's answer is fetched by the poll itself.
 */
#include "zolt/network/network_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/utility/address_text.h"
#include "platform/online/elapsed_time.h"
#include "platform/online/online_client.h"
#include "platform/system/clock.h"
#include "zolt/network/game_search.h"
#include "zolt/network/lobby_search.h"
#include "zolt/network/network_clock.h"
#include "zolt/network/network_game.h"
#include "zolt/renderer/backend/frame_pacing.h"

namespace zolt::network {
namespace {
ConnectRequest connect_request;
bool steam_callbacks_registered = false;
bool steam_available = false;
// The frame, loads and warm-ups share it, so that together they poll at most
// once per period.
constexpr uint32_t network_poll_milliseconds = 10;
uint32_t last_network_poll = 0;

// A valid id of a chat account with the lobby flag in its instance.
bool is_lobby_id(uint64_t id) {
    // The account type sits in bits 52 to 55 of the id. Shifting by 32 moves bit 50 of the id to
    // bit 18, where the lobby flag is tested.
    constexpr uint32_t lobby_instance_flag = 1u << 18;
    return platform::is_valid_online_id(id) && ((id >> 52) & 0xFu) == platform::online_account_type_chat &&
           (static_cast<uint32_t>(id >> 32) & lobby_instance_flag) != 0;
}

// The request belongs to the first local user.
constexpr int32_t first_user_code = 0x0F;

bool parse_lobby_id(const char* text, uint64_t* lobby_id) {
    // strtoull would skip blanks and take a sign, turning "-1" into a huge number, so the text has
    // to begin with a digit. Empty text fails here too.
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0') {
        return false;
    }
    if (!is_lobby_id(value)) {
        return false;
    }
    *lobby_id = value;
    return true;
}
}  // namespace

namespace {

// The query of a request that waits for its game found none: true while it
// waits on, asking again once a pause has passed since the last try ended.
bool wait_for_game(ConnectRequest& request) {
    if (!request.waits_for_game) {
        return false;
    }
    const uint32_t now = platform::read_milliseconds();
    char where[endpoint_text_capacity];
    // The first failure starts both clocks. If it comes at 5000 ms, the next ping goes out from
    // 6000 ms on and the wait is given up from 35000 ms on.
    if (!request.waiting) {
        request.waiting = true;
        request.trying = false;
        request.waiting_since = now;
        request.last_try_ended = now;
        write_endpoint_text(where, sizeof where, request.address, request.port);
        std::fprintf(stderr, "zolt: no game at %s yet; waiting up to %u seconds for it\n", where,
                     connect_wait_milliseconds / 1000);
        return true;
    }
    // Polls go on during the pause, when no ping is out. Clearing trying stamps the end of a ping
    // once; stamping it on each call would keep pushing the next ping away.
    if (request.trying) {
        request.trying = false;
        request.last_try_ended = now;
    }
    // Checked before a new ping goes out, so none starts past the limit. A ping still running is
    // not cut short, because the poll returns before coming here.
    if (platform::elapsed_since(now, request.waiting_since) >= connect_wait_milliseconds) {
        write_endpoint_text(where, sizeof where, request.address, request.port);
        std::fprintf(stderr, "zolt: no game at %s: gave up waiting\n", where);
        return false;
    }
    if (platform::elapsed_since(now, request.last_try_ended) >= connect_retry_milliseconds) {
        request.trying = platform::get_online_client().ping_server(request.address, server_query_port);
        // A ping that could not start counts as a try that ended now, so the next attempt waits
        // the full pause too.
        if (!request.trying) {
            request.last_try_ended = now;
        }
    }
    return true;
}

}  // namespace

// False means that nothing was started and the request is unchanged, so the caller may ask again
// later.
bool start_connect_request() {
    ConnectRequest& request = connect_request;
    if (get_game_list_count() != 0 || !request.pending || request.started) {
        return false;
    }
    platform::OnlineClient& client = platform::get_online_client();
    if (is_browsing()) {
        return false;
    }
    if (request.to_lobby ? !client.request_lobby_data(request.lobby_id)
                         : !client.ping_server(request.address, server_query_port)) {
        return false;
    }
    request.started = true;
    request.lobby_data_arrived = false;
    return true;
}

// Only the first arrival for the awaited lobby counts. If no listing can be made from it,
// entry_ready stays false and the poll resolves the request without an entry.
void on_connect_request_lobby_data(uint64_t lobby_id) {
    ConnectRequest& request = connect_request;
    if (!request.started || !request.to_lobby || request.lobby_data_arrived || request.lobby_id != lobby_id) {
        return;
    }
    request.lobby_data_arrived = true;
    request.entry_ready = make_lobby_listing(platform::get_online_client(), lobby_id, &request.listing);
}

// True means resolved, not found: a failed query or an unusable answer ends the same way, with no
// entry added. Further calls return true without adding the listing again.
bool poll_connect_request() {
    ConnectRequest& request = connect_request;
    if (!request.started) {
        return false;
    }
    if (!request.done && request.to_lobby && !request.lobby_data_arrived) {
        return false;
    }
    if (!request.done && !request.to_lobby) {
        platform::ServerItem item;
        switch (platform::get_online_client().poll_server_query(&item)) {
        case platform::ServerQueryState::running:
            return false;
        case platform::ServerQueryState::answered:
            request.entry_ready = make_server_listing(item, &request.listing);
            break;
        case platform::ServerQueryState::none:
        case platform::ServerQueryState::failed:
            if (wait_for_game(request)) {
                return false;
            }
            break;
        }
    }
    if (!request.done) {
        request.done = true;
        request.pending = false;
        request.to_lobby = false;
        request.user_code = -1;
        // The list was empty at the start but may have been filled since; the listing is then
        // dropped, not added behind other games.
        if (request.entry_ready && get_game_list_count() == 0) {
            add_game_listing(request.listing);
        }
    }
    return true;
}

bool is_steam_available() {
    return steam_available || platform::get_online_client().is_available();
}

bool are_steam_callbacks_registered() {
    return steam_callbacks_registered;
}

void run_steam_callbacks() {
    if (platform::elapsed_since(platform::read_milliseconds(), last_network_poll) < network_poll_milliseconds) {
        return;
    }
    poll_network_services();
}

void poll_network_services() {
    // Stamped before the update, so the period runs from the start of one poll to the start of the
    // next. A direct poll thereby holds back the throttled callers as well.
    last_network_poll = platform::read_milliseconds();
    update_network_game();
}

void poll_network_when_due() {
    if (is_steam_available()) {
        run_steam_callbacks();
    }
}

const ConnectRequest& get_connect_request() {
    return connect_request;
}

void stop_connect_request_query() {
    ConnectRequest& request = connect_request;
    if (request.started && !request.done) {
        platform::get_online_client().cancel_server_query();
    }
    // pending and the target are kept, so start_connect_request can begin again, and clearing
    // waiting gives that start its full wait.
    request.started = request.entry_ready = request.done = request.lobby_data_arrived = request.waiting = false;
}

void leave_network_game_internal(bool shutting_down) {
    leave_network_game(shutting_down);
}

void shutdown_network() {
    stop_game_search();
    clear_game_list();
    leave_network_game_internal(true);
    // The program ends: its server's shutdown period is not waited for.
    finish_leaving_network_game();
    reset_network_game();
}

void sample_network_game_clock() {
    const NetworkGame& game = get_network_game();
    if (game.state == NetworkGameState::idle || game.local_only) {
        // An idle or local game is not sampled.
        return;
    }
    const uint32_t period = renderer::get_frame_pacing_state().frame_period;
    sample_network_clock(read_network_ticks(), game.host, period != 0 ? period : renderer::get_frame_period(60));
}

}  // namespace zolt::network

namespace zolt::core {

void parse_connect_arguments(int argument_count, const char* const* arguments) {
    using network::connect_request;
    bool have_address = false;
    bool have_lobby = false;
    uint32_t address = 0;
    uint16_t port = 0;
    uint64_t lobby_id = 0;
    // Stops one short so that arguments[index + 1] exists; an option given last, without a value,
    // is passed over.
    for (int index = 0; index + 1 < argument_count; ++index) {
        if (std::strcmp(arguments[index], "+connect") == 0) {
            have_address = parse_endpoint_text(arguments[index + 1], &address, &port) || have_address;
        } else if (std::strcmp(arguments[index], "+connect_lobby") == 0) {
            // The parser stands before the || so that a later id is still read and replaces an
            // earlier one. A malformed later id changes nothing, as parse_lobby_id writes only on
            // success.
            have_lobby = network::parse_lobby_id(arguments[index + 1], &lobby_id) || have_lobby;
        }
    }
    using network::first_user_code;
    if (have_lobby) {
        // Starting from an empty request clears started, done and entry_ready, which an earlier
        // request would otherwise hand on.
        connect_request = {};
        connect_request.pending = connect_request.to_lobby = true;
        connect_request.lobby_id = lobby_id;
        connect_request.user_code = first_user_code;
    } else if (have_address) {
        connect_request = {};
        connect_request.pending = true;
        connect_request.address = address;
        connect_request.port = port;
        connect_request.user_code = first_user_code;
        // Both players may be started at once: the host may still be
        // starting.
        connect_request.waits_for_game = true;
    }
}

void register_steam_callbacks() {
    if (network::is_steam_available() && !network::steam_callbacks_registered) {
        network::steam_callbacks_registered = true;
        // Invitations may come before any game is hosted or joined.
        network::install_network_game_handlers();
    }
}

void unregister_steam_callbacks() {
    if (network::steam_callbacks_registered) {
        platform::get_online_client().set_callback_handler(nullptr, nullptr);
    }
    network::steam_callbacks_registered = false;
}

// Unlike stop_connect_request_query, this clears pending too, so nothing is left to start.
void cancel_connect_request() {
    if (network::connect_request.started && !network::connect_request.done) {
        platform::get_online_client().cancel_server_query();
    }
    network::connect_request = {};
}

// Only records the request; start_connect_request has to act on it. One that is not pending is
// either resolved or not started, so replacing it leaves no ping running. waits_for_game stays
// false, so the first failed query ends it.
void accept_server_invitation(const char* server) {
    using network::connect_request;
    uint32_t address = 0;
    uint16_t port = 0;
    if (connect_request.pending || !parse_endpoint_text(server, &address, &port)) {
        return;
    }
    connect_request = {};
    connect_request.pending = true;
    connect_request.address = address;
    connect_request.port = port;
    connect_request.user_code = network::first_user_code;
}

void accept_lobby_invitation(uint64_t lobby_id) {
    using network::connect_request;
    if (connect_request.pending || !network::is_lobby_id(lobby_id)) {
        return;
    }
    connect_request = {};
    connect_request.pending = connect_request.to_lobby = true;
    connect_request.lobby_id = lobby_id;
    connect_request.user_code = network::first_user_code;
}

}  // namespace zolt::core
