// The PostgreSQL store: one libpq connection, each distinct statement
// prepared once on it. A connection the server dropped (a restart) is made
// again, no sooner than a growing pause after the last attempt, so that a
// database that stays away is not hammered by every request.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "online_service/sql_database.h"

namespace zolt::online_service {
namespace {

// Parameter types as the server's catalogue numbers them: bigint and text.
constexpr Oid int8_type = 20;
constexpr Oid text_type = 25;

constexpr int64_t first_retry_ms = 50;
constexpr int64_t longest_retry_ms = 2000;

// Uses the steady clock, so that setting the system's time neither stretches nor cuts short the
// pause between attempts to reconnect.
int64_t monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ignore_notices(void*, const char*) {}

// Tracks transactions by the statement text itself: just the exact strings "BEGIN", "COMMIT" and
// "ROLLBACK" change in_transaction_, so callers must write them that way, in capitals and without
// a semicolon.
class PostgresDatabase final : public SqlDatabase {
public:
    explicit PostgresDatabase(PGconn* connection) : connection_(connection) {
        // Notices (such as "relation already exists, skipping") are not
        // errors.
        PQsetNoticeProcessor(connection_, ignore_notices, nullptr);
    }
    ~PostgresDatabase() override { PQfinish(connection_); }

    bool execute(const std::string& sql, const std::vector<SqlValue>& parameters, SqlRows* rows,
                 std::string* error) override {
        // A transaction whose connection was lost is gone with it: its
        // later statements must fail rather than run on their own on a new
        // connection, until the caller rolls it back.
        if (lost_transaction_) {
            // The server dropped the transaction together with its connection, so there is nothing
            // to send. This clears the flag, and the next statement may reconnect.
            if (sql == "ROLLBACK") {
                lost_transaction_ = false;
                return true;
            }
            *error = "postgres: the connection was lost inside a transaction";
            return false;
        }
        // libpq notices a dropped connection when a call on it fails. The first statement after a
        // drop therefore fails in run below, and a later one gets here and reconnects.
        if (PQstatus(connection_) != CONNECTION_OK && !reconnect(error)) {
            return false;
        }
        const bool ok = run(sql, parameters, rows, error);
        // The failed statement is not sent again, since the server may have carried it out before
        // the connection broke. A pause of zero lets the next statement reconnect at once. When
        // the connection still stands, in_transaction_ stays as it was, because a failed statement
        // leaves the server's transaction open until the caller ends it.
        if (!ok && PQstatus(connection_) != CONNECTION_OK) {
            lost_transaction_ = in_transaction_ && sql != "ROLLBACK";
            in_transaction_ = false;
            lost_at_ = monotonic_ms();
            retry_after_ms_ = 0;
        } else if (ok) {
            if (sql == "BEGIN") {
                in_transaction_ = true;
            } else if (sql == "COMMIT" || sql == "ROLLBACK") {
                in_transaction_ = false;
            }
        }
        return ok;
    }

    const char* kind() const override { return "postgres"; }

private:
    bool reconnect(std::string* error) {
        const int64_t now = monotonic_ms();
        // With attempts that keep failing, the pause runs 0, 50, 100, 200, 400, 800, 1600 and then
        // stays at 2000 ms. Requests that come within the pause fail here without touching the
        // network.
        if (now - lost_at_ < retry_after_ms_) {
            *error = "postgres: the connection is lost; trying again shortly";
            return false;
        }
        // Set before the attempt, so that the next pause is counted from this attempt even if it
        // fails.
        lost_at_ = now;
        retry_after_ms_ = std::clamp<int64_t>(retry_after_ms_ * 2, first_retry_ms, longest_retry_ms);
        PQreset(connection_);
        // Statements prepared on the old connection are gone with it.
        prepared_.clear();
        if (PQstatus(connection_) != CONNECTION_OK) {
            *error = std::string("postgres: cannot connect again: ") + PQerrorMessage(connection_);
            return false;
        }
        PQsetNoticeProcessor(connection_, ignore_notices, nullptr);
        retry_after_ms_ = 0;
        return true;
    }

