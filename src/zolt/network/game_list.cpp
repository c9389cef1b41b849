/*
 * Keeps the found games in a fixed array, with a count that separates live entries from leftovers.
 * A queried server becomes an entry in make_server_listing, which stores nothing itself;
 * add_game_listing then puts it in the array and posts the change event. Readers get pointers into
 * that array, so what they point at can change with a later add.
 */
#include "zolt/network/game_list.h"

#include <cstdio>
#include <cstring>

#include "libs/utility/address_text.h"
#include "libs/utility/utf8.h"
#include "zolt/network/network_game.h"

namespace zolt::network {

namespace {

GameListing listings[game_list_capacity];
uint32_t listing_count = 0;

// Indexed by GameType, so the order must follow the enum; the empty text holds the place of other.
const char* const game_type_names[] = {"", "dm", "team", "ctf", "conquest"};

// Name, map and player counts are left out, so fresh details replace the old entry. A server that
// goes from team to ctf counts as a different game and gets a second entry.
bool is_same_game(const GameListing& a, const GameListing& b) {
    return a.kind == b.kind && a.id == b.id && a.game_type == b.game_type &&
           a.reserved_bytes[0] == b.reserved_bytes[0] && a.reserved_bytes[1] == b.reserved_bytes[1];
}

// Texts from other machines: cut to 31 bytes, never inside a UTF-8 sequence.
void copy_name(char (&field)[game_name_size], const char* text) {
    copy_utf8(field, sizeof field, text);
}

}  // namespace

uint32_t get_game_list_count() {
    return listing_count;
}

const GameListing* get_game_listing(uint32_t index) {
    return index < listing_count ? &listings[index] : nullptr;
}

void add_game_listing(const GameListing& listing) {
    uint32_t index = 0;
    while (index < listing_count && !is_same_game(listings[index], listing)) {
        ++index;
    }
    if (index == listing_count) {
        // Only a new game is turned away, without an event; with all 1000 places taken, a known
        // game is still updated.
        if (listing_count == game_list_capacity) {
            return;
        }
        ++listing_count;
    }
    listings[index] = listing;
    post_network_game_event(NetworkGameEvent::game_list_changed);
}

void clear_game_list() {
    // Posts no event, unlike an add.
    listing_count = 0;
}

GameType read_game_type_name(const char* text) {
    // Starts at 1 to pass over the empty text. The whole text must match: "ctf" gives 3,
    // capture_the_flag, while "CTF" gives other.
    for (uint32_t type = 1; type < sizeof game_type_names / sizeof game_type_names[0]; ++type) {
        if (std::strcmp(text, game_type_names[type]) == 0) {
            return static_cast<GameType>(type);
        }
    }
    return GameType::other;
}

const char* get_game_type_name(GameType type) {
    switch (type) {
    case GameType::deathmatch:
    case GameType::team:
    case GameType::capture_the_flag:
        return game_type_names[static_cast<uint32_t>(type)];
    default:
        // A game server advertises every other type as conquest.
        return game_type_names[static_cast<uint32_t>(GameType::conquest)];
    }
}

bool make_server_listing(const platform::ServerItem& item, GameListing* listing) {
    if (!platform::is_valid_online_id(item.id) || item.version != listed_game_version) {
        return false;
    }
    *listing = {};
    listing->kind = ListingKind::game_server;
    listing->id = item.id;
    char name[sizeof item.name];
    std::memcpy(name, item.name, sizeof name);
    // The copy is as large as the field, so ending it here keeps the string calls in bounds even
    // when the field has no NUL.
    name[sizeof name - 1] = '\0';
    // A nameless server is listed under its address and game port.
    if (name[0] == '\0') {
        write_endpoint_text(name, sizeof name, item.address, item.game_port);
    }
    copy_name(listing->name, name);
    char map[sizeof item.map];
    std::memcpy(map, item.map, sizeof map);
    map[sizeof map - 1] = '\0';
    copy_name(listing->map, map);
    char tags[sizeof item.tags];
    std::memcpy(tags, item.tags, sizeof tags);
    tags[sizeof tags - 1] = '\0';
    listing->game_type = read_game_type_name(tags);
    listing->player_count = item.players;
    listing->player_limit = item.max_players;
    return true;
}

}  // namespace zolt::network
