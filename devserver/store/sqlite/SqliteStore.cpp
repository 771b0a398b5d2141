#include "devserver/store/sqlite/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

#include "devserver/store/SchemaVersion.h"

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

#define ACCOUNT_COLUMNS                                                                    \
  "id, name, password_hash, ring_tones, wallpaper, phone_limit, failed_logins, lockouts, " \
  "locked_until, disabled"

Account readAccount(const Statement& row, int first = 0) {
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
  return account;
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

SqliteStore::SqliteStore(std::string path, int schemaVersion) : path_(std::move(path)) {
  // One step a transaction; a write transaction puts processes that start together in turn.
  for (;;) {
    Writer writer(*this);
    Database& db = writer.db();
    int version = storedVersion(db);
    if (version > kSqliteSchemaVersion) throw SchemaTooNew(version, kSqliteSchemaVersion);
    if (version >= schemaVersion) return;
    // The first schema's statements only add what is missing, so they also complete a file
    // of that version that lacks a table or an index.
    db.exec(kSchema);
    if (version == 1) {
      for (const char* step : kLockoutColumns) db.exec(step);
    }
    db.exec(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
    writer.commit();
  }
}

std::unique_ptr<Database> SqliteStore::open() {
  auto db = std::make_unique<Database>(path_);
  // WAL with NORMAL syncing: a commit survives the process ending at any moment; only a
  // power loss can take back the last few.
  db->exec("PRAGMA synchronous=NORMAL");
  // Pages are read straight from a read-only mapping of the file instead of being copied into
  // each connection's small page cache: a long history passes over the same pages once for
  // each phone, and without the mapping would read most of them again every time. Writes
  // still go through the journal as before.
  db->exec("PRAGMA mmap_size=268435456");
  return db;
}

SqliteStore::Lease::Lease(SqliteStore& store) : store_(store) {
  {
    std::lock_guard<std::mutex> lock(store_.poolMutex_);
    if (!store_.idle_.empty()) {
      db_ = std::move(store_.idle_.back());
      store_.idle_.pop_back();
    }
  }
  if (!db_) db_ = store_.open();
}

SqliteStore::Lease::~Lease() {
  std::lock_guard<std::mutex> lock(store_.poolMutex_);
  store_.idle_.push_back(std::move(db_));
}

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
                   "locked_until = CASE WHEN ?7 THEN 0 ELSE locked_until END "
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
  std::optional<Account> after = accountById(db, account->id);
  writer.commit();
  return after;
}

Account SqliteStore::recordFailedLogin(std::int64_t accountId, std::int64_t now,
                                       const LockoutPolicy& policy) {
  Writer writer(*this);
  Database& db = writer.db();
  std::optional<Account> account = accountById(db, accountId);
  if (!account) throw DatabaseError("no such account");
  Account after = accountAfterFailedLogin(*account, now, policy);
  if (after.lockedUntil != account->lockedUntil) dropSessions(db, accountId);
  Statement update(db,
                   "UPDATE accounts SET failed_logins = ?2, lockouts = ?3, locked_until = ?4 "
                   "WHERE id = ?1");
  update.bind(1, accountId)
      .bind(2, std::int64_t{after.failedLogins})
      .bind(3, std::int64_t{after.lockouts})
      .bind(4, after.lockedUntil)
      .run();
  writer.commit();
  return after;
}

std::optional<Account> SqliteStore::beginSession(const SessionStart& start) {
  Writer writer(*this);
  Database& db = writer.db();
  std::optional<Account> account = accountById(db, start.accountId);
  if (!account || !acceptLogin(*account, start)) return account;
  Statement update(db,
                   "UPDATE accounts SET password_hash = ?2, failed_logins = 0, lockouts = 0 "
                   "WHERE id = ?1");
  update.bind(1, account->id).bind(2, account->passwordHash).run();
  Statement expired(db, "DELETE FROM sessions WHERE expires <= ?1");
  expired.bind(1, start.now).run();
  Statement insert(db,
                   "INSERT INTO sessions (token_hash, account_id, expires) VALUES (?1, ?2, ?3)");
  insert.bind(1, start.tokenHash).bind(2, account->id).bind(3, start.expires).run();
  writer.commit();
  return account;
}

std::optional<Account> SqliteStore::sessionAccount(std::string_view tokenHash, std::int64_t now) {
  Lease lease(*this);
  Statement query(lease.db(),
                  "SELECT a.id, a.name, a.password_hash, a.ring_tones, a.wallpaper, "
                  "a.phone_limit, a.failed_logins, a.lockouts, a.locked_until, a.disabled "
                  "FROM sessions s JOIN accounts a ON a.id = s.account_id "
                  "WHERE s.token_hash = ?1 AND s.expires > ?2 AND a.disabled = 0");
  query.bind(1, tokenHash).bind(2, now);
  if (!query.step()) return std::nullopt;
  return readAccount(query);
}

void SqliteStore::endSessions(std::int64_t accountId) {
  Writer writer(*this);
  dropSessions(writer.db(), accountId);
  writer.commit();
}

namespace {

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

}  // namespace

DownloadOutcome SqliteStore::recordDownload(const DownloadReport& report) {
  Writer writer(*this);
  Database& db = writer.db();
  std::optional<Account> account = accountById(db, report.accountId);
  if (!account || account->disabled) return DownloadOutcome::Refused;
  bool overLimit = false;
  std::int64_t phoneId = 0;
  {
    Statement phone(db, "SELECT id FROM phones WHERE account_id = ?1 AND imei = ?2");
    phone.bind(1, report.accountId).bind(2, report.imei);
    if (phone.step()) phoneId = phone.integer(0);
  }
  if (phoneId == 0) {
    Statement count(db, "SELECT COUNT(*) FROM phones WHERE account_id = ?1");
    count.bind(1, report.accountId);
    count.step();
    overLimit = count.integer(0) >= account->phoneLimit;
    Statement insert(db, "INSERT INTO phones (account_id, imei) VALUES (?1, ?2)");
    insert.bind(1, report.accountId).bind(2, report.imei).run();
    phoneId = db.lastInsertId();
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
  }
  writer.commit();
  return overLimit ? DownloadOutcome::Disabled : DownloadOutcome::Recorded;
}

void SqliteStore::history(std::int64_t accountId, HistorySink& sink) {
  Lease lease(*this);
  Database& db = lease.db();
  Transaction reading(db, Transaction::Read);
  {
    Statement count(db, "SELECT COUNT(*) FROM downloads WHERE account_id = ?1");
    count.bind(1, accountId);
    count.step();
    sink.begin(count.integer(0));
  }
  // The account's few phones are read once; the downloads, grouped by phone, then need no
  // second table look-up for each row.
  std::unordered_map<std::int64_t, std::string> imeis;
  {
    Statement phones(db, "SELECT id, imei FROM phones WHERE account_id = ?1");
    phones.bind(1, accountId);
    while (phones.step()) imeis.emplace(phones.integer(0), phones.text(1));
  }
  {
    Statement query(db,
                    "SELECT phone_id, filename, filesize, date_text FROM downloads "
                    "WHERE account_id = ?1 ORDER BY phone_id, id");
    query.bind(1, accountId);
    while (query.step()) {
      auto phone = imeis.find(query.integer(0));
      if (phone == imeis.end()) {
        // Not one of the account's own phones: listed with that phone's IMEI all the same,
        // and left out when there is no such phone, as a join would.
        Statement other(db, "SELECT imei FROM phones WHERE id = ?1");
        other.bind(1, query.integer(0));
        if (!other.step()) continue;
        phone = imeis.emplace(query.integer(0), other.text(0)).first;
      }
      sink.row({phone->second, query.view(1), query.integer(2), query.view(3)});
    }
  }
  reading.commit();
}

int SqliteStore::phoneCount(std::int64_t accountId) {
  Lease lease(*this);
  Statement query(lease.db(), "SELECT COUNT(*) FROM phones WHERE account_id = ?1");
  query.bind(1, accountId);
  query.step();
  return static_cast<int>(query.integer(0));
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
