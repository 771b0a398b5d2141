#include "devserver/store/sqlite/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "devserver/store/SchemaVersion.h"
#include "devserver/store/sqlite/SqliteRows.h"

namespace tarrowby::devserver {

namespace {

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
CREATE INDEX IF NOT EXISTS sessions_by_account ON sessions(account_id);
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

// Phones are numbered as they are first reported, so ordering downloads by phone number
// lists phones by first download; downloads_by_account gives that order without sorting.

// Columns added since the first schema: temporary lock-outs replaced the lasting "locked"
// flag. A file locked under the old rule stays locked until it is unlocked by hand.
constexpr const char* kLockoutColumns[] = {
    "ALTER TABLE accounts ADD COLUMN lockouts INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE accounts ADD COLUMN locked_until INTEGER NOT NULL DEFAULT 0",
    "UPDATE accounts SET locked_until = 9223372036854775807, locked = 0 WHERE locked <> 0",
};

// Version 3: wrong passwords are counted per client address (login_addresses, which also
// notes each address's last good login), an account's wrong passwords of the day, the
// address each session began from; and the history read from its index alone.
constexpr const char* kAddressLockSteps[] = {
    "ALTER TABLE accounts ADD COLUMN day_failures INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE accounts ADD COLUMN day_started INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE sessions ADD COLUMN address TEXT NOT NULL DEFAULT ''",
    "CREATE TABLE login_addresses ("
    " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    " address TEXT NOT NULL, failed_logins INTEGER NOT NULL DEFAULT 0,"
    " lockouts INTEGER NOT NULL DEFAULT 0, locked_until INTEGER NOT NULL DEFAULT 0,"
    " last_failure INTEGER NOT NULL DEFAULT 0, last_good_login INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (account_id, address))",
    "CREATE INDEX downloads_history ON downloads(account_id, phone_id, id, filename, filesize, "
    "date_text)",
    "DROP INDEX IF EXISTS downloads_by_account",
};

// 4: phones an operator removes stay with their downloads, so an IMEI may come back as a new
// phone (only phones in use are unique); the last good login; the audit trail. SQLite cannot
// drop a table's UNIQUE constraint, so phones is rebuilt (with foreign keys off).
constexpr const char* kOperatorSchema = R"sql(
CREATE TABLE phones_rebuilt (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  imei TEXT NOT NULL COLLATE NOCASE,
  removed_at INTEGER
);
INSERT INTO phones_rebuilt (id, account_id, imei) SELECT id, account_id, imei FROM phones;
DROP TABLE phones;
ALTER TABLE phones_rebuilt RENAME TO phones;
CREATE UNIQUE INDEX phones_in_use ON phones(account_id, imei) WHERE removed_at IS NULL;
CREATE INDEX phones_by_account ON phones(account_id);
ALTER TABLE accounts ADD COLUMN last_login INTEGER NOT NULL DEFAULT 0;
CREATE TABLE audit_events (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  address TEXT NOT NULL,
  detail TEXT NOT NULL
);
CREATE INDEX audit_events_by_account ON audit_events(account_id, at, id);
CREATE INDEX audit_events_by_time ON audit_events(at);
)sql";

// 5: a download's identity fields in one row (see insertIdentity) instead of a row each,
// listed as rows by a view of the old table's name, so what reads them reads on.
constexpr const char* kIdentityFieldsTable = R"sql(
CREATE TABLE download_fields (
  download_id INTEGER PRIMARY KEY REFERENCES downloads(id) ON DELETE CASCADE,
  fields TEXT NOT NULL
);
)sql";
constexpr const char* kIdentityView = R"sql(
DROP TABLE download_identity;
CREATE VIEW download_identity (download_id, position, name, value) AS
  SELECT f.download_id, e.key, e.value ->> 0, e.value ->> 1
  FROM download_fields f, json_each(f.fields) e;
)sql";

