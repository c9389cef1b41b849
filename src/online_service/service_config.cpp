/*
 * Turns configuration text into a ServiceConfig, starting from the values the caller's struct
 * already holds. read_service_config loads the file, takes its folder from the path and anchors
 * the default state files there, then hands the text to parse_service_config. That goes line by
 * line: it cuts the comment, trims, splits at the equals sign, checks the value for its key and
 * stores it. The first bad line ends the parse with a message, and the one rule that spans two
 * settings is checked after the last line.
 */
#include "online_service/service_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zolt::online_service {
namespace {

// Carriage return counts as blank, so a file with CRLF line ends parses like one with LF. Text of
// blanks alone gives an empty string.
std::string trim(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) {
        return "";
    }
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// Takes base-10 text whose value lies from low to high, both included; *value is written only on
// success. Empty text is refused first, since strtoll would read it as 0 with nothing left over.
bool parse_integer(const std::string& text, int64_t low, int64_t high, int64_t* value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a stale error would refuse a good
    // number. The check of *end refuses trailing characters, as in "30s".
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

bool parse_ipv4(const std::string& text) {
    int parts = 0;
    size_t at = 0;
    while (parts < 4) {
        const size_t end = text.find('.', at);
        const std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        int64_t value = 0;
        if (part.empty() || part.size() > 3 || !parse_integer(part, 0, 255, &value)) {
            return false;
        }
        ++parts;
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    // "1.2.3" stops with three parts. "1.2.3.4.5" also leaves the loop with four parts, so only
    // the count of dots, four here, refuses it.
    return parts == 4 && std::count(text.begin(), text.end(), '.') == 3;
}

// With folder "conf", "a.db" becomes "conf/a.db" while "/var/a.db" stays. An empty path stays
// empty, so a setting left unset doesn't turn into the folder itself.
std::string resolve(const std::string& folder, const std::string& path) {
    if (path.empty() || path[0] == '/' || folder.empty()) {
        return path;
    }
    return folder + "/" + path;
}

}  // namespace

// Settings not named in the text keep what config held, and a key given twice takes its later
// value. On false, the lines before the bad one have already changed config.
bool parse_service_config(const std::string& text, const std::string& name, const std::string& folder,
                          ServiceConfig* config, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // The cut comes before any splitting, so no value can contain '#', quoted or not.
        const size_t comment = line.find('#');
        if (comment != std::string::npos) {
            line.resize(comment);
        }
        line = trim(line);
        if (line.empty()) {
            continue;
        }
        // Returns false so that a branch can set the message and leave in one statement; number
        // counts from 1 and includes blank and comment lines.
        const auto fail = [&](const std::string& why) {
            *error = name + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        // Only the first equals sign splits the line, so "postgres = host=db user=zolt" keeps
        // "host=db user=zolt" whole as its value.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            return fail("expected \"name = value\"");
        }
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        int64_t number_value = 0;
        if (key == "listen") {
            const size_t colon = value.rfind(':');
            // The address is checked before the port, and nothing is stored until both hold. The
            // port's range is what makes the cast to uint16_t below lossless.
            if (colon == std::string::npos || !parse_ipv4(value.substr(0, colon)) ||
                !parse_integer(value.substr(colon + 1), 0, 65535, &number_value)) {
                return fail("listen takes an IPv4 address and a port, as 127.0.0.1:27099");
            }
            config->listen_address = value.substr(0, colon);
            config->listen_port = static_cast<uint16_t>(number_value);
        } else if (key == "store") {
            if (value != "sqlite" && value != "postgres") {
                return fail("store is sqlite or postgres");
            }
            config->store = value;
        } else if (key == "sqlite_path") {
            if (value.empty()) {
                return fail("sqlite_path is empty");
            }
            config->sqlite_path = resolve(folder, value);
        } else if (key == "postgres") {
            // Taken as it stands, even when empty; whether a connection line is needed depends on
            // store, which may come on a later line.
            config->postgres = value;
        } else if (key == "key_file") {
            if (value.empty()) {
                return fail("key_file is empty");
            }
            config->key_file = resolve(folder, value);
        } else if (key == "transport") {
            if (value != "tls" && value != "plain") {
                return fail("transport is tls or plain");
            }
            config->plain_transport = value == "plain";
        } else if (key == "tls_certificate" || key == "tls_key") {
            if (value.empty()) {
                // The two keys share this branch, so the message takes the key's own name.
                return fail(key + " is empty");
            }
            (key == "tls_key" ? config->tls_key : config->tls_certificate) = resolve(folder, value);
        } else if (key == "records") {
            if (value.empty()) {
                return fail("records is empty");
            }
            config->records = resolve(folder, value);
        } else if (key == "expiry_ms") {
            // The upper bound is 24 * 3600 * 1000 = 86400000, a day. The messages here spell their
            // bounds out as text, so a changed bound needs its message changed too.
            if (!parse_integer(value, 100, int64_t{24} * 3600 * 1000, &number_value)) {
                return fail("expiry_ms is a whole number from 100 to 86400000");
            }
            config->expiry_ms = number_value;
        } else if (key == "messages_per_second") {
            if (!parse_integer(value, 1, 100000, &number_value)) {
                return fail("messages_per_second is a whole number from 1 to 100000");
            }
            config->messages_per_second = static_cast<double>(number_value);
        } else if (key == "writes_per_second") {
            if (!parse_integer(value, 1, 100000, &number_value)) {
                return fail("writes_per_second is a whole number from 1 to 100000");
            }
            config->writes_per_second = static_cast<uint32_t>(number_value);
        } else if (key == "invitations_per_minute") {
            if (!parse_integer(value, 1, 100000, &number_value)) {
                return fail("invitations_per_minute is a whole number from 1 to 100000");
            }
            config->invitations_per_minute = static_cast<uint32_t>(number_value);
        } else if (key == "accounts_per_address_hour") {
            if (!parse_integer(value, 1, 1000000, &number_value)) {
                return fail("accounts_per_address_hour is a whole number from 1 to 1000000");
            }
            config->accounts_per_address_hour = static_cast<uint32_t>(number_value);
        } else if (key == "bytes_per_user") {
            // The shift is done in int64_t because 1 << 40 doesn't fit an int. Zero is allowed
            // here and for store_bytes, unlike the rates and connection counts, which start at 1.
            if (!parse_integer(value, 0, int64_t{1} << 40, &number_value)) {
                return fail("bytes_per_user is a whole number from 0 to 1099511627776");
            }
            config->bytes_per_user = number_value;
        } else if (key == "store_bytes") {
            if (!parse_integer(value, 0, int64_t{1} << 50, &number_value)) {
                return fail("store_bytes is a whole number from 0 to 1125899906842624");
            }
            config->store_bytes = number_value;
        } else if (key == "connections_per_address") {
            if (!parse_integer(value, 1, 60000, &number_value)) {
                return fail("connections_per_address is a whole number from 1 to 60000");
            }
            config->connections_per_address = static_cast<uint32_t>(number_value);
        } else if (key == "connections_per_network") {
            if (!parse_integer(value, 1, 60000, &number_value)) {
                return fail("connections_per_network is a whole number from 1 to 60000");
            }
            config->connections_per_network = static_cast<uint32_t>(number_value);
        } else if (key == "max_connections") {
            if (!parse_integer(value, 1, 60000, &number_value)) {
                return fail("max_connections is a whole number from 1 to 60000");
            }
            config->max_connections = static_cast<uint32_t>(number_value);
        } else {
            // A misspelt key is an error rather than ignored, so a setting can't silently stay at
            // its default.
            return fail("unknown setting \"" + key + "\"");
        }
    }
    // Waits until all lines are read, because store and postgres may come in either order. No
    // single line is at fault, so the message names only the file.
    if (config->store == "postgres" && config->postgres.empty()) {
        *error = name + ": store = postgres needs a postgres connection line";
        return false;
    }
    return true;
}

bool read_service_config(const std::string& path, ServiceConfig* config, std::string* error) {
    std::ifstream file(path);
    // Returns before config is touched, so a file that can't be opened leaves it as it was.
    if (!file) {
        *error = path + ": cannot be read";
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    const size_t slash = path.rfind('/');
    // A path without a slash gives an empty folder, and resolve then leaves relative paths to the
    // working directory.
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    // The state files default to the configuration's folder too.
    config->sqlite_path = resolve(folder, config->sqlite_path);
    config->key_file = resolve(folder, config->key_file);
    config->tls_certificate = resolve(folder, config->tls_certificate);
    config->tls_key = resolve(folder, config->tls_key);
    // Parsing comes after the defaults are resolved because it resolves the paths it reads itself.
    // The other way round, "a.db" from "conf/service.conf" would become "conf/conf/a.db".
    return parse_service_config(text.str(), path, folder, config, error);
}

}  // namespace zolt::online_service
