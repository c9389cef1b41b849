// The PostgreSQL store: one libpq connection, each distinct statement
// prepared once on it.
#include <libpq-fe.h>

#include <unordered_map>

#include "online_service/sql_database.h"

namespace zolt::online_service {
namespace {

// Parameter types as the server's catalogue numbers them: bigint and text.
constexpr Oid int8_type = 20;
constexpr Oid text_type = 25;

class PostgresDatabase final : public SqlDatabase {
public:
    explicit PostgresDatabase(PGconn* connection) : connection_(connection) {}
    ~PostgresDatabase() override { PQfinish(connection_); }

    bool execute(const std::string& sql, const std::vector<SqlValue>& parameters, SqlRows* rows,
                 std::string* error) override {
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
                    out.emplace_back(PQgetvalue(result, row, field),
                                     static_cast<size_t>(PQgetlength(result, row, field)));
                }
            }
            const char* changed = PQcmdTuples(result);
            rows->changed = changed && *changed ? std::stoll(changed) : 0;
        }
        PQclear(result);
        return true;
    }

    const char* kind() const override { return "postgres"; }

private:
    PGconn* connection_;
    std::unordered_map<std::string, std::string> prepared_;
};

}  // namespace

std::unique_ptr<SqlDatabase> open_postgres_database(const std::string& connection, std::string* error) {
    PGconn* handle = PQconnectdb(connection.c_str());
    if (PQstatus(handle) != CONNECTION_OK) {
        *error = std::string("postgres: ") + PQerrorMessage(handle);
        PQfinish(handle);
        return nullptr;
    }
    auto database = std::make_unique<PostgresDatabase>(handle);
    // Notices (such as "relation already exists, skipping") are not errors.
    PQsetNoticeProcessor(
        handle, [](void*, const char*) {}, nullptr);
    return database;
}

}  // namespace zolt::online_service
