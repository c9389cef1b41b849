/*
 * Keeps users, sessions, lobbies, game server logons, friend invitations and pending events in SQL
 * tables that several service processes may share. Changes that touch more than one table run
 * between begin() and commit(), and helpers such as begin_as_owner() and begin_with_room() hand an
 * open transaction to their caller. A lobby change writes event rows in the same transaction,
 * addressed to the service in each recipient's session; that service collects them with
 * take_events(), which adds the lobby's current snapshot. Liveness rests on time: renew() pushes
 * deadlines forward and sweep() removes what has passed them. Methods returning uint8_t give a
 * result code, while bool methods only say whether the store did its work, with the answer in an
 * out parameter.
 */
#include "online_service/directory_store.h"

#include <algorithm>
#include <random>
#include <unordered_map>

namespace zolt::online_service {
namespace {

using namespace online_protocol;

// Ids pack four fields into 64 bits: the universe from bit 56, the account type from bit 52, the
// instance from bit 32 and the account number in the low 32 bits.
constexpr uint64_t universe_public = uint64_t{1} << 56;
// Callers pass times in milliseconds, so an hour is 3,600,000. The 64-bit type keeps the
// arithmetic with those times from being cut to 32 bits.
constexpr int64_t account_window_ms = int64_t{3600} * 1000;

// The store holds signed 64-bit integers. The cast keeps the bit pattern, so as_id() gives back
// the same id, even for a caller's value with the top bit set, which is negative while in SQL.
int64_t as_sql(uint64_t id) {
    return static_cast<int64_t>(id);
}
uint64_t as_id(int64_t value) {
    return static_cast<uint64_t>(value);
}

}  // namespace

// Account 1 gives 0x0184000000000001: 0x01 for the universe, 8 for the type, 0x40000 as the
// instance and 1 as the account.
uint64_t make_lobby_id(uint32_t account) {
    // A chat account (type 8) with the lobby flag in its instance.
    return universe_public | uint64_t{8} << 52 | uint64_t{0x40000} << 32 | account;
}

// The instance stays 0, so account 1 gives 0x0130000000000001. The differing type digit keeps
// logon, lobby and user ids apart even when their account numbers are equal.
uint64_t make_logon_id(uint32_t account) {
    return universe_public | uint64_t{3} << 52 | account;
}

// Users have instance 1, so account 1 gives 0x0110000100000001.
uint64_t make_user_id(uint32_t account) {
    return universe_public | uint64_t{1} << 52 | uint64_t{1} << 32 | account;
}

// On result_ok the transaction is still open and the caller must finish it. On any other result
// the caller returns the code at once and ends nothing itself. Checking ownership inside the
// transaction ties the check to the change that follows.
uint8_t DirectoryStore::begin_as_owner(uint64_t user, uint64_t lobby) {
    SqlRows rows;
    if (!begin() || !run("SELECT owner FROM lobbies WHERE id = $1", {as_sql(lobby)}, &rows)) {
        return fail();
    }
    if (rows.rows.empty()) {
        rollback();
        return result_not_found;
    }
    if (as_id(rows.integer(0, 0)) != user) {
        rollback();
        return result_not_allowed;
    }
    return result_ok;
}

// The table name is joined into the text because a SQL parameter cannot stand for an identifier;
// it must be a literal from this code, as "lobbies" and "logons" are. As with begin_as_owner(),
// result_ok leaves the transaction open for the caller's insert.
uint8_t DirectoryStore::begin_with_room(uint64_t user, const char* table, int64_t limit) {
    SqlRows rows;
    if (!begin() || !run(std::string("SELECT count(*) FROM ") + table + " WHERE owner = $1", {as_sql(user)}, &rows)) {
        return fail();
    }
    // The limit is the number a user may hold, so with a limit of 2 the second is accepted while
    // the count is 1, and the third is refused at 2.
    if (rows.integer(0, 0) >= limit) {
        rollback();
        return result_limit_reached;
    }
    return result_ok;
}

// The increment and the read are one statement, so two services cannot draw the same number. The
// row must already exist: an unknown name updates nothing, returns no row and counts as failure.
// Callers hold a transaction, so a rollback also undoes the increment.
bool DirectoryStore::next_counter(const char* name, int64_t* value) {
    SqlRows rows;
    if (!run("UPDATE counters SET value = value + 1 WHERE name = $1 RETURNING value", {std::string(name)}, &rows) ||
        rows.rows.size() != 1) {
        return false;
    }
    *value = rows.integer(0, 0);
    return true;
}

// Each call draws a new number. Sessions and events are stored under it, so a process that
// registers again does not collect events addressed to its earlier number.
bool DirectoryStore::register_service(uint64_t* service) {
    int64_t value = 0;
    if (!begin() || !next_counter("service", &value) || !commit()) {
        rollback();
        return false;
    }
    *service = as_id(value);
    return true;
}

// The address quota, the account number, the user row and the key row share one transaction, so a
// creation that does not commit uses up no quota. The id in *user counts only on result_ok, since
// it is written before the inserts.
uint8_t DirectoryStore::create_user(const std::string& name, const std::string& address, int64_t now, uint64_t* user,
                                    const std::string& key_digest) {
    int64_t account = 0;
    // The first statement opens the address's window or resets one that has run out; the second
    // adds one only while made is below the limit, so no changed row means the quota is spent.
    // With a window started at 0, a full address is still refused at 3,599,999 ms, and at
    // 3,600,000 ms its count restarts.
    SqlRows rows;
    // The address's hour starts with its first account and ends an hour on.
    if (!begin() ||
        !run("INSERT INTO address_accounts (address, window_start, made) VALUES ($1, $2, 0) ON CONFLICT (address) DO "
             "UPDATE SET made = CASE WHEN address_accounts.window_start <= $2 - $3 THEN 0 ELSE address_accounts.made "
             "END, window_start = CASE WHEN address_accounts.window_start <= $2 - $3 THEN $2 ELSE "
             "address_accounts.window_start END",
             {address, now, account_window_ms}) ||
        !run("UPDATE address_accounts SET made = made + 1 WHERE address = $1 AND made < $2",
             {address, int64_t{limits_.accounts_per_address_hour}}, &rows)) {
        return fail();
    }
    if (rows.changed == 0) {
        rollback();
        return result_limit_reached;
    }
    // The id has 32 bits for the account. A larger counter value would be cut off by the cast and
    // repeat an earlier user's id.
    if (!next_counter("user", &account) || account > 0xFFFFFFFF) {
        return fail();
    }
    *user = make_user_id(static_cast<uint32_t>(account));
    // With an empty digest the user gets no account_keys row, so find_account() has nothing to
    // match for it.
    if (!run("INSERT INTO users (id, name) VALUES ($1, $2)", {as_sql(*user), name}) ||
        (!key_digest.empty() &&
         !run("INSERT INTO account_keys (key_digest, user_id) VALUES ($1, $2)", {key_digest, as_sql(*user)})) ||
        !commit()) {
        return fail();
    }
    return result_ok;
}

// The join with users makes a key whose user row is gone count as not found, instead of returning
// an id that no longer exists.
uint8_t DirectoryStore::find_account(const std::string& key_digest, uint64_t* user) {
    SqlRows rows;
    if (!run("SELECT k.user_id FROM account_keys k JOIN users u ON u.id = k.user_id WHERE k.key_digest = $1",
             {key_digest}, &rows)) {
        return result_unavailable;
    }
    if (rows.rows.empty()) {
        return result_not_found;
    }
    *user = static_cast<uint64_t>(rows.integer(0, 0));
    return result_ok;
}

// The name comparison avoids a write when nothing changes. True means only that the statement ran:
// an unknown user or an unchanged name gives true as well.
bool DirectoryStore::rename_user(uint64_t user, const std::string& name) {
    return run("UPDATE users SET name = $2 WHERE id = $1 AND name <> $2", {as_sql(user), name});
}

uint8_t DirectoryStore::read_low_violence(uint64_t user, bool* low_violence) {
    SqlRows rows;
    if (!run("SELECT low_violence FROM users WHERE id = $1", {as_sql(user)}, &rows)) {
        return result_unavailable;
    }
    if (rows.rows.empty()) {
        return result_not_found;
    }
    *low_violence = rows.integer(0, 0) != 0;
    return result_ok;
}

// Updating an unknown id changes no row and is no error, so it is the SELECT afterwards that
// detects a missing user. It also fetches the name the caller wants back.
uint8_t DirectoryStore::set_low_violence(uint64_t user, bool low_violence, std::string* name) {
    SqlRows rows;
    if (!run("UPDATE users SET low_violence = $2 WHERE id = $1", {as_sql(user), int64_t{low_violence ? 1 : 0}}) ||
        !run("SELECT name FROM users WHERE id = $1", {as_sql(user)}, &rows)) {
        return result_unavailable;
    }
    if (rows.rows.empty()) {
        return result_not_found;
    }
    *name = rows.text(0, 0);
    return result_ok;
}

// Names need not be unique. Two rows are enough to tell one match from several, and an ambiguous
// name gives result_invalid, so that no user is picked arbitrarily.
uint8_t DirectoryStore::find_user_named(const std::string& name, uint64_t* user) {
    SqlRows rows;
    if (!run("SELECT id FROM users WHERE name = $1 LIMIT 2", {name}, &rows)) {
        return result_unavailable;
    }
    if (rows.rows.size() != 1) {
        return rows.rows.empty() ? result_not_found : result_invalid;
    }
    *user = as_id(rows.integer(0, 0));
    return result_ok;
}

// A budget per user, kept in the store so that all services draw on the same one. Nothing runs in
// the background: the refill is worked out from the time elapsed when the next write is attempted.
uint8_t DirectoryStore::take_write(uint64_t user, int64_t now) {
    // Thousandths of a write: the budget refills by writes_per_second each
    // millisecond, up to the burst. A clock that went back refills nothing.
    const std::string refilled =
        "(CASE WHEN tokens + (CASE WHEN $2 > refilled THEN $2 - refilled ELSE 0 END) * $3 > "
        "$4 THEN $4 ELSE tokens + (CASE WHEN $2 > refilled THEN $2 - refilled ELSE 0 END) * "
        "$3 END)";
    // This is both the cap and a new user's starting balance, in thousandths: a burst of 10 is
    // stored as 10000. A burst of 0 would refuse every write, as the balance could never reach
    // 1000.
    const int64_t burst = int64_t{limits_.write_burst} * 1000;
    SqlRows rows;
    // The first statement gives a new user a full budget; the second checks and spends in one
    // step, so parallel writes cannot spend the same tokens. At 5 writes a second, 400 tokens
    // after 100 ms make 900, which is refused. The refused row stays unchanged, so its elapsed
    // time still counts: 20 ms later it is 400 + 120 * 5 = 1000, and the write leaves 0.
    if (!run("INSERT INTO write_budgets (user_id, tokens, refilled) VALUES ($1, $2, $3) ON CONFLICT (user_id) DO "
             "NOTHING",
             {as_sql(user), burst, now}) ||
        !run("UPDATE write_budgets SET tokens = " + refilled +
                 " - 1000, refilled = CASE WHEN $2 > refilled THEN $2 ELSE refilled END WHERE user_id = $1 AND " +
                 refilled + " >= 1000",
             {as_sql(user), now, int64_t{limits_.writes_per_second}, burst}, &rows)) {
        return result_unavailable;
    }
    return rows.changed > 0 ? uint8_t{result_ok} : uint8_t{result_limit_reached};
}

// The return value tells whether the query ran; *exists is set only then.
bool DirectoryStore::user_exists(uint64_t user, bool* exists) {
    SqlRows rows;
    if (!run("SELECT 1 FROM users WHERE id = $1", {as_sql(user)}, &rows)) {
        return false;
    }
    *exists = !rows.rows.empty();
    return true;
}

// A user has one session row. Starting again through another service overwrites it, and events
// posted from then on are addressed to the new service.
bool DirectoryStore::start_session(uint64_t user, uint64_t service, int64_t now) {
    return run(
        "INSERT INTO sessions (user_id, service, last_seen) VALUES ($1, $2, $3) ON CONFLICT (user_id) DO UPDATE SET "
        "service = excluded.service, last_seen = excluded.last_seen",
        {as_sql(user), as_sql(service), now});
}

// The service is part of the condition so that a late end from an old service cannot remove a
// newer session. If a user moved from service 4 to 5, an end from 4 deletes nothing and still
// returns true.
bool DirectoryStore::end_session(uint64_t user, uint64_t service) {
    return run("DELETE FROM sessions WHERE user_id = $1 AND service = $2", {as_sql(user), as_sql(service)});
}

// Moves the user's session, owned lobbies and logons forward together. A lobby therefore lives by
// its owner's renewals, not by those of other members. A missing session is not created again
// here; that takes start_session().
bool DirectoryStore::renew(uint64_t user, int64_t now) {
    // Lobbies and logons store a deadline, while sessions store the last sighting and sweep()
    // subtracts the same span. With a span of 30000, a renewal at 1000 lets all three go once the
    // time is past 31000.
    const int64_t expires = now + limits_.expiry_ms;
    if (!begin() || !run("UPDATE sessions SET last_seen = $2 WHERE user_id = $1", {as_sql(user), now}) ||
        !run("UPDATE lobbies SET expires_at = $2 WHERE owner = $1", {as_sql(user), expires}) ||
        !run("UPDATE logons SET expires_at = $2 WHERE owner = $1", {as_sql(user), expires}) || !commit()) {
        rollback();
        return false;
    }
    return true;
}

// Rows with admitted = 0 count as well, so a joiner still waiting for a game server's approval is
// a member for this check.
bool DirectoryStore::is_member(uint64_t lobby, uint64_t user, bool* member) {
    SqlRows rows;
    if (!run("SELECT 1 FROM lobby_members WHERE lobby_id = $1 AND user_id = $2", {as_sql(lobby), as_sql(user)},
             &rows)) {
        return false;
    }
    *member = !rows.rows.empty();
    return true;
}

// One statement writes a row for each member with a session, all with the same seq. Members
// without a session get nothing. It reads lobby_members as it stands, so call it after adding a
// member who should be told and before deleting the members of a closing lobby. It needs the
// caller's transaction, so that the events appear together with the change.
bool DirectoryStore::post_to_members(uint64_t lobby, int kind, uint64_t subject, int code) {
    int64_t seq = 0;
    return next_counter("event", &seq) &&
           run("INSERT INTO events (seq, service, user_id, kind, lobby_id, subject, code, address, port) "
               "SELECT $1, s.service, m.user_id, $2, $3, $4, $5, 0, 0 FROM lobby_members m "
               "JOIN sessions s ON s.user_id = m.user_id WHERE m.lobby_id = $3",
               {seq, int64_t{kind}, as_sql(lobby), as_sql(subject), int64_t{code}});
}

// Unlike post_to_members(), this reaches one user and can carry an address and port. Without a
// session the SELECT yields no row, so nothing is stored and the call still returns true.
bool DirectoryStore::post_to_user(uint64_t user, int kind, uint64_t lobby, uint64_t subject, int code, uint32_t address,
                                  uint16_t port) {
    int64_t seq = 0;
    return next_counter("event", &seq) &&
           run("INSERT INTO events (seq, service, user_id, kind, lobby_id, subject, code, address, port) "
               "SELECT $1, service, user_id, $2, $3, $4, $5, $6, $7 FROM sessions WHERE user_id = $8",
               {seq, int64_t{kind}, as_sql(lobby), as_sql(subject), int64_t{code}, int64_t{address}, int64_t{port},
                as_sql(user)});
}

// The creator becomes owner and first member in one transaction. *lobby is written on each attempt
// and is meaningful only on result_ok.
uint8_t DirectoryStore::create_lobby(uint64_t user, uint8_t kind, uint32_t member_limit, int64_t now, uint64_t* lobby) {
    if ((kind != lobby_public && kind != lobby_friends_only) || member_limit < 1 || member_limit > max_member_limit) {
        return result_invalid;
    }
    int64_t account = 0;
    if (const uint8_t room = begin_with_room(user, "lobbies", limits_.lobbies_per_user); room != result_ok) {
        return room;
    }
    // Ids are drawn at random, so that a lobby is found only through its
    // listing or an invitation, never by counting.
    SqlRows rows;
    // A drawn id may already be taken. ON CONFLICT DO NOTHING then reports no changed row without
    // raising an error, so the same transaction can try another id, eight times at most.
    bool placed = false;
    for (int attempt = 0; attempt < 8 && !placed; ++attempt) {
        // The remainder lies between 0 and 0xFFFFFFFE, so adding 1 gives 1 to 0xFFFFFFFF, which
        // still fits the id's 32 bits.
        account = static_cast<int64_t>(random_() % 0xFFFFFFFFu) + 1;  // never 0
        *lobby = make_lobby_id(static_cast<uint32_t>(account));
        // member_count starts at 1 for the creator, whose member row is inserted below; the two
        // must go in together. server_id 0 means no hosted game, which join_lobby() tests to
        // choose its path.
        if (!run("INSERT INTO lobbies (id, owner, kind, member_limit, member_count, expires_at, server_address, "
                 "server_port, server_id) VALUES ($1, $2, $3, $4, 1, $5, 0, 0, 0) ON CONFLICT (id) DO NOTHING",
                 {as_sql(*lobby), as_sql(user), int64_t{kind}, int64_t{member_limit}, now + limits_.expiry_ms},
                 &rows)) {
            return fail();
        }
        placed = rows.changed > 0;
    }
    if (!placed ||
        !run("INSERT INTO lobby_members (lobby_id, user_id, joined) VALUES ($1, $2, $3)",
             {as_sql(*lobby), as_sql(user), now}) ||
        !commit()) {
        return fail();
    }
    return result_ok;
}

// Only the owner may change the data, and the pairs are stored all together or not at all. Members
// get one event for the whole call, not one for each pair.
uint8_t DirectoryStore::set_lobby_data(uint64_t user, uint64_t lobby, const std::vector<LobbyPair>& pairs) {
    SqlRows rows;
    if (const uint8_t owner = begin_as_owner(user, lobby); owner != result_ok) {
        return owner;
    }
    // Pairs are applied in order, so when a key occurs twice the later one wins, and an empty
    // value after a set removes the key again.
    for (const LobbyPair& pair : pairs) {
        // An empty value removes the key.
        const bool ok =
            pair.value.empty()
                ? run("DELETE FROM lobby_data WHERE lobby_id = $1 AND data_key = $2", {as_sql(lobby), pair.key})
                : run("INSERT INTO lobby_data (lobby_id, data_key, data_value) VALUES ($1, $2, $3) "
                      "ON CONFLICT (lobby_id, data_key) DO UPDATE SET data_value = excluded.data_value",
                      {as_sql(lobby), pair.key, pair.value});
        if (!ok) {
            return fail();
        }
    }
    // Counting after all the changes judges the final state. A lobby already holding max_pairs can
    // drop one key and add another in the same call, in whichever order they come.
    if (!run("SELECT count(*) FROM lobby_data WHERE lobby_id = $1", {as_sql(lobby)}, &rows)) {
        return fail();
    }
    if (rows.integer(0, 0) > static_cast<int64_t>(max_pairs)) {
        rollback();
        return result_limit_reached;
    }
    if (!post_to_members(lobby, stored_lobby_changed, user, change_data) || !commit()) {
        return fail();
    }
    return result_ok;
}

// Loads many lobbies with three queries, however many ids are given. Ids without a lobby are
// simply absent from the result, which is ordered by id and not by the input. After a false return
// the list may be partly filled and must not be used.
bool DirectoryStore::read_snapshots(const std::vector<uint64_t>& ids, std::vector<LobbySnapshot>* lobbies) {
    lobbies->clear();
    // An empty list would produce "IN ()", which is not valid standard SQL.
    if (ids.empty()) {
        return true;
    }
    std::string list;
    std::vector<SqlValue> parameters;
    for (uint64_t id : ids) {
        // Builds numbered placeholders that match the parameters one to one: two ids give "$1,
        // $2". The same list and parameters serve all three queries.
        list += (list.empty() ? "$" : ", $") + std::to_string(parameters.size() + 1);
        parameters.emplace_back(as_sql(id));
    }
    SqlRows rows;
    if (!run("SELECT id, owner, kind, member_limit, server_address, server_port, server_id FROM lobbies WHERE id IN (" +
                 list + ") ORDER BY id",
             parameters, &rows)) {
        return false;
    }
    // Maps a lobby id to its position in *lobbies. Row number and position agree because the loop
    // appends exactly one snapshot per row.
    std::unordered_map<uint64_t, size_t> index;
    for (size_t row = 0; row < rows.rows.size(); ++row) {
        LobbySnapshot& lobby = lobbies->emplace_back();
        lobby.id = as_id(rows.integer(row, 0));
        lobby.owner = as_id(rows.integer(row, 1));
        lobby.kind = static_cast<uint8_t>(rows.integer(row, 2));
        lobby.member_limit = static_cast<uint32_t>(rows.integer(row, 3));
        lobby.server_address = static_cast<uint32_t>(rows.integer(row, 4));
        lobby.server_port = static_cast<uint16_t>(rows.integer(row, 5));
        lobby.server_id = as_id(rows.integer(row, 6));
        index[lobby.id] = row;
    }
    // Joiners still waiting are left out, so a snapshot shows admitted members only. The order is
    // by time of joining, with the user id settling ties.
    if (!run("SELECT lobby_id, user_id FROM lobby_members WHERE admitted = 1 AND lobby_id IN (" + list +
                 ") ORDER BY joined, user_id",
             parameters, &rows)) {
        return false;
    }
    for (size_t row = 0; row < rows.rows.size(); ++row) {
        auto found = index.find(as_id(rows.integer(row, 0)));
        // Another service may change the tables between the queries. Rows of a lobby that the
        // first query did not return are dropped here.
        if (found != index.end()) {
            (*lobbies)[found->second].members.push_back(as_id(rows.integer(row, 1)));
        }
    }
    if (!run("SELECT lobby_id, data_key, data_value FROM lobby_data WHERE lobby_id IN (" + list + ") ORDER BY data_key",
             parameters, &rows)) {
        return false;
    }
    for (size_t row = 0; row < rows.rows.size(); ++row) {
        auto found = index.find(as_id(rows.integer(row, 0)));
        if (found != index.end()) {
            (*lobbies)[found->second].data.push_back({rows.text(row, 1), rows.text(row, 2)});
        }
    }
    return true;
}

// Counts the lobbies on this server that would keep the user out, so zero means allowed, and a
// server with no lobby at all allows everyone. A non-public lobby keeps out a user who is neither
// member, invited nor listed as a friend by its owner. If the user belongs to one of two such
// lobbies but is a stranger to the other, the count is 1 and the place is refused.
bool DirectoryStore::may_take_place(uint64_t server, uint64_t user, bool* allowed) {
    SqlRows rows;
    if (!run("SELECT count(*) FROM lobbies l WHERE l.server_id = $1 AND l.kind <> $3 AND NOT EXISTS (SELECT 1 FROM "
             "lobby_members m WHERE m.lobby_id = l.id AND m.user_id = $2) AND NOT EXISTS (SELECT 1 FROM lobby_invites "
             "i WHERE i.lobby_id = l.id AND i.user_id = $2) AND NOT EXISTS (SELECT 1 FROM friends f WHERE f.user_id = "
             "l.owner AND f.friend_id = $2)",
             {as_sql(server), as_sql(user), int64_t{lobby_public}}, &rows) ||
        rows.rows.size() != 1) {
        return false;
    }
    *allowed = rows.integer(0, 0) == 0;
    return true;
}

// Public lobbies are open to all; otherwise membership, an invitation or being on the owner's
// friend list is enough. may_take_place() tests the opposite of these conditions, so a change to
// one belongs in both. No row means the lobby does not exist, and both answers are then false.
bool DirectoryStore::may_see(uint64_t lobby, uint64_t viewer, bool* exists, bool* allowed) {
    SqlRows rows;
    if (!run("SELECT CASE WHEN l.kind = $3 OR EXISTS (SELECT 1 FROM lobby_members m WHERE m.lobby_id = l.id AND "
             "m.user_id = $2) OR EXISTS (SELECT 1 FROM lobby_invites i WHERE i.lobby_id = l.id AND i.user_id = $2) "
             "OR EXISTS (SELECT 1 FROM friends f WHERE f.user_id = l.owner AND f.friend_id = $2) THEN 1 ELSE 0 END "
             "FROM lobbies l WHERE l.id = $1",
             {as_sql(lobby), as_sql(viewer), int64_t{lobby_public}}, &rows)) {
        return false;
    }
    *exists = !rows.rows.empty();
    *allowed = *exists && rows.integer(0, 0) == 1;
    return true;
}

// A lobby the viewer may not see gives the same result as one that does not exist, so the answer
// does not reveal it.
uint8_t DirectoryStore::read_lobby(uint64_t viewer, uint64_t lobby, LobbySnapshot* snapshot) {
    bool exists = false;
    bool allowed = false;
    if (!may_see(lobby, viewer, &exists, &allowed)) {
        return result_unavailable;
    }
    return allowed ? get_lobby(lobby, snapshot) : uint8_t{result_not_found};
}

// Applies no visibility check: read_lobby() does that first, and take_events() calls this for
// users an event was already addressed to.
uint8_t DirectoryStore::get_lobby(uint64_t lobby, LobbySnapshot* snapshot) {
    std::vector<LobbySnapshot> lobbies;
    if (!read_snapshots({lobby}, &lobbies)) {
        return result_unavailable;
    }
    if (lobbies.empty()) {
        return result_not_found;
    }
    *snapshot = std::move(lobbies.front());
    return result_ok;
}

uint8_t DirectoryStore::list_lobbies(const std::vector<LobbyPair>& filters, uint32_t max_results,
                                     std::vector<LobbySnapshot>* lobbies) {
    // Only public lobbies are listed; every filter asks for a key holding
    // exactly that value.
    std::string sql = "SELECT l.id FROM lobbies l WHERE l.kind = $1";
    std::vector<SqlValue> parameters = {int64_t{lobby_public}};
    // Each filter adds its own EXISTS, so a lobby must match them all. $1 is the kind, so the
    // first filter uses $2 and $3 and the second $4 and $5. Keys and values travel as parameters
    // and never become part of the SQL text.
    for (const LobbyPair& filter : filters) {
        const std::string key = "$" + std::to_string(parameters.size() + 1);
        const std::string value = "$" + std::to_string(parameters.size() + 2);
        sql += " AND EXISTS (SELECT 1 FROM lobby_data d WHERE d.lobby_id = l.id AND d.data_key = " + key +
               " AND d.data_value = " + value + ")";
        parameters.emplace_back(filter.key);
        parameters.emplace_back(filter.value);
    }
    // Zero becomes 1 and anything above max_listed becomes max_listed, so the number written into
    // the statement is always within that range.
    const uint32_t limit = std::clamp<uint32_t>(max_results, 1, max_listed);
    sql += " ORDER BY l.id LIMIT " + std::to_string(limit);
    SqlRows rows;
    if (!run(sql, parameters, &rows)) {
        return result_unavailable;
    }
    std::vector<uint64_t> ids;
    for (size_t row = 0; row < rows.rows.size(); ++row) {
        ids.push_back(as_id(rows.integer(row, 0)));
    }
    // A lobby that closes between the two reads is missing from the list and causes no error. With
    // no matches, read_snapshots() clears the output and succeeds.
    return read_snapshots(ids, lobbies) ? result_ok : result_unavailable;
}

// There are two ways in. Without a game server the joiner takes a place at once and all members
// are told; with one the joiner is stored as waiting, and admit_player() completes the join.
uint8_t DirectoryStore::join_lobby(uint64_t user, uint64_t lobby, int64_t now) {
    bool member = false;
    bool exists = false;
    bool allowed = false;
    SqlRows rows;
    if (!begin() || !may_see(lobby, user, &exists, &allowed)) {
        return fail();
    }
    // As in read_lobby(), a forbidden lobby is reported as missing.
    if (!allowed) {
        rollback();
        return result_not_found;
    }
    if (!is_member(lobby, user, &member)) {
        return fail();
    }
    // Joining again succeeds without a second row, count or event. This covers a joiner who is
    // still waiting too.
    if (member) {
        rollback();
        return result_ok;
    }
    if (!run("SELECT server_id, member_limit FROM lobbies WHERE id = $1", {as_sql(lobby)}, &rows)) {
        return fail();
    }
    if (rows.integer(0, 0) != 0) {
        // A hosted game: the joiner waits for its game server's approval,
        // as many waiting at once as the lobby has places.
        const int64_t limit = rows.integer(0, 1);
        // Only waiting joiners are counted, not admitted members. With a limit of 4, a lobby with
        // 4 admitted and 1 waiting still takes another waiting joiner, while 4 waiting give
        // result_full. The real place is claimed in admit_player().
        if (!run("SELECT count(*) FROM lobby_members WHERE lobby_id = $1 AND admitted = 0", {as_sql(lobby)}, &rows)) {
            return fail();
        }
        if (rows.integer(0, 0) >= limit) {
            rollback();
            return result_full;
        }
        // member_count stays as it is, because a waiting joiner holds no place. Only the joiner
        // gets the event; the others hear of it on admission.
        if (!run("INSERT INTO lobby_members (lobby_id, user_id, joined, admitted) VALUES ($1, $2, $3, 0)",
                 {as_sql(lobby), as_sql(user), now}) ||
            !post_to_user(user, stored_lobby_changed, lobby, user, change_member_joined, 0, 0) || !commit()) {
            return fail();
        }
        return result_ok;
    }
    // The count is claimed first: the row lock keeps two joins through
    // different services from both taking the last place.
    if (!run("UPDATE lobbies SET member_count = member_count + 1 WHERE id = $1 AND member_count < member_limit "
             "RETURNING id",
             {as_sql(lobby)}, &rows)) {
        return fail();
    }
    // The update matched no row, so there was no place left to claim.
    if (rows.rows.empty()) {
        rollback();
        return result_full;
    }
    // The member row goes in before the event is posted, so the joiner is among those who receive
    // it. If either step fails, the place claimed above is not committed.
    if (!run("INSERT INTO lobby_members (lobby_id, user_id, joined) VALUES ($1, $2, $3)",
             {as_sql(lobby), as_sql(user), now}) ||
        !post_to_members(lobby, stored_lobby_changed, user, change_member_joined) || !commit()) {
        return fail();
    }
    return result_ok;
}

// Turns the user's waiting rows into memberships for the lobbies hosted on this server. True does
// not mean that someone was admitted: with no waiting row, or with the lobby full, nothing changes
// and a waiting row stays.
bool DirectoryStore::admit_player(uint64_t server, uint64_t user) {
    SqlRows rows;
    // Claims the places first, with the same bound as join_lobby(), and returns the lobbies
    // concerned. A repeated call finds no row with admitted = 0 and so does not count the user
    // twice.
    if (!begin() ||
        !run("UPDATE lobbies SET member_count = member_count + 1 WHERE server_id = $1 AND member_count < member_limit "
             "AND id IN (SELECT lobby_id FROM lobby_members WHERE user_id = $2 AND admitted = 0) RETURNING id",
             {as_sql(server), as_sql(user)}, &rows)) {
        rollback();
        return false;
    }
    const SqlRows admitted = rows;
    for (size_t row = 0; row < admitted.rows.size(); ++row) {
        const uint64_t lobby = as_id(admitted.integer(row, 0));
        // The flag and the count raised above must change together, since leave_in_transaction()
        // lowers the count only for admitted members.
        if (!run("UPDATE lobby_members SET admitted = 1 WHERE lobby_id = $1 AND user_id = $2",
                 {as_sql(lobby), as_sql(user)}) ||
            !post_to_members(lobby, stored_lobby_changed, user, change_member_joined)) {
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

// Needs the caller's transaction, or a failure halfway would leave a lobby partly deleted. It
// tells nobody, and once it has run the members can no longer be found, so events must be posted
// before it.
bool DirectoryStore::close_lobby(uint64_t lobby) {
    return run("DELETE FROM lobby_members WHERE lobby_id = $1", {as_sql(lobby)}) &&
           run("DELETE FROM lobby_invites WHERE lobby_id = $1", {as_sql(lobby)}) &&
           run("DELETE FROM lobby_data WHERE lobby_id = $1", {as_sql(lobby)}) &&
           run("DELETE FROM lobbies WHERE id = $1", {as_sql(lobby)});
}

// Removes one member and keeps the lobby consistent: the count follows, the last admitted member
// closes the lobby and a leaving owner is replaced. It neither begins nor commits, so that
// leave_lobby() and sweep() can share it. Not being a member is no failure; it returns true with
// *was_member false.
bool DirectoryStore::leave_in_transaction(uint64_t user, uint64_t lobby, bool* was_member) {
    SqlRows rows;
    if (!run("DELETE FROM lobby_members WHERE lobby_id = $1 AND user_id = $2 RETURNING admitted",
             {as_sql(lobby), as_sql(user)}, &rows)) {
        return false;
    }
    *was_member = !rows.rows.empty();
    if (!*was_member) {
        return true;
    }
    if (rows.integer(0, 0) == 0) {
        // A waiting member held no place and was never shown to others.
        return true;
    }
    // Returns the values after the update, so a count of 1 comes back as 0 and leads to closing
    // below.
    if (!run("UPDATE lobbies SET member_count = member_count - 1 WHERE id = $1 RETURNING member_count, owner",
             {as_sql(lobby)}, &rows)) {
        return false;
    }
    // The lobby row is already gone, so there is no count or owner left to maintain.
    if (rows.rows.empty()) {
        return true;
    }
    // No admitted member remains. Closing also removes joiners who were still waiting, along with
    // the lobby's invitations and data.
    if (rows.integer(0, 0) <= 0) {
        return close_lobby(lobby);
    }
    // The leaver's row was deleted above, so the query cannot pick the same user again. If owner A
    // joined at 10, B at 20 and C at 30, A's leaving makes B the owner. Finding nobody despite a
    // positive count is treated as failure, so the caller undoes the whole leave.
    if (as_id(rows.integer(0, 1)) == user) {
        // The longest-staying member takes the lobby over.
        if (!run("SELECT user_id FROM lobby_members WHERE lobby_id = $1 ORDER BY joined, user_id LIMIT 1",
                 {as_sql(lobby)}, &rows) ||
            rows.rows.empty() ||
            !run("UPDATE lobbies SET owner = $2 WHERE id = $1", {as_sql(lobby), rows.integer(0, 0)})) {
            return false;
        }
    }
    // The remaining members are told, but not the leaver, whose row is gone. A new owner gets no
    // event of its own; the snapshot attached to this one shows it.
    return post_to_members(lobby, stored_lobby_changed, user, change_member_left);
}

uint8_t DirectoryStore::leave_lobby(uint64_t user, uint64_t lobby) {
    bool was_member = false;
    if (!begin() || !leave_in_transaction(user, lobby, &was_member) || !commit()) {
        return fail();
    }
    // For a user who was not a member the transaction changed nothing, so only the result differs.
    return was_member ? result_ok : result_not_found;
}

// The old owner stays in the lobby as an ordinary member.
uint8_t DirectoryStore::set_lobby_owner(uint64_t user, uint64_t lobby, uint64_t new_owner) {
    bool member = false;
    if (const uint8_t owner = begin_as_owner(user, lobby); owner != result_ok) {
        return owner;
    }
    if (!is_member(lobby, new_owner, &member)) {
        return fail();
    }
    // The owner has to be a member, because leave_in_transaction() hands a lobby on only when a
    // leaving member is its owner.
    if (!member) {
        rollback();
        return result_invalid;
    }
    if (!run("UPDATE lobbies SET owner = $2 WHERE id = $1", {as_sql(lobby), as_sql(new_owner)}) ||
        !post_to_members(lobby, stored_lobby_changed, new_owner, change_owner) || !commit()) {
        return fail();
    }
    return result_ok;
}

// A nonzero server sends later joins through the waiting path of join_lobby(), and 0 returns the
// lobby to direct joining. Members already admitted are not affected.
uint8_t DirectoryStore::set_lobby_game_server(uint64_t user, uint64_t lobby, uint32_t address, uint16_t port,
                                              uint64_t server) {
    if (const uint8_t owner = begin_as_owner(user, lobby); owner != result_ok) {
        return owner;
    }
    if (!run("UPDATE lobbies SET server_address = $2, server_port = $3, server_id = $4 WHERE id = $1",
             {as_sql(lobby), int64_t{address}, int64_t{port}, as_sql(server)}) ||
        !post_to_members(lobby, stored_lobby_changed, server, change_game_server) || !commit()) {
        return fail();
    }
    return result_ok;
}

// Stores a logon that lives as long as its owner keeps calling renew(). Its account number comes
// from a shared counter and, unlike a lobby's, is not random.
uint8_t DirectoryStore::logon_game_server(uint64_t user, uint32_t address, uint16_t game_port, uint16_t query_port,
                                          uint8_t mode, int64_t now, uint64_t* server) {
    if (mode < 1 || mode > 3 || game_port == 0) {
        return result_invalid;
    }
    int64_t account = 0;
    if (const uint8_t room = begin_with_room(user, "logons", limits_.logons_per_user); room != result_ok) {
        return room;
    }
    // The same 32-bit bound as for users: a larger number would be cut off and repeat an existing
    // logon id.
    if (!next_counter("server", &account) || account > 0xFFFFFFFF) {
        return fail();
    }
    *server = make_logon_id(static_cast<uint32_t>(account));
    // The descriptive fields start out blank. With app_id 0 the server does not appear in
    // list_servers() for its game until set_server_details() has filled it in.
    if (!run("INSERT INTO logons (id, owner, address, game_port, query_port, mode, expires_at, name, map, tags, "
             "players, max_players, app_id, version) VALUES ($1, $2, $3, $4, $5, $6, $7, '', '', '', 0, 0, 0, 0)",
             {as_sql(*server), as_sql(user), int64_t{address}, int64_t{game_port}, int64_t{query_port}, int64_t{mode},
              now + limits_.expiry_ms}) ||
        !commit()) {
        return fail();
    }
    return result_ok;
}

// Besides checking on its own, this explains why an UPDATE or DELETE limited to the owner matched
// no row: either the logon does not exist or it belongs to someone else.
uint8_t DirectoryStore::check_logon_owner(uint64_t user, uint64_t server) {
    SqlRows rows;
    if (!run("SELECT owner FROM logons WHERE id = $1", {as_sql(server)}, &rows)) {
        return result_unavailable;
    }
    if (rows.rows.empty()) {
        return result_not_found;
    }
    return as_id(rows.integer(0, 0)) == user ? result_ok : result_not_allowed;
}

// The port returned is the game port, not the query port.
uint8_t DirectoryStore::find_logon(uint64_t server, uint32_t* address, uint16_t* port) {
    SqlRows rows;
    if (!run("SELECT address, game_port FROM logons WHERE id = $1", {as_sql(server)}, &rows)) {
        return result_unavailable;
    }
    if (rows.rows.empty()) {
        return result_not_found;
    }
    *address = static_cast<uint32_t>(rows.integer(0, 0));
    *port = static_cast<uint16_t>(rows.integer(0, 1));
    return result_ok;
}

// Records a ticket as used and says through *fresh whether this was its first use. sweep() forgets
// the row after expires_at, and the ticket would then count as fresh again, so expires_at must not
// lie before the end of the ticket's own validity.
bool DirectoryStore::spend_ticket(const std::string& ticket, int64_t expires_at, bool* fresh) {
    static const char digits[] = "0123456789abcdef";
    std::string key;
    // Tickets may hold arbitrary bytes, so the key is written in hex: 0x4F becomes "4f". The loop
    // variable must be unsigned, since a negative char would index outside the digit table.
    for (unsigned char byte : ticket) {
        key.push_back(digits[byte >> 4]);
        key.push_back(digits[byte & 15]);
    }
    SqlRows rows;
    // Insert and duplicate check are one statement, so of two services given the same ticket at
    // once only one sees a changed row.
    if (!run("INSERT INTO used_tickets (ticket, expires_at) VALUES ($1, $2) ON CONFLICT (ticket) DO NOTHING",
             {key, expires_at}, &rows)) {
        return false;
    }
    *fresh = rows.changed > 0;
    return true;
}

// The owner is part of the DELETE, so no check is needed beforehand. Only when nothing was deleted
// does a second query find out which error to report.
uint8_t DirectoryStore::logoff_game_server(uint64_t user, uint64_t server) {
    SqlRows rows;
    if (!run("DELETE FROM logons WHERE id = $1 AND owner = $2", {as_sql(server), as_sql(user)}, &rows)) {
        return result_unavailable;
    }
    return rows.changed > 0 ? uint8_t{result_ok} : check_logon_owner(user, server);
}

// Updates only what describes the running game. The address, ports, mode and expiry keep their
// logon values, and an address or port in the entry is ignored.
uint8_t DirectoryStore::set_server_details(uint64_t user, const ServerEntry& entry) {
    SqlRows rows;
    if (!run("UPDATE logons SET name = $3, map = $4, tags = $5, players = $6, max_players = $7, app_id = $8, "
             "version = $9 WHERE id = $1 AND owner = $2",
             {as_sql(entry.id), as_sql(user), entry.name, entry.map, entry.tags, int64_t{entry.players},
              int64_t{entry.max_players}, int64_t{entry.app_id}, int64_t{entry.version}},
             &rows)) {
        return result_unavailable;
    }
    return rows.changed > 0 ? uint8_t{result_ok} : check_logon_owner(user, entry.id);
}

uint8_t DirectoryStore::list_servers(uint32_t app_id, std::vector<ServerEntry>* servers) {
    SqlRows rows;
    if (!run("SELECT id, address, game_port, query_port, name, map, tags, players, max_players, app_id, version "
             "FROM logons WHERE app_id = $1 ORDER BY id LIMIT " +
                 std::to_string(max_listed),
             {int64_t{app_id}}, &rows)) {
        return result_unavailable;
    }
    // The list is cleared only after the query succeeded, so on result_unavailable the caller's
    // old content is untouched.
    servers->clear();
    for (size_t row = 0; row < rows.rows.size(); ++row) {
        ServerEntry& entry = servers->emplace_back();
        entry.id = as_id(rows.integer(row, 0));
        entry.address = static_cast<uint32_t>(rows.integer(row, 1));
        entry.game_port = static_cast<uint16_t>(rows.integer(row, 2));
        entry.query_port = static_cast<uint16_t>(rows.integer(row, 3));
        entry.name = rows.text(row, 4);
        entry.map = rows.text(row, 5);
        entry.tags = rows.text(row, 6);
        entry.players = static_cast<uint32_t>(rows.integer(row, 7));
        entry.max_players = static_cast<uint32_t>(rows.integer(row, 8));
        entry.app_id = static_cast<uint32_t>(rows.integer(row, 9));
        entry.version = static_cast<uint32_t>(rows.integer(row, 10));
    }
    return result_ok;
}

// Checks who may invite whom, with separate rules for a lobby and for a server when lobby is 0,
// and leaves the sending to send_invitation().
uint8_t DirectoryStore::invite(uint64_t user, uint64_t invitee, uint64_t lobby, uint32_t address, uint16_t port,
                               int64_t now) {
    bool exists = false;
    if (!user_exists(invitee, &exists)) {
        return result_unavailable;
    }
    // Inviting oneself gets the same answer as inviting an unknown user.
    if (!exists || invitee == user) {
        return result_not_found;
    }
    if (lobby != 0) {
        // Only a member may invite others into a lobby, and only a friend
        // both ways: a lobby invitation lets its invitee into a friends-only
        // lobby, and strangers' invitations would crowd out friends'.
        bool member = false;
        if (!is_member(lobby, user, &member)) {
            return result_unavailable;
        }
        if (!member) {
            return result_not_allowed;
        }
        SqlRows rows;
        if (!run("SELECT CASE WHEN EXISTS (SELECT 1 FROM friends WHERE user_id = $1 AND friend_id = $2) AND EXISTS "
                 "(SELECT 1 FROM friends WHERE user_id = $2 AND friend_id = $1) THEN 1 ELSE 0 END",
                 {as_sql(user), as_sql(invitee)}, &rows)) {
            return result_unavailable;
        }
        if (rows.integer(0, 0) != 1) {
            return result_not_allowed;
        }
    } else {
        // A server invitation comes from someone the invitee counts as a
        // friend or shares a lobby with, and names a game server the inviter
        // itself logged on here: nobody sends anyone to another's game.
        SqlRows rows;
        if (address == 0 || port == 0) {
            return result_invalid;
        }
        // Here a single direction is enough, and it is the invitee's list that counts. The join of
        // lobby_members with itself finds a lobby that holds both users.
        if (!run("SELECT CASE WHEN EXISTS (SELECT 1 FROM friends WHERE user_id = $2 AND friend_id = $1) OR EXISTS "
                 "(SELECT 1 FROM lobby_members a JOIN lobby_members b ON a.lobby_id = b.lobby_id WHERE a.user_id = $1 "
                 "AND b.user_id = $2) THEN 1 ELSE 0 END",
                 {as_sql(user), as_sql(invitee)}, &rows)) {
            return result_unavailable;
        }
        if (rows.integer(0, 0) != 1) {
            return result_not_allowed;
        }
        if (!run("SELECT 1 FROM logons WHERE address = $1 AND game_port = $2 AND owner = $3",
                 {int64_t{address}, int64_t{port}, as_sql(user)}, &rows)) {
            return result_unavailable;
        }
        if (rows.rows.empty()) {
            return result_not_found;
        }
    }
    // The invitation budget is charged only in this last step, so an invitation refused by the
    // checks above costs nothing.
    return send_invitation(user, invitee, lobby, address, port, now);
}

// Makes no check of friendship or membership; its callers must have done that. The charge, the
// lobby invitation and the event are one transaction, so an invitation that cannot be stored is
// not charged.
uint8_t DirectoryStore::send_invitation(uint64_t user, uint64_t invitee, uint64_t lobby, uint32_t address,
                                        uint16_t port, int64_t now) {
    if (!begin()) {
        return fail();
    }
    const uint8_t budget = take_invitation(user, now);
    if (budget != result_ok) {
        rollback();
        return budget;
    }
    // A lobby invitation leaves a row that lets the invitee pass may_see(); a server invitation,
    // with lobby 0, has only its event. Inviting the same user again adds no second row but still
    // posts a new event.
    if ((lobby != 0 && !run("INSERT INTO lobby_invites (lobby_id, user_id) VALUES ($1, $2) ON CONFLICT (lobby_id, "
                            "user_id) DO NOTHING",
                            {as_sql(lobby), as_sql(invitee)})) ||
        !post_to_user(invitee, stored_invitation, lobby, user, 0, address, port) || !commit()) {
        return fail();
    }
    return result_ok;
}

// Works like take_write(), but inside the caller's transaction, so its charge is undone when
// sending fails.
uint8_t DirectoryStore::take_invitation(uint64_t user, int64_t now) {
    // Sixty-thousandths of an invitation: the budget refills by the rate a
    // minute each millisecond, up to the burst. A clock that went back
    // refills nothing.
    constexpr int64_t whole = 60000;
    const std::string refilled =
        "(CASE WHEN tokens + (CASE WHEN $2 > refilled THEN $2 - refilled ELSE 0 END) * $3 > "
        "$4 THEN $4 ELSE tokens + (CASE WHEN $2 > refilled THEN $2 - refilled ELSE 0 END) * "
        "$3 END)";
    // The fine unit keeps the refill in whole numbers, even at one invitation a minute. At 6 a
    // minute a millisecond adds 6 units, so the 60000 units for one invitation take 10 seconds,
    // and a burst of 3 caps the balance at 180000.
    const int64_t burst = int64_t{limits_.invitation_burst} * whole;
    SqlRows rows;
    if (!run("INSERT INTO invitation_budgets (user_id, tokens, refilled) VALUES ($1, $2, $3) ON CONFLICT (user_id) "
             "DO NOTHING",
             {as_sql(user), burst, now}) ||
        !run("UPDATE invitation_budgets SET tokens = " + refilled +
                 " - $5, refilled = CASE WHEN $2 > refilled THEN $2 ELSE refilled END WHERE user_id = $1 AND " +
                 refilled + " >= $5",
             {as_sql(user), now, int64_t{limits_.invitations_per_minute}, burst, whole}, &rows)) {
        return result_unavailable;
    }
    return rows.changed > 0 ? uint8_t{result_ok} : uint8_t{result_limit_reached};
}

uint8_t DirectoryStore::list_friends(uint64_t user, std::vector<FriendEntry>* friends) {
    // Where a friend is shows only to those the friend added back.
    SqlRows rows;
    // The flags use EXISTS so that each friend gives one row; joining lobby_members directly would
    // repeat a friend who is in two lobbies.
    if (!run("SELECT f.friend_id, u.name, "
             "CASE WHEN EXISTS (SELECT 1 FROM friends b WHERE b.user_id = f.friend_id AND b.friend_id = $1) THEN 1 "
             "ELSE 0 END, "
             "CASE WHEN EXISTS (SELECT 1 FROM sessions s WHERE s.user_id = f.friend_id) THEN 1 ELSE 0 END, "
             "CASE WHEN EXISTS (SELECT 1 FROM lobby_members m WHERE m.user_id = f.friend_id) THEN 1 ELSE 0 END, "
             "CASE WHEN EXISTS (SELECT 1 FROM lobby_members m JOIN lobbies l ON l.id = m.lobby_id WHERE m.user_id = "
             "f.friend_id AND l.server_id <> 0) OR EXISTS (SELECT 1 FROM logons g WHERE g.owner = f.friend_id) THEN 1 "
             "ELSE 0 END "
             "FROM friends f JOIN users u ON u.id = f.friend_id WHERE f.user_id = $1 ORDER BY f.friend_id LIMIT $2",
             {as_sql(user), static_cast<int64_t>(max_friends)}, &rows)) {
        return result_unavailable;
    }
    friends->clear();
    for (size_t row = 0; row < rows.rows.size(); ++row) {
        FriendEntry& entry = friends->emplace_back();
        entry.user = as_id(rows.integer(row, 0));
        // Names are checked when given; one the store holds that is not
        // clean text would make the whole list unsendable.
        entry.name = rows.text(row, 1);
        // Only the name is emptied; the entry stays in the list with its id and state.
        if (check_user_name(entry.name) != name_accepted) {
            entry.name.clear();
        }
        // The order of the tests sets the priority, since several flags can hold at once: a friend
        // online in a lobby with a game server has all three and shows as in game. The first test
        // must stay first, as it hides the state from those not added back.
        if (rows.integer(row, 2) != 1) {
            entry.state = friend_not_added_back;
        } else if (rows.integer(row, 5) == 1) {
            entry.state = friend_in_game;
        } else if (rows.integer(row, 4) == 1) {
            entry.state = friend_in_lobby;
        } else {
            entry.state = rows.integer(row, 3) == 1 ? friend_online : friend_offline;
        }
    }
    return result_ok;
}

// A stricter path than invite(): friendship in both directions is needed for servers as well, and
// the invitee must be online. *reason starts as invite_store_unavailable, so exits caused by a
// failing store need not set it.
uint8_t DirectoryStore::invite_friend(uint64_t user, uint64_t invitee, uint64_t lobby, uint64_t server, int64_t now,
                                      uint8_t* reason) {
    *reason = invite_store_unavailable;
    if (invitee == user) {
        *reason = invite_self;
        return result_invalid;
    }
    // True when both ids are zero or both are set, so exactly one target passes. Lobby 5 with
    // server 0 compares false with true and goes on.
    if ((lobby == 0) == (server == 0)) {
        *reason = invite_nothing_to_join;
        return result_invalid;
    }
    SqlRows rows;
    // One query collects four flags. It has no FROM of its own and so yields one row even for
    // unknown users; any other number of rows is treated as a store failure.
    if (!run("SELECT CASE WHEN EXISTS (SELECT 1 FROM users WHERE id = $2) THEN 1 ELSE 0 END, "
             "CASE WHEN EXISTS (SELECT 1 FROM friends WHERE user_id = $1 AND friend_id = $2) THEN 1 ELSE 0 END, "
             "CASE WHEN EXISTS (SELECT 1 FROM friends WHERE user_id = $2 AND friend_id = $1) THEN 1 ELSE 0 END, "
             "CASE WHEN EXISTS (SELECT 1 FROM sessions WHERE user_id = $2) THEN 1 ELSE 0 END",
             {as_sql(user), as_sql(invitee)}, &rows) ||
        rows.rows.size() != 1) {
        return result_unavailable;
    }
    // Only friends both ways: nobody sends invitations to strangers.
    if (rows.integer(0, 0) != 1) {
        *reason = invite_unknown_user;
        return result_not_found;
    }
    if (rows.integer(0, 1) != 1) {
        *reason = invite_not_a_friend;
        return result_not_allowed;
    }
    if (rows.integer(0, 2) != 1) {
        *reason = invite_not_added_back;
        return result_not_allowed;
    }
    // Without a session post_to_user() would store no event, and the inviter would be told of an
    // invitation that never arrived.
    if (rows.integer(0, 3) != 1) {
        *reason = invite_friend_offline;
        return result_not_found;
    }
    // These stay 0 for a lobby invitation and are filled from the logon for a server invitation,
    // so the inviter supplies an id and not an address.
    uint32_t address = 0;
    uint16_t port = 0;
    if (lobby != 0) {
        bool member = false;
        if (!is_member(lobby, user, &member)) {
            return result_unavailable;
        }
        if (!member) {
            *reason = invite_nothing_to_join;
            return result_not_allowed;
        }
    } else {
        const uint8_t held = check_logon_owner(user, server);
        if (held == result_ok) {
            const uint8_t found = find_logon(server, &address, &port);
            if (found != result_ok) {
                return found == result_unavailable ? found : static_cast<uint8_t>(result_not_allowed);
            }
        } else if (held == result_unavailable) {
            return held;
        } else {
            *reason = invite_nothing_to_join;
            return result_not_allowed;
        }
    }
    const uint8_t sent = send_invitation(user, invitee, lobby, address, port, now);
    if (sent == result_ok) {
        *reason = invite_sent;
    } else if (sent == result_limit_reached) {
        *reason = invite_too_many;
    }
    return sent;
}

// Cleans up in steps, each lobby, logon or leaving member in its own transaction. A failure stops
// the sweep but keeps what was already committed, and a later call finds the rest again. Expired
// lobbies and sessions go before the member check, because that check looks for members without a
// session.
bool DirectoryStore::sweep(int64_t now) {
    SqlRows rows;
    // Lobbies nobody renewed: their members learn they are gone. Only the
    // process whose delete takes the row tells them, so that services
    // sweeping one store at once tell nobody twice.
    if (!run("SELECT id FROM lobbies WHERE expires_at < $1", {now}, &rows)) {
        return false;
    }
    // Kept apart from rows, which the loops below are still walking through.
    SqlRows taken;
    for (size_t row = 0; row < rows.rows.size(); ++row) {
        const uint64_t lobby = as_id(rows.integer(row, 0));
        // The deadline is tested again because the owner may have renewed since the SELECT. The
        // closing event must be posted before close_lobby(), which deletes the member rows it is
        // addressed by; the lobby row itself is already gone by then.
        if (!begin() || !run("DELETE FROM lobbies WHERE id = $1 AND expires_at < $2", {as_sql(lobby), now}, &taken) ||
            (taken.changed > 0 && (!post_to_members(lobby, stored_lobby_closed, 0, 0) || !close_lobby(lobby))) ||
            !commit()) {
            rollback();
            return false;
        }
    }
    if (!run("SELECT id FROM logons WHERE expires_at < $1", {now}, &rows)) {
        return false;
    }
    for (size_t row = 0; row < rows.rows.size(); ++row) {
        const uint64_t server = as_id(rows.integer(row, 0));
        // RETURNING names the owner to notify, and yields a row only to the process that really
        // deleted the logon. A logon renewed in the meantime is left alone.
        if (!begin() ||
            !run("DELETE FROM logons WHERE id = $1 AND expires_at < $2 RETURNING owner", {as_sql(server), now},
                 &taken) ||
            (!taken.rows.empty() && !post_to_user(as_id(taken.integer(0, 0)), stored_game_server_state, 0, server,
                                                  server_disconnected, 0, 0)) ||
            !commit()) {
            rollback();
            return false;
        }
    }
    // An address window is dropped by the same comparison with which create_user() would reset it,
    // so removing the row changes nobody's quota.
    if (!run("DELETE FROM used_tickets WHERE expires_at < $1", {now}) ||
        !run("DELETE FROM address_accounts WHERE window_start <= $1", {now - account_window_ms}) ||
        !run("DELETE FROM sessions WHERE last_seen < $1", {now - limits_.expiry_ms})) {
        return false;
    }
    // Members whose session ended leave, and so do those a hosted game's
    // server never let in; the lobby passes on or closes.
    if (!run("SELECT lobby_id, user_id FROM lobby_members WHERE user_id NOT IN (SELECT user_id FROM sessions) OR "
             "(admitted = 0 AND joined < $1)",
             {now - limits_.expiry_ms}, &rows)) {
        return false;
    }
    // Events for users no longer connected anywhere (their service may have
    // stopped) are nobody's.
    if (!run("DELETE FROM events WHERE user_id NOT IN (SELECT user_id FROM sessions)", {})) {
        return false;
    }
    const SqlRows gone = rows;
    // Going through leave_in_transaction() keeps counts and ownership right. If both members of a
    // lobby are gone, the first leave passes it to the second and the next one closes it. A row
    // that another service already removed is simply not found.
    for (size_t row = 0; row < gone.rows.size(); ++row) {
        bool was_member = false;
        if (!begin() || !leave_in_transaction(as_id(gone.integer(row, 1)), as_id(gone.integer(row, 0)), &was_member) ||
            !commit()) {
            rollback();
            return false;
        }
    }
    return true;
}

// Deleting and returning the rows in one statement hands each event to a single caller. The result
// is in order of seq, and only events addressed to this service are taken.
bool DirectoryStore::take_events(uint64_t service, std::vector<PendingEvent>* events) {
    SqlRows rows;
    events->clear();
    if (!run("DELETE FROM events WHERE service = $1 RETURNING seq, user_id, kind, lobby_id, subject, code, address, "
             "port",
             {as_sql(service)}, &rows)) {
        return false;
    }
    if (rows.rows.empty()) {
        return true;
    }
    // A DELETE promises no order for the rows it returns, so row numbers are sorted by seq while
    // the rows stay in place: seqs 9, 7, 8 give the order 1, 2, 0. Rows with equal seq, one per
    // member of a lobby, keep their relative order.
    std::vector<size_t> order(rows.rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rows.integer(a, 0) < rows.integer(b, 0); });
    // A lobby's snapshot is read once per batch, as it stands now.
    std::unordered_map<uint64_t, LobbySnapshot> snapshots;
    for (size_t row : order) {
        PendingEvent event;
        event.seq = rows.integer(row, 0);
        event.user = as_id(rows.integer(row, 1));
        const int kind = static_cast<int>(rows.integer(row, 2));
        const uint64_t lobby = as_id(rows.integer(row, 3));
        const uint64_t subject = as_id(rows.integer(row, 4));
        const int code = static_cast<int>(rows.integer(row, 5));
        Message& message = event.message;
        switch (kind) {
        case stored_lobby_changed: {
            // Several members or several changes often concern the same lobby, so its snapshot is
            // kept for the batch. Two changes fetched together therefore carry the same, latest
            // state.
            auto found = snapshots.find(lobby);
            if (found == snapshots.end()) {
                LobbySnapshot snapshot;
                const uint8_t result = get_lobby(lobby, &snapshot);
                // A store failure must not be mistaken for a closed lobby, which is merely skipped
                // below.
                if (result == result_unavailable) {
                    return false;
                }
                if (result != result_ok) {
                    continue;  // closed since; its closing event follows
                }
                found = snapshots.emplace(lobby, std::move(snapshot)).first;
            }
            message.type = MessageType::lobby_changed;
            message.reason = static_cast<uint8_t>(code);
            message.user = subject;
            message.snapshot = found->second;
            break;
        }
        case stored_lobby_closed:
            message.type = MessageType::lobby_closed;
            message.lobby = lobby;
            break;
        case stored_invitation:
            message.type = MessageType::invitation;
            message.user = subject;
            message.lobby = lobby;
            message.address = static_cast<uint32_t>(rows.integer(row, 6));
            message.port = static_cast<uint16_t>(rows.integer(row, 7));
            break;
        case stored_game_server_state:
            message.type = MessageType::game_server_state;
            message.server = subject;
            message.result = static_cast<uint8_t>(code);
            break;
        // The continue applies to the loop over the rows, so an unknown kind is dropped without
        // adding an empty event, and the rest are still delivered.
        default:
            continue;
        }
        events->push_back(std::move(event));
    }
    return true;
}

}  // namespace zolt::online_service
