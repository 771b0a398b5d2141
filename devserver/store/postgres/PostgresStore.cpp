/*
 * Keeps accounts, sessions, per-address login counters, phones, downloads and audit events in
 * PostgreSQL behind a pool of connections. Each public method takes a Lease, which borrows one
 * connection from pool_ and gives it back when the method returns. Methods that read and then
 * write an account's data open a PgTransaction and lock the account's row with FOR UPDATE first,
 * so such changes from any instance take turns. Reads that need a consistent pair of results use a
 * REPEATABLE READ READ ONLY transaction. Lockout decisions come from devserver::loginGate and the
 * after-failure helpers; this code loads their inputs and saves their results.
 */
#include "devserver/store/postgres/PostgresStore.h"

#include "devserver/store/StoreErrors.h"
#include "devserver/store/postgres/PostgresRows.h"
#include "devserver/store/postgres/PostgresSchema.h"

namespace tarrowby::devserver {

namespace {

// An empty result gives nullopt; otherwise only the first row is read.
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

// Starts with only the address set. When the account has no row for that address, the other fields
// keep AddressLock's defaults, so a first failure from a new address counts from them. The key
// (account_id, address) allows at most one row.
AddressLock addressRow(PgConnection& db, std::int64_t accountId, std::string_view address) {
  AddressLock lock;
  lock.address = std::string(address);
  PgResult rows = db.run(
      "SELECT failed_logins, lockouts, locked_until, last_good_login FROM login_addresses "
      "WHERE account_id = $1 AND address = $2",
      {accountId, address});
  if (rows.rows() == 1) {
    lock.failedLogins = static_cast<int>(rows.integer(0, 0));
    lock.lockouts = static_cast<int>(rows.integer(0, 1));
    lock.lockedUntil = rows.integer(0, 2);
    lock.lastGoodLogin = rows.integer(0, 3);
  }
  return lock;
}

// Inserts or overwrites the address row, but last_failure never moves back, because greatest keeps
// the larger of the stored and the new value. Example: stored 500 and passed 0 keeps 500; passed
// 900 gives 900.
void saveAddress(PgConnection& db, std::int64_t accountId, const AddressLock& lock,
                 std::int64_t lastFailure) {
  db.run(
      "INSERT INTO login_addresses (account_id, address, failed_logins, lockouts, locked_until, "
      "last_failure, last_good_login) VALUES ($1, $2, $3, $4, $5, $6, $7) "
      "ON CONFLICT (account_id, address) DO UPDATE SET "
      "failed_logins = excluded.failed_logins, lockouts = excluded.lockouts, "
      "locked_until = excluded.locked_until, "
      "last_failure = greatest(login_addresses.last_failure, excluded.last_failure), "
      "last_good_login = excluded.last_good_login",
      {accountId, lock.address, lock.failedLogins, lock.lockouts, lock.lockedUntil, lastFailure,
       lock.lastGoodLogin});
}

}  // namespace

bool isPostgresUri(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

// The pool is built with a factory that opens connections to uri_. The schema is brought up to
// date at once, before any method can run.
PostgresStore::PostgresStore(std::string uri, std::size_t connections)
    : uri_(std::move(uri)),
      pool_(connections, [this] { return std::make_unique<PgConnection>(uri_); }) {
  Lease lease(*this);
  upgradePostgresSchema(lease.db());
}

// The borrowed connection is refreshed before use. If that throws, a null is given back in its
// place so the pool's slot is not lost, and the error goes on to the caller.
PostgresStore::Lease::Lease(PostgresStore& store) : store_(store), connection_(store.pool_.take()) {
  try {
    connection_->refresh();
  } catch (...) {
    store_.pool_.give(nullptr);
    throw;
  }
}

PostgresStore::Lease::~Lease() {
  // A lost connection is closed, not kept; its place is free for a new one.
  if (!connection_->usable()) connection_.reset();
  store_.pool_.give(std::move(connection_));
}

std::optional<Account> PostgresStore::findAccount(std::string_view name) {
  Lease lease(*this);
  return firstAccount(lease.db().read(
      "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE " SAME_NAME("name", "$1"), {name}));
}

// Returns false when the name is taken, whether ON CONFLICT DO NOTHING leaves RETURNING empty or a
// concurrent insert raises the unique violation; other errors propagate. Columns not listed, such
// as last_login, day_failures and day_started, take their schema default of 0.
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

// Locks the row found by case-insensitive name, then updates it by id and returns the row as
// updated. An unknown name gives nullopt with nothing written.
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
                          "locked_until = CASE WHEN $7::boolean THEN 0 ELSE locked_until END, "
                          "day_failures = CASE WHEN $7::boolean THEN 0 ELSE day_failures END "
                          "WHERE id = $1 RETURNING " ACCOUNT_COLUMNS,
                          {account->id, change.passwordHash, change.ringTones, change.wallpaper,
                           change.phoneLimit, change.disabled, change.unlock}));
  // A new password, or disabled set to true, ends every session. Disabled set to false or left
  // unset leaves sessions alone, because value_or(false) is then false.
  if (change.passwordHash || change.disabled.value_or(false)) dropSessions(db, account->id);
  if (change.unlock) {
    // Every address's lock and count go; what an address's good logins earned stays.
    db.run(
        "UPDATE login_addresses SET failed_logins = 0, lockouts = 0, locked_until = 0 "
        "WHERE account_id = $1",
        {account->id});
  }
  transaction.commit();
  return after;
}