void packIdentityFields(Database& db, const std::string& path) {
  {
    // Once, and long for a large file: say so rather than seem to hang.
    Statement any(db, "SELECT 1 FROM download_identity LIMIT 1");
    if (any.step()) {
      std::fprintf(stderr,
                   "tarrowby-server: moving the identity fields of %s into one row a download "
                   "(once; a large file takes a while)\n",
                   path.c_str());
    }
  }
  db.exec(kIdentityFieldsTable);
  {
    Statement rows(db,
                   "SELECT download_id, name, value FROM download_identity "
                   "ORDER BY download_id, position");
    std::int64_t download = 0;
    std::vector<IdentityField> fields;
    while (rows.step()) {
      if (rows.integer(0) != download) {
        insertIdentity(db, download, fields);
        fields.clear();
        download = rows.integer(0);
      }
      fields.push_back({rows.text(1), rows.text(2)});
    }
    insertIdentity(db, download, fields);
  }
  db.exec(kIdentityView);
}

std::optional<Account> accountByName(Database& db, std::string_view name) {
  Statement query(db, "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE name = ?1");
  query.bind(1, name);
  if (!query.step()) return std::nullopt;
  return readAccount(query);
}

std::optional<Account> accountById(Database& db, std::int64_t id) {
  Statement query(db, "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE id = ?1");
  query.bind(1, id);
  if (!query.step()) return std::nullopt;
  return readAccount(query);
}

void dropSessions(Database& db, std::int64_t accountId) {
  Statement drop(db, "DELETE FROM sessions WHERE account_id = ?1");
  drop.bind(1, accountId).run();
}

// The account of a session that has not expired, when it is not disabled.
std::optional<Account> liveSessionAccount(Database& db, std::string_view tokenHash,
                                          std::int64_t now) {
  Statement query(db,
                  "SELECT a.id, a.name, a.password_hash, a.ring_tones, a.wallpaper, "
                  "a.phone_limit, a.failed_logins, a.lockouts, a.locked_until, a.disabled, "
                  "a.last_login, a.day_failures, a.day_started "
                  "FROM sessions s JOIN accounts a ON a.id = s.account_id "
                  "WHERE s.token_hash = ?1 AND s.expires > ?2 AND a.disabled = 0");
  query.bind(1, tokenHash).bind(2, now);
  if (!query.step()) return std::nullopt;
  return readAccount(query);
}

