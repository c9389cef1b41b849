/*
 * Keeps leaderboards, stats and friend lists in SQL and answers mostly with the protocol's result
 * codes. Work of several statements runs between begin and commit and leaves early through fail or
 * rollback, so that a refused request changes nothing. An upload writes the score's row and then
 * moves the counts of the board's blocks in the same transaction; downloads and ranks rely on
 * those counts to find places. Reads that need several statements to agree run under begin_read
 * instead. Names and details read from the database are checked or bounded again before they go
 * into an entry.
 */
#include "online_service/score_store.h"

#include <algorithm>
#include <cstdlib>

#include "online_service/protocol/user_names.h"

namespace zolt::online_service {
namespace {

using namespace online_protocol;

// SQL integers are signed, so an id with its top bit set is stored as a negative number. The cast
// back to uint64_t on reading restores the same id.
int64_t as_sql(uint64_t id) {
    return static_cast<int64_t>(id);
}

// Details are stored as one text, such as "3,-1,20"; no details give an empty text, which
// split_details turns back into an empty list.
std::string join_details(const std::vector<int32_t>& details) {
    std::string text;
    for (size_t index = 0; index < details.size(); ++index) {
        if (index != 0) {
            text.push_back(',');
        }
        text += std::to_string(details[index]);
    }
    return text;
}

// Reads at most max_score_details numbers, so a longer stored text is cut rather than refused.
std::vector<int32_t> split_details(const std::string& text) {
    std::vector<int32_t> details;
    const char* at = text.c_str();
    while (*at != '\0' && details.size() < max_score_details) {
        char* end = nullptr;
        details.push_back(static_cast<int32_t>(std::strtol(at, &end, 10)));
        at = *end == ',' ? end + 1 : end;
        // A character that is neither part of a number nor a comma ends the list: "7x" gives just
        // 7. Without this the loop would stay on that character and add zeros up to the limit.
        if (end == at && *end != '\0') {
            break;
        }
    }
    return details;
}

// The comparison is strict, so an equal score is not better and the earlier upload keeps its
// place. Everything but sort_ascending counts as highest first, as in place_key_of, so that the
// test and the order agree.
const char* better_than(const BoardInfo& board) {
    return board.sort == sort_ascending ? "<" : ">";
}

// Names the protocol cannot carry are left out rather than refused.
std::string shown_name(const std::string& name) {
    return name.size() <= max_name_size && is_clean_text(name) ? name : std::string();
}


}  // namespace

// Unlike shown_name this refuses an empty name, as boards and stats are looked up by theirs.
bool is_clean_name(const std::string& name) {
    return !name.empty() && name.size() <= max_name_size && is_clean_text(name);
}

// False means the query failed; a missing board returns true with found unset and info untouched.
// Without with_count a constant 0 takes the count's column, which spares an upload the sum over
// the blocks.
bool ScoreStore::read_board(uint64_t board, BoardInfo* info, bool* found, bool with_count) {
    SqlRows rows;
    // The count is the sum of the board's blocks.
    if (!run(with_count ? "SELECT id, name, sort, display, COALESCE((SELECT CAST(SUM(entries) AS BIGINT) FROM "
                          "score_blocks WHERE board_id = $1), 0) FROM boards WHERE id = $1"
                        : "SELECT id, name, sort, display, 0 FROM boards WHERE id = $1",
             {as_sql(board)}, &rows)) {
        return false;
    }
    *found = !rows.rows.empty();
    if (*found) {
        info->id = board;
        info->name = rows.text(0, 1);
        info->sort = static_cast<uint8_t>(rows.integer(0, 2));
        info->display = static_cast<uint8_t>(rows.integer(0, 3));
        info->entry_count = static_cast<int32_t>(rows.integer(0, 4));
    }
    return true;
}

// Looks a board up by name and, when the sort is not sort_find_only and clients may define boards,
// creates it first. The display is checked only when a sort is given, since a plain search has no
// use for it.
uint8_t ScoreStore::find_leaderboard(const std::string& name, uint8_t sort, uint8_t display, BoardInfo* board) {
    if (!is_clean_name(name) || sort > sort_descending ||
        (sort != sort_find_only && (display < display_numeric || display > display_milliseconds))) {
        return result_invalid;
    }
    SqlRows rows;
    if (!begin()) {
        return fail();
    }
    if (sort != sort_find_only && limits_.clients_define) {
        // Two processes may create the same board at once: the name decides.
        SqlRows exists;
        // Looked up before the insert so that a request for an existing board does not use up a
        // number of the counter.
        if (!run("SELECT id FROM boards WHERE name = $1", {name}, &exists)) {
            return fail();
        }
        if (exists.rows.empty()) {
            int64_t id = 0;
            SqlRows counter;
            if (!run("UPDATE counters SET value = value + 1 WHERE name = 'board' RETURNING value", {}, &counter) ||
                counter.rows.size() != 1) {
                return fail();
            }
            id = counter.integer(0, 0);
            // If another process inserted the name since the lookup, this does nothing and the
            // number just drawn stays unused. The select below then reads the row that won, so
            // both callers get the same id, sort and display.
            if (!run("INSERT INTO boards (id, name, sort, display) VALUES ($1, $2, $3, $4) ON CONFLICT (name) DO "
                     "NOTHING",
                     {id, name, int64_t{sort}, int64_t{display}})) {
                return fail();
            }
        }
    }
    if (!run("SELECT id, sort, display FROM boards WHERE name = $1", {name}, &rows)) {
        return fail();
    }
    // Reached by a plain search, or when clients may not define boards, for a name nobody has
    // created.
    if (rows.rows.empty()) {
        rollback();
        return result_not_found;
    }
    board->id = static_cast<uint64_t>(rows.integer(0, 0));
    board->name = name;
    board->sort = static_cast<uint8_t>(rows.integer(0, 1));
    board->display = static_cast<uint8_t>(rows.integer(0, 2));
    SqlRows count;
    // A board without scores has no blocks, and the sum over no rows is NULL, hence the COALESCE
    // to 0.
    if (!run("SELECT COALESCE(CAST(SUM(entries) AS BIGINT), 0) FROM score_blocks WHERE board_id = $1",
             {as_sql(board->id)}, &count) ||
        !commit()) {
        return fail();
    }
    board->entry_count = static_cast<int32_t>(count.integer(0, 0));
    return result_ok;
}

// Draws an upload number, writes the row, moves the block counts and commits, then reads the rank
// in a transaction of its own. A user may only upload for itself. The result is ok even when the
// score was kept as it was; outcome->changed tells the two apart.
uint8_t ScoreStore::upload_score(uint64_t writer, uint64_t user, uint64_t board, uint8_t method, int32_t score,
                                 const std::vector<int32_t>& details, UploadOutcome* outcome) {
    if (writer != user) {
        return result_not_allowed;
    }
    if ((method != upload_keep_best && method != upload_force_update) || details.size() > max_score_details) {
        return result_invalid;
    }
    BoardInfo info;
    bool found = false;
    if (!begin() || !read_board(board, &info, &found, false)) {
        return fail();
    }
    if (!found) {
        rollback();
        return result_not_found;
    }
    SqlRows counter;
    // The number breaks ties: of two equal scores the one uploaded first has the lower number and
    // the better place. On PostgreSQL the updated row stays locked until the transaction ends, so
    // uploads take turns from here on and do not change the block counts at the same time.
    if (!run("UPDATE counters SET value = value + 1 WHERE name = 'upload' RETURNING value", {}, &counter) ||
        counter.rows.size() != 1) {
        return fail();
    }
    const int64_t uploaded = counter.integer(0, 0);
    SqlRows old;
    // The old position must be read before the insert overwrites it, because count_out_of_place
    // needs it to find the block the score was counted in.
    if (!run("SELECT place_key, uploaded FROM scores WHERE board_id = $1 AND user_id = $2", {as_sql(board), as_sql(user)},
             &old)) {
        return fail();
    }
    const PlaceKey key{place_key_of(info.sort, score), uploaded};
    std::string sql =
        "INSERT INTO scores (board_id, user_id, score, details, uploaded, place_key) VALUES ($1, $2, $3, $4, $5, $6) "
        "ON CONFLICT (board_id, user_id) DO UPDATE SET score = excluded.score, details = excluded.details, "
        "uploaded = excluded.uploaded, place_key = excluded.place_key";
    // The condition applies only to the update, so a user's first score is always inserted. On a
    // board with the highest first and 900 stored, uploading 950 replaces it, while another 900
    // changes nothing and keeps the older upload number.
    if (method == upload_keep_best) {
        sql += std::string(" WHERE excluded.score ") + better_than(info) + " scores.score";
    }
    SqlRows inserted;
    if (!run(sql, {as_sql(board), as_sql(user), int64_t{score}, join_details(details), uploaded, key.key},
             &inserted)) {
        return fail();
    }
    outcome->changed = inserted.changed > 0;
    // The old position is taken out before the new one is counted in, since a split in
    // count_in_place divides the block by its count and needs that to match the stored rows. An
    // upload that changed nothing must leave the counts alone, or its score would be counted
    // twice.
    if (outcome->changed &&
        ((!old.rows.empty() && !count_out_of_place(board, {old.integer(0, 0), old.integer(0, 1)})) ||
         !count_in_place(board, key))) {
        return fail();
    }
    if (!commit()) {
        return fail();
    }
    // Read once the upload is committed, so that the upload counter, which
    // orders every process's uploads, is held for the writes alone.
    SqlRows mine;
    int64_t place = 0;
    // The position is read again rather than taken from key: a keep-best upload may have left the
    // old row, and another upload may have followed the commit. Row and place are read in one view
    // so that they belong together.
    const bool placed =
        begin_read() &&
        run("SELECT place_key, uploaded FROM scores WHERE board_id = $1 AND user_id = $2",
            {as_sql(board), as_sql(user)}, &mine) &&
        mine.rows.size() == 1 && place_of(board, {mine.integer(0, 0), mine.integer(0, 1)}, &place) && commit();
    // The score is already committed, so a failed read does not turn the upload into an error; the
    // rank is reported as 0 instead.
    if (!placed) {
        rollback();
    }
    outcome->rank = placed ? static_cast<int32_t>(place) : 0;
    return result_ok;
}

// The query must select user, score, details, rank and name in this order, as the columns are read
// by position. With ranked_from_first and a first place of 11, the rows get 11, 12, 13 and so on.
// The old entries are cleared only once the query has succeeded.
bool ScoreStore::read_rows(const std::string& sql, const std::vector<SqlValue>& parameters, bool ranked_from_first,
                           std::vector<BoardEntry>* entries) {
    SqlRows rows;
    if (!run(sql, parameters, &rows)) {
        return false;
    }
    entries->clear();
    for (size_t row = 0; row < rows.rows.size(); ++row) {
        BoardEntry entry;
        entry.user = static_cast<uint64_t>(rows.integer(row, 0));
        entry.score = static_cast<int32_t>(rows.integer(row, 1));
        entry.details = split_details(rows.text(row, 2));
        // Either each row's own place, or the first row's place and the
        // rest following it.
        entry.rank = static_cast<int32_t>(rows.integer(row, 3) + (ranked_from_first ? static_cast<int64_t>(row) : 0));
        entry.name = shown_name(rows.text(row, 4));
        entries->push_back(std::move(entry));
    }
    return true;
}

// Kinds other than friends take a range from first to last: places on the board, or offsets from
// the user's own place. A friends range ignores both numbers, so an empty range is refused only
// for the others.
uint8_t ScoreStore::download_entries(uint64_t user, uint64_t board, uint8_t kind, int32_t first, int32_t last,
                                     int32_t* total, std::vector<BoardEntry>* entries) {
    if (kind > range_friends || (kind != range_friends && last < first)) {
        return result_invalid;
    }
    BoardInfo info;
    bool found = false;
    if (!read_board(board, &info, &found, true)) {
        return result_unavailable;
    }
    if (!found) {
        return result_not_found;
    }
    *total = info.entry_count;
    // At most a download's worth of entries from the first asked.
    const int64_t end = std::min<int64_t>(last, int64_t{first} + static_cast<int64_t>(max_board_entries) - 1);
    // Each read's statements see one view of the board, so that its ranks
    // agree even while other processes upload; places are counted by
    // blocks, never by walking the scores before them.
    if (!begin_read()) {
        rollback();
        return result_unavailable;
    }
    bool ok = false;
    switch (kind) {
    case range_global: {
        // Places below 1 are dropped and not made up for at the other end: from -4 to 5 yields
        // places 1 to 5.
        const int64_t from = std::max<int64_t>(first, 1);
        ok = rows_from(board, from, end - from + 1, entries);
        break;
    }
    case range_around_user: {
        SqlRows mine;
        int64_t place = 0;
        ok = run("SELECT place_key, uploaded FROM scores WHERE board_id = $1 AND user_id = $2",
                 {as_sql(board), as_sql(user)}, &mine);
        entries->clear();
        // A user without a score on the board has nothing to be around, so the answer is ok with
        // no entries.
        if (ok && !mine.rows.empty()) {
            ok = place_of(board, {mine.integer(0, 0), mine.integer(0, 1)}, &place);
            // The offsets are added to the user's place: at place 3, from -4 to 5 would start at
            // -1, is raised to 1 and ends at 8, so the count is 3 + 5 - 1 + 1 = 8.
            const int64_t from = std::max<int64_t>(place + first, 1);
            ok = ok && rows_from(board, from, place + end - from + 1, entries);
        }
        break;
    }
    default: {
        // The user and its friends, best first; each score found by its
        // key (a plain IN lets SQLite walk the whole board in order).
        SqlRows listed;
        // The UNION adds the user itself and drops duplicates, so a user has one row at most. The
        // joins run from the friend list to the scores, and friends without a score on this board
        // drop out.
        ok = run("SELECT s.user_id, s.score, s.details, s.place_key, s.uploaded, COALESCE((SELECT name FROM users WHERE "
                 "id = s.user_id), '') FROM (SELECT $2 AS id UNION SELECT friend_id FROM friends WHERE user_id = $2) f "
                 "CROSS JOIN scores s WHERE s.board_id = $1 AND s.user_id = f.id ORDER BY s.place_key, s.uploaded LIMIT " +
                     std::to_string(max_board_entries),
                 {as_sql(board), as_sql(user)}, &listed);
        std::vector<PlaceKey> keys;
        // The loops test ok as well, so a failed query falls through to the shared rollback below
        // without reading its rows.
        for (size_t row = 0; ok && row < listed.rows.size(); ++row) {
            keys.push_back({listed.integer(row, 3), listed.integer(row, 4)});
        }
        std::vector<int64_t> places;
        ok = ok && places_of(board, keys, &places);
        entries->clear();
        for (size_t row = 0; ok && row < listed.rows.size(); ++row) {
            BoardEntry entry;
            entry.user = static_cast<uint64_t>(listed.integer(row, 0));
            entry.score = static_cast<int32_t>(listed.integer(row, 1));
            entry.details = split_details(listed.text(row, 2));
            // places_of returns one place for each key in the same order, so the row's index fits
            // both lists. These are places on the whole board, not among the friends.
            entry.rank = static_cast<int32_t>(places[row]);
            entry.name = shown_name(listed.text(row, 5));
            entries->push_back(std::move(entry));
        }
        break;
    }
    }
    if (!ok || !commit()) {
        rollback();
        return result_unavailable;
    }
    return result_ok;
}

// Puts the game's own boards and stats in place in one transaction, so a failure partway leaves
// the earlier definitions standing. Running it again with the same records finds the boards by
// name and does not create them twice.
bool ScoreStore::install_records(const GameRecords& records) {
    SqlRows rows;
    if (!begin()) {
        rollback();
        return false;
    }
    for (const BoardDefinition& board : records.boards) {
        if (!run("SELECT id, sort FROM boards WHERE name = $1", {board.name}, &rows)) {
            rollback();
            return false;
        }
        // A board someone made before keeps its scores but takes the game's
        // sort and display.
        bool ok = true;
        if (rows.rows.empty()) {
            SqlRows counter;
            ok = run("UPDATE counters SET value = value + 1 WHERE name = 'board' RETURNING value", {}, &counter) &&
                 counter.rows.size() == 1 &&
                 run("INSERT INTO boards (id, name, sort, display) VALUES ($1, $2, $3, $4)",
                     {counter.integer(0, 0), board.name, int64_t{board.sort}, int64_t{board.display}});
        } else {
            ok = run("UPDATE boards SET sort = $2, display = $3 WHERE name = $1",
                     {board.name, int64_t{board.sort}, int64_t{board.display}});
            // A board whose sort changed orders its scores anew.
            ok = ok && (rows.integer(0, 1) == board.sort || rebuild_places(static_cast<uint64_t>(rows.integer(0, 0))));
        }
        if (!ok) {
            rollback();
            return false;
        }
    }
    // Definitions others made are gone; the game's replace what they named.
    if (!run("DELETE FROM stat_definitions", {})) {
        rollback();
        return false;
    }
    for (const StatDefinition& stat : records.stats) {
        if (!run("INSERT INTO stat_definitions (name, kind, default_value, min_value, max_value) VALUES ($1, $2, $3, "
                 "$4, $5)",
                 {stat.name, int64_t{stat.kind}, int64_t{stat.default_value}, int64_t{stat.lowest},
                  int64_t{stat.highest}})) {
            rollback();
            return false;
        }
    }
    if (!commit()) {
        rollback();
        return false;
    }
    return true;
}

// Definitions are checked before the transaction begins, so an invalid one costs no database work.
// An achievement's default can only be 0 or 1.
uint8_t ScoreStore::define_stats(const std::vector<StatValue>& definitions) {
    for (const StatValue& definition : definitions) {
        if (!is_clean_name(definition.name) ||
            (definition.kind != stat_integer && definition.kind != stat_achievement) ||
            (definition.kind == stat_achievement && definition.value != 0 && definition.value != 1)) {
            return result_invalid;
        }
    }
    SqlRows count;
    if (!begin()) {
        return fail();
    }
    if (!limits_.clients_define) {
        // The game's definitions are fixed: a client may only name them as
        // they are.
        for (const StatValue& definition : definitions) {
            // Only the name and kind must match; the default a client sends is neither compared
            // nor stored here. One unknown name refuses the whole request.
            if (!run("SELECT kind FROM stat_definitions WHERE name = $1", {definition.name}, &count)) {
                return fail();
            }
            if (count.rows.empty() || count.integer(0, 0) != definition.kind) {
                rollback();
                return result_not_allowed;
            }
        }
        return commit() ? uint8_t{result_ok} : fail();
    }
    // A stat that already exists keeps its kind and default, and the request still succeeds.
    for (const StatValue& definition : definitions) {
        if (!run("INSERT INTO stat_definitions (name, kind, default_value) VALUES ($1, $2, $3) ON CONFLICT (name) DO "
                 "NOTHING",
                 {definition.name, int64_t{definition.kind}, int64_t{definition.value}})) {
            return fail();
        }
    }
    if (!run("SELECT count(*) FROM stat_definitions", {}, &count)) {
        return fail();
    }
    // Counted after the inserts, so names that already existed do not count twice. With 98 stats,
    // 5 new names and a limit of 100, the count is 103 and the rollback removes all 5.
    if (count.integer(0, 0) > limits_.definitions) {
        rollback();
        return result_limit_reached;
    }
    return commit() ? result_ok : fail();
}

// Lists the defined stats, with the default where the user has stored no value. The list is cut at
// max_stat_values in the order of the names, and a value whose definition is gone does not appear.
uint8_t ScoreStore::get_user_stats(uint64_t user, std::vector<StatValue>* values) {
    SqlRows rows;
    if (!run("SELECT d.name, d.kind, COALESCE(u.value, d.default_value) FROM stat_definitions d LEFT JOIN user_stats "
             "u ON u.user_id = $1 AND u.name = d.name ORDER BY d.name",
             {as_sql(user)}, &rows)) {
        return result_unavailable;
    }
    values->clear();
    for (size_t row = 0; row < rows.rows.size() && row < max_stat_values; ++row) {
        values->push_back({rows.text(row, 0), static_cast<uint8_t>(rows.integer(row, 1)),
                           static_cast<int32_t>(rows.integer(row, 2))});
    }
    return result_ok;
}

// Stores all the values or none: an unknown stat, a wrong kind or a value out of range rolls back
// those written before it. A user may only store its own.
uint8_t ScoreStore::store_user_stats(uint64_t writer, uint64_t user, const std::vector<StatValue>& values) {
    if (writer != user) {
        return result_not_allowed;
    }
    if (!begin()) {
        return fail();
    }
    for (const StatValue& value : values) {
        SqlRows definition;
        if (!run("SELECT kind, min_value, max_value FROM stat_definitions WHERE name = $1", {value.name},
                 &definition)) {
            return fail();
        }
        if (definition.rows.empty()) {
            rollback();
            return result_not_found;
        }
        // Both limits are allowed values themselves. An achievement must be 0 or 1 as well,
        // whatever limits its definition has.
        if (definition.integer(0, 0) != value.kind || value.value < definition.integer(0, 1) ||
            value.value > definition.integer(0, 2) ||
            (value.kind == stat_achievement && value.value != 0 && value.value != 1)) {
            rollback();
            return result_invalid;
        }
        if (!run("INSERT INTO user_stats (user_id, name, value) VALUES ($1, $2, $3) ON CONFLICT (user_id, name) DO "
                 "UPDATE SET value = excluded.value",
                 {as_sql(user), value.name, int64_t{value.value}})) {
            return fail();
        }
    }
    return commit() ? result_ok : fail();
}

// Adds the friend to the user's list only; the other user's list is not touched. Each statement
// stands alone, as the insert checks the limit itself and nothing after it writes.
uint8_t ScoreStore::add_friend(uint64_t user, uint64_t friend_user) {
    if (friend_user == user) {
        return result_invalid;
    }
    SqlRows known;
    if (!run("SELECT 1 FROM users WHERE id = $1", {as_sql(friend_user)}, &known)) {
        return result_unavailable;
    }
    if (known.rows.empty()) {
        return result_not_found;
    }
    // A list is bounded like every list the service sends; one already on
    // it is added again without harm.
    SqlRows added;
    if (!run("INSERT INTO friends (user_id, friend_id) SELECT $1, $2 WHERE (SELECT COUNT(*) FROM friends WHERE "
             "user_id = $1) < $3 ON CONFLICT (user_id, friend_id) DO NOTHING",
             {as_sql(user), as_sql(friend_user), static_cast<int64_t>(max_friends)}, &added)) {
        return result_unavailable;
    }
    // No change means either that the list is full or that the friend was on it before; the next
    // query tells the two apart, so adding a listed friend to a full list still answers ok.
    if (added.changed > 0) {
        return result_ok;
    }
    SqlRows listed;
    if (!run("SELECT 1 FROM friends WHERE user_id = $1 AND friend_id = $2", {as_sql(user), as_sql(friend_user)},
             &listed)) {
        return result_unavailable;
    }
    return listed.rows.empty() ? uint8_t{result_limit_reached} : uint8_t{result_ok};
}

// Resolves a name or handle to one user and passes it to add_friend. The reason starts as
// friend_store_unavailable, so the early returns after a failed query need not set it, and
// friend_user stays 0 unless the friend is added.
uint8_t ScoreStore::add_friend_named(uint64_t user, const std::string& name, uint64_t* friend_user,
                                     uint8_t* reason) {
    *friend_user = 0;
    *reason = friend_store_unavailable;
    // A handle names one user whoever is connected; a bare name only when
    // no other user has it, so that an impostor never passes for a friend
    // by taking their name while they are away.
    std::string handle_name;
    uint32_t account = 0;
    SqlRows named;
    if (online_protocol::split_friend_handle(name, &handle_name, &account)) {
        // The handle's account number is compared with the low 32 bits of the user's id, and the
        // name must match as well. The asker is not excluded here, so its own handle is found and
        // refused further down.
        if (!run("SELECT id FROM users WHERE name = $1 AND (id & 4294967295) = $2", {handle_name, int64_t{account}},
                 &named)) {
            return result_unavailable;
        }
    } else if (!run("SELECT id FROM users WHERE name = $1 AND id <> $2 ORDER BY id LIMIT 2", {name, as_sql(user)},
                    &named)) {
        return result_unavailable;
    }
    const size_t count = named.rows.size();
    // A handle that finds nobody is unknown; the check for the user's own name below is meant for
    // bare names, whose query left the asker out.
    if (count == 0 && account != 0) {
        *reason = friend_name_unknown;
        return result_not_found;
    }
    if (count == 0) {
        SqlRows own;
        // Nobody else has the name, so this only decides whether the user typed its own name or
        // one that nobody has.
        if (!run("SELECT 1 FROM users WHERE id = $1 AND name = $2", {as_sql(user), name}, &own)) {
            return result_unavailable;
        }
        *reason = own.rows.empty() ? friend_name_unknown : friend_is_self;
        return own.rows.empty() ? uint8_t{result_not_found} : uint8_t{result_invalid};
    }
    // Can only be true for a handle, because the query for a bare name excludes the user.
    if (static_cast<uint64_t>(named.integer(0, 0)) == user) {
        *reason = friend_is_self;
        return result_invalid;
    }
    if (count > 1) {
        *reason = friend_name_ambiguous;
        return result_invalid;
    }
    const auto found = static_cast<uint64_t>(named.integer(0, 0));
    // The result is returned unchanged, and the branches below only add the matching reason. When
    // the store is unavailable none of them applies and the starting reason stands.
    const uint8_t added = add_friend(user, found);
    if (added == result_ok) {
        *friend_user = found;
        *reason = friend_added;
    } else if (added == result_limit_reached) {
        *reason = friend_list_full;
    } else if (added == result_not_found) {
        // Gone between the two statements.
        *reason = friend_name_unknown;
    }
    return added;
}

}  // namespace zolt::online_service
