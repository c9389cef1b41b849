// The SQLite store: one connection, statements prepared once and kept.
#include <sqlite3.h>

#include <cstdlib>
#include <unordered_map>

#include "online_service/sql_database.h"

namespace zolt::online_service {
namespace {

class SqliteDatabase final : public SqlDatabase {
public:
    SqliteDatabase(sqlite3* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~SqliteDatabase() override {
        for (auto& [sql, statement] : statements_) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(handle_);
    }

    bool execute(const std::string& sql, const std::vector<SqlValue>& parameters, SqlRows* rows,
                 std::string* error) override {
        sqlite3_stmt* statement = prepare(sql, error);
        if (!statement) {
            return false;
        }
        // A kept statement still carries the state and values of its last use: reset makes it
        // ready to be bound and run again, and reset alone would leave the old bindings in place.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        const int count = sqlite3_bind_parameter_count(statement);
        for (int index = 1; index <= count; ++index) {
            // Parameters are named "$n"; SQLite numbers them by first use.
            const char* name = sqlite3_bind_parameter_name(statement, index);
            // In "a = $2 AND b = $1", SQLite gives index 1 to "$2", so parameters[1] must be bound
            // there. The number is read from the name after its "$". A nameless "?" gives 0 and is
            // refused below, before the statement runs.
            const long number = name ? std::strtol(name + 1, nullptr, 10) : 0;
            if (number < 1 || static_cast<size_t>(number) > parameters.size()) {
                *error = "sqlite " + path_ + ": statement names a missing parameter: " + sql;
                return false;
            }
            const SqlValue& value = parameters[static_cast<size_t>(number - 1)];
            if (const int64_t* integer = std::get_if<int64_t>(&value)) {
                sqlite3_bind_int64(statement, index, *integer);
            } else {
                const std::string& text = std::get<std::string>(value);
                // SQLITE_TRANSIENT makes SQLite copy the text. The statement outlives this call
                // with its bindings, while the string belongs to the caller.
                sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            }
        }
        if (rows) {
            rows->rows.clear();
            rows->changed = 0;
        }
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE) {
                break;
            }
            if (step != SQLITE_ROW) {
                *error = "sqlite " + path_ + ": " + sqlite3_errmsg(handle_);
                // Ends the failed run so that the kept statement does not go on holding locks. The
                // message is read before this.
                sqlite3_reset(statement);
                return false;
            }
            if (rows) {
                std::vector<std::string>& row = rows->rows.emplace_back();
                const int columns = sqlite3_column_count(statement);
                for (int column = 0; column < columns; ++column) {
                    // The text is fetched before its size, because sqlite3_column_bytes then
                    // counts the bytes of the converted text. A NULL column gives a null pointer
                    // and becomes an empty string.
                    const unsigned char* text = sqlite3_column_text(statement, column);
                    row.emplace_back(text ? reinterpret_cast<const char*>(text) : "",
                                     static_cast<size_t>(sqlite3_column_bytes(statement, column)));
                }
            }
        }
        if (rows) {
            // SQLite reports the count of the latest INSERT, UPDATE or DELETE on the connection
            // and does not reset it for a SELECT, so the number only means something after one of
            // those three.
            rows->changed = sqlite3_changes(handle_);
        }
        // A statement left unreset may keep its read transaction open, which would hold back other
        // work on the database for as long as it stays in the map.
        sqlite3_reset(statement);
        return true;
    }

    const char* kind() const override { return "sqlite"; }

private:
    // Returns a statement that this object keeps owning, or null with the error set; callers must
    // not finalize it. The exact SQL text is the key, so a difference in spacing makes another
    // statement.
    sqlite3_stmt* prepare(const std::string& sql, std::string* error) {
        auto found = statements_.find(sql);
        if (found != statements_.end()) {
            return found->second;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
            *error = "sqlite " + path_ + ": " + sqlite3_errmsg(handle_) + ": " + sql;
            sqlite3_finalize(statement);
            return nullptr;
        }
        // Statements built from a varying number of filters are not kept
        // beyond a bound.
        if (statements_.size() < 256) {
            statements_.emplace(sql, statement);
        } else {
            // Finalizes the previous statement that found no room and holds this one. Such a
            // statement is good only until the next one that finds no room, and is prepared again
            // each time it is used.
            temporary_.reset(statement);
        }
        return statement;
    }

    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };

    sqlite3* handle_;
    std::string path_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    std::unique_ptr<sqlite3_stmt, Finalizer> temporary_;
};

}  // namespace

std::unique_ptr<SqlDatabase> open_sqlite_database(const std::string& path, std::string* error) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        *error = "sqlite " + path + ": " + (handle ? sqlite3_errmsg(handle) : "cannot open");
        // SQLite usually returns a handle even when opening fails; it carries the message and must
        // still be closed. It is null when there was no memory for one, and closing null does
        // nothing.
        sqlite3_close(handle);
        return nullptr;
    }
    sqlite3_busy_timeout(handle, 5000);
    // From here the object owns the handle, so the early return below closes it.
    auto database = std::make_unique<SqliteDatabase>(handle, path);
    // The write-ahead log keeps commits cheap; a full sync per commit is not
    // needed for state that expires within a minute anyway.
    if (!database->execute("PRAGMA journal_mode=WAL", {}, nullptr, error) ||
        !database->execute("PRAGMA synchronous=NORMAL", {}, nullptr, error)) {
        return nullptr;
    }
    return database;
}

}  // namespace zolt::online_service
