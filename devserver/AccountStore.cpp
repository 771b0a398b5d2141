/*
 * Keeps developer accounts, their login sessions, their phones and their download records in one
 * SQLite database, made by the constructor from kSchema. Accounts are read through kAccountColumns
 * and readAccount, and written through bindAccountFields, so the column order and the ?2 to ?8
 * numbering must stay in step across all three. Steps that change several rows (adding, saving,
 * counting a failed login, adding a session, recording a download) each run inside one Transaction
 * that is committed only after its last statement.
 */
#include "AccountStore.h"

namespace tarrowby::devserver {

namespace {

// Names and IMEIs compare case-insensitively (COLLATE NOCASE), so "Ana" and "ana" are one account.
// Deleting an account cascades to its sessions, phones, downloads and their identity fields; a
// phone may appear once per account.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  ring_tones INTEGER NOT NULL DEFAULT 0,
  wallpaper INTEGER NOT NULL DEFAULT 0,
  phone_limit INTEGER NOT NULL DEFAULT 3,
  failed_logins INTEGER NOT NULL DEFAULT 0,
  locked INTEGER NOT NULL DEFAULT 0,
  disabled INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS phones (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  imei TEXT NOT NULL COLLATE NOCASE,
  UNIQUE (account_id, imei)
);
CREATE TABLE IF NOT EXISTS downloads (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  phone_id INTEGER NOT NULL REFERENCES phones(id) ON DELETE CASCADE,
  filename TEXT NOT NULL,
  filesize INTEGER NOT NULL,
  date_text TEXT NOT NULL,
  recorded_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS download_identity (
  download_id INTEGER NOT NULL REFERENCES downloads(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (download_id, position)
);
CREATE INDEX IF NOT EXISTS downloads_by_account ON downloads(account_id, phone_id, id);
)sql";

// The order here is the column index that readAccount reads, 0 to 8.
constexpr const char* kAccountColumns =
    "id, name, password_hash, ring_tones, wallpaper, phone_limit, failed_logins, locked, "
    "disabled";

// Integer flags become booleans by "not zero", so any stored nonzero value reads as true.
Account readAccount(const Statement& row) {
  Account account;
  account.id = row.integer(0);
  account.name = row.text(1);
  account.passwordHash = row.text(2);
  account.ringTones = row.integer(3) != 0;
  account.wallpaper = row.integer(4) != 0;
  account.phoneLimit = static_cast<int>(row.integer(5));
  account.failedLogins = static_cast<int>(row.integer(6));
  account.locked = row.integer(7) != 0;
  account.disabled = row.integer(8) != 0;
  return account;
}

// Binds ?2 to ?8, the fields that adding and saving an account both write; ?1 (name or id)
// is the caller's.
Statement& bindAccountFields(Statement& statement, const Account& account) {
  return statement.bind(2, account.passwordHash)
      .bind(3, std::int64_t{account.ringTones})
      .bind(4, std::int64_t{account.wallpaper})
      .bind(5, std::int64_t{account.phoneLimit})
      .bind(6, std::int64_t{account.failedLogins})
      .bind(7, std::int64_t{account.locked})
      .bind(8, std::int64_t{account.disabled});
}

}  // namespace

// The schema uses IF NOT EXISTS throughout, so opening an existing database keeps its rows.
AccountStore::AccountStore(const std::string& path) : db_(path) { createSchema(); }

void AccountStore::createSchema() { db_.exec(kSchema); }

std::optional<Account> AccountStore::find(const std::string& name) {
  Statement query(
      db_, (std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE name = ?1").c_str());
  query.bind(1, name);
  if (!query.step()) return std::nullopt;
  return readAccount(query);
}

std::optional<Account> AccountStore::findById(std::int64_t id) {
  Statement query(
      db_, (std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = ?1").c_str());
  query.bind(1, id);
  if (!query.step()) return std::nullopt;
  return readAccount(query);
}

// The duplicate check and the insert share one transaction, so two adds of the same name cannot
// both pass the check; a duplicate name, in any letter case, returns false and writes nothing.
bool AccountStore::add(const Account& account) {
  Transaction transaction(db_);
  if (find(account.name)) return false;
  Statement insert(db_,
                   "INSERT INTO accounts (name, password_hash, ring_tones, wallpaper, "
                   "phone_limit, failed_logins, locked, disabled) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  bindAccountFields(insert.bind(1, account.name), account).run();
  transaction.commit();
  return true;
}

// The name is not written, since ?1 is the id here. Saving a disabled account also deletes its
// sessions in the same transaction, so a disabled user is logged out at once.
void AccountStore::save(const Account& account) {
  Transaction transaction(db_);
  Statement update(db_,
                   "UPDATE accounts SET password_hash = ?2, ring_tones = ?3, wallpaper = ?4, "
                   "phone_limit = ?5, failed_logins = ?6, locked = ?7, disabled = ?8 "
                   "WHERE id = ?1");
  bindAccountFields(update.bind(1, account.id), account).run();
  if (account.disabled) {
    Statement drop(db_, "DELETE FROM sessions WHERE account_id = ?1");
    drop.bind(1, account.id).run();
  }
  transaction.commit();
}

// The count and the lock are set in one UPDATE from the stored count, not from the caller's copy.
// With maxFailures 3 and two stored failures: 2 + 1 >= 3, so the account becomes locked; a lock
// already set stays set.
Account AccountStore::countFailedLogin(const Account& account, int maxFailures) {
  Transaction transaction(db_);
  Statement update(db_,
                   "UPDATE accounts SET failed_logins = failed_logins + 1, "
                   "locked = CASE WHEN failed_logins + 1 >= ?2 THEN 1 ELSE locked END "
                   "WHERE id = ?1");
  update.bind(1, account.id).bind(2, std::int64_t{maxFailures}).run();
  std::optional<Account> now = findById(account.id);
  transaction.commit();
  // If the row has gone, the caller's own account is returned unchanged.
  return now ? *now : account;
}

// Only rows holding a nonzero count are written.
void AccountStore::clearFailedLogins(std::int64_t accountId) {
  Statement update(db_,
                   "UPDATE accounts SET failed_logins = 0 WHERE id = ?1 AND failed_logins <> 0");
  update.bind(1, accountId).run();
}

// Expired sessions are purged before each new one is stored; the bound matches sessionAccount,
// which treats expires equal to now as already expired.
void AccountStore::addSession(std::int64_t accountId, const std::string& tokenHash,
                              std::int64_t now, std::int64_t expires) {
  Transaction transaction(db_);
  Statement drop(db_, "DELETE FROM sessions WHERE expires <= ?1");
  drop.bind(1, now).run();
  Statement insert(db_,
                   "INSERT INTO sessions (token_hash, account_id, expires) VALUES (?1, ?2, ?3)");
  insert.bind(1, tokenHash).bind(2, accountId).bind(3, expires).run();
  transaction.commit();
}

std::optional<std::int64_t> AccountStore::sessionAccount(const std::string& tokenHash,
                                                         std::int64_t now) {
  Statement query(db_, "SELECT account_id FROM sessions WHERE token_hash = ?1 AND expires > ?2");
  query.bind(1, tokenHash).bind(2, now);
  if (!query.step()) return std::nullopt;
  return query.integer(0);
}

void AccountStore::dropSessions(std::int64_t accountId) {
  Statement drop(db_, "DELETE FROM sessions WHERE account_id = ?1");
  drop.bind(1, accountId).run();
}

// Returns true when this report's phone is new and the account already held its phone limit; the
// phone and the download are still recorded, and the account is then disabled and logged out.
bool AccountStore::recordDownload(const DownloadReport& report) {
  Transaction transaction(db_);
  bool overLimit = false;
  std::int64_t phoneId = 0;
  {
    Statement phone(db_, "SELECT id FROM phones WHERE account_id = ?1 AND imei = ?2");
    phone.bind(1, report.accountId).bind(2, report.imei);
    if (phone.step()) phoneId = phone.integer(0);
  }
  // phoneId stays 0 only when no phone with this IMEI is registered for the account.
  if (phoneId == 0) {
    Statement limit(
        db_,
        "SELECT a.phone_limit, (SELECT COUNT(*) FROM phones p WHERE p.account_id = a.id) "
        "FROM accounts a WHERE a.id = ?1");
    limit.bind(1, report.accountId);
    if (!limit.step()) throw DatabaseError("no such account");
    // The count is taken before the new phone is inserted. With phone_limit 3 and three phones: 3
    // >= 3, so the fourth phone sets overLimit; with two phones it does not.
    overLimit = limit.integer(1) >= limit.integer(0);
    Statement insert(db_, "INSERT INTO phones (account_id, imei) VALUES (?1, ?2)");
    insert.bind(1, report.accountId).bind(2, report.imei).run();
    // The new phone's id comes from the insert just run, which the download row below refers to.
    phoneId = db_.lastInsertId();
  }
  Statement download(db_,
                     "INSERT INTO downloads (account_id, phone_id, filename, filesize, date_text, "
                     "recorded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  download.bind(1, report.accountId)
      .bind(2, phoneId)
      .bind(3, report.filename)
      .bind(4, report.filesize)
      .bind(5, report.date)
      .bind(6, report.recordedAt)
      .run();
  std::int64_t downloadId = db_.lastInsertId();
  Statement identity(db_,
                     "INSERT INTO download_identity (download_id, position, name, value) "
                     "VALUES (?1, ?2, ?3, ?4)");
  // Positions count from 0 in the report's field order, keeping the fields' order and allowing
  // repeated names under the (download_id, position) key.
  std::int64_t position = 0;
  for (const RequestField& field : report.identity) {
    identity.bind(1, downloadId).bind(2, position++).bind(3, field.name).bind(4, field.value);
    identity.run();
    // The one prepared insert is reset after each run so it can be bound and run again for the
    // next field.
    identity.reset();
  }
  if (overLimit) {
    Statement disable(db_, "UPDATE accounts SET disabled = 1 WHERE id = ?1");
    disable.bind(1, report.accountId).run();
    Statement drop(db_, "DELETE FROM sessions WHERE account_id = ?1");
    drop.bind(1, report.accountId).run();
  }
  transaction.commit();
  return overLimit;
}

// Downloads come grouped by phone, in the order the phones were first registered, and within each
// phone in the order they were recorded, which the downloads_by_account index covers.
std::vector<Download> AccountStore::history(std::int64_t accountId) {
  Statement query(db_,
                  "SELECT p.imei, d.filename, d.filesize, d.date_text FROM downloads d "
                  "JOIN phones p ON p.id = d.phone_id WHERE d.account_id = ?1 "
                  "ORDER BY p.id, d.id");
  query.bind(1, accountId);
  std::vector<Download> downloads;
  while (query.step()) {
    downloads.push_back({query.text(0), query.text(1), query.integer(2), query.text(3)});
  }
  return downloads;
}

int AccountStore::phoneCount(std::int64_t accountId) {
  Statement query(db_, "SELECT COUNT(*) FROM phones WHERE account_id = ?1");
  query.bind(1, accountId);
  // COUNT(*) always yields one row, so step needs no check and an account with no phones gives 0.
  query.step();
  return static_cast<int>(query.integer(0));
}

}  // namespace tarrowby::devserver
