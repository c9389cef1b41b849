/*
 * Runs a small state machine that fetches the player's achievements and stats and sends back what
 * the scripts changed. The setters touch memory alone; the calls to the online client that fetch,
 * set and store happen in update_user_stats, which has to be called repeatedly for anything to
 * progress. The answer to a request arrives through on_user_stats_callback, which records a result
 * that an update then acts on. All of it shares the one stats object, and a reset replaces that
 * object as a whole.
 */
#include "zolt/network/user_stats.h"

#include "zolt/network/network_services.h"
#include "zolt/network/online_overlay.h"
#include "zolt/network/online_stat_names.h"
#include "zolt/renderer/graphics_library/game_window.h"

namespace zolt::network {
namespace {

// Current values are what the service is known to hold, wanted values what the scripts asked for;
// an entry is sent when the two differ. The default values are also the state after a reset.
struct UserStats {
    UserStatsState state = UserStatsState::not_started;
    uint32_t app_id = 0;
    int32_t result = 0;  // 0 pending, 1 received, -1 failed
    bool store_pending = false;
    bool achievements_changed = false;
    bool stats_changed = false;
    bool current_achievements[achievement_count] = {};
    bool wanted_achievements[achievement_count] = {};
    int32_t current_stats[stat_count] = {};
    int32_t wanted_stats[stat_count] = {};
    // Written by the scripts before the current values arrived: those keep
    // the script's value rather than the one read, so that an achievement
    // unlocked early is not lost.
    bool achievements_written_early[achievement_count] = {};
    bool stats_written_early[stat_count] = {};
};

UserStats stats;
// Kept outside the stats object so that a reset does not forget whether the overlay is open.
bool overlay_shown = false;

void begin() {
    if (!is_steam_available()) {
        stats.state = UserStatsState::unavailable;
        return;
    }
    // The state stays not_started here, so the next update tries again; the other failures end in
    // unavailable, which lasts until a reset.
    if (!platform::get_online_client().is_logged_on()) {
        return;
    }
    stats.app_id = platform::get_online_client().get_app_id();
    stats.state = stats.app_id != 0 && platform::get_online_client().has_user_stats() ? UserStatsState::requesting
                                                                                      : UserStatsState::unavailable;
}

void read_current_values() {
    for (uint32_t index = 0; index < achievement_count; ++index) {
        bool achieved = false;
        // A value that cannot be read counts as not achieved, and a stat below as 0. Achievement
        // numbers start at 1 and stat numbers at 0, hence the index + 1 here.
        if (!platform::get_online_client().get_achievement(find_achievement_name(index + 1), &achieved)) {
            achieved = false;
        }
        stats.current_achievements[index] = achieved;
        // An achievement unlocked early that the service reports as locked ends with current false
        // and wanted true. Its change flag is still set, so the write-back in the same update
        // sends it.
        if (!stats.achievements_written_early[index]) {
            stats.wanted_achievements[index] = achieved;
        }
        stats.achievements_written_early[index] = false;
    }
    for (uint32_t index = 0; index < stat_count; ++index) {
        int32_t value = 0;
        if (!platform::get_online_client().get_stat(find_stat_name(index), &value)) {
            value = 0;
        }
        stats.current_stats[index] = value;
        if (!stats.stats_written_early[index]) {
            stats.wanted_stats[index] = value;
        }
        stats.stats_written_early[index] = false;
    }
}

void write_back_changes() {
    if (stats.achievements_changed) {
        for (uint32_t index = 0; index < achievement_count; ++index) {
            const bool wanted = stats.wanted_achievements[index];
            if (wanted == stats.current_achievements[index]) {
                continue;
            }
            const char* const name = find_achievement_name(index + 1);
            // The current value follows only when the client accepts the call, so it keeps
            // describing what the service holds.
            if (wanted ? platform::get_online_client().set_achievement(name)
                       : platform::get_online_client().clear_achievement(name)) {
                stats.current_achievements[index] = wanted;
                stats.store_pending = true;
            }
        }
        stats.achievements_changed = false;
    }
    if (stats.stats_changed) {
        for (uint32_t index = 0; index < stat_count; ++index) {
            if (stats.wanted_stats[index] != stats.current_stats[index] &&
                platform::get_online_client().set_stat(find_stat_name(index), stats.wanted_stats[index])) {
                stats.current_stats[index] = stats.wanted_stats[index];
                stats.store_pending = true;
            }
        }
        stats.stats_changed = false;
    }
    // A refused store leaves the flag set, and the next update asks again even with no new
    // changes.
    if (stats.store_pending && platform::get_online_client().store_stats()) {
        stats.store_pending = false;
    }
}

}  // namespace

void open_overlay_dialog(uint32_t dialog) {
    const char* const name = find_overlay_dialog_name(dialog);
    if (name != nullptr && is_steam_available()) {
        choose_online_overlay_dialog(dialog);
        platform::get_online_client().activate_overlay(name);
    }
}

void open_overlay_to_user(uint32_t kind, uint32_t user_id_low, uint32_t user_id_high) {
    const char* const name = find_overlay_user_kind_name(kind);
    if (name != nullptr && is_steam_available()) {
        // The cast comes before the shift because a 32-bit value cannot be shifted by 32; high 1
        // and low 2 give 0x100000002.
        choose_online_overlay_user(kind, static_cast<uint64_t>(user_id_high) << 32 | user_id_low);
        platform::get_online_client().activate_overlay_to_user(name,
                                                               static_cast<uint64_t>(user_id_high) << 32 | user_id_low);
    }
}

bool set_achievement(uint32_t achievement, bool achieved) {
    // The name lookup doubles as the range check for the arrays: achievement 1 uses index 0 and 50
    // uses index 49.
    if (find_achievement_name(achievement) == nullptr) {
        return false;
    }
    stats.wanted_achievements[achievement - 1] = achieved;
    stats.achievements_written_early[achievement - 1] = stats.state != UserStatsState::ready;
    stats.achievements_changed = true;
    return true;
}

bool set_stat(uint32_t stat, int32_t value) {
    if (find_stat_name(stat) == nullptr) {
        return false;
    }
    stats.wanted_stats[stat] = value;
    stats.stats_written_early[stat] = stats.state != UserStatsState::ready;
    stats.stats_changed = true;
    return true;
}

void update_user_stats() {
    // Callbacks run first so that an answer delivered now is acted on in this same call. The steps
    // below fall through, so one update can go from not_started to waiting.
    platform::get_online_client().run_callbacks();
    if (stats.state == UserStatsState::reset_while_waiting) {
        // The old request must be answered before everything is cleared; a new one can start at
        // the next update.
        if (stats.result != 0) {
            stats = UserStats{};
        }
        return;
    }
    if (stats.state == UserStatsState::not_started) {
        begin();
    }
    if (stats.state == UserStatsState::requesting) {
        // Cleared before the request so that an earlier result is not taken for its answer. A
        // refused request keeps the state at requesting and is repeated next time.
        stats.result = 0;
        if (!platform::get_online_client().request_current_stats()) {
            return;
        }
        stats.state = UserStatsState::waiting;
    }
    if (stats.state == UserStatsState::waiting) {
        if (stats.result == 0) {
            return;
        }
        if (stats.result < 0) {
            stats.state = UserStatsState::unavailable;
            return;
        }
        read_current_values();
        stats.state = UserStatsState::ready;
    }
    if (stats.state == UserStatsState::ready) {
        write_back_changes();
    }
}

void reset_user_stats() {
    // With a request under way, clearing at once would let its late answer pass for the answer to
    // the next request.
    if (stats.state == UserStatsState::waiting) {
        stats.state = UserStatsState::reset_while_waiting;
    } else {
        stats = UserStats{};
    }
}

bool is_overlay_active() {
    // A window that is not active counts as covered by the overlay, whatever the overlay itself
    // reported.
    if (!renderer::is_window_active()) {
        return true;
    }
    return are_steam_callbacks_registered() && overlay_shown;
}

UserStatsState get_user_stats_state() {
    return stats.state;
}

bool get_current_achievement(uint32_t achievement) {
    return find_achievement_name(achievement) != nullptr && stats.current_achievements[achievement - 1];
}

int32_t get_current_stat(uint32_t stat) {
    return find_stat_name(stat) != nullptr ? stats.current_stats[stat] : 0;
}

bool is_overlay_shown() {
    return overlay_shown;
}

void on_user_stats_callback(const platform::OnlineCallback& callback) {
    switch (callback.id) {
    case platform::OnlineCallbackId::overlay_activated:
        overlay_shown = callback.result != 0;
        break;
    case platform::OnlineCallbackId::user_stats_received:
        // The callback is matched on the low 24 bits of the app id and taken only while an answer
        // is awaited. A result other than 1 is stored as -1, since 0 means still pending.
        if (stats.app_id != 0 && callback.remote == (stats.app_id & 0xFFFFFFu) &&
            (stats.state == UserStatsState::waiting || stats.state == UserStatsState::reset_while_waiting)) {
            stats.result = callback.result == 1 ? 1 : -1;
        }
        break;
    default:
        break;
    }
}

}  // namespace zolt::network
