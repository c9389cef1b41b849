/*
 * Turns leaderboard, achievement, stat and overlay numbers into the strings that stand for them
 * online. Leaderboard and stat names are composed into static tables at the first lookup; the
 * others are constant arrays. The name lookups check the number before touching a table and answer
 * null when it is out of range. Leaderboards and achievements count from 1, so one is subtracted
 * to reach the entry, while stats, dialogs and user kinds count from 0. The pointers handed out
 * lead into static storage, so callers neither copy nor free them.
 */
#include "zolt/network/online_stat_names.h"

#include <array>
#include <cstdio>
#include <string>

namespace zolt::network {
namespace {

// The lambda fills the table once, at the first call; a thread that arrives meanwhile waits until
// the static is complete.
const std::array<std::string, leaderboard_count>& leaderboard_names() {
    static const std::array<std::string, leaderboard_count> names = [] {
        std::array<std::string, leaderboard_count> table;
        // Twelve of each series; the time trials are 37-48.
        const char* const series[] = {"story", "single_weapon", "berserker_rage", "time_trial"};
        for (uint32_t index = 0; index < 48; ++index) {
            // The quotient picks the series and the remainder the suffix: index 13 gives
            // "leaderboard_sp_single_weapon_1". Suffixes start at 0 although leaderboards start at
            // 1, so leaderboard 37 is "leaderboard_sp_time_trial_0".
            table[index] = std::string("leaderboard_sp_") + series[index / 12] + "_" + std::to_string(index % 12);
        }
        table[48] = "leaderboard_mp_deathmatch";
        table[49] = "leaderboard_mp_team_deathmatch";
        table[50] = "leaderboard_mp_capture_the_flag";
        table[51] = "leaderboard_mp_conquest";
        return table;
    }();
    return names;
}

// An entry's position is its achievement number minus one, so inserting or moving a name renumbers
// the others. Fewer names than achievement_count would leave null entries at the end; more would
// not compile.
constexpr const char* achievement_names[achievement_count] = {
    "achievement_practitioner",
    "achievement_operative",
    "achievement_specialist",
    "achievement_master",
    "achievement_conjurer",
    "achievement_draconist",
    "achievement_gunner",
    "achievement_heavy_operator",
    "achievement_breaker",
    "achievement_freezer",
    "achievement_shocker",
    "achievement_stormer",
    "achievement_lighter",
    "achievement_paladin",
    "achievement_bomber",
    "achievement_technician",
    "achievement_absolute_threshold",
    "achievement_dissociative_disorder",
    "achievement_manic_episode",
    "achievement_aversion_therapy",
    "achievement_immortal",
    "achievement_hallucinations",
    "achievement_ocd",
    "achievement_latent_abilities",
    "achievement_opiophobia",
    "achievement_wisdom",
    "achievement_poor_sleeper",
    "achievement_somnambulist",
    "achievement_lucid_guardian",
    "achievement_rhabdophobia",
    "achievement_hoplophobia",
    "achievement_pagophobia",
    "achievement_astraphobia",
    "achievement_heliophobia",
    "achievement_ligyrophobia",
    "achievement_psychoanalysis",
    "achievement_prescription",
    "achievement_treatment",
    "achievement_instinctual_action",
    "achievement_untouchable",
    "achievement_free_association",
    "achievement_xenophobia",
    "achievement_focused_mind",
    "achievement_quorvane",
    "achievement_suicidal_tendencies",
    "achievement_delusions_of_grandeur",
    "achievement_mind_guard",
    "achievement_mastermind",
    "achievement_psycho_logical",
    "achievement_simple_jack",
};

const std::array<std::string, stat_count>& stat_names() {
    static const std::array<std::string, stat_count> names = [] {
        // These 24 suffixes open the block of each mode, in this order, before the mode's own
        // suffixes.
        const char* const common[] = {
            "teleport_kills",      "berserk_kills",       "deaths",
            "berserk_time",        "dragons_grasp_time",  "minigun_time",
            "hailstorm_time",      "shock_therapy_time",  "sunbeam_time",
            "dream_cleaner_time",  "dragons_grasp_kills", "minigun_kills",
            "hailstorm_kills",     "shock_therapy_kills", "sunbeam_kills",
            "dream_cleaner_kills", "gothic_matches",      "zoo_matches",
            "theater_matches",     "institute_matches",   "industrial_matches",
            "other_world_matches", "forest_matches",      "tower_matches",
        };
        struct Mode {
            const char* name;
            // Seven is the longest list, that of capture_the_flag; shorter lists end in null
            // pointers, which the loop below skips.
            std::array<const char*, 7> own;
        };
        const Mode modes[] = {
            {"deathmatch", {"matches", "play_time", "kills"}},
            {"team_deathmatch", {"blue_team_matches", "red_team_matches", "matches", "play_time", "kills"}},
            {"capture_the_flag",
             {"blue_team_matches", "red_team_matches", "matches", "captured_flags", "returned_flags", "play_time",
              "kills"}},
            {"conquest",
             {"blue_team_matches", "red_team_matches", "matches", "conquered_brains", "play_time", "kills"}},
        };
        std::array<std::string, stat_count> table;
        uint32_t index = 0;
        // This order decides the stat numbers: deathmatch takes 0-26 (24 common and 3 own),
        // team_deathmatch 27-55, capture_the_flag 56-86 and conquest 87-116. A suffix added to any
        // list shifts the numbers after it, and stat_count must grow with it because it sizes the
        // table.
        for (const Mode& mode : modes) {
            const std::string prefix = std::string("stat_mp_") + mode.name + "_";
            for (const char* suffix : common) {
                table[index++] = prefix + suffix;
            }
            for (const char* suffix : mode.own) {
                if (suffix != nullptr) {
                    table[index++] = prefix + suffix;
                }
            }
        }
        return table;
    }();
    return names;
}

constexpr const char* overlay_dialog_names[] = {
    "Friends", "Community", "Players", "Settings", "LobbyInvite", "OfficialGameGroup", "Stats", "Achievements",
};

constexpr const char* overlay_user_kind_names[] = {"steamid", "chat"};

}  // namespace

const char* find_leaderboard_name(uint32_t leaderboard) {
    return leaderboard >= 1 && leaderboard <= leaderboard_count ? leaderboard_names()[leaderboard - 1].c_str()
                                                                : nullptr;
}

bool is_time_leaderboard(uint32_t leaderboard) {
    // Tied to the series order in leaderboard_names(): the fourth series fills indices 36-47,
    // which are numbers 37-48.
    return leaderboard >= 37 && leaderboard <= 48;
}

const char* find_achievement_name(uint32_t achievement) {
    return achievement >= 1 && achievement <= achievement_count ? achievement_names[achievement - 1] : nullptr;
}

const char* find_stat_name(uint32_t stat) {
    return stat < stat_count ? stat_names()[stat].c_str() : nullptr;
}

const char* find_overlay_dialog_name(uint32_t dialog) {
    // The limit comes from the array itself, so a name appended there is found without changing
    // this check.
    return dialog < std::size(overlay_dialog_names) ? overlay_dialog_names[dialog] : nullptr;
}

const char* find_overlay_user_kind_name(uint32_t kind) {
    return kind < std::size(overlay_user_kind_names) ? overlay_user_kind_names[kind] : nullptr;
}

}  // namespace zolt::network
