// The SQLite store's side of migrate: every record read from one snapshot, and an empty file
// filled in one write transaction.
#include <unordered_map>

#include "devserver/store/StoreCopy.h"
#include "devserver/store/sqlite/SqliteRows.h"
#include "devserver/store/sqlite/SqliteStore.h"

namespace tarrowby::devserver {

namespace {

// Each count is a scalar subquery of one statement, so all six come from the same reading.
// Identity fields are counted as the JSON array lengths summed over download_fields, not as its
// rows: two downloads with 3 and 2 fields count 5. coalesce gives 0 when the table is empty, since
// the sum of no rows is NULL.
StoreCounts countRecords(Database& db) {
  Statement query(db,
                  "SELECT (SELECT COUNT(*) FROM accounts), (SELECT COUNT(*) FROM phones), "
                  "(SELECT COUNT(*) FROM downloads), "
                  "(SELECT coalesce(sum(json_array_length(fields)), 0) FROM download_fields), "
                  "(SELECT COUNT(*) FROM audit_events), (SELECT COUNT(*) FROM login_addresses)");
  // A query made only of aggregates always yields exactly one row, so the result of step() needs
  // no check.
  query.step();
  return {query.integer(0), query.integer(1), query.integer(2),
          query.integer(3), query.integer(4), query.integer(5)};
}

// Turns an id from the source into the id the target gave the same record. A source id with no
// entry throws StoreError, so the import must receive accounts before addresses, phones and
// events, and phones before downloads.
std::int64_t mapped(const std::unordered_map<std::int64_t, std::int64_t>& ids, std::int64_t id,
                    const char* what) {
  auto found = ids.find(id);
  if (found == ids.end()) {
    throw StoreError(std::string("the source holds a ") + what + " that refers to nothing");
  }
  return found->second;
}

}  // namespace

StoreCounts SqliteStore::counts() {
  Lease lease(*this);
  // A read transaction, so the six counts describe one snapshot even while writers go on.
  Transaction reading(lease.db(), Transaction::Read);
  StoreCounts counts = countRecords(lease.db());
  reading.commit();
  return counts;
}

void SqliteStore::exportRecords(StoreSink& sink) {
  Lease lease(*this);
  Database& db = lease.db();
  Transaction reading(db, Transaction::Read);
  // The counts come from the same read transaction as the rows that follow, so a sink can compare
  // the totals it was told against what it received.
  sink.begin(countRecords(db));
  {
    // Records are sent parent before child (accounts, addresses, phones, downloads, events), which
    // is the order mapped() in the import depends on.
    Statement accounts(db, "SELECT " ACCOUNT_COLUMNS " FROM accounts ORDER BY id");
    while (accounts.step()) sink.account(readAccount(accounts));
  }
  {
    Statement addresses(db,
                        "SELECT account_id, address, failed_logins, lockouts, locked_until, "
                        "last_good_login, last_failure FROM login_addresses "
                        "ORDER BY account_id, address");
    while (addresses.step()) {
      StoredAddress address;
      address.accountId = addresses.integer(0);
      address.lock.address = addresses.text(1);
      address.lock.failedLogins = static_cast<int>(addresses.integer(2));
      address.lock.lockouts = static_cast<int>(addresses.integer(3));
      address.lock.lockedUntil = addresses.integer(4);
      address.lock.lastGoodLogin = addresses.integer(5);
      address.lastFailure = addresses.integer(6);
      sink.address(address);
    }
  }
  {
    // A phone still in use has a NULL removed_at; it is sent as 0, and the import's nullif turns
    // it back into NULL.
    Statement phones(
        db, "SELECT id, account_id, imei, coalesce(removed_at, 0) FROM phones ORDER BY id");
    while (phones.step()) {
      sink.phone({phones.integer(0), phones.integer(1), phones.text(2), phones.integer(3)});
    }
  }
  {
    Statement downloads(db,
                        "SELECT id, account_id, phone_id, filename, filesize, date_text, "
                        "recorded_at FROM downloads ORDER BY id");
    while (downloads.step()) {
      // The source id in column 0 is not carried over; it only finds this download's identity
      // fields, because the import numbers downloads anew.
      StoredDownload download{downloads.integer(1),
                              downloads.integer(2),
                              downloads.text(3),
                              downloads.integer(4),
                              downloads.text(5),
                              downloads.integer(6),
                              {}};
      // This statement runs once for each download while the outer statement is still stepping. It
      // is prepared once per connection and reset as each Statement goes out of scope.
      Statement identity(db,
                         "SELECT name, value FROM download_identity WHERE download_id = ?1 "
                         "ORDER BY position");
      identity.bind(1, downloads.integer(0));
      while (identity.step()) download.identity.push_back({identity.text(0), identity.text(1)});
      sink.download(download);
    }
  }
  {
    Statement events(db,
                     "SELECT account_id, at, kind, address, detail FROM audit_events ORDER BY id");
    while (events.step()) {
      sink.event(
          {events.integer(0), events.integer(1), events.text(2), events.text(3), events.text(4)});
    }
  }
  reading.commit();
}

// The whole import runs inside one Writer. Nothing it inserts is visible until commit(). The two
// maps hold, for each source id, the new rowid that the target assigned.
class SqliteStore::Import : public StoreImport {
 public:
  explicit Import(SqliteStore& store) : writer_(store) {
    Statement accounts(writer_.db(), "SELECT COUNT(*) FROM accounts");
    accounts.step();
    // Only accounts are checked: with foreign keys on, every row of the other tables refers to an
    // account.
    if (accounts.integer(0) != 0) throw StoreNotEmpty();
  }

