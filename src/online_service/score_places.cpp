// The places of a board's scores, counted by blocks (see score_places.h).
#include <algorithm>

#include "online_service/score_places.h"
#include "online_service/score_store.h"

namespace zolt::online_service {
namespace {

using namespace online_protocol;

int64_t as_sql(uint64_t id) {
    return static_cast<int64_t>(id);
}

// Finds the block a position falls in. The pairs compare by key first and then by upload, so with
// blocks starting at (-900, 12) and (-500, 40) the position (-500, 39) still belongs to the first.
const std::string find_home =
    "SELECT low_key, low_uploaded, entries FROM score_blocks WHERE board_id = $1 AND (low_key, low_uploaded) <= ($2, "
    "$3) ORDER BY low_key DESC, low_uploaded DESC LIMIT 1";

}  // namespace

// Must agree with place_key_of: upload_score stores the key computed in C++, while rebuild_places
// computes it with this text. The column is pasted in as it stands, so a bracketed subquery serves
// as well.
std::string place_key_sql(const std::string& sort_column) {
    return "CASE WHEN " + sort_column + " = " + std::to_string(sort_ascending) + " THEN score ELSE -score END";
}

// Numbers a board's scores in place order and keeps rows 1, 257, 513 and so on, each opening a
// block. A block's count is 256 or what is left: 600 scores give 256, 256 and 600 - 513 + 1 = 88.
// Row 1 starts at lowest_place_key instead of its own key, so that a better score arriving later
// still finds a block. A board without scores gets no row.
std::string cut_blocks_sql(const std::string& filter) {
    const std::string block = std::to_string(block_scores);
    return "INSERT INTO score_blocks (board_id, low_key, low_uploaded, entries) SELECT board_id, CASE WHEN n = 1 THEN " +
           std::to_string(lowest_place_key) +
           " ELSE place_key END, CASE WHEN n = 1 THEN 0 ELSE uploaded END, CASE WHEN total - n + 1 < " + block +
           " THEN total - n + 1 ELSE " + block +
           " END FROM (SELECT board_id, place_key, uploaded, ROW_NUMBER() OVER (PARTITION BY board_id ORDER BY "
           "place_key, uploaded) AS n, COUNT(*) OVER (PARTITION BY board_id) AS total FROM scores " +
           filter + ") numbered WHERE (n - 1) % " + block + " = 0";
}

bool ScoreStore::begin_read() {
    // One view of the board for every statement of a read: SQLite's read
    // transaction holds its snapshot, PostgreSQL's must be asked for one.
    return run(std::string(database().kind()) == "postgres" ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
                                                            : "BEGIN",
               {});
}

// Runs in the writer's transaction after the score's row is written, since a split looks for the
// middle among the stored scores and must find the new one there.
bool ScoreStore::count_in_place(uint64_t board, const PlaceKey& key) {
    SqlRows home;
    if (!run(find_home, {as_sql(board), key.key, key.uploaded}, &home)) {
        return false;
    }
    if (home.rows.empty()) {
        return run("INSERT INTO score_blocks (board_id, low_key, low_uploaded, entries) VALUES ($1, $2, 0, 1)",
                   {as_sql(board), lowest_place_key});
    }
    const int64_t low_key = home.integer(0, 0);
    const int64_t low_uploaded = home.integer(0, 1);
    const int64_t entries = home.integer(0, 2) + 1;
    // The count includes the new score: 512 is still kept whole, 513 is split into 256 and 257.
    if (entries <= max_block_scores) {
        return run("UPDATE score_blocks SET entries = $4 WHERE board_id = $1 AND low_key = $2 AND low_uploaded = $3",
                   {as_sql(board), low_key, low_uploaded, entries});
    }
    // Split at the middle score: the upper half starts a block of its own.
    const int64_t lower = entries / 2;
    SqlRows middle;
    // Skipping the lower half from the block's start lands on the first score of the upper one. No
    // row means that the count and the scores disagree, which is treated as a failure.
    if (!run("SELECT place_key, uploaded FROM scores WHERE board_id = $1 AND (place_key, uploaded) >= ($2, $3) ORDER "
             "BY place_key, uploaded LIMIT 1 OFFSET $4",
             {as_sql(board), low_key, low_uploaded, lower}, &middle) ||
        middle.rows.size() != 1) {
        return false;
    }
    return run("UPDATE score_blocks SET entries = $4 WHERE board_id = $1 AND low_key = $2 AND low_uploaded = $3",
               {as_sql(board), low_key, low_uploaded, lower}) &&
           run("INSERT INTO score_blocks (board_id, low_key, low_uploaded, entries) VALUES ($1, $2, $3, $4)",
               {as_sql(board), middle.integer(0, 0), middle.integer(0, 1), entries - lower});
}

// Takes the position the score had, not its new one. Only the blocks are read and changed here, so
// it works after the score's row has been overwritten.
bool ScoreStore::count_out_of_place(uint64_t board, const PlaceKey& key) {
    SqlRows home;
    if (!run(find_home, {as_sql(board), key.key, key.uploaded}, &home)) {
        return false;
    }
    if (home.rows.empty()) {
        return true;
    }
    const int64_t low_key = home.integer(0, 0);
    const int64_t low_uploaded = home.integer(0, 1);
    const int64_t entries = std::max<int64_t>(home.integer(0, 2) - 1, 0);
    // The first block is never merged away, because it catches the positions below every other
    // start.
    if (low_key != lowest_place_key) {
        SqlRows before;
        if (!run("SELECT low_key, low_uploaded, entries FROM score_blocks WHERE board_id = $1 AND (low_key, "
                 "low_uploaded) < ($2, $3) ORDER BY low_key DESC, low_uploaded DESC LIMIT 1",
                 {as_sql(board), low_key, low_uploaded}, &before)) {
            return false;
        }
        // Merging stops at 256 although splitting starts above 512, so a merged block has room to
        // grow before it is split again. With 200 scores in the block before, a block shrunk to 56
        // is merged and one of 57 stays.
        if (!before.rows.empty() && before.integer(0, 2) + entries <= block_scores) {
            return run("DELETE FROM score_blocks WHERE board_id = $1 AND low_key = $2 AND low_uploaded = $3",
                       {as_sql(board), low_key, low_uploaded}) &&
                   run("UPDATE score_blocks SET entries = entries + $4 WHERE board_id = $1 AND low_key = $2 AND "
                       "low_uploaded = $3",
                       {as_sql(board), before.integer(0, 0), before.integer(0, 1), entries});
        }
    }
    return run("UPDATE score_blocks SET entries = $4 WHERE board_id = $1 AND low_key = $2 AND low_uploaded = $3",
               {as_sql(board), low_key, low_uploaded, entries});
}

// The new sort must already be in boards, because the keys are computed from it. The keys come
// before the cut, which orders by them. The caller's transaction holds the three steps together.
bool ScoreStore::rebuild_places(uint64_t board) {
    return run("UPDATE scores SET place_key = " + place_key_sql("(SELECT sort FROM boards WHERE id = $1)") +
                   " WHERE board_id = $1",
               {as_sql(board)}) &&
           run("DELETE FROM score_blocks WHERE board_id = $1", {as_sql(board)}) &&
           run(cut_blocks_sql("WHERE board_id = $1"), {as_sql(board)});
}

// The running sum includes the block itself, so its own count is taken off: blocks of 256, 256 and
// 88 give 0, 256 and 512. places_of searches the result and needs it sorted by start.
bool ScoreStore::board_blocks(uint64_t board, std::vector<PlaceBlock>* blocks) {
    SqlRows rows;
    if (!run("SELECT low_key, low_uploaded, CAST(SUM(entries) OVER (ORDER BY low_key, low_uploaded) AS BIGINT) - "
             "entries FROM score_blocks WHERE board_id = $1 ORDER BY low_key, low_uploaded",
             {as_sql(board)}, &rows)) {
        return false;
    }
    blocks->clear();
    for (size_t row = 0; row < rows.rows.size(); ++row) {
        blocks->push_back({{rows.integer(row, 0), rows.integer(row, 1)}, rows.integer(row, 2)});
    }
    return true;
}

// The range includes low and leaves out key, so a score is not counted before itself.
bool ScoreStore::count_between(uint64_t board, const PlaceKey& low, const PlaceKey& key, int64_t* count) {
    SqlRows rows;
    if (!run("SELECT count(*) FROM scores WHERE board_id = $1 AND (place_key, uploaded) >= ($2, $3) AND (place_key, "
             "uploaded) < ($4, $5)",
             {as_sql(board), low.key, low.uploaded, key.key, key.uploaded}, &rows)) {
        return false;
    }
    *count = rows.integer(0, 0);
    return true;
}

// Gets the home block and the sum before it in one statement, then counts inside the block. With
// 512 scores in earlier blocks and 10 ahead in its own, the place is 1 + 512 + 10 = 523.
bool ScoreStore::place_of(uint64_t board, const PlaceKey& key, int64_t* place) {
    SqlRows home;
    if (!run("SELECT h.low_key, h.low_uploaded, COALESCE((SELECT CAST(SUM(b.entries) AS BIGINT) FROM score_blocks b "
             "WHERE b.board_id = $1 AND (b.low_key, b.low_uploaded) < (h.low_key, h.low_uploaded)), 0) FROM "
             "score_blocks h WHERE h.board_id = $1 AND (h.low_key, h.low_uploaded) <= ($2, $3) ORDER BY h.low_key "
             "DESC, h.low_uploaded DESC LIMIT 1",
             {as_sql(board), key.key, key.uploaded}, &home)) {
        return false;
    }
    PlaceBlock block;
    if (!home.rows.empty()) {
        block = {{home.integer(0, 0), home.integer(0, 1)}, home.integer(0, 2)};
    } else {
        block.low = {lowest_place_key, 0};
    }
    int64_t within = 0;
    if (!count_between(board, block.low, key, &within)) {
        return false;
    }
    *place = 1 + block.before + within;
    return true;
}

// Loads the blocks once and searches them in memory, so each key adds one count within a block.
// The places come out in the order of the keys, by which the caller matches them to its rows.
bool ScoreStore::places_of(uint64_t board, const std::vector<PlaceKey>& keys, std::vector<int64_t>* places) {
    std::vector<PlaceBlock> blocks;
    if (!board_blocks(board, &blocks)) {
        return false;
    }
    places->clear();
    for (const PlaceKey& key : keys) {
        // The last block starting at or before the key.
        auto after = std::upper_bound(blocks.begin(), blocks.end(), key,
                                      [](const PlaceKey& k, const PlaceBlock& b) { return k < b.low; });
        const PlaceBlock home = after == blocks.begin() ? PlaceBlock{{lowest_place_key, 0}, 0} : *(after - 1);
        int64_t within = 0;
        if (!count_between(board, home.low, key, &within)) {
            return false;
        }
        places->push_back(1 + home.before + within);
    }
    return true;
}

bool ScoreStore::rows_from(uint64_t board, int64_t place, int64_t count, std::vector<BoardEntry>* entries) {
    entries->clear();
    if (count <= 0 || place < 1) {
        return true;
    }
    // The last block with fewer scores before it than the place: the
    // place's score lies in it, a walk of less than a block from its start.
    SqlRows start;
    // With 0, 256 and 512 scores before the blocks, place 256 picks the first block and skips 255
    // rows, while place 257 picks the second and skips none. A place past the end picks the last
    // block and finds no rows.
    if (!run("SELECT low_key, low_uploaded, before FROM (SELECT low_key, low_uploaded, CAST(SUM(entries) OVER (ORDER "
             "BY low_key, low_uploaded) AS BIGINT) - entries AS before FROM score_blocks WHERE board_id = $1) b WHERE "
             "before < $2 ORDER BY low_key DESC, low_uploaded DESC LIMIT 1",
             {as_sql(board), place}, &start)) {
        return false;
    }
    if (start.rows.empty()) {
        return true;
    }
    // Each row carries the first place, and read_rows adds the row's index to it. The limit may
    // run on into later blocks, as only the start is tied to one.
    return read_rows(
        "SELECT s.user_id, s.score, s.details, $5, COALESCE((SELECT name FROM users WHERE id = s.user_id), '') FROM "
        "scores s WHERE s.board_id = $1 AND (s.place_key, s.uploaded) >= ($2, $3) ORDER BY s.place_key, s.uploaded "
        "LIMIT $4 OFFSET $6",
        {as_sql(board), start.integer(0, 0), start.integer(0, 1), count, place, place - 1 - start.integer(0, 2)}, true,
        entries);
}

}  // namespace zolt::online_service