// Records the report for the account (read in this write transaction, not disabled): the
// phone when it is new, past the limit disabling the account, then the download.
DownloadOutcome recordFor(Database& db, const DownloadReport& report, const Account& account) {
  bool overLimit = false;
  std::int64_t phoneId = 0;
  {
    Statement phone(
        db, "SELECT id FROM phones WHERE account_id = ?1 AND imei = ?2 AND removed_at IS NULL");
    phone.bind(1, report.accountId).bind(2, report.imei);
    if (phone.step()) phoneId = phone.integer(0);
  }
  if (phoneId == 0) {
    Statement count(db, "SELECT COUNT(*) FROM phones WHERE account_id = ?1 AND removed_at IS NULL");
    count.bind(1, report.accountId);
    count.step();
    overLimit = count.integer(0) >= account.phoneLimit;
    Statement insert(db, "INSERT INTO phones (account_id, imei) VALUES (?1, ?2)");
    insert.bind(1, report.accountId).bind(2, report.imei).run();
    phoneId = db.lastInsertId();
    insertEvent(db, {report.accountId, report.recordedAt, std::string(audit::kPhoneAdded),
                     report.address, phoneAddedDetail(report, overLimit)});
  }
  Statement download(db,
                     "INSERT INTO downloads (account_id, phone_id, filename, filesize, date_text, "
                     "recorded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  download.bind(1, report.accountId)
      .bind(2, phoneId)
      .bind(3, report.filename)
      .bind(4, report.filesize)
      .bind(5, report.date)
      .bind(6, report.recordedAt)
      .run();
  std::int64_t downloadId = db.lastInsertId();
  insertIdentity(db, downloadId, report.identity);
  if (overLimit) {
    Statement disable(db, "UPDATE accounts SET disabled = 1 WHERE id = ?1");
    disable.bind(1, report.accountId).run();
    dropSessions(db, report.accountId);
    insertEvent(db, {report.accountId, report.recordedAt, std::string(audit::kDisabled),
                     report.address, phoneLimitDetail(account, report)});
    insertEvent(db, {report.accountId, report.recordedAt, std::string(audit::kSessionsEnded),
                     report.address, "the account was disabled"});
  }
  return overLimit ? DownloadOutcome::Disabled : DownloadOutcome::Recorded;
}

// The report for the account of its live session, when `belongs` accepts that account.
DownloadOutcome recordUnderSession(Database& db, DownloadReport report,
                                   const std::function<bool(const Account&)>& belongs) {
  std::optional<Account> account = liveSessionAccount(db, report.sessionHash, report.recordedAt);
  if (!account || !belongs(*account)) return DownloadOutcome::SessionEnded;
  report.accountId = account->id;
  return recordFor(db, report, *account);
}

AddressLock addressRow(Database& db, std::int64_t accountId, std::string_view address) {
  AddressLock lock;
  lock.address = std::string(address);
  Statement query(db,
                  "SELECT failed_logins, lockouts, locked_until, last_good_login "
                  "FROM login_addresses WHERE account_id = ?1 AND address = ?2");
  query.bind(1, accountId).bind(2, address);
  if (query.step()) {
    lock.failedLogins = static_cast<int>(query.integer(0));
    lock.lockouts = static_cast<int>(query.integer(1));
    lock.lockedUntil = query.integer(2);
    lock.lastGoodLogin = query.integer(3);
  }
  return lock;
}

void saveAddress(Database& db, std::int64_t accountId, const AddressLock& lock,
                 std::int64_t lastFailure) {
  Statement save(db,
                 "INSERT INTO login_addresses (account_id, address, failed_logins, lockouts, "
                 "locked_until, last_failure, last_good_login) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                 "ON CONFLICT (account_id, address) DO UPDATE SET "
                 "failed_logins = excluded.failed_logins, lockouts = excluded.lockouts, "
                 "locked_until = excluded.locked_until, "
                 "last_failure = max(last_failure, excluded.last_failure), "
                 "last_good_login = excluded.last_good_login");
  save.bind(1, accountId)
      .bind(2, lock.address)
      .bind(3, std::int64_t{lock.failedLogins})
      .bind(4, std::int64_t{lock.lockouts})
      .bind(5, lock.lockedUntil)
      .bind(6, lastFailure)
      .bind(7, lock.lastGoodLogin)
      .run();
}

bool hasColumn(Database& db, const char* table, const char* column) {
  Statement query(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  query.bind(1, table).bind(2, column);
  return query.step();
}

// The schema version, kept in the file's user_version. Files made before versions were
// recorded hold 0 with tables in them: version 1 without the lock-out columns, 2 with them.
int storedVersion(Database& db) {
  Statement pragma(db, "PRAGMA user_version");
  pragma.step();
  int version = static_cast<int>(pragma.integer(0));
  if (version == 0 && hasColumn(db, "accounts", "id")) {
    version = hasColumn(db, "accounts", "locked_until") ? 2 : 1;
  }
  return version;
}

}  // namespace

SqliteStore::SqliteStore(std::string path, std::size_t connections, int schemaVersion)
    // One of the connections is the writers'; the pool lends the others (at least one).
    : path_(std::move(path)),
      pool_(connections > 1 ? connections - 1 : 1, [this] { return open(); }) {
  // One step a transaction; a write transaction puts processes that start together in turn.
  // The upgrade has a connection of its own, without foreign keys: a table rebuilt in a step
  // must not take its rows' downloads with it when its old form is dropped.
  std::unique_ptr<Database> db = open();
  db->exec("PRAGMA foreign_keys=OFF");
  for (;;) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    Transaction step(*db);
    int version = storedVersion(*db);
    if (version > kSqliteSchemaVersion) throw SchemaTooNew(version, kSqliteSchemaVersion);
    if (version >= schemaVersion) return;
    // The first schema's statements only add what is missing, so they also complete a file
    // of that version that lacks a table or an index.
    if (version < 3) db->exec(kSchema);
    if (version == 1) {
      for (const char* change : kLockoutColumns) db->exec(change);
    }
    if (version == 2) {
      for (const char* change : kAddressLockSteps) db->exec(change);
    }
    if (version == 3) {
      db->exec(kOperatorSchema);
      Statement check(*db, "PRAGMA foreign_key_check");
      if (check.step())
        throw DatabaseError("the phones' rebuild left a download without its phone");
    }
    if (version == 4) packIdentityFields(*db, path_);
    db->exec(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
    step.commit();
  }
}

std::unique_ptr<Database> SqliteStore::open() {
  auto db = std::make_unique<Database>(path_);
  // WAL with NORMAL syncing: a commit survives the process ending at any moment; only a
  // power loss can take back the last few.
  db->exec("PRAGMA synchronous=NORMAL");
  // No mapping of the file: its pages read through a mapping stay in the server's resident
  // size, so a history of a million downloads would add the hundred megabytes it passes
  // over. Read through the page cache, the history's covering index is read once, in order.
  db->exec("PRAGMA mmap_size=0");
  return db;
}

Database& SqliteStore::writerDb() {
  if (!writer_) writer_ = open();
  return *writer_;
}

SqliteStore::Lease::Lease(SqliteStore& store) : store_(store), db_(store.pool_.take()) {}

SqliteStore::Lease::~Lease() { store_.pool_.give(std::move(db_)); }

std::optional<Account> SqliteStore::findAccount(std::string_view name) {
  Lease lease(*this);
  return accountByName(lease.db(), name);
}

bool SqliteStore::addAccount(const Account& account) {
  Writer writer(*this);
  if (accountByName(writer.db(), account.name)) return false;
  Statement insert(writer.db(),
                   "INSERT INTO accounts (name, password_hash, ring_tones, wallpaper, "
                   "phone_limit, failed_logins, lockouts, locked_until, disabled) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  insert.bind(1, account.name)
      .bind(2, account.passwordHash)
      .bind(3, std::int64_t{account.ringTones})
      .bind(4, std::int64_t{account.wallpaper})
      .bind(5, std::int64_t{account.phoneLimit})
      .bind(6, std::int64_t{account.failedLogins})
      .bind(7, std::int64_t{account.lockouts})
      .bind(8, account.lockedUntil)
      .bind(9, std::int64_t{account.disabled})
      .run();
  writer.commit();
  return true;
}

std::optional<Account> SqliteStore::changeAccount(std::string_view name,
                                                  const AccountChange& change) {
  Writer writer(*this);
  Database& db = writer.db();
  std::optional<Account> account = accountByName(db, name);
  if (!account) return std::nullopt;
  // Each field keeps its stored value unless the change names one (NULL = keep).
  Statement update(db,
                   "UPDATE accounts SET password_hash = coalesce(?2, password_hash), "
                   "ring_tones = coalesce(?3, ring_tones), wallpaper = coalesce(?4, wallpaper), "
                   "phone_limit = coalesce(?5, phone_limit), disabled = coalesce(?6, disabled), "
                   "failed_logins = CASE WHEN ?7 THEN 0 ELSE failed_logins END, "
                   "lockouts = CASE WHEN ?7 THEN 0 ELSE lockouts END, "
                   "locked_until = CASE WHEN ?7 THEN 0 ELSE locked_until END, "
                   "day_failures = CASE WHEN ?7 THEN 0 ELSE day_failures END "
                   "WHERE id = ?1");
  update.bind(1, account->id);
  if (change.passwordHash) update.bind(2, *change.passwordHash);
  if (change.ringTones) update.bind(3, std::int64_t{*change.ringTones});
  if (change.wallpaper) update.bind(4, std::int64_t{*change.wallpaper});
  if (change.phoneLimit) update.bind(5, std::int64_t{*change.phoneLimit});
  if (change.disabled) update.bind(6, std::int64_t{*change.disabled});
  update.bind(7, std::int64_t{change.unlock});
  update.run();
  if (change.passwordHash || change.disabled.value_or(false)) dropSessions(db, account->id);
  if (change.unlock) {
    // Every address's lock and count go; what an address's good logins earned stays.
    Statement unlock(db,
                     "UPDATE login_addresses SET failed_logins = 0, lockouts = 0, "
                     "locked_until = 0 WHERE account_id = ?1");
    unlock.bind(1, account->id).run();
  }
  std::optional<Account> after = accountById(db, account->id);
  writer.commit();
  return after;
}

LoginGate SqliteStore::loginGate(std::int64_t accountId, std::string_view address, std::int64_t now,
                                 const LockoutPolicy& policy) {
  Lease lease(*this);
  Transaction reading(lease.db(), Transaction::Read);
  std::optional<Account> account = accountById(lease.db(), accountId);
  if (!account) return LoginGate::Open;
  LoginGate gate =
      devserver::loginGate(*account, addressRow(lease.db(), accountId, address), now, policy);
  reading.commit();
  return gate;
}

LoginGate SqliteStore::recordFailedLogin(std::int64_t accountId, std::string_view address,
                                         std::int64_t now, const LockoutPolicy& policy) {
  Writer writer(*this);
  Database& db = writer.db();
  std::optional<Account> account = accountById(db, accountId);
  if (!account) throw DatabaseError("no such account");
  AddressLock before = addressRow(db, accountId, address);
  LoginGate gate = devserver::loginGate(*account, before, now, policy);
  if (gate != LoginGate::Open || account->disabled || account->lockedAt(now)) return gate;
  AddressLock after = addressAfterFailedLogin(before, now, policy);
  Account counted = accountAfterFailedLogin(*account, now, policy);
  saveAddress(db, accountId, after, now);
  Statement day(db, "UPDATE accounts SET day_failures = ?2, day_started = ?3 WHERE id = ?1");
  day.bind(1, accountId)
      .bind(2, std::int64_t{counted.dayFailures})
      .bind(3, counted.dayStarted)
      .run();
  if (after.lockedAt(now)) {
    // A lock ends the sessions begun from that address only.
    Statement drop(db, "DELETE FROM sessions WHERE account_id = ?1 AND address = ?2");
    drop.bind(1, accountId).bind(2, address).run();
  }
  // Addresses that neither failed nor were locked for a day, and have no recent good login,
  // are forgotten; past the daily limit no new ones are added.
  Statement forget(db,
                   "DELETE FROM login_addresses WHERE account_id = ?1 AND last_failure < ?2 "
                   "AND locked_until < ?3 AND last_good_login < ?4");
  forget.bind(1, accountId)
      .bind(2, now - policy.daySeconds)
      .bind(3, now)
      .bind(4, now - policy.trustedSeconds)
      .run();
  writer.commit();
  return devserver::loginGate(counted, after, now, policy);
}

std::vector<AddressLock> SqliteStore::addressLocks(std::int64_t accountId) {
  Lease lease(*this);
  Statement query(lease.db(),
                  "SELECT address, failed_logins, lockouts, locked_until, last_good_login "
                  "FROM login_addresses WHERE account_id = ?1 ORDER BY address");
  query.bind(1, accountId);
  std::vector<AddressLock> locks;
  while (query.step()) {
    AddressLock lock;
    lock.address = query.text(0);
    lock.failedLogins = static_cast<int>(query.integer(1));
    lock.lockouts = static_cast<int>(query.integer(2));
    lock.lockedUntil = query.integer(3);
    lock.lastGoodLogin = query.integer(4);
    locks.push_back(std::move(lock));
  }
  return locks;
}

SessionOutcome SqliteStore::beginSession(const SessionStart& start) {
  Writer writer(*this);
  Database& db = writer.db();
  SessionOutcome outcome;
  outcome.account = accountById(db, start.accountId);
  if (!outcome.account) return outcome;
  AddressLock address = addressRow(db, start.accountId, start.address);
  outcome.gate = devserver::loginGate(*outcome.account, address, start.now, start.policy);
  if (!acceptLogin(*outcome.account, address, start)) return outcome;
  Statement update(db, "UPDATE accounts SET password_hash = ?2, last_login = ?3 WHERE id = ?1");
  update.bind(1, start.accountId).bind(2, outcome.account->passwordHash).bind(3, start.now).run();
  outcome.account->lastLogin = start.now;
  address.failedLogins = 0;
  address.lockouts = 0;
  address.lastGoodLogin = start.now;
  saveAddress(db, start.accountId, address, 0);
  Statement expired(db, "DELETE FROM sessions WHERE expires <= ?1");
  expired.bind(1, start.now).run();
  Statement insert(db,
                   "INSERT INTO sessions (token_hash, account_id, expires, address) "
                   "VALUES (?1, ?2, ?3, ?4)");
  insert.bind(1, start.tokenHash)
      .bind(2, start.accountId)
      .bind(3, start.expires)
      .bind(4, start.address)
      .run();
  writer.commit();
  outcome.begun = true;
  return outcome;
}

std::optional<Account> SqliteStore::sessionAccount(std::string_view tokenHash, std::int64_t now) {
  Lease lease(*this);
  return liveSessionAccount(lease.db(), tokenHash, now);
}

void SqliteStore::endSessions(std::int64_t accountId) {
  Writer writer(*this);
  dropSessions(writer.db(), accountId);
  writer.commit();
}

DownloadOutcome SqliteStore::recordDownload(const DownloadReport& report) {
  Writer writer(*this);
  Database& db = writer.db();
  if (!report.sessionHash.empty()) {
    Statement session(db,
                      "SELECT 1 FROM sessions WHERE token_hash = ?1 AND account_id = ?2 "
                      "AND expires > ?3");
    session.bind(1, report.sessionHash).bind(2, report.accountId).bind(3, report.recordedAt);
    if (!session.step()) return DownloadOutcome::SessionEnded;
  }
  std::optional<Account> account = accountById(db, report.accountId);
  if (!account || account->disabled) return DownloadOutcome::Refused;
  DownloadOutcome outcome = recordFor(db, report, *account);
  writer.commit();
  return outcome;
}

DownloadOutcome SqliteStore::recordSessionDownload(
    DownloadReport report, const std::function<bool(const Account&)>& belongs) {
  Writer writer(*this);
  DownloadOutcome outcome = recordUnderSession(writer.db(), std::move(report), belongs);
  writer.commit();
  return outcome;
}

std::vector<RecordedDownload> SqliteStore::recordSessionDownloads(
    std::vector<SessionDownload> reports) {
  if (reports.size() <= 1) return AccountStore::recordSessionDownloads(std::move(reports));
  std::vector<RecordedDownload> recorded(reports.size());
  try {
    Writer writer(*this);
    Database& db = writer.db();
    for (std::size_t i = 0; i < reports.size(); ++i) {
      // Each report behind a savepoint, so its fault takes back only what it wrote.
      Statement(db, "SAVEPOINT report").run();
      try {
        recorded[i].outcome =
            recordUnderSession(db, std::move(reports[i].report), reports[i].belongs);
      } catch (const std::exception&) {
        // A fault such as a full disk may have ended the transaction: the reports before
        // this one are gone with it.
        if (sqlite3_get_autocommit(db.handle())) throw;
        recorded[i].fault = std::current_exception();
        Statement(db, "ROLLBACK TO report").run();
      }
      Statement(db, "RELEASE report").run();
    }
    writer.commit();
  } catch (const std::exception&) {
    for (RecordedDownload& one : recorded) one.fault = std::current_exception();
  }
  return recorded;
}

void SqliteStore::history(std::int64_t accountId, HistorySink& sink, HistoryScope scope) {
  Lease lease(*this);
  Database& db = lease.db();
  Transaction reading(db, Transaction::Read);
  const std::int64_t all = scope == HistoryScope::AllPhones;
  {
    Statement count(db,
                    "SELECT COUNT(*) FROM downloads WHERE account_id = ?1 AND phone_id IN "
                    "(SELECT id FROM phones WHERE account_id = ?1 AND (?2 OR removed_at IS NULL))");
    count.bind(1, accountId).bind(2, all);
    count.step();
    sink.begin(count.integer(0));
  }
  // The account's few phones are read once; the downloads, grouped by phone, then need no
  // second table look-up for each row.
  struct Phone {
    std::string imei;
    bool removed;
  };
  std::unordered_map<std::int64_t, Phone> imeis;
  {
    Statement phones(db,
                     "SELECT id, imei, removed_at IS NOT NULL FROM phones "
                     "WHERE account_id = ?1 AND (?2 OR removed_at IS NULL)");
    phones.bind(1, accountId).bind(2, all);
    while (phones.step())
      imeis.emplace(phones.integer(0), Phone{phones.text(1), phones.integer(2) != 0});
  }
  {
    Statement query(db,
                    "SELECT phone_id, filename, filesize, date_text FROM downloads "
                    "WHERE account_id = ?1 ORDER BY phone_id, id");
    query.bind(1, accountId);
    while (query.step()) {
      // A removed phone's downloads are left out unless all are asked for.
      auto phone = imeis.find(query.integer(0));
      if (phone == imeis.end()) continue;
      sink.row({phone->second.imei, query.view(1), query.integer(2), query.view(3),
                phone->second.removed});
    }
  }
  reading.commit();
}

int SqliteStore::phoneCount(std::int64_t accountId) {
  Lease lease(*this);
  Statement query(lease.db(),
                  "SELECT COUNT(*) FROM phones WHERE account_id = ?1 AND removed_at IS NULL");
  query.bind(1, accountId);
  query.step();
  return static_cast<int>(query.integer(0));
}

std::vector<AccountSummary> SqliteStore::listAccounts() {
  Lease lease(*this);
  Database& db = lease.db();
  Transaction reading(db, Transaction::Read);
  std::vector<AccountSummary> list;
  Statement query(db, "SELECT " ACCOUNT_COLUMNS
                      ", "
                      "(SELECT COUNT(*) FROM phones p WHERE p.account_id = a.id "
                      "AND p.removed_at IS NULL), "
                      "(SELECT COUNT(*) FROM downloads d JOIN phones p ON p.id = d.phone_id "
                      "WHERE d.account_id = a.id AND p.removed_at IS NULL) "
                      "FROM accounts a ORDER BY name, id");
  while (query.step()) {
    list.push_back({readAccount(query),
                    static_cast<int>(query.integer(kAccountColumns)),
                    query.integer(kAccountColumns + 1),
                    {}});
  }
  query.reset();
  reading.commit();
  return list;
}

std::vector<PhoneSummary> SqliteStore::phones(std::int64_t accountId, HistoryScope scope) {
  Lease lease(*this);
  std::vector<PhoneSummary> list;
  Statement query(lease.db(),
                  "SELECT p.imei, min(d.recorded_at), max(d.recorded_at), COUNT(d.id), "
                  "coalesce(p.removed_at, 0) FROM phones p "
                  "LEFT JOIN downloads d ON d.phone_id = p.id "
                  "WHERE p.account_id = ?1 AND (?2 OR p.removed_at IS NULL) "
                  "GROUP BY p.id ORDER BY p.id");
  query.bind(1, accountId).bind(2, std::int64_t{scope == HistoryScope::AllPhones});
  while (query.step()) {
    list.push_back(
        {query.text(0), query.integer(1), query.integer(2), query.integer(3), query.integer(4)});
  }
  return list;
}

bool SqliteStore::removePhone(std::int64_t accountId, std::string_view imei, std::int64_t now) {
  Writer writer(*this);
  Statement update(writer.db(),
                   "UPDATE phones SET removed_at = ?3 "
                   "WHERE account_id = ?1 AND imei = ?2 AND removed_at IS NULL");
  update.bind(1, accountId).bind(2, imei).bind(3, now).run();
  const bool removed = sqlite3_changes(writer.db().handle()) > 0;
  writer.commit();
  return removed;
}

void SqliteStore::recordEvent(const AuditEvent& event) {
  Writer writer(*this);
  insertEvent(writer.db(), event);
  writer.commit();
}

std::vector<AuditEvent> SqliteStore::events(std::int64_t accountId, std::int64_t since) {
  Lease lease(*this);
  std::vector<AuditEvent> list;
  Statement query(lease.db(),
                  "SELECT at, kind, address, detail FROM audit_events "
                  "WHERE account_id = ?1 AND at >= ?2 ORDER BY at, id");
  query.bind(1, accountId).bind(2, since);
  while (query.step()) {
    list.push_back({accountId, query.integer(0), query.text(1), query.text(2), query.text(3)});
  }
  return list;
}

std::int64_t SqliteStore::removeEventsBefore(std::int64_t cutoff) {
  Writer writer(*this);
  Statement remove(writer.db(), "DELETE FROM audit_events WHERE at < ?1");
  remove.bind(1, cutoff).run();
  const std::int64_t removed = sqlite3_changes(writer.db().handle());
  writer.commit();
  return removed;
}

bool SqliteStore::answers() {
  try {
    Lease lease(*this);
    Statement query(lease.db(), "SELECT COUNT(*) FROM accounts");
    return query.step();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tarrowby::devserver
