#pragma once
// The scripts' online leaderboards: one reader, which downloads a range of
// entries into a script array, and one writer, which uploads one score with
// its 64 detail words. Each is a single global record moved on by polling
// builtins, which answer 1 done, -1 failed, 0 not yet. Main thread only.
#include <cstdint>

#include "platform/online/online_client.h"
#include "zolt/core/builtins/builtin_values.h"

namespace zolt::network {

enum class LeaderboardReaderState : uint32_t {
    not_started = 0,
    unavailable = 1,
    ready = 2,
    find = 3,
    waiting_for_find = 4,
    waiting_for_download = 5,
    pick_user = 6,
};

enum class LeaderboardWriterState : uint32_t {
    not_started = 0,
    unavailable = 1,
    ready = 2,
    waiting_for_find = 3,
    waiting_for_upload = 4,
};

constexpr uint32_t leaderboard_download_limit = 100;

// Builtins 47-53.
int32_t read_leaderboard_range(uint32_t first_rank, uint32_t count, core::ArrayHandle request);
int32_t get_leaderboard_entry_of_user(uint32_t user_id_low, uint32_t user_id_high, core::ArrayHandle request);
int32_t read_leaderboard_around_user(uint32_t count, core::ArrayHandle request);
int32_t read_leaderboard_friends(core::ArrayHandle request);
int32_t proceed_leaderboard_read(core::ArrayHandle result);
void cancel_leaderboard_read();
void reset_leaderboard_reader();

// Builtins 54-62.
bool set_leaderboard_upload(uint32_t leaderboard, uint32_t method);
bool set_leaderboard_score(uint32_t leaderboard, int32_t score);
bool set_leaderboard_detail_integer(uint32_t leaderboard, uint32_t column, int32_t value);
bool set_leaderboard_detail_float(uint32_t leaderboard, uint32_t column, float value);
bool clear_leaderboard_upload();
int32_t proceed_leaderboard_upload();
void cancel_leaderboard_upload();
void reset_leaderboard_writer();

LeaderboardReaderState get_leaderboard_reader_state();
LeaderboardWriterState get_leaderboard_writer_state();
// What the reader asked the library for last (tests read it).
struct LeaderboardReadRequest {
    uint32_t leaderboard = 0;
    platform::LeaderboardRequestKind kind = platform::LeaderboardRequestKind::global;
    int32_t start = 0;
    int32_t end = 0;
};
LeaderboardReadRequest get_leaderboard_read_request();

// The player's own score on the leaderboard (1-52) as the service keeps it,
// once this run learned it: from a download that held the player's entry,
// or an upload the service stored; false before.
bool get_confirmed_leaderboard_score(uint32_t leaderboard, int32_t* score);

// The call results 1104-1106, from the online callbacks.
void on_leaderboard_callback(const platform::OnlineCallback& callback);

}  // namespace zolt::network
