#pragma once
// What every store of the service does with its database: runs statements,
// keeping the last failure for the log, in transactions that roll back when
// any of their statements fails.
#include <cstdint>
#include <string>
#include <vector>

#include "online_service/sql_database.h"

namespace zolt::online_service {

class StoreSession {
public:
    explicit StoreSession(SqlDatabase& database) : database_(database) {}

    const std::string& last_error() const { return error_; }
    SqlDatabase& database() { return database_; }

protected:
    bool run(const std::string& sql, const std::vector<SqlValue>& parameters, SqlRows* rows = nullptr);
    bool begin();
    bool commit();
    // Keeps the failure that ended the transaction as the last error.
    void rollback();
    // Rolls back; the answer to a request whose statement failed.
    uint8_t fail();

private:
    SqlDatabase& database_;
    std::string error_;
};

}  // namespace zolt::online_service
