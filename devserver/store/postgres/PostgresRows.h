#pragma once
// Rows the PostgreSQL store reads and writes in more than one place: an account's columns, a
// download with its identity fields, an audit event.
#include <cstdint>
#include <string>
#include <vector>

#include "devserver/store/AccountStore.h"
#include "devserver/store/postgres/PgConnection.h"

namespace tarrowby::devserver {

// The columns readAccount reads, in its order.
#define ACCOUNT_COLUMNS                                                                    \
  "id, name, password_hash, ring_tones, wallpaper, phone_limit, failed_logins, lockouts, " \
  "locked_until, disabled, last_login, day_failures, day_started"
inline constexpr int kAccountColumns = 13;

// ASCII letter case is ignored in names and IMEIs, as in the SQLite store.
#define SAME_NAME(column, param) "lower(" column " COLLATE \"C\") = lower(" param " COLLATE \"C\")"

// SQLSTATE of a unique constraint that a concurrent insert got to first.
inline constexpr const char* kUniqueViolation = "23505";

Account readAccount(const PgResult& rows, int row = 0);

// The identity fields as two arrays of one length, names and values, for one parameter each.
std::string identityNames(const std::vector<IdentityField>& identity);
std::string identityValues(const std::vector<IdentityField>& identity);

void insertEvent(PgConnection& db, const AuditEvent& event);

}  // namespace tarrowby::devserver
