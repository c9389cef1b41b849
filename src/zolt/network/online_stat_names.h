#pragma once
// The names the online services know the game's leaderboards, achievements,
// stats and overlay dialogs by, each table built once from its numbering.
// Plain data; any thread after the first call.
#include <cstdint>

namespace zolt::network {

constexpr uint32_t leaderboard_count = 52;
constexpr uint32_t achievement_count = 50;
constexpr uint32_t stat_count = 117;

// Leaderboard 1-52; null for other numbers.
const char* find_leaderboard_name(uint32_t leaderboard);
// Time trials keep the lowest time (milliseconds); the other leaderboards
// the highest number.
bool is_time_leaderboard(uint32_t leaderboard);
// Achievement 1-50; null for other numbers.
const char* find_achievement_name(uint32_t achievement);
// Stat 0-116; null for other indices.
const char* find_stat_name(uint32_t stat);
// Overlay dialogs 0-7 and overlay-to-user kinds 0-1; null for others.
const char* find_overlay_dialog_name(uint32_t dialog);
const char* find_overlay_user_kind_name(uint32_t kind);

}  // namespace zolt::network
