/*
 * Passes statements to the database, with run() leaving a failure's message in error_ and fail()
 * ending the transaction for the caller's answer.
 */
#include "online_service/store_session.h"

#include "online_service/protocol/directory_protocol.h"

namespace zolt::online_service {

bool StoreSession::run(const std::string& sql, const std::vector<SqlValue>& parameters, SqlRows* rows) {
    return database_.execute(sql, parameters, rows, &error_);
}

bool StoreSession::begin() {
    return run("BEGIN", {});
}

bool StoreSession::commit() {
    return run("COMMIT", {});
}

void StoreSession::rollback() {
    // Takes ROLLBACK's own message, so error_ keeps the statement that failed first.
    std::string ignored;
    database_.execute("ROLLBACK", {}, nullptr, &ignored);
}

uint8_t StoreSession::fail() {
    rollback();
    return online_protocol::result_unavailable;
}

}  // namespace zolt::online_service