// Reads the account and its address row in one read-only snapshot, so the gate sees a consistent
// pair. An unknown account gives Open.
LoginGate PostgresStore::loginGate(std::int64_t accountId, std::string_view address,
                                   std::int64_t now, const LockoutPolicy& policy) {
  Lease lease(*this);
  PgConnection& db = lease.db();
  PgTransaction reading(db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  std::optional<Account> account =
      firstAccount(db.run("SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE id = $1", {accountId}));
  if (!account) return LoginGate::Open;
  LoginGate gate = devserver::loginGate(*account, addressRow(db, accountId, address), now, policy);
  reading.commit();
  return gate;
}

LoginGate PostgresStore::recordFailedLogin(std::int64_t accountId, std::string_view address,
                                           std::int64_t now, const LockoutPolicy& policy) {
  Lease lease(*this);
  PgConnection& db = lease.db();
  PgTransaction transaction(db);
  // The account's row lock puts the failures of every address and instance in turn.
  std::optional<Account> account = lockAccount(db, accountId);
  if (!account) throw std::runtime_error("no such account");
  AddressLock before = addressRow(db, accountId, address);
  LoginGate gate = devserver::loginGate(*account, before, now, policy);
  // A refused attempt, a disabled account or a locked account is not counted again; the gate is
  // returned before anything is written.
  if (gate != LoginGate::Open || account->disabled || account->lockedAt(now)) return gate;
  AddressLock after = addressAfterFailedLogin(before, now, policy);
  Account counted = accountAfterFailedLogin(*account, now, policy);
  // The address row gets its new counts with now as its last failure. From counted, only the
  // account's day counters are stored.
  saveAddress(db, accountId, after, now);
  db.run("UPDATE accounts SET day_failures = $2, day_started = $3 WHERE id = $1",
         {accountId, counted.dayFailures, counted.dayStarted});
  if (after.lockedAt(now)) {
    // A lock ends the sessions begun from that address only.
    db.run("DELETE FROM sessions WHERE account_id = $1 AND address = $2", {accountId, address});
  }
  // Addresses that neither failed nor were locked for a day, and have no recent good login,
  // are forgotten; past the daily limit no new ones are added.
  db.run(
      "DELETE FROM login_addresses WHERE account_id = $1 AND last_failure < $2 "
      "AND locked_until < $3 AND last_good_login < $4",
      {accountId, now - policy.daySeconds, now, now - policy.trustedSeconds});
  transaction.commit();
  // Recomputed from the states after this failure, so the caller learns of a lock that this very
  // failure caused.
  return devserver::loginGate(counted, after, now, policy);
}

// Read outside a transaction and ordered by address.
std::vector<AddressLock> PostgresStore::addressLocks(std::int64_t accountId) {
  Lease lease(*this);
  PgResult rows = lease.db().read(
      "SELECT address, failed_logins, lockouts, locked_until, last_good_login "
      "FROM login_addresses WHERE account_id = $1 ORDER BY address",
      {accountId});
  std::vector<AddressLock> locks;
  for (int row = 0; row < rows.rows(); ++row) {
    AddressLock lock;
    lock.address = std::string(rows.text(row, 0));
    lock.failedLogins = static_cast<int>(rows.integer(row, 1));
    lock.lockouts = static_cast<int>(rows.integer(row, 2));
    lock.lockedUntil = rows.integer(row, 3);
    lock.lastGoodLogin = rows.integer(row, 4);
    locks.push_back(std::move(lock));
  }
  return locks;
}

// Takes the account's row lock, so a login does not interleave with failures or changes.
// outcome.gate is set even when the login is refused, and begun stays false unless the commit
// below is reached.
SessionOutcome PostgresStore::beginSession(const SessionStart& start) {
  Lease lease(*this);
  PgConnection& db = lease.db();
  PgTransaction transaction(db);
  SessionOutcome outcome;
  outcome.account = lockAccount(db, start.accountId);
  if (!outcome.account) return outcome;
  AddressLock address = addressRow(db, start.accountId, start.address);
  outcome.gate = devserver::loginGate(*outcome.account, address, start.now, start.policy);
  if (!acceptLogin(*outcome.account, address, start)) return outcome;
  // Writes back whatever password hash outcome.account holds after acceptLogin was given it,
  // together with the login time.
  db.run("UPDATE accounts SET password_hash = $2, last_login = $3 WHERE id = $1",
         {start.accountId, outcome.account->passwordHash, start.now});
  outcome.account->lastLogin = start.now;
  // A good login clears this address's counts but keeps locked_until as loaded. Passing 0 as the
  // last failure keeps the stored value through greatest.
  address.failedLogins = 0;
  address.lockouts = 0;
  address.lastGoodLogin = start.now;
  saveAddress(db, start.accountId, address, 0);
  // Expired sessions of every account are swept on each login before the new session is added.
  db.run("DELETE FROM sessions WHERE expires <= $1", {start.now});
  db.run("INSERT INTO sessions (token_hash, account_id, expires, address) VALUES ($1, $2, $3, $4)",
         {start.tokenHash, start.accountId, start.expires, start.address});
  transaction.commit();
  outcome.begun = true;
  return outcome;
}

// The columns are listed with the a. prefix in ACCOUNT_COLUMNS' order, because readAccount reads
// by position. An expired session or a disabled account gives nullopt.
std::optional<Account> PostgresStore::sessionAccount(std::string_view tokenHash, std::int64_t now) {
  Lease lease(*this);
  return firstAccount(lease.db().read(
      "SELECT a.id, a.name, a.password_hash, a.ring_tones, a.wallpaper, a.phone_limit, "
      "a.failed_logins, a.lockouts, a.locked_until, a.disabled, a.last_login, a.day_failures, "
      "a.day_started "
      "FROM sessions s JOIN accounts a ON a.id = s.account_id "
      "WHERE s.token_hash = $1 AND s.expires > $2 AND NOT a.disabled",
      {tokenHash, now}));
}

void PostgresStore::endSessions(std::int64_t accountId) {
  Lease lease(*this);
  dropSessions(lease.db(), accountId);
}

namespace {

// Records the download when the account is not disabled, has used its phone already and
// the report's session (when it names one) is still there, in one statement; false when it
// recorded nothing.
bool recordOnKnownPhone(PgConnection& db, const DownloadReport& report) {
  // The phone CTE yields a row only when the IMEI matches a phone in use, the account is not
  // disabled and, when $9 names a session, that session is live at recordedAt. With no row,
  // neither insert runs and count(*) is 0. WITH ORDINALITY numbers from 1, so position - 1 stores
  // fields [a, b] at positions 0 and 1.
  PgResult recorded = db.run(
      "WITH phone AS (SELECT p.id FROM phones p JOIN accounts a ON a.id = p.account_id "
      "WHERE p.account_id = $1 AND " SAME_NAME("p.imei", "$2") " AND p.removed_at IS NULL "
      "AND NOT a.disabled "
      "AND ($9 = '' OR EXISTS (SELECT 1 FROM sessions s WHERE s.token_hash = $9 "
      "AND s.account_id = $1 AND s.expires > $6))), "
      "download AS (INSERT INTO downloads (account_id, phone_id, filename, filesize, "
      "date_text, recorded_at) SELECT $1, phone.id, $3, $4, $5, $6 FROM phone RETURNING id), "
      "identity AS (INSERT INTO download_identity (download_id, position, name, value) "
      "SELECT download.id, field.position - 1, field.name, field.value FROM download, "
      "unnest($7::text[], $8::text[]) WITH ORDINALITY AS field(name, value, position)) "
      "SELECT count(*) FROM download",
      {report.accountId, report.imei, report.filename, report.filesize, report.date,
       report.recordedAt, identityNames(report.identity), identityValues(report.identity),
       report.sessionHash});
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
  // The session is checked before the account, so a report whose session has ended gets
  // SessionEnded even if the account is also missing or disabled.
  if (!report.sessionHash.empty() &&
      db.run("SELECT 1 FROM sessions WHERE token_hash = $1 AND account_id = $2 AND expires > $3",
             {report.sessionHash, report.accountId, report.recordedAt})
              .rows() == 0) {
    return DownloadOutcome::SessionEnded;
  }
  if (!account || account->disabled) return DownloadOutcome::Refused;
  // A statement of its own, so it sees what was committed before the lock was granted.
  PgResult phone = db.run("SELECT id FROM phones WHERE account_id = $1 AND " SAME_NAME(
                              "imei", "$2") " AND removed_at IS NULL",
                          {report.accountId, report.imei});
  bool overLimit = false;
  // The limit is tested against phones in use before this one is added, and the phone is added
  // either way. Example: with phoneLimit 3 and 3 phones in use, overLimit is true, so the fourth
  // phone and its download are kept and the account is then disabled.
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
  // With the phone now present and the lock held, this must record. Zero rows here is raised as a
  // StoreError, not reported as an outcome.
  if (!recordOnKnownPhone(db, report)) {
    throw StoreError("the download was not recorded although its phone is known");
  }
  // Disabling ends every session and writes two audit events, all in the same transaction as the
  // download.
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
  // all switches off the removed_at filter through ($2 OR ...), so AllPhones also counts downloads
  // from removed phones. The count reaches sink.begin before any row.
  sink.begin(db.run("SELECT count(*) FROM downloads d JOIN phones p ON p.id = d.phone_id "
                    "WHERE d.account_id = $1 AND ($2 OR p.removed_at IS NULL)",
                    {accountId, all})
                 .integer(0, 0));
  // Each streamed row arrives as its own result at row 0, ordered by phone and then by download
  // id.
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

// Two subqueries append the phones in use and their downloads after the account columns. These are
// read at kAccountColumns and kAccountColumns + 1, that is 13 and 14. Downloads from removed
// phones are not counted.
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
    list.push_back({readAccount(rows, row),
                    static_cast<int>(rows.integer(row, kAccountColumns)),
                    rows.integer(row, kAccountColumns + 1),
                    {}});
  }
  return list;
}

// The LEFT JOIN keeps phones with no downloads; their first time, last time and count come out as
// 0. A phone in use reports removed_at as 0.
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

// Marks the matching phone in use as removed instead of deleting it, so its downloads stay.
// Returns false when the account is missing or no phone in use matches.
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

// since is inclusive, and rows are ordered by time and then by id.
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

// Returns how many events were deleted; events exactly at cutoff are kept.
std::int64_t PostgresStore::removeEventsBefore(std::int64_t cutoff) {
  Lease lease(*this);
  return lease.db().run("DELETE FROM audit_events WHERE at < $1", {cutoff}).changed();
}

// Any failure counts as not answering, including failing to lease or refresh a connection.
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
