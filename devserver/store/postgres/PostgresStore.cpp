#include "devserver/store/postgres/PostgresStore.h"

#include "devserver/store/StoreErrors.h"
#include "devserver/store/postgres/PostgresRows.h"
#include "devserver/store/postgres/PostgresSchema.h"

namespace tarrowby::devserver {

namespace {

std::optional<Account> firstAccount(const PgResult& rows) {
  if (rows.rows() == 0) return std::nullopt;
  return readAccount(rows);
}

// The account's row, locked until the transaction ends: changes to one account take turns.
std::optional<Account> lockAccount(PgConnection& db, std::int64_t id) {
  return firstAccount(
      db.run("SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE id = $1 FOR UPDATE", {id}));
}

void dropSessions(PgConnection& db, std::int64_t accountId) {
  db.run("DELETE FROM sessions WHERE account_id = $1", {accountId});
}

}  // namespace

bool isPostgresUri(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

PostgresStore::PostgresStore(std::string uri) : uri_(std::move(uri)) {
  Lease lease(*this);
  upgradePostgresSchema(lease.db());
}

PostgresStore::Lease::Lease(PostgresStore& store) : store_(store) {
  {
    std::lock_guard<std::mutex> lock(store_.poolMutex_);
    if (!store_.idle_.empty()) {
      connection_ = std::move(store_.idle_.back());
      store_.idle_.pop_back();
    }
  }
  if (connection_) {
    connection_->refresh();
  } else {
    connection_ = std::make_unique<PgConnection>(store_.uri_);
  }
}

PostgresStore::Lease::~Lease() {
  if (!connection_->usable()) return;  // a lost connection is closed, not kept
  std::lock_guard<std::mutex> lock(store_.poolMutex_);
  store_.idle_.push_back(std::move(connection_));
}

std::optional<Account> PostgresStore::findAccount(std::string_view name) {
  Lease lease(*this);
  return firstAccount(lease.db().read(
      "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE " SAME_NAME("name", "$1"), {name}));
}

bool PostgresStore::addAccount(const Account& account) {
  Lease lease(*this);
  try {
    PgResult added = lease.db().run(
        "INSERT INTO accounts (name, password_hash, ring_tones, wallpaper, phone_limit, "
        "failed_logins, lockouts, locked_until, disabled) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT DO NOTHING RETURNING id",
        {account.name, account.passwordHash, account.ringTones, account.wallpaper,
         account.phoneLimit, account.failedLogins, account.lockouts, account.lockedUntil,
         account.disabled});
    return added.rows() == 1;
  } catch (const PgError& error) {
    if (error.sqlState() == kUniqueViolation) return false;
    throw;
  }
}

std::optional<Account> PostgresStore::changeAccount(std::string_view name,
                                                    const AccountChange& change) {
  Lease lease(*this);
  PgConnection& db = lease.db();
  PgTransaction transaction(db);
  std::optional<Account> account = firstAccount(db.run(
      "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE " SAME_NAME("name", "$1") " FOR UPDATE",
      {name}));
  if (!account) return std::nullopt;
  // Each field keeps its stored value unless the change names one (NULL = keep).
  std::optional<Account> after =
      firstAccount(db.run("UPDATE accounts SET password_hash = coalesce($2, password_hash), "
                          "ring_tones = coalesce($3::boolean, ring_tones), "
                          "wallpaper = coalesce($4::boolean, wallpaper), "
                          "phone_limit = coalesce($5::integer, phone_limit), "
                          "disabled = coalesce($6::boolean, disabled), "
                          "failed_logins = CASE WHEN $7::boolean THEN 0 ELSE failed_logins END, "
                          "lockouts = CASE WHEN $7::boolean THEN 0 ELSE lockouts END, "
                          "locked_until = CASE WHEN $7::boolean THEN 0 ELSE locked_until END "
                          "WHERE id = $1 RETURNING " ACCOUNT_COLUMNS,
                          {account->id, change.passwordHash, change.ringTones, change.wallpaper,
                           change.phoneLimit, change.disabled, change.unlock}));
  if (change.passwordHash || change.disabled.value_or(false)) dropSessions(db, account->id);
  transaction.commit();
  return after;
}

Account PostgresStore::recordFailedLogin(std::int64_t accountId, std::int64_t now,
                                         const LockoutPolicy& policy) {
  Lease lease(*this);
  PgConnection& db = lease.db();
  PgTransaction transaction(db);
  std::optional<Account> account = lockAccount(db, accountId);
  if (!account) throw std::runtime_error("no such account");
  Account after = accountAfterFailedLogin(*account, now, policy);
  if (after.lockedUntil != account->lockedUntil) dropSessions(db, accountId);
  db.run("UPDATE accounts SET failed_logins = $2, lockouts = $3, locked_until = $4 WHERE id = $1",
         {accountId, after.failedLogins, after.lockouts, after.lockedUntil});
  transaction.commit();
  return after;
}

std::optional<Account> PostgresStore::beginSession(const SessionStart& start) {
  Lease lease(*this);
  PgConnection& db = lease.db();
  PgTransaction transaction(db);
  std::optional<Account> account = lockAccount(db, start.accountId);
  if (!account || !acceptLogin(*account, start)) return account;
  db.run(
      "UPDATE accounts SET password_hash = $2, failed_logins = 0, lockouts = 0, last_login = $3 "
      "WHERE id = $1",
      {account->id, account->passwordHash, start.now});
  account->lastLogin = start.now;
  db.run("DELETE FROM sessions WHERE expires <= $1", {start.now});
  db.run("INSERT INTO sessions (token_hash, account_id, expires) VALUES ($1, $2, $3)",
         {start.tokenHash, account->id, start.expires});
  transaction.commit();
  return account;
}

std::optional<Account> PostgresStore::sessionAccount(std::string_view tokenHash, std::int64_t now) {
  Lease lease(*this);
  return firstAccount(lease.db().read(
      "SELECT a.id, a.name, a.password_hash, a.ring_tones, a.wallpaper, a.phone_limit, "
      "a.failed_logins, a.lockouts, a.locked_until, a.disabled, a.last_login "
      "FROM sessions s JOIN accounts a ON a.id = s.account_id "
      "WHERE s.token_hash = $1 AND s.expires > $2 AND NOT a.disabled",
      {tokenHash, now}));
}

void PostgresStore::endSessions(std::int64_t accountId) {
  Lease lease(*this);
  dropSessions(lease.db(), accountId);
}

namespace {

// Records the download when the account is not disabled and uses its phone already, in one
// statement; false when it recorded nothing.
bool recordOnKnownPhone(PgConnection& db, const DownloadReport& report) {
  PgResult recorded = db.run(
      "WITH phone AS (SELECT p.id FROM phones p JOIN accounts a ON a.id = p.account_id "
      "WHERE p.account_id = $1 AND " SAME_NAME("p.imei", "$2") " AND p.removed_at IS NULL "
      "AND NOT a.disabled), "
      "download AS (INSERT INTO downloads (account_id, phone_id, filename, filesize, "
      "date_text, recorded_at) SELECT $1, phone.id, $3, $4, $5, $6 FROM phone RETURNING id), "
      "identity AS (INSERT INTO download_identity (download_id, position, name, value) "
      "SELECT download.id, field.position - 1, field.name, field.value FROM download, "
      "unnest($7::text[], $8::text[]) WITH ORDINALITY AS field(name, value, position)) "
      "SELECT count(*) FROM download",
      {report.accountId, report.imei, report.filename, report.filesize, report.date,
       report.recordedAt, identityNames(report.identity), identityValues(report.identity)});
  return recorded.integer(0, 0) == 1;
}

}  // namespace

DownloadOutcome PostgresStore::recordDownload(const DownloadReport& report) {
  Lease lease(*this);
  PgConnection& db = lease.db();
  // Most reports come from a phone the account has used already: one statement, no lock.
  // One that races with the account's disabling is ordered before it.
  if (recordOnKnownPhone(db, report)) return DownloadOutcome::Recorded;

  // A new phone (or a disabled account): the account's row lock, taken alone, puts such
  // reports in turn across every instance, so the phone count read below cannot change
  // until this transaction ends. Racing reports behave as if one came after another.
  PgTransaction transaction(db);
  std::optional<Account> account = lockAccount(db, report.accountId);
  if (!account || account->disabled) return DownloadOutcome::Refused;
  // A statement of its own, so it sees what was committed before the lock was granted.
  PgResult phone = db.run("SELECT id FROM phones WHERE account_id = $1 AND " SAME_NAME(
                              "imei", "$2") " AND removed_at IS NULL",
                          {report.accountId, report.imei});
  bool overLimit = false;
  if (phone.rows() == 0) {
    PgResult count =
        db.run("SELECT count(*) FROM phones WHERE account_id = $1 AND removed_at IS NULL",
               {report.accountId});
    overLimit = count.integer(0, 0) >= account->phoneLimit;
    db.run("INSERT INTO phones (account_id, imei) VALUES ($1, $2)",
           {report.accountId, report.imei});
    insertEvent(db, {report.accountId, report.recordedAt, std::string(audit::kPhoneAdded),
                     report.address, phoneAddedDetail(report, overLimit)});
  }
  if (!recordOnKnownPhone(db, report)) {
    throw StoreError("the download was not recorded although its phone is known");
  }
  if (overLimit) {
    db.run("UPDATE accounts SET disabled = true WHERE id = $1", {report.accountId});
    dropSessions(db, report.accountId);
    insertEvent(db, {report.accountId, report.recordedAt, std::string(audit::kDisabled),
                     report.address, phoneLimitDetail(*account, report)});
    insertEvent(db, {report.accountId, report.recordedAt, std::string(audit::kSessionsEnded),
                     report.address, "the account was disabled"});
  }
  transaction.commit();
  return overLimit ? DownloadOutcome::Disabled : DownloadOutcome::Recorded;
}

void PostgresStore::history(std::int64_t accountId, HistorySink& sink, HistoryScope scope) {
  Lease lease(*this);
  PgConnection& db = lease.db();
  const bool all = scope == HistoryScope::AllPhones;
  // One snapshot for the count and the rows.
  PgTransaction reading(db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  sink.begin(db.run("SELECT count(*) FROM downloads d JOIN phones p ON p.id = d.phone_id "
                    "WHERE d.account_id = $1 AND ($2 OR p.removed_at IS NULL)",
                    {accountId, all})
                 .integer(0, 0));
  db.stream(
      "SELECT p.imei, d.filename, d.filesize, d.date_text, p.removed_at IS NOT NULL "
      "FROM downloads d JOIN phones p ON p.id = d.phone_id "
      "WHERE d.account_id = $1 AND ($2 OR p.removed_at IS NULL) ORDER BY d.phone_id, d.id",
      {accountId, all}, [&](const PgResult& row) {
        sink.row(
            {row.text(0, 0), row.text(0, 1), row.integer(0, 2), row.text(0, 3), row.boolean(0, 4)});
      });
  reading.commit();
}

int PostgresStore::phoneCount(std::int64_t accountId) {
  Lease lease(*this);
  return static_cast<int>(
      lease.db()
          .read("SELECT count(*) FROM phones WHERE account_id = $1 AND removed_at IS NULL",
                {accountId})
          .integer(0, 0));
}

std::vector<AccountSummary> PostgresStore::listAccounts() {
  Lease lease(*this);
  PgResult rows = lease.db().read(
      "SELECT " ACCOUNT_COLUMNS
      ", "
      "(SELECT count(*) FROM phones p WHERE p.account_id = a.id AND p.removed_at IS NULL), "
      "(SELECT count(*) FROM downloads d JOIN phones p ON p.id = d.phone_id "
      "WHERE d.account_id = a.id AND p.removed_at IS NULL) "
      "FROM accounts a ORDER BY lower(name COLLATE \"C\"), id");
  std::vector<AccountSummary> list;
  for (int row = 0; row < rows.rows(); ++row) {
    list.push_back(
        {readAccount(rows, row), static_cast<int>(rows.integer(row, 11)), rows.integer(row, 12)});
  }
  return list;
}

std::vector<PhoneSummary> PostgresStore::phones(std::int64_t accountId, HistoryScope scope) {
  Lease lease(*this);
  PgResult rows = lease.db().read(
      "SELECT p.imei, coalesce(min(d.recorded_at), 0), coalesce(max(d.recorded_at), 0), "
      "count(d.id), coalesce(p.removed_at, 0) FROM phones p "
      "LEFT JOIN downloads d ON d.phone_id = p.id "
      "WHERE p.account_id = $1 AND ($2 OR p.removed_at IS NULL) GROUP BY p.id ORDER BY p.id",
      {accountId, scope == HistoryScope::AllPhones});
  std::vector<PhoneSummary> list;
  for (int row = 0; row < rows.rows(); ++row) {
    list.push_back({std::string(rows.text(row, 0)), rows.integer(row, 1), rows.integer(row, 2),
                    rows.integer(row, 3), rows.integer(row, 4)});
  }
  return list;
}

bool PostgresStore::removePhone(std::int64_t accountId, std::string_view imei, std::int64_t now) {
  Lease lease(*this);
  PgConnection& db = lease.db();
  // In turn with the account's new-phone reports, which count its phones under the same lock.
  PgTransaction transaction(db);
  if (!lockAccount(db, accountId)) return false;
  PgResult removed =
      db.run("UPDATE phones SET removed_at = $3 WHERE account_id = $1 AND " SAME_NAME(
                 "imei", "$2") " AND removed_at IS NULL RETURNING id",
             {accountId, imei, now});
  transaction.commit();
  return removed.rows() > 0;
}

void PostgresStore::recordEvent(const AuditEvent& event) {
  Lease lease(*this);
  insertEvent(lease.db(), event);
}

std::vector<AuditEvent> PostgresStore::events(std::int64_t accountId, std::int64_t since) {
  Lease lease(*this);
  PgResult rows = lease.db().read(
      "SELECT at, kind, address, detail FROM audit_events WHERE account_id = $1 AND at >= $2 "
      "ORDER BY at, id",
      {accountId, since});
  std::vector<AuditEvent> list;
  for (int row = 0; row < rows.rows(); ++row) {
    list.push_back({accountId, rows.integer(row, 0), std::string(rows.text(row, 1)),
                    std::string(rows.text(row, 2)), std::string(rows.text(row, 3))});
  }
  return list;
}

std::int64_t PostgresStore::removeEventsBefore(std::int64_t cutoff) {
  Lease lease(*this);
  return lease.db().run("DELETE FROM audit_events WHERE at < $1", {cutoff}).changed();
}

bool PostgresStore::answers() {
  try {
    Lease lease(*this);
    // Writable: a standby that still follows its primary is no use to the server.
    PgResult writable = lease.db().read("SELECT NOT pg_is_in_recovery()");
    return writable.rows() == 1 && writable.boolean(0, 0);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tarrowby::devserver
