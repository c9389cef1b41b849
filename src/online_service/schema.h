#pragma once
// The directory's tables and their migrations, one list for every store.
#include <string>

#include "online_service/sql_database.h"

namespace zolt::online_service {

// Brings the database to the newest schema, each migration in a transaction
// of its own. False with a message when a step fails or the database is
// newer than this program.
bool migrate_schema(SqlDatabase& database, std::string* error);

int schema_version_count();

}  // namespace zolt::online_service
