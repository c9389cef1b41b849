// Each player's remote files. A user keeps up to its own quota; the store
// as a whole keeps about store_bytes, and a write within the writer's quota
// that finds the store full makes room by reclaiming the files of accounts
// away now: first those whose owner never came back (no log-on an hour or
// more after its first file), then the rest, the longest away first. So the
// files of accounts made only to fill the store give way to a player's.
#include "online_service/score_store.h"

namespace zolt::online_service {
namespace {

using namespace online_protocol;

// A log-on this long after an account's first file shows its owner came
// back.
constexpr int64_t came_back_after_ms = int64_t{3600} * 1000;
// Accounts looked at per statement while making room.
constexpr int64_t reclaim_batch = 16;

int64_t as_sql(uint64_t id) {
    return static_cast<int64_t>(id);
}

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

int hex_digit(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

bool from_hex(const std::string& text, std::string* bytes) {
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes->clear();
    for (size_t index = 0; index < text.size(); index += 2) {
        const int high = hex_digit(text[index]);
        const int low = hex_digit(text[index + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes->push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

}  // namespace

bool ScoreStore::note_log_on(uint64_t user, int64_t now) {
    return run("UPDATE file_owners SET last_log_on = $2, came_back = CASE WHEN $2 - since >= $3 THEN 1 ELSE came_back "
               "END WHERE user_id = $1",
               {as_sql(user), now, came_back_after_ms});
}

bool ScoreStore::count_file_bytes(int64_t growth, bool* counted) {
    SqlRows rows;
    if (!run("UPDATE counters SET value = value + $1 WHERE name = 'file_bytes' AND ($1 <= 0 OR value + $1 <= $2)",
             {growth, limits_.store_bytes}, &rows)) {
        return false;
    }
    *counted = rows.changed > 0;
    return true;
}

bool ScoreStore::reclaim_files(uint64_t writer, int64_t needed, bool* made_room) {
    *made_room = false;
    SqlRows counter;
    if (!run("SELECT value FROM counters WHERE name = 'file_bytes'", {}, &counter) || counter.rows.size() != 1) {
        return false;
    }
    int64_t to_free = counter.integer(0, 0) + needed - limits_.store_bytes;
    while (to_free > 0) {
        SqlRows owners;
        if (!run("SELECT user_id FROM file_owners o WHERE user_id <> $1 AND NOT EXISTS (SELECT 1 FROM sessions s "
                 "WHERE s.user_id = o.user_id) ORDER BY came_back, last_log_on, user_id LIMIT $2",
                 {as_sql(writer), reclaim_batch}, &owners)) {
            return false;
        }
        if (owners.rows.empty()) {
            return true;
        }
        for (size_t row = 0; row < owners.rows.size() && to_free > 0; ++row) {
            // Another process may have reclaimed the same account.
            SqlRows gone;
            const int64_t owner = owners.integer(row, 0);
            if (!run("DELETE FROM file_owners WHERE user_id = $1 RETURNING bytes", {owner}, &gone) ||
                !run("DELETE FROM remote_files WHERE user_id = $1", {owner})) {
                return false;
            }
            if (gone.rows.empty()) {
                continue;
            }
            const int64_t bytes = gone.integer(0, 0);
            if (!run("UPDATE counters SET value = value - $1 WHERE name = 'file_bytes'", {bytes})) {
                return false;
            }
            to_free -= bytes;
        }
    }
    *made_room = true;
    return true;
}

uint8_t ScoreStore::write_file(uint64_t user, const std::string& name, const std::string& data, int64_t now) {
    if (!is_clean_name(name) || data.size() > max_file_data) {
        return result_invalid;
    }
    SqlRows count;
    SqlRows old;
    if (!begin() ||
        !run("SELECT count(*), COALESCE(SUM(length(data)), 0) / 2 FROM remote_files WHERE user_id = $1 AND name <> $2",
             {as_sql(user), name}, &count) ||
        !run("SELECT length(data) / 2 FROM remote_files WHERE user_id = $1 AND name = $2", {as_sql(user), name},
             &old)) {
        return fail();
    }
    const int64_t size = static_cast<int64_t>(data.size());
    if (count.integer(0, 0) >= limits_.files_per_user || count.integer(0, 1) + size > limits_.bytes_per_user) {
        rollback();
        return result_limit_reached;
    }
    // The store's file bytes are counted as they change, so that the
    // store-wide bound costs one row rather than a walk of every file.
    const int64_t growth = size - (old.rows.empty() ? 0 : old.integer(0, 0));
    bool counted = false;
    if (!count_file_bytes(growth, &counted)) {
        return fail();
    }
    if (!counted) {
        bool made_room = false;
        if (!reclaim_files(user, growth, &made_room) || (made_room && !count_file_bytes(growth, &counted))) {
            return fail();
        }
        if (!counted) {
            rollback();
            return result_full;
        }
    }
    if (!run("INSERT INTO remote_files (user_id, name, data) VALUES ($1, $2, $3) ON CONFLICT (user_id, name) DO "
             "UPDATE SET data = excluded.data",
             {as_sql(user), name, to_hex(data)}) ||
        !run("INSERT INTO file_owners (user_id, bytes, since, last_log_on, came_back) VALUES ($1, $2, $3, $3, 0) ON "
             "CONFLICT (user_id) DO UPDATE SET bytes = file_owners.bytes + $2",
             {as_sql(user), growth, now}) ||
        !commit()) {
        return fail();
    }
    return result_ok;
}

uint8_t ScoreStore::read_file(uint64_t user, const std::string& name, std::string* data) {
    SqlRows rows;
    if (!run("SELECT data FROM remote_files WHERE user_id = $1 AND name = $2", {as_sql(user), name}, &rows)) {
        return result_unavailable;
    }
    if (rows.rows.empty()) {
        return result_not_found;
    }
    return from_hex(rows.text(0, 0), data) ? result_ok : result_unavailable;
}

}  // namespace zolt::online_service
