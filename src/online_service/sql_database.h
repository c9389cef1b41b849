#pragma once
// The one interface the directory's state goes through: a connection to a
// SQL database that runs a statement with numbered parameters ($1, $2, ...)
// and hands back its rows as text. SQLite and PostgreSQL both implement it
// and both run the same statements, so the schema and its migrations are
// written once.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace zolt::online_service {

using SqlValue = std::variant<int64_t, std::string>;

struct SqlRows {
    std::vector<std::vector<std::string>> rows;
    // Rows a statement changed (inserted, updated, deleted).
    int64_t changed = 0;

    int64_t integer(size_t row, size_t column) const;
    const std::string& text(size_t row, size_t column) const { return rows[row][column]; }
};

class SqlDatabase {
public:
    virtual ~SqlDatabase() = default;
    // Runs one statement; false with a message naming the database when it
    // fails. Rows may be null when none are wanted.
    virtual bool execute(const std::string& sql, const std::vector<SqlValue>& parameters, SqlRows* rows,
                         std::string* error) = 0;
    // "sqlite" or "postgres", for messages.
    virtual const char* kind() const = 0;
};

// Opens the SQLite file (created when missing); null with a message when it
// cannot.
std::unique_ptr<SqlDatabase> open_sqlite_database(const std::string& path, std::string* error);
// Connects with a libpq connection string.
std::unique_ptr<SqlDatabase> open_postgres_database(const std::string& connection, std::string* error);

}  // namespace zolt::online_service