  // The expected counts are ignored here. A caller can compare them with counts() once the rows
  // are written.
  void begin(const StoreCounts&) override {}

  void account(const Account& account) override {
    Statement insert(writer_.db(),
                     "INSERT INTO accounts (name, password_hash, ring_tones, wallpaper, "
                     "phone_limit, failed_logins, lockouts, locked_until, disabled, last_login, "
                     "day_failures, day_started) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    insert.bind(1, account.name)
        .bind(2, account.passwordHash)
        .bind(3, std::int64_t{account.ringTones})
        .bind(4, std::int64_t{account.wallpaper})
        .bind(5, std::int64_t{account.phoneLimit})
        .bind(6, std::int64_t{account.failedLogins})
        .bind(7, std::int64_t{account.lockouts})
        .bind(8, account.lockedUntil)
        .bind(9, std::int64_t{account.disabled})
        .bind(10, account.lastLogin)
        .bind(11, std::int64_t{account.dayFailures})
        .bind(12, account.dayStarted)
        .run();
    // For example, if source account 7 is the first row inserted, it becomes rowid 1 and
    // accounts_[7] = 1.
    accounts_[account.id] = writer_.db().lastInsertId();
  }

  void address(const StoredAddress& address) override {
    Statement insert(writer_.db(),
                     "INSERT INTO login_addresses (account_id, address, failed_logins, lockouts, "
                     "locked_until, last_failure, last_good_login) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.bind(1, mapped(accounts_, address.accountId, "client address"))
        .bind(2, address.lock.address)
        .bind(3, std::int64_t{address.lock.failedLogins})
        .bind(4, std::int64_t{address.lock.lockouts})
        .bind(5, address.lock.lockedUntil)
        .bind(6, address.lastFailure)
        .bind(7, address.lock.lastGoodLogin)
        .run();
  }

  void phone(const StoredPhone& phone) override {
    Statement insert(writer_.db(),
                     "INSERT INTO phones (account_id, imei, removed_at) "
                     "VALUES (?1, ?2, nullif(?3, 0))");
    insert.bind(1, mapped(accounts_, phone.accountId, "phone"))
        .bind(2, phone.imei)
        .bind(3, phone.removedAt)
        .run();
    phones_[phone.id] = writer_.db().lastInsertId();
  }

  void download(const StoredDownload& download) override {
    Database& db = writer_.db();
    Statement insert(db,
                     "INSERT INTO downloads (account_id, phone_id, filename, filesize, "
                     "date_text, recorded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, mapped(accounts_, download.accountId, "download"))
        .bind(2, mapped(phones_, download.phoneId, "download"))
        .bind(3, download.filename)
        .bind(4, download.filesize)
        .bind(5, download.date)
        .bind(6, download.recordedAt)
        .run();
    // lastInsertId is read before insertIdentity inserts anything, so it is still the download's
    // new id.
    insertIdentity(db, db.lastInsertId(), download.identity);
  }

  void event(const AuditEvent& event) override {
    // The event is copied so that the caller's event keeps its source account id.
    AuditEvent copy = event;
    copy.accountId = mapped(accounts_, event.accountId, "audit event");
    insertEvent(writer_.db(), copy);
  }

  // This runs inside the open write transaction, so it counts the rows inserted so far that are
  // not yet committed.
  StoreCounts counts() override { return countRecords(writer_.db()); }
  void commit() override { writer_.commit(); }

 private:
  Writer writer_;
  std::unordered_map<std::int64_t, std::int64_t> accounts_;
  std::unordered_map<std::int64_t, std::int64_t> phones_;
};

std::unique_ptr<StoreImport> SqliteStore::beginImport() { return std::make_unique<Import>(*this); }

}  // namespace tarrowby::devserver
