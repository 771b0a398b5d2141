#pragma once
// Rows the SQLite store reads and writes in more than one place: an account's columns, a
// download's identity fields, an audit event.
#include <cstdint>
#include <string>
#include <vector>

#include "devserver/store/AccountStore.h"
#include "devserver/store/sqlite/Sqlite.h"

namespace tarrowby::devserver {

// The columns readAccount reads, in its order.
#define ACCOUNT_COLUMNS                                                                    \
  "id, name, password_hash, ring_tones, wallpaper, phone_limit, failed_logins, lockouts, " \
  "locked_until, disabled, last_login, day_failures, day_started"
inline constexpr int kAccountColumns = 13;

// The account in the row's columns from `first` on.
Account readAccount(const Statement& row, int first = 0);

// A download's identity fields are kept in download_fields as one JSON array of
// [name, value] pairs in the order sent; the view download_identity lists them as rows
// (download_id, position, name, value).
std::string identityJson(const std::vector<IdentityField>& identity);
void insertIdentity(Database& db, std::int64_t downloadId,
                    const std::vector<IdentityField>& identity);

void insertEvent(Database& db, const AuditEvent& event);

}  // namespace tarrowby::devserver
