#include "online_service/schema.h"

#include <string>
#include <vector>

#include "online_service/score_places.h"

namespace zolt::online_service {
namespace {

// Migration n brings the schema from version n to n + 1. Types and
// statements are those both SQLite and PostgreSQL read the same way; ids are
// kept as signed 64-bit numbers (every id this service makes has bit 63
// clear).
const std::vector<std::vector<std::string>> migrations = {
    {
        "CREATE TABLE counters (name TEXT PRIMARY KEY, value BIGINT NOT NULL)",
        "INSERT INTO counters (name, value) VALUES ('user', 0), ('lobby', 0), ('server', 0), ('service', 0), "
        "('event', 0)",
        "CREATE TABLE users (id BIGINT PRIMARY KEY, name TEXT NOT NULL)",
        "CREATE TABLE sessions (user_id BIGINT PRIMARY KEY, service BIGINT NOT NULL, last_seen BIGINT NOT NULL)",
        "CREATE TABLE lobbies (id BIGINT PRIMARY KEY, owner BIGINT NOT NULL, kind INTEGER NOT NULL, "
        "member_limit INTEGER NOT NULL, member_count INTEGER NOT NULL, expires_at BIGINT NOT NULL, "
        "server_address BIGINT NOT NULL, server_port INTEGER NOT NULL, server_id BIGINT NOT NULL)",
        "CREATE INDEX lobbies_owner ON lobbies (owner)",
        "CREATE TABLE lobby_members (lobby_id BIGINT NOT NULL, user_id BIGINT NOT NULL, joined BIGINT NOT NULL, "
        "PRIMARY KEY (lobby_id, user_id))",
        "CREATE INDEX lobby_members_user ON lobby_members (user_id)",
        "CREATE TABLE lobby_data (lobby_id BIGINT NOT NULL, data_key TEXT NOT NULL, data_value TEXT NOT NULL, "
        "PRIMARY KEY (lobby_id, data_key))",
        "CREATE TABLE logons (id BIGINT PRIMARY KEY, owner BIGINT NOT NULL, address BIGINT NOT NULL, "
        "game_port INTEGER NOT NULL, query_port INTEGER NOT NULL, mode INTEGER NOT NULL, expires_at BIGINT NOT NULL, "
        "name TEXT NOT NULL, map TEXT NOT NULL, tags TEXT NOT NULL, players BIGINT NOT NULL, "
        "max_players BIGINT NOT NULL, app_id BIGINT NOT NULL, version BIGINT NOT NULL)",
        "CREATE INDEX logons_owner ON logons (owner)",
        "CREATE TABLE events (seq BIGINT NOT NULL, service BIGINT NOT NULL, user_id BIGINT NOT NULL, "
        "kind INTEGER NOT NULL, lobby_id BIGINT NOT NULL, subject BIGINT NOT NULL, code INTEGER NOT NULL, "
        "address BIGINT NOT NULL, port INTEGER NOT NULL)",
        "CREATE INDEX events_service ON events (service)",
    },
    {
        // Leaderboards, their scores (uploaded is a store-wide sequence, so
        // ties go to the earlier upload on every process), stats and
        // achievements with their definitions, remote files and friends.
        "INSERT INTO counters (name, value) VALUES ('board', 0), ('upload', 0)",
        "CREATE TABLE boards (id BIGINT PRIMARY KEY, name TEXT NOT NULL UNIQUE, sort INTEGER NOT NULL, "
        "display INTEGER NOT NULL)",
        "CREATE TABLE scores (board_id BIGINT NOT NULL, user_id BIGINT NOT NULL, score BIGINT NOT NULL, "
        "details TEXT NOT NULL, uploaded BIGINT NOT NULL, PRIMARY KEY (board_id, user_id))",
        "CREATE INDEX scores_order ON scores (board_id, score, uploaded)",
        "CREATE TABLE stat_definitions (name TEXT PRIMARY KEY, kind INTEGER NOT NULL, default_value BIGINT NOT NULL)",
        "CREATE TABLE user_stats (user_id BIGINT NOT NULL, name TEXT NOT NULL, value BIGINT NOT NULL, "
        "PRIMARY KEY (user_id, name))",
        "CREATE TABLE remote_files (user_id BIGINT NOT NULL, name TEXT NOT NULL, data TEXT NOT NULL, "
        "PRIMARY KEY (user_id, name))",
        "CREATE TABLE friends (user_id BIGINT NOT NULL, friend_id BIGINT NOT NULL, PRIMARY KEY (user_id, friend_id))",
    },
    {
        // Boards with the highest score first are read in this order; ties
        // still go to the earlier upload.
        "CREATE INDEX scores_descending ON scores (board_id, score DESC, uploaded)",
    },
    {
        // Tickets already spent, kept until they would have expired.
        "CREATE TABLE used_tickets (ticket TEXT PRIMARY KEY, expires_at BIGINT NOT NULL)",
    },
    {
        // Bounds of integer stats (achievements are 0 or 1 in any case).
        "ALTER TABLE stat_definitions ADD COLUMN min_value BIGINT NOT NULL DEFAULT -2147483648",
        "ALTER TABLE stat_definitions ADD COLUMN max_value BIGINT NOT NULL DEFAULT 2147483647",
    },
    {
        // Budgets that outlive a connection: accounts made per address in
        // the current hour, and each user's writes (in thousandths, so the
        // refill per millisecond is whole), and the bytes of every remote
        // file (stored as hex, two characters a byte).
        "CREATE TABLE address_accounts (address TEXT PRIMARY KEY, window_start BIGINT NOT NULL, made BIGINT NOT NULL)",
        "CREATE TABLE write_budgets (user_id BIGINT PRIMARY KEY, tokens BIGINT NOT NULL, refilled BIGINT NOT NULL)",
        "INSERT INTO counters (name, value) SELECT 'file_bytes', COALESCE(SUM(length(data)), 0) / 2 FROM remote_files",
    },
    {
        // Who was invited into a lobby (friends-only lobbies admit them),
        // and members of a hosted game's lobby its game server has not let
        // in yet (they hold no place and leave when it never does).
        "CREATE TABLE lobby_invites (lobby_id BIGINT NOT NULL, user_id BIGINT NOT NULL, PRIMARY KEY (lobby_id, "
        "user_id))",
        "ALTER TABLE lobby_members ADD COLUMN admitted INTEGER NOT NULL DEFAULT 1",
    },
    {
        // Account keys that log their users on across sessions, kept as
        // digests only. Users made before keys existed keep everything and
        // are reached by session tokens as before.
        "CREATE TABLE account_keys (key_digest TEXT PRIMARY KEY, user_id BIGINT NOT NULL)",
    },
    {
        // Each user's invitations (in sixty-thousandths, so the refill per
        // millisecond is whole for a rate a minute), and who counts a user
        // as a friend, which friends lists and invitations ask.
        "CREATE TABLE invitation_budgets (user_id BIGINT PRIMARY KEY, tokens BIGINT NOT NULL, refilled BIGINT NOT "
        "NULL)",
        "CREATE INDEX friends_friend ON friends (friend_id)",
    },
    {
        // Players add friends by the name they see.
        "CREATE INDEX IF NOT EXISTS users_name ON users (name)",
    },
    {
        // Each account's content setting, which an operator sets and the
        // game reads at log-on.
        "ALTER TABLE users ADD COLUMN low_violence INTEGER NOT NULL DEFAULT 0",
    },
    {
        // Places counted by blocks of each board's order rather than by
        // walking the scores before them (score_places.h): each score's key
        // in its board's order, the index of that order, and the blocks cut
        // from the scores there are.
        "ALTER TABLE scores ADD COLUMN place_key BIGINT NOT NULL DEFAULT 0",
        "UPDATE scores SET place_key = " + place_key_sql("(SELECT sort FROM boards WHERE id = scores.board_id)"),
        "DROP INDEX scores_order",
        "DROP INDEX scores_descending",
        "CREATE INDEX scores_place ON scores (board_id, place_key, uploaded)",
        "CREATE TABLE score_blocks (board_id BIGINT NOT NULL, low_key BIGINT NOT NULL, low_uploaded BIGINT NOT NULL, "
        "entries BIGINT NOT NULL, PRIMARY KEY (board_id, low_key, low_uploaded))",
        cut_blocks_sql(""),
    },
    {
        // Who holds remote files, how many bytes, since when, when it last
        // logged on and whether it came back since: the order in which a
        // full store reclaims the files of accounts away. Those holding
        // files already are taken to have come back.
        "CREATE TABLE file_owners (user_id BIGINT PRIMARY KEY, bytes BIGINT NOT NULL, since BIGINT NOT NULL, "
        "last_log_on BIGINT NOT NULL, came_back INTEGER NOT NULL)",
        "CREATE INDEX file_owners_away ON file_owners (came_back, last_log_on, user_id)",
        "INSERT INTO file_owners (user_id, bytes, since, last_log_on, came_back) SELECT user_id, SUM(length(data)) / 2, "
        "0, 0, 1 FROM remote_files GROUP BY user_id",
    },
};

}  // namespace

int schema_version_count() {
    return static_cast<int>(migrations.size());
}

bool migrate_schema(SqlDatabase& database, std::string* error) {
    if (!database.execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", {}, nullptr, error)) {
        return false;
    }
    SqlRows rows;
    if (!database.execute("SELECT version FROM schema_version", {}, &rows, error)) {
        return false;
    }
    int64_t version = rows.rows.empty() ? 0 : rows.integer(0, 0);
    if (version > schema_version_count()) {
        *error = std::string(database.kind()) + " database has schema version " + std::to_string(version) +
                 ", newer than this program's " + std::to_string(schema_version_count());
        return false;
    }
    for (; version < schema_version_count(); ++version) {
        if (!database.execute("BEGIN", {}, nullptr, error)) {
            return false;
        }
        bool ok = true;
        for (const std::string& statement : migrations[static_cast<size_t>(version)]) {
            ok = ok && database.execute(statement, {}, nullptr, error);
        }
        ok = ok && database.execute("DELETE FROM schema_version", {}, nullptr, error) &&
             database.execute("INSERT INTO schema_version (version) VALUES ($1)", {version + 1}, nullptr, error) &&
             database.execute("COMMIT", {}, nullptr, error);
        if (!ok) {
            std::string ignored;
            database.execute("ROLLBACK", {}, nullptr, &ignored);
            *error = "migration to schema version " + std::to_string(version + 1) + " failed: " + *error;
            return false;
        }
    }
    return true;
}

}  // namespace zolt::online_service
