#pragma once
// The versioned schema: the same numbered steps on SQLite (kept in PRAGMA user_version) and on
// PostgreSQL (kept in the schema_version table).
#include <string>

#include "server/store/Sql.h"

namespace korvish::store {

int SchemaVersion();
// Brings the schema up to SchemaVersion(), one transaction per step. Throws when the database
// comes from a newer server.
void Migrate(SqlConnection& c);

}  // namespace korvish::store