    // Sends one statement in text format, through a prepared statement while there is room for
    // one. Integers go as decimal text with the type bigint, strings as text.
    bool run(const std::string& sql, const std::vector<SqlValue>& parameters, SqlRows* rows, std::string* error) {
        // Sized in full before the loop: values holds pointers into these strings, which a growing
        // vector would move.
        std::vector<std::string> texts(parameters.size());
        std::vector<const char*> values(parameters.size());
        std::vector<Oid> types(parameters.size());
        for (size_t i = 0; i < parameters.size(); ++i) {
            if (const int64_t* integer = std::get_if<int64_t>(&parameters[i])) {
                texts[i] = std::to_string(*integer);
                types[i] = int8_type;
            } else {
                texts[i] = std::get<std::string>(parameters[i]);
                types[i] = text_type;
            }
            values[i] = texts[i].c_str();
        }
        PGresult* result = nullptr;
        const int count = static_cast<int>(parameters.size());
        auto found = prepared_.find(sql);
        // Names come from the map's size, "s0" to "s255". They stay distinct because entries are
        // not removed one by one; reconnect clears the whole map, and the new session knows none
        // of the old names. Past 256 statements, new texts are sent unprepared, which bounds the
        // memory held here and on the server.
        if (found == prepared_.end() && prepared_.size() < 256) {
            const std::string name = "s" + std::to_string(prepared_.size());
            PGresult* prepared = PQprepare(connection_, name.c_str(), sql.c_str(), count, types.data());
            const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
            PQclear(prepared);
            if (!ok) {
                *error = std::string("postgres: ") + PQerrorMessage(connection_) + sql;
                return false;
            }
            found = prepared_.emplace(sql, name).first;
        }
        if (found != prepared_.end()) {
            result = PQexecPrepared(connection_, found->second.c_str(), count, values.data(), nullptr, nullptr, 0);
        } else {
            result = PQexecParams(connection_, sql.c_str(), count, types.data(), values.data(), nullptr, nullptr, 0);
        }
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            *error = std::string("postgres: ") + PQresultErrorMessage(result);
            PQclear(result);
            return false;
        }
        if (rows) {
            rows->rows.clear();
            const int tuples = PQntuples(result);
            const int fields = PQnfields(result);
            for (int row = 0; row < tuples; ++row) {
                std::vector<std::string>& out = rows->rows.emplace_back();
                for (int field = 0; field < fields; ++field) {
                    // The length comes from libpq rather than from a terminating zero. A NULL
                    // column arrives as an empty string, so callers cannot tell the two apart.
                    out.emplace_back(PQgetvalue(result, row, field),
                                     static_cast<size_t>(PQgetlength(result, row, field)));
                }
            }
            const char* changed = PQcmdTuples(result);
            // PQcmdTuples gives a count as text, such as "3" after an UPDATE of three rows, and an
            // empty string for statements without one, such as BEGIN, which stoll would throw on.
            rows->changed = changed && *changed ? std::stoll(changed) : 0;
        }
        PQclear(result);
        return true;
    }

    PGconn* connection_;
    std::unordered_map<std::string, std::string> prepared_;
    bool in_transaction_ = false;
    bool lost_transaction_ = false;
    // Time of the loss or of the latest attempt to reconnect, whichever came last; retry_after_ms_
    // is counted from it.
    int64_t lost_at_ = 0;
    int64_t retry_after_ms_ = 0;
};

}  // namespace

std::unique_ptr<SqlDatabase> open_postgres_database(const std::string& connection, std::string* error) {
    PGconn* handle = PQconnectdb(connection.c_str());
    if (PQstatus(handle) != CONNECTION_OK) {
        *error = std::string("postgres: ") + PQerrorMessage(handle);
        // libpq hands out a connection object even when connecting failed, and it must be freed
        // after its message has been read.
        PQfinish(handle);
        return nullptr;
    }
    return std::make_unique<PostgresDatabase>(handle);
}

}  // namespace zolt::online_service
