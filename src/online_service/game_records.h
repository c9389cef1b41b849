#pragma once
// The game's own leaderboards, stats and achievements, from a file the
// service's configuration names: once it is given, these are the only
// definitions and boards there are, and clients cannot add or change any.
// Lines: "leaderboard <name> ascending|descending numeric|seconds|milliseconds",
// "stat <name> <default> [<lowest> <highest>]", "achievement <name>"; '#'
// starts a comment.
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::online_service {

struct BoardDefinition {
    std::string name;
    uint8_t sort = 0;
    uint8_t display = 0;
};

struct StatDefinition {
    std::string name;
    uint8_t kind = 0;
    int32_t default_value = 0;
    int32_t lowest = INT32_MIN;
    int32_t highest = INT32_MAX;
};

struct GameRecords {
    std::vector<BoardDefinition> boards;
    std::vector<StatDefinition> stats;
};

// False with a message naming the file and line on any bad line.
bool parse_game_records(const std::string& text, const std::string& name, GameRecords* records, std::string* error);
bool read_game_records(const std::string& path, GameRecords* records, std::string* error);

}  // namespace zolt::online_service
