/*
 * Asks the online client for lobbies of the listed game version and turns the data of each into a
 * game listing. A lobby whose data does not yet make a listing waits in the pending array until
 * its data changes. The search stays active from the request until the list has arrived and no
 * lobby is pending; callbacks outside that time are ignored.
 */
#include "zolt/network/lobby_search.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace zolt::network {

namespace {

struct LobbySearch {
    bool active = false;
    platform::OnlineId pending[pending_lobby_capacity] = {};
};

LobbySearch search;

// Decimal digits only, within 32 bits.
bool parse_unsigned(const std::string& text, uint32_t* value) {
    // Ten digits are enough for 4294967295 and too few to overflow 64 bits; 4294967296 passes here
    // and fails the range check below. The digit test also refuses signs and spaces, which
    // strtoull would accept.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
    if (number > 0xFFFFFFFFull) {
        return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

void copy_field(char (&field)[32], const std::string& text) {
    size_t length = text.size() < sizeof field - 1 ? text.size() : sizeof field - 1;
    // Never inside a UTF-8 sequence.
    if (length < text.size()) {
        // A cut at byte 31 that falls on the second byte of a two-byte character steps back to 30,
        // so the whole character is dropped.
        while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0u) == 0x80u) {
            --length;
        }
    }
    text.copy(field, length);
    field[length] = '\0';
}

bool is_pending(platform::OnlineId lobby) {
    for (platform::OnlineId id : search.pending) {
        if (id == lobby) {
            return true;
        }
    }
    return false;
}

// A place whose id is not valid is free; the same lobby is kept once.
void add_pending(platform::OnlineId lobby) {
    if (is_pending(lobby)) {
        return;
    }
    // With every place taken the lobby is not remembered, and its later data is ignored.
    for (platform::OnlineId& id : search.pending) {
        if (!platform::is_valid_online_id(id)) {
            id = lobby;
            return;
        }
    }
}

bool any_pending() {
    for (platform::OnlineId id : search.pending) {
        if (platform::is_valid_online_id(id)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool make_lobby_listing(const platform::OnlineClient& client, platform::OnlineId lobby, GameListing* listing) {
    const std::string version = client.get_lobby_data(lobby, "version");
    const std::string name = client.get_lobby_data(lobby, "name");
    const std::string map = client.get_lobby_data(lobby, "map");
    const std::string type = client.get_lobby_data(lobby, "type");
    const std::string is_private = client.get_lobby_data(lobby, "private");
    const std::string count = client.get_lobby_data(lobby, "count");
    const std::string limit = client.get_lobby_data(lobby, "count_limit");
    uint32_t version_number = 0;
    uint32_t type_number = 0;
    uint32_t count_number = 0;
    uint32_t limit_number = 0;
    // A missing value counts as a bad one, since an empty string fails each of these tests. The
    // listing is written only after all of them pass, so on false the caller's copy is unchanged.
    if (name.empty() || map.empty() || !parse_unsigned(version, &version_number) ||
        !parse_unsigned(type, &type_number) || !parse_unsigned(count, &count_number) ||
        !parse_unsigned(limit, &limit_number) || (is_private != "0" && is_private != "1") ||
        version_number != listed_game_version) {
        return false;
    }
    *listing = {};
    listing->kind = ListingKind::lobby;
    listing->id = lobby;
    copy_field(listing->name, name);
    copy_field(listing->map, map);
    listing->game_type = static_cast<GameType>(type_number);
    listing->player_count = count_number;
    listing->player_limit = limit_number;
    // A private lobby reports its numbers twice: 3 players of 8 fill both the general and the
    // private fields.
    if (is_private == "1") {
        listing->private_player_count = count_number;
        listing->private_limit = limit_number;
    }
    return true;
}

bool start_lobby_search(uint32_t game_type) {
    platform::OnlineClient& client = platform::get_online_client();
    client.add_lobby_list_filter("version", std::to_string(listed_game_version));
    // Game type 0 adds no filter, so lobbies of every type are asked for.
    if (game_type != 0) {
        client.add_lobby_list_filter("type", std::to_string(game_type));
    }
    // A refused request returns before the reset below, so a search already running keeps its
    // pending lobbies.
    if (!client.request_lobby_list(lobby_search_result_limit)) {
        return false;
    }
    search = {};
    search.active = true;
    return true;
}

bool is_lobby_search_active() {
    return search.active;
}

void stop_lobby_search() {
    search = {};
}

void on_lobby_search_callback(const platform::OnlineCallback& callback) {
    if (!search.active) {
        return;
    }
    const platform::OnlineClient& client = platform::get_online_client();
    GameListing listing;
    if (callback.id == platform::OnlineCallbackId::lobby_list_received) {
        // For this callback the result is the number of lobbies found; with 0 the search ends at
        // once.
        for (uint32_t index = 0; index < callback.result; ++index) {
            const platform::OnlineId lobby = client.get_lobby_by_index(index);
            if (!platform::is_valid_online_id(lobby)) {
                continue;
            }
            if (make_lobby_listing(client, lobby, &listing)) {
                add_game_listing(listing);
            } else if (platform::get_online_client().request_lobby_data(lobby)) {
                // Only a lobby whose data request was accepted is waited for; otherwise no answer
                // might come to end the search.
                add_pending(lobby);
            }
        }
        search.active = any_pending();
    } else if (callback.id == platform::OnlineCallbackId::lobby_data_changed && is_pending(callback.remote)) {
        if (make_lobby_listing(client, callback.remote, &listing)) {
            add_game_listing(listing);
        }
        // The place is freed whether or not a listing was made, so a lobby with unusable data gets
        // one more try and cannot hold the search open.
        for (platform::OnlineId& id : search.pending) {
            if (id == callback.remote) {
                id = 0;
            }
        }
        search.active = any_pending();
    }
}

}  // namespace zolt::network
