/*
 * Changes one account's low-violence setting from the command line. It checks the setting word,
 * opens the configured store and brings its schema up to date, then turns the given user into an
 * id and writes the setting. One result code runs through lookup and update, and the final switch
 * turns it into a message and an exit code.
 */
#include "online_service/account_settings_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "online_service/directory_store.h"
#include "online_service/schema.h"

namespace zolt::online_service {
namespace {

bool is_decimal(const std::string& text) {
    // Twenty digits are enough for the largest 64-bit id. A name made only of up to 20 digits is
    // therefore taken as an id and never looked up as a name.
    return !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

int run_low_violence_command(const ServiceConfig& config, const std::string& who, const std::string& setting) {
    if (setting != "on" && setting != "off") {
        std::fprintf(stderr, "zolt-online: low-violence takes on or off, not \"%s\"\n", setting.c_str());
        return 1;
    }
    std::string error;
    std::unique_ptr<SqlDatabase> database = config.store == "postgres"
                                                ? open_postgres_database(config.postgres, &error)
                                                : open_sqlite_database(config.sqlite_path, &error);
    if (!database || !migrate_schema(*database, &error)) {
        std::fprintf(stderr, "zolt-online: %s\n", error.c_str());
        return 1;
    }
    DirectoryStore store(*database, StoreLimits{});
    uint64_t user = 0;
    uint8_t found = online_protocol::result_ok;
    if (is_decimal(who)) {
        // strtoull reports overflow through errno and does not clear it on success, so it is reset
        // first. 99999999999999999999 has 20 digits but exceeds 64 bits and ends as an unknown
        // user.
        errno = 0;
        user = std::strtoull(who.c_str(), nullptr, 10);
        found = errno == 0 ? online_protocol::result_ok : online_protocol::result_not_found;
    } else {
        found = store.find_user_named(who, &user);
    }
    std::string name;
    // A failed lookup skips the write and keeps its own code for the switch.
    if (found == online_protocol::result_ok) {
        found = store.set_low_violence(user, setting == "on", &name);
    }
    switch (found) {
    case online_protocol::result_ok:
        std::printf("zolt-online: user %llu (%s): low violence %s from its next log-on\n",
                    static_cast<unsigned long long>(user), name.c_str(), setting.c_str());
        return 0;
    case online_protocol::result_invalid:
        std::fprintf(stderr, "zolt-online: several users are named \"%s\"; name the user by its id\n", who.c_str());
        return 1;
    case online_protocol::result_not_found:
        std::fprintf(stderr, "zolt-online: no user %s\n", who.c_str());
        return 1;
    default:
        std::fprintf(stderr, "zolt-online: store: %s\n", store.last_error().c_str());
        return 1;
    }
}

}  // namespace zolt::online_service
