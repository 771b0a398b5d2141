#include "devserver/store/sqlite/SqliteRows.h"

#include <algorithm>

namespace tarrowby::devserver {

Account readAccount(const Statement& row, int first) {
  Account account;
  account.id = row.integer(first + 0);
  account.name = row.text(first + 1);
  account.passwordHash = row.text(first + 2);
  account.ringTones = row.integer(first + 3) != 0;
  account.wallpaper = row.integer(first + 4) != 0;
  account.phoneLimit = static_cast<int>(row.integer(first + 5));
  account.failedLogins = static_cast<int>(row.integer(first + 6));
  account.lockouts = static_cast<int>(row.integer(first + 7));
  account.lockedUntil = row.integer(first + 8);
  account.disabled = row.integer(first + 9) != 0;
  account.lastLogin = row.integer(first + 10);
  account.dayFailures = static_cast<int>(row.integer(first + 11));
  account.dayStarted = row.integer(first + 12);
  return account;
}

// A download's identity fields, many rows to one statement: one statement run costs about as
// much as one row.
void insertIdentity(Database& db, std::int64_t downloadId,
                    const std::vector<IdentityField>& identity) {
  constexpr std::size_t kRowsPerInsert = 64;  // 4 parameters a row, well within SQLite's limit
  std::size_t position = 0;
  while (position < identity.size()) {
    const std::size_t rows = std::min(kRowsPerInsert, identity.size() - position);
    std::string sql = "INSERT INTO download_identity (download_id, position, name, value) VALUES ";
    for (std::size_t row = 0; row < rows; ++row) sql += row == 0 ? "(?,?,?,?)" : ",(?,?,?,?)";
    Statement insert(db, sql.c_str());
    for (std::size_t row = 0; row < rows; ++row, ++position) {
      const int first = static_cast<int>(row * 4) + 1;
      insert.bind(first, downloadId)
          .bind(first + 1, static_cast<std::int64_t>(position))
          .bind(first + 2, identity[position].name)
          .bind(first + 3, identity[position].value);
    }
    insert.run();
  }
}

void insertEvent(Database& db, const AuditEvent& event) {
  Statement insert(db,
                   "INSERT INTO audit_events (account_id, at, kind, address, detail) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)");
  insert.bind(1, event.accountId)
      .bind(2, event.at)
      .bind(3, event.kind)
      .bind(4, event.address)
      .bind(5, event.detail)
      .run();
}

}  // namespace tarrowby::devserver
