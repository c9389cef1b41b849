/*
 * Turns a text of one record per line into the leaderboard and stat definitions of a GameRecords.
 * read_game_records loads a whole file and hands it to parse_game_records, with the path as the
 * name that starts each error message. Parsing stops at the first bad line. Records are appended
 * as they are accepted, so after a failure the caller's GameRecords still holds those from earlier
 * lines.
 */
#include "online_service/game_records.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "online_service/protocol/directory_protocol.h"

namespace zolt::online_service {
namespace {

using namespace online_protocol;

// Parses in 64 bits and then checks the range, so "3000000000" is refused rather than wrapped.
// "12x" fails because parsing stops at the x. errno is cleared first because strtoll sets it on
// overflow but never resets it. *value is left alone on failure.
bool parse_value(const std::string& text, int32_t* value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) {
        return false;
    }
    *value = static_cast<int32_t>(parsed);
    return true;
}

bool is_record_name(const std::string& name) {
    return !name.empty() && name.size() <= max_name_size && is_clean_text(name);
}

}  // namespace

bool parse_game_records(const std::string& text, const std::string& name, GameRecords* records, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    std::set<std::string> boards;
    std::set<std::string> stats;
    for (int number = 1; std::getline(lines, line); ++number) {
        // A '#' starts a comment anywhere in the line, so a name can't contain one. Lines left
        // empty are skipped but still counted, which keeps the line numbers in errors right.
        const size_t comment = line.find('#');
        if (comment != std::string::npos) {
            line.resize(comment);
        }
        std::istringstream words(line);
        std::vector<std::string> word;
        for (std::string next; words >> next;) {
            word.push_back(next);
        }
        if (word.empty()) {
            continue;
        }
        const auto fail = [&](const std::string& why) {
            *error = name + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        // Checked before the record's kind is known; a line of one word passes here and is refused
        // below.
        if (word.size() > 1 && !is_record_name(word[1])) {
            return fail("\"" + word[1] + "\" is no name (1 to 63 bytes of UTF-8)");
        }
        if (word[0] == "leaderboard") {
            BoardDefinition board;
            // The size test comes first so that a short line never reads past the end of word.
            const bool sorted = word.size() == 4 && (word[2] == "ascending" || word[2] == "descending");
            const bool shown =
                word.size() == 4 && (word[3] == "numeric" || word[3] == "seconds" || word[3] == "milliseconds");
            if (!sorted || !shown) {
                return fail("expected \"leaderboard <name> ascending|descending numeric|seconds|milliseconds\"");
            }
            board.name = word[1];
            board.sort = word[2] == "ascending" ? sort_ascending : sort_descending;
            board.display = word[3] == "numeric"   ? display_numeric
                            : word[3] == "seconds" ? display_seconds
                                                   : display_milliseconds;
            if (!boards.insert(board.name).second) {
                return fail("leaderboard \"" + board.name + "\" is named twice");
            }
            records->boards.push_back(board);
        } else if (word[0] == "stat" || word[0] == "achievement") {
            if (word.size() < 2) {
                return fail("expected \"" + word[0] + " <name> ...\"");
            }
            StatDefinition stat;
            stat.name = word[1];
            if (word[0] == "achievement") {
                if (word.size() != 2) {
                    return fail("expected \"achievement <name>\"");
                }
                stat.kind = stat_achievement;
                // An achievement is kept as a stat limited to 0 or 1. It shares the stats' set of
                // names, so a stat and an achievement can't have the same name, though a
                // leaderboard may.
                stat.lowest = 0;
                stat.highest = 1;
            } else {
                stat.kind = stat_integer;
                // Bounds come as a pair or not at all: with three words the StatDefinition keeps
                // its initial bounds, and four words are refused.
                if ((word.size() != 3 && word.size() != 5) || !parse_value(word[2], &stat.default_value) ||
                    (word.size() == 5 &&
                     (!parse_value(word[3], &stat.lowest) || !parse_value(word[4], &stat.highest)))) {
                    return fail("expected \"stat <name> <default> [<lowest> <highest>]\" with 32-bit numbers");
                }
                // For example, "stat hp 50 0 40" is refused because 50 is above 40.
                if (stat.lowest > stat.highest || stat.default_value < stat.lowest ||
                    stat.default_value > stat.highest) {
                    return fail("stat \"" + stat.name + "\" has its default outside its bounds");
                }
            }
            if (!stats.insert(stat.name).second) {
                return fail("\"" + stat.name + "\" is defined twice");
            }
            records->stats.push_back(stat);
        } else {
            return fail("unknown record \"" + word[0] + "\" (leaderboard, stat or achievement)");
        }
    }
    // Stats and achievements count together, including any that were in *records before the call.
    if (records->stats.size() > max_stat_values) {
        *error = name + ": more than " + std::to_string(max_stat_values) + " stats and achievements";
        return false;
    }
    return true;
}

bool read_game_records(const std::string& path, GameRecords* records, std::string* error) {
    std::ifstream file(path);
    if (!file) {
        *error = path + ": cannot be read";
        return false;
    }
    std::stringstream text;
    // An empty file sets the fail state on text, but str() still returns an empty string, which
    // parses as no records and succeeds.
    text << file.rdbuf();
    return parse_game_records(text.str(), path, records, error);
}

}  // namespace zolt::online_service
