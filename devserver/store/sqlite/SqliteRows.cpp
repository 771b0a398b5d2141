/*
 * Turns a row of the ACCOUNT_COLUMNS columns into an Account, and writes the rows that both the
 * store and its import insert. A download's identity fields become a single JSON text built by
 * identityJson, stored by insertIdentity as one row of download_fields, while audit events go in
 * one row each.
 */
#include "devserver/store/sqlite/SqliteRows.h"

#include <string_view>

namespace tarrowby::devserver {

// The offset lets a query put other columns before the account's. The flags are true for any
// nonzero value.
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

std::string identityJson(const std::vector<IdentityField>& identity) {
  static const char digits[] = "0123456789abcdef";
  // A starting estimate: 2 bytes for the outer brackets and 8 for each pair (its brackets, four
  // quotes, the inner comma and one separating comma). Escapes can make the text grow past it.
  std::size_t size = 2;
  for (const IdentityField& field : identity) size += field.name.size() + field.value.size() + 8;
  std::string json;
  json.reserve(size);
  json += '[';
  auto addString = [&json](std::string_view text) {
    json += '"';
    // Runs of bytes that need no escape are appended in one piece. For a"b: "a" is appended, then
    // \", then plain = 2, and the tail "b" is appended after the loop.
    std::size_t plain = 0;  // where the bytes not yet added begin
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      // Bytes past ASCII go as they are: SQLite's JSON functions give them back alike.
      if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
      json.append(text, plain, i - plain);
      plain = i + 1;
      if (byte >= 0x20) {
        json += '\\';
        json += text[i];
      } else {
        json += "\\u00";
        json += digits[byte >> 4];
        json += digits[byte & 0x0f];
      }
    }
    json.append(text, plain);
    json += '"';
  };
  for (const IdentityField& field : identity) {
    // A size above 1 means at least one pair already follows the opening '['.
    if (json.size() > 1) json += ',';
    json += '[';
    addString(field.name);
    json += ',';
    addString(field.value);
    json += ']';
  }
  json += ']';
  return json;
}

// One row a download, whatever the number of fields: a row per field cost more than the
// rest of the report together.
void insertIdentity(Database& db, std::int64_t downloadId,
                    const std::vector<IdentityField>& identity) {
  // A download with no fields gets no row, so the view lists nothing for it and it adds nothing to
  // the counted total.
  if (identity.empty()) return;
  Statement insert(db, "INSERT INTO download_fields (download_id, fields) VALUES (?1, ?2)");
  insert.bind(1, downloadId).bind(2, identityJson(identity)).run();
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
