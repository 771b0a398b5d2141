#pragma once
// The store's tables in PostgreSQL and their versions, recorded in the table schema_version.
#include "devserver/store/postgres/PgConnection.h"

namespace tarrowby::devserver {

// The newest schema this program knows.
inline constexpr int kPostgresSchemaVersion = 3;

// Makes or upgrades the schema to kPostgresSchemaVersion (or to `target`, for tests of the
// upgrade itself); throws SchemaTooNew for a newer database. Instances starting together take
// turns on an advisory lock, so each step runs once.
void upgradePostgresSchema(PgConnection& connection, int target = kPostgresSchemaVersion);

// The version recorded in the database; 0 for an empty one.
int postgresSchemaVersion(PgConnection& connection);

}  // namespace tarrowby::devserver
