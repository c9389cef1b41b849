#pragma once
// The player's online achievements and stats, mirrored from the online
// services: scripts write wanted values at any time; update_user_stats
// fetches the current values once, then writes back only what changed and
// asks for it to be stored. A value written before the current ones arrive
// wins over the one read. Also the overlay builtins. Main thread only.
#include <cstdint>

#include "platform/online/online_client.h"

namespace zolt::network {

enum class UserStatsState : uint32_t {
    not_started = 0,
    requesting = 1,
    waiting = 2,
    unavailable = 3,
    reset_while_waiting = 4,
    ready = 5,
};

// Builtins 63-68 and 111.
void open_overlay_dialog(uint32_t dialog);
void open_overlay_to_user(uint32_t kind, uint32_t user_id_low, uint32_t user_id_high);
bool set_achievement(uint32_t achievement, bool achieved);
bool set_stat(uint32_t stat, int32_t value);
void update_user_stats();
void reset_user_stats();
bool is_overlay_active();

UserStatsState get_user_stats_state();
// The values last read or written back (achievement 1-50, stat 0-116);
// false and 0 outside.
bool get_current_achievement(uint32_t achievement);
int32_t get_current_stat(uint32_t stat);
// What the overlay last reported through its callback.
bool is_overlay_shown();

// Callbacks 331 and 1101-1103, from the online callbacks.
void on_user_stats_callback(const platform::OnlineCallback& callback);

}  // namespace zolt::network
