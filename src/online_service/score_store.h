#pragma once
// Leaderboards, per-user stats and achievements with their definitions,
// remote files and friends, kept in the directory's SQL store beside its
// lobbies. Every write is one transaction, acknowledged only once
// committed; a failing database answers result_unavailable. Writes name
// their user, and only the connection's own user may be written for.
#include <cstdint>
#include <string>
#include <vector>

#include "online_service/game_records.h"
#include "online_service/protocol/directory_protocol.h"
#include "online_service/score_places.h"
#include "online_service/sql_database.h"
#include "online_service/store_session.h"

namespace zolt::online_service {

struct BoardInfo {
    uint64_t id = 0;
    std::string name;
    uint8_t sort = online_protocol::sort_descending;
    uint8_t display = online_protocol::display_numeric;
    int32_t entry_count = 0;
};

struct UploadOutcome {
    // Whether the stored score changed (a keep-best upload of a worse score
    // leaves it).
    bool changed = false;
    // The user's global rank after the upload, from 1; 0 when the store
    // failed to tell it once the upload was committed.
    int32_t rank = 0;
};

struct ScoreLimits {
    uint32_t definitions = 255;
    uint32_t files_per_user = 16;
    // Bytes of remote files a user may keep, and all users together.
    int64_t bytes_per_user = 64 * 1024;
    int64_t store_bytes = int64_t{1} << 30;
    // Whether clients may create boards and define stats; not once the
    // game's records are given.
    bool clients_define = true;
};

// Leaderboard, stat and file names: 1-63 bytes of clean UTF-8.
bool is_clean_name(const std::string& name);

class ScoreStore : public StoreSession {
public:
    ScoreStore(SqlDatabase& database, ScoreLimits limits = {}) : StoreSession(database), limits_(limits) {}

    // Finds the board by name, or creates it with that sort and display
    // unless sort is sort_find_only.
    uint8_t find_leaderboard(const std::string& name, uint8_t sort, uint8_t display, BoardInfo* board);
    // The caller's own score (writer must equal user); details at most 64.
    uint8_t upload_score(uint64_t writer, uint64_t user, uint64_t board, uint8_t method, int32_t score,
                         const std::vector<int32_t>& details, UploadOutcome* outcome);
    // Global ranks first to last (from 1), ranks around the user (first and
    // last relative to the user's own), or the user and friends; at most
    // max_board_entries entries, ranks cut at the board's ends.
    uint8_t download_entries(uint64_t user, uint64_t board, uint8_t kind, int32_t first, int32_t last, int32_t* total,
                             std::vector<online_protocol::BoardEntry>* entries);

    // Makes the game's boards and definitions those of the store: boards
    // are created or take the given sort and display, and the definitions
    // become exactly the given ones.
    bool install_records(const GameRecords& records);
    // Adds stats and achievements not yet defined; existing ones stay.
    // With the game's records given, only names them as they are.
    uint8_t define_stats(const std::vector<online_protocol::StatValue>& definitions);
    // Every defined stat and achievement with the user's value or its
    // default.
    uint8_t get_user_stats(uint64_t user, std::vector<online_protocol::StatValue>* values);
    // All or nothing: every name must be defined with that kind, and
    // achievements are 0 or 1.
    uint8_t store_user_stats(uint64_t writer, uint64_t user, const std::vector<online_protocol::StatValue>& values);

    // Replaces the file; result_limit_reached beyond the user's files or
    // bytes. A store holding all the bytes it may reclaims the files of
    // accounts away (see remote_files.cpp); result_full when none are left.
    uint8_t write_file(uint64_t user, const std::string& name, const std::string& data, int64_t now);
    uint8_t read_file(uint64_t user, const std::string& name, std::string* data);
    // The user logged on now: whose files are the longest away, and whether
    // it came back since its first file, order their reclaiming.
    bool note_log_on(uint64_t user, int64_t now);

    uint8_t add_friend(uint64_t user, uint64_t friend_user);
    // Adds the user of that name (names are not unique: of several, the one
    // connected now); the user added goes to *friend_user, and a refusal's
    // reason (online_protocol::FriendRefusal) to *reason.
    uint8_t add_friend_named(uint64_t user, const std::string& name, uint64_t* friend_user, uint8_t* reason);

    // Orders the board's scores by its sort again and counts its places
    // anew (for a board whose sort changed, or scores written around the
    // service); outside a transaction it is a statement at a time.
    bool rebuild_places(uint64_t board);

private:
    bool read_board(uint64_t board, BoardInfo* info, bool* found, bool with_count);
    // Rows of user, score, details, place and name.
    bool read_rows(const std::string& sql, const std::vector<SqlValue>& parameters, bool ranked_from_first,
                   std::vector<online_protocol::BoardEntry>* entries);

    // Adds growth to the store's file bytes unless that passes store_bytes.
    bool count_file_bytes(int64_t growth, bool* counted);
    // Removes files of accounts away until needed bytes more fit in the
    // store; *made_room false when no account was left to reclaim.
    bool reclaim_files(uint64_t writer, int64_t needed, bool* made_room);
    // A read's statements in one view of the store.
    bool begin_read();
    // Within the caller's transaction, once the score row moved: the board's
    // blocks count a score at the key, or no longer.
    bool count_in_place(uint64_t board, const PlaceKey& key);
    bool count_out_of_place(uint64_t board, const PlaceKey& key);
    // The board's blocks in order, with the scores before each.
    bool board_blocks(uint64_t board, std::vector<PlaceBlock>* blocks);
    // Scores from low up to (not with) key.
    bool count_between(uint64_t board, const PlaceKey& low, const PlaceKey& key, int64_t* count);
    // The place from 1 of a score at the key.
    bool place_of(uint64_t board, const PlaceKey& key, int64_t* place);
    bool places_of(uint64_t board, const std::vector<PlaceKey>& keys, std::vector<int64_t>* places);
    // At most count entries from the place on, ranked from it.
    bool rows_from(uint64_t board, int64_t place, int64_t count, std::vector<online_protocol::BoardEntry>* entries);

    ScoreLimits limits_;
};

}  // namespace zolt::online_service
