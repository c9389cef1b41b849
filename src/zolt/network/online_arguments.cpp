/*
 * Picks the online client from +directory, +host, +join and the online_directory setting, starts
 * it, and owns it until stop_online_services. With a directory service the player has an account,
 * whose key file, statistics and remote storage are set up here; without one, an ENet client takes
 * the player's account number from the address. The arguments are checked in full before a client
 * is created, and a client is handed to the platform only after it has started.
 * parse_connect_arguments has to run first, because +join without a directory looks for its
 * pending request.
 */
#include "zolt/network/online_arguments.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "online_service/protocol/service_identity.h"
#include "platform/online/directory_online_client.h"
#include "platform/online/enet_online_client.h"
#include "platform/online/local_address.h"
#include "platform/online/low_violence.h"
#include "platform/system/folders.h"
#include "zolt/core/config/config_support_variables.h"
#include "zolt/network/directory_remote_storage.h"
#include "zolt/network/network_services.h"
#include "zolt/network/online_settings.h"
#include "zolt/network/online_stat_names.h"
#include "zolt/storage/save_manager.h"

namespace zolt::network {

namespace {

// The platform and the save storage get bare pointers to these objects, so they have to be pointed
// elsewhere before the objects are destroyed.
std::unique_ptr<platform::EnetOnlineClient> enet_client;
std::unique_ptr<platform::DirectoryOnlineClient> directory_client;
std::unique_ptr<DirectoryRemoteStorage> directory_storage;

// "a.b.c.d", each number 0-255, nothing after it.
bool parse_ip_address(const char* text, uint32_t* address) {
    unsigned parts[4];
    char tail;
    // Exactly four conversions means that the tail found nothing to read. "10.0.0" gives 3, and
    // "10.0.0.1234" gives 5, because the last number stops at three digits and the tail takes the
    // "4".
    if (std::sscanf(text, "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4) {
        return false;
    }
    *address = 0;
    for (unsigned part : parts) {
        if (part > 255) {
            return false;
        }
        *address = *address << 8 | part;
    }
    return true;
}

// "a.b.c.d:port", then optionally the service's fingerprint or "plain".
bool take_directory_choice(const char* text, platform::DirectorySettings* directory) {
    online_protocol::DirectoryChoice choice;
    // The settings are touched only after the whole text has parsed.
    if (!online_protocol::parse_directory_choice(text, &choice)) {
        return false;
    }
    directory->address = choice.address;
    directory->port = choice.port;
    directory->security.plain = choice.plain;
    directory->security.fingerprint = choice.fingerprint;
    return true;
}

}  // namespace

std::string choose_player_name() {
    // The configured name comes first, then the login name, then the default, so the result is
    // empty only if the default is.
    if (online_name != nullptr && online_name[0] != '\0') {
        return online_name;
    }
    const std::string login = platform::get_login_name();
    return login.empty() ? std::string(default_player_name) : login;
}

// An empty result means that no key file is kept; start_online_services then sets no pin file
// either.
std::string find_account_key_file() {
    // A game started without "config" (directly, not by the launcher) is
    // the player of the user folder the launcher would start it with.
    if (config == nullptr) {
        const std::string documents = platform::get_documents_folder();
        if (documents.empty()) {
            return "";
        }
        const std::string folder = documents + "/" + storage::game_documents_folder;
        std::error_code ignored;
        // With an error code passed, a failure to create the folder does not throw, and the path
        // is returned all the same.
        std::filesystem::create_directories(folder, ignored);
        return folder + "/" + account_key_file_name;
    }
    // "config" with no file ("") leaves nothing behind: each start is a new
    // player.
    if (config[0] == '\0') {
        return "";
    }
    const std::string path = config;
    const size_t slash = path.rfind('/');
    // The key lies beside the config file: "players/one/game.cfg" gives the folder "players/one/",
    // and a bare "game.cfg" gives the key's file name alone, relative to the working directory.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + account_key_file_name;
}

platform::UserStatsDefinitions make_user_stats_definitions() {
    using namespace online_protocol;
    platform::UserStatsDefinitions definitions;
    // Leaderboards and achievements are numbered from 1, statistics from 0. Time boards sort
    // ascending so that the shortest time leads.
    for (uint32_t board = 1; board <= leaderboard_count; ++board) {
        const bool time_trial = is_time_leaderboard(board);
        definitions.leaderboards.push_back({find_leaderboard_name(board), time_trial ? sort_ascending : sort_descending,
                                            time_trial ? display_milliseconds : display_numeric});
    }
    for (uint32_t stat = 0; stat < stat_count; ++stat) {
        definitions.stats.push_back({find_stat_name(stat), stat_integer, 0});
    }
    // Achievements share the list with the statistics and follow them, so achievement 1 stands at
    // index stat_count.
    for (uint32_t achievement = 1; achievement <= achievement_count; ++achievement) {
        definitions.stats.push_back({find_achievement_name(achievement), stat_achievement, 0});
    }
    return definitions;
}

// True does not mean that a client runs: with no option and no configured directory nothing is
// started. *message should be empty on entry, since the ENet path takes an empty one to mean that
// no reason was given.
bool start_online_services(int argument_count, const char* const* arguments, std::string* message) {
    bool hosting = false;
    bool joining = false;
    uint32_t own_address = 0;
    bool with_directory = false;
    platform::DirectorySettings directory;
    // A repeated option overrides the earlier one, but one with a missing or malformed value ends
    // the start at once.
    for (int index = 0; index < argument_count; ++index) {
        if (std::strcmp(arguments[index], "+directory") == 0) {
            if (index + 1 >= argument_count || !take_directory_choice(arguments[index + 1], &directory)) {
                *message =
                    "+directory needs the directory service's address, as a.b.c.d:port, then optionally its "
                    "fingerprint (sha256:...) or \"plain\"";
                return false;
            }
            with_directory = true;
        }
        if (std::strcmp(arguments[index], "+host") == 0) {
            if (index + 1 >= argument_count || !parse_ip_address(arguments[index + 1], &own_address)) {
                *message = "+host needs the address to play at, as a.b.c.d";
                return false;
            }
            hosting = true;
        } else if (std::strcmp(arguments[index], "+join") == 0) {
            if (index + 1 >= argument_count || !parse_ip_address(arguments[index + 1], &own_address)) {
                *message = "+join needs the address to play at, as a.b.c.d";
                return false;
            }
            joining = true;
        }
    }
    // The configured directory, when the command line names none.
    const bool configured = !with_directory && online_directory != nullptr && online_directory[0] != '\0';
    if (configured) {
        // A malformed setting fails the start instead of falling back to playing without a
        // directory.
        if (!take_directory_choice(online_directory, &directory)) {
            *message = std::string("online_directory \"") + online_directory +
                       "\" is not the directory service's address, as a.b.c.d:port, then optionally its "
                       "fingerprint (sha256:...) or \"plain\"";
            return false;
        }
        with_directory = true;
    }
    // Without +host or +join the address to play at is the interface the
    // directory is reached through; the game hosts there when it can.
    bool may_host = hosting;
    // Only a configured directory may go without an address option. may_host is then set while
    // hosting stays false, and that difference later decides whether a failure to host is fatal.
    if (!hosting && !joining) {
        if (!with_directory) {
            return true;
        }
        if (!configured) {
            *message = "+directory needs +host or +join to name the address to play at";
            return false;
        }
        if (!platform::find_address_towards(directory.address, directory.port, &own_address)) {
            *message = std::string("no interface of this machine reaches the directory service at ") + online_directory;
            return false;
        }
        may_host = true;
    }
    if (hosting && joining) {
        *message = "+host and +join exclude each other";
        return false;
    }
    // With a directory, +join may go without a named game.
    if (joining && !with_directory && !get_connect_request().pending) {
        *message = "+join needs the game to join, as +connect e.f.g.h:port";
        return false;
    }
    platform::EnetSettings settings;
    settings.bind_address = own_address;
    // Every machine of one loopback network is a different player.
    settings.account = own_address & 0x00FFFFFFu;
    if (with_directory) {
        // The directory names the player; the address only says where its
        // packets go.
        settings.persona_name = choose_player_name();
        directory.definitions = make_user_stats_definitions();
        directory.account_key_file = find_account_key_file();
        // The services met are pinned beside the account key.
        const std::string& key_file = directory.account_key_file;
        if (!key_file.empty()) {
            // Keeps the folder part of the key file's path. Without a slash, rfind gives npos,
            // adding 1 wraps to 0, and the pin file's name stands alone.
            directory.security.pin_file = key_file.substr(0, key_file.rfind('/') + 1) + service_pin_file_name;
        }
        auto client = std::make_unique<platform::DirectoryOnlineClient>();
        if (!client->start(directory, settings, message)) {
            return false;
        }
        if (may_host && !client->start_game_server(message)) {
            // The player asked for +host, so failing to host fails the start; returning here
            // destroys the local client before the platform has seen it.
            if (hosting) {
                return false;
            }
            // Another game of this machine hosts at that address already:
            // this one can still join games.
            std::fprintf(stderr, "zolt: this game cannot host (%s); it can join games\n", message->c_str());
            // The start still succeeds, so the reason must not reach the caller as if it had
            // failed.
            message->clear();
        }
        directory_client = std::move(client);
        platform::set_online_client(directory_client.get());
        // The account's content setting, as the service gave it at log-on.
        platform::set_low_violence_setting(directory_client->wants_low_violence());
        // The player profile is kept by the service while it is reached.
        directory_storage = std::make_unique<DirectoryRemoteStorage>(*directory_client);
        storage::set_remote_storage(directory_storage.get());
        return true;
    }
    // Without a directory the player is still known by name on the LAN.
    settings.persona_name = choose_player_name();
    auto client = std::make_unique<platform::EnetOnlineClient>();
    if (settings.account == 0 || !client->start(settings, message) ||
        (hosting && !client->start_game_server(message))) {
        if (message->empty()) {
            *message = "no player can play at that address";
        }
        return false;
    }
    enet_client = std::move(client);
    platform::set_online_client(enet_client.get());
    return true;
}

// Does nothing when no client is owned, so it may be called after a start that failed or started
// nothing, and more than once.
void stop_online_services() {
    if (enet_client || directory_client) {
        // The remote storage refers to the directory client, so the saves go back to the folder
        // storage and the object is destroyed while that client still exists.
        if (directory_storage) {
            storage::set_remote_storage(&storage::get_folder_remote_storage());
            directory_storage.reset();
        }
        // The platform lets go of the client before the client is destroyed; the other order would
        // leave it with a dangling pointer.
        platform::set_online_client(nullptr);
        platform::set_low_violence_setting(std::nullopt);
        enet_client.reset();
        directory_client.reset();
    }
}

}  // namespace zolt::network
