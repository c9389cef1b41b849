/*
 * Runs at most one search for games at a time, over the LAN or through the lobby search, and turns
 * LAN answers into game-list entries. start_game_search() picks the kind and sets two shared
 * flags, update_game_search() polls until the search is over and posts the end event, and
 * stop_game_search() cancels without posting it.
 */
#include "zolt/network/game_search.h"

#include "platform/online/online_client.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/network/game_list.h"
#include "zolt/network/lobby_search.h"
#include "zolt/network/network_game.h"
#include "zolt/network/network_services.h"

namespace zolt::network {

namespace {

// When browsing is true and lobby_searching is not, a LAN request is running.
bool browsing = false;
bool lobby_searching = false;

uint32_t read_u32(core::ObjectHandle settings, uint32_t id) {
    core::Property property;
    const core::ServerObject* const object = core::resolve_handle(settings);
    // A missing object or property reads as 0, which as a mode means the LAN.
    return object != nullptr && object->get_property(id, property) ? property.get_u32() : 0;
}

uint32_t read_mode(core::ObjectHandle settings) {
    return read_u32(settings, network_game_property::mode);
}

}  // namespace

bool start_game_search(core::ObjectHandle settings) {
    const ConnectRequest& request = get_connect_request();
    if (browsing || (request.started && !request.done) || core::resolve_handle(settings) == nullptr) {
        return false;
    }
    if (read_mode(settings) != 0) {
        // Internet games are lobbies, of the settings' game type when it
        // names one.
        browsing = lobby_searching = start_lobby_search(read_u32(settings, network_game_property::game_type));
        return browsing;
    }
    platform::OnlineClient& client = platform::get_online_client();
    if (!client.request_lan_server_list(client.get_app_id())) {
        return false;
    }
    browsing = true;
    return true;
}

bool is_browsing() {
    return browsing;
}

void update_game_search() {
    if (!browsing) {
        return;
    }
    if (lobby_searching) {
        if (!is_lobby_search_active()) {
            browsing = lobby_searching = false;
            post_network_game_event(NetworkGameEvent::game_search_ended);
        }
        return;
    }
    platform::OnlineClient& client = platform::get_online_client();
    const uint32_t app_id = client.get_app_id();
    // One update drains the answers that have come in; the loop is left when the client is waiting
    // or the list has ended.
    for (;;) {
        platform::ServerItem item;
        switch (client.poll_lan_server_list(&item)) {
        case platform::LanSearchAnswer::responded: {
            GameListing listing;
            // A server of another application, or one that makes no listing, is skipped without
            // ending the search.
            if (item.app_id == app_id && make_server_listing(item, &listing)) {
                add_game_listing(listing);
            }
            continue;
        }
        case platform::LanSearchAnswer::waiting:
            return;
        default:
            browsing = false;
            post_network_game_event(NetworkGameEvent::game_search_ended);
            return;
        }
    }
}

void stop_game_search() {
    if (browsing && lobby_searching) {
        stop_lobby_search();
    } else if (browsing) {
        platform::get_online_client().cancel_lan_server_list();
    }
    browsing = lobby_searching = false;
    // Runs even when no search was active, so the connect request's query is stopped in either
    // case.
    stop_connect_request_query();
}

}  // namespace zolt::network
