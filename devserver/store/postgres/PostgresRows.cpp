/*
 * Converts between the PostgreSQL store's rows and its C++ types. readAccount maps one result row
 * to an Account by column position. The identity helpers turn a download's identity fields into
 * two parallel query parameters, and insertEvent writes one audit event.
 */
#include "devserver/store/postgres/PostgresRows.h"

namespace tarrowby::devserver {

// Reads by position, so the query's columns must come in ACCOUNT_COLUMNS' order from index 0. The
// counters are narrowed from 64-bit integers to int.
Account readAccount(const PgResult& rows, int row) {
  Account account;
  account.id = rows.integer(row, 0);
  account.name = std::string(rows.text(row, 1));
  account.passwordHash = std::string(rows.text(row, 2));
  account.ringTones = rows.boolean(row, 3);
  account.wallpaper = rows.boolean(row, 4);
  account.phoneLimit = static_cast<int>(rows.integer(row, 5));
  account.failedLogins = static_cast<int>(rows.integer(row, 6));
  account.lockouts = static_cast<int>(rows.integer(row, 7));
  account.lockedUntil = rows.integer(row, 8);
  account.disabled = rows.boolean(row, 9);
  account.lastLogin = rows.integer(row, 10);
  account.dayFailures = static_cast<int>(rows.integer(row, 11));
  account.dayStarted = rows.integer(row, 12);
  return account;
}

// Names and values are collected in the same loop order, so element i of each array belongs to
// field i.
std::string identityNames(const std::vector<IdentityField>& identity) {
  std::vector<std::string_view> names;
  for (const IdentityField& field : identity) names.push_back(field.name);
  return pgTextArray(names);
}

std::string identityValues(const std::vector<IdentityField>& identity) {
  std::vector<std::string_view> values;
  for (const IdentityField& field : identity) values.push_back(field.value);
  return pgTextArray(values);
}

void insertEvent(PgConnection& db, const AuditEvent& event) {
  db.run(
      "INSERT INTO audit_events (account_id, at, kind, address, detail) "
      "VALUES ($1, $2, $3, $4, $5)",
      {event.accountId, event.at, event.kind, event.address, event.detail});
}

}  // namespace tarrowby::devserver
