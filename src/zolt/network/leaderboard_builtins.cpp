/*
 * Fills the script builtin table with the functions that read leaderboards, upload scores, open
 * the overlay and change achievements and stats. Each binding pairs a builtin id with a function
 * at compile time, as both are template arguments, and the table is the one thing passed at run
 * time. One function is bound under two ids.
 */
#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/network/game_builtins.h"
#include "zolt/network/leaderboards.h"
#include "zolt/network/user_stats.h"

namespace zolt::network {

void bind_leaderboard_builtins(core::BuiltinTable& table) {
    using core::bind_builtin;
    using core::BuiltinId;
    // The reading builtins store a request; scripts then call proceed_leaderboard_read repeatedly
    // to carry it out and collect the result.
    bind_builtin<BuiltinId::read_leaderboard_range, &read_leaderboard_range>(table);
    bind_builtin<BuiltinId::get_leaderboard_entry_of_user, &get_leaderboard_entry_of_user>(table);
    bind_builtin<BuiltinId::read_leaderboard_around_user, &read_leaderboard_around_user>(table);
    bind_builtin<BuiltinId::read_leaderboard_friends, &read_leaderboard_friends>(table);
    bind_builtin<BuiltinId::proceed_leaderboard_read, &proceed_leaderboard_read>(table);
    bind_builtin<BuiltinId::cancel_leaderboard_read, &cancel_leaderboard_read>(table);
    bind_builtin<BuiltinId::reset_leaderboard_reader, &reset_leaderboard_reader>(table);
    // The setters up to the float detail fill in one upload, which proceed_leaderboard_upload
    // sends once a method has been chosen.
    bind_builtin<BuiltinId::set_leaderboard_upload, &set_leaderboard_upload>(table);
    bind_builtin<BuiltinId::set_leaderboard_score, &set_leaderboard_score>(table);
    bind_builtin<BuiltinId::set_leaderboard_detail_integer, &set_leaderboard_detail_integer>(table);
    // Both integer ids reach the same setter, so they share its checks and write the same columns.
    bind_builtin<BuiltinId::set_leaderboard_detail_integer_twin, &set_leaderboard_detail_integer>(table);
    bind_builtin<BuiltinId::set_leaderboard_detail_float, &set_leaderboard_detail_float>(table);
    bind_builtin<BuiltinId::clear_leaderboard_upload, &clear_leaderboard_upload>(table);
    bind_builtin<BuiltinId::proceed_leaderboard_upload, &proceed_leaderboard_upload>(table);
    bind_builtin<BuiltinId::cancel_leaderboard_upload, &cancel_leaderboard_upload>(table);
    bind_builtin<BuiltinId::reset_leaderboard_writer, &reset_leaderboard_writer>(table);
    bind_builtin<BuiltinId::open_overlay_dialog, &open_overlay_dialog>(table);
    bind_builtin<BuiltinId::open_overlay_to_user, &open_overlay_to_user>(table);
    bind_builtin<BuiltinId::set_achievement, &set_achievement>(table);
    bind_builtin<BuiltinId::set_stat, &set_stat>(table);
    bind_builtin<BuiltinId::update_user_stats, &update_user_stats>(table);
    bind_builtin<BuiltinId::reset_user_stats, &reset_user_stats>(table);
    bind_builtin<BuiltinId::is_overlay_active, &is_overlay_active>(table);
}

}  // namespace zolt::network
