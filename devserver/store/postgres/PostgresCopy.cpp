// The PostgreSQL store's side of migrate: every record read from one snapshot, and an empty
// database filled in one transaction.
#include <unordered_map>

#include "devserver/store/StoreCopy.h"
#include "devserver/store/postgres/PostgresRows.h"
#include "devserver/store/postgres/PostgresStore.h"

namespace tarrowby::devserver {

namespace {

// Downloads are read this many at a time, each batch with its identity fields.
constexpr int kDownloadBatch = 1000;

// Six counts from one statement and one row, in the order StoreCounts declares its fields
// (accounts, phones, downloads, identity fields, events, client addresses), so the braced
// initialiser lines up with the columns.
StoreCounts countRecords(PgConnection& db) {
  PgResult row = db.run(
      "SELECT (SELECT count(*) FROM accounts), (SELECT count(*) FROM phones), "
      "(SELECT count(*) FROM downloads), (SELECT count(*) FROM download_identity), "
      "(SELECT count(*) FROM audit_events), (SELECT count(*) FROM login_addresses)");
  return {row.integer(0, 0), row.integer(0, 1), row.integer(0, 2),
          row.integer(0, 3), row.integer(0, 4), row.integer(0, 5)};
}

// Turns a source id into the id the receiving database gave it; the record that owns it must have
// been handed over first, so a reference to an id never seen throws StoreError and the import goes
// no further.
std::int64_t mapped(const std::unordered_map<std::int64_t, std::int64_t>& ids, std::int64_t id,
                    const char* what) {
  auto found = ids.find(id);
  if (found == ids.end()) {
    throw StoreError(std::string("the source holds a ") + what + " that refers to nothing");
  }
  return found->second;
}

}  // namespace

StoreCounts PostgresStore::counts() {
  Lease lease(*this);
  // A repeatable-read snapshot, so the counts are taken at one instant even though they come from
  // six tables.
  PgTransaction reading(lease.db(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  StoreCounts counts = countRecords(lease.db());
  reading.commit();
  return counts;
}

// Hands the records over in the order StoreSink asks for; all are read inside one repeatable-read
// snapshot, so the counts given to begin match the rows that follow even while other servers keep
// writing.
void PostgresStore::exportRecords(StoreSink& sink) {
  Lease lease(*this);
  PgConnection& db = lease.db();
  PgTransaction reading(db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  // The reading lasts as long as the receiving store takes to write it all.
  db.exec("SET LOCAL statement_timeout = 0");
  sink.begin(countRecords(db));
  db.stream("SELECT " ACCOUNT_COLUMNS " FROM accounts ORDER BY id", {},
            [&](const PgResult& row) { sink.account(readAccount(row)); });
  db.stream(
      "SELECT account_id, address, failed_logins, lockouts, locked_until, last_good_login, "
      "last_failure FROM login_addresses ORDER BY account_id, address",
      {}, [&](const PgResult& row) {
        StoredAddress address;
        address.accountId = row.integer(0, 0);
        address.lock.address = std::string(row.text(0, 1));
        address.lock.failedLogins = static_cast<int>(row.integer(0, 2));
        address.lock.lockouts = static_cast<int>(row.integer(0, 3));
        address.lock.lockedUntil = row.integer(0, 4);
        address.lock.lastGoodLogin = row.integer(0, 5);
        address.lastFailure = row.integer(0, 6);
        sink.address(address);
      });
  // A phone still in use has a NULL removed_at, given here as 0, as StoredPhone expects; the
  // import turns 0 back into NULL.
  db.stream("SELECT id, account_id, imei, coalesce(removed_at, 0) FROM phones ORDER BY id", {},
            [&](const PgResult& row) {
              sink.phone({row.integer(0, 0), row.integer(0, 1), std::string(row.text(0, 2)),
                          row.integer(0, 3)});
            });
  // Downloads are read by id in batches rather than streamed, because a connection that is
  // streaming takes no other statement and each batch needs a second one for its identity fields.
  // `after` is the last id of the previous batch: with ids 1 to 1000 in the first batch, the next
  // asks for ids above 1000, and an empty batch ends the loop.
  std::int64_t after = 0;
  for (;;) {
    PgResult downloads = db.run(
        "SELECT id, account_id, phone_id, filename, filesize, date_text, recorded_at "
        "FROM downloads WHERE id > $1 ORDER BY id LIMIT $2",
        {after, kDownloadBatch});
    if (downloads.rows() == 0) break;
    const std::int64_t last = downloads.integer(downloads.rows() - 1, 0);
    // Every download with an id in (after, last] is in this batch, since the batch is the lowest
    // ids above `after`; so one range query fetches the fields of all of them.
    PgResult identity = db.run(
        "SELECT download_id, name, value FROM download_identity "
        "WHERE download_id > $1 AND download_id <= $2 ORDER BY download_id, position",
        {after, last});
    // Both results are ordered by download id, so one index walks the fields alongside the
    // downloads: fields for an id not in the batch are skipped, and each download takes the run
    // that matches its id.
    int field = 0;
    for (int row = 0; row < downloads.rows(); ++row) {
      const std::int64_t id = downloads.integer(row, 0);
      StoredDownload download{downloads.integer(row, 1),
                              downloads.integer(row, 2),
                              std::string(downloads.text(row, 3)),
                              downloads.integer(row, 4),
                              std::string(downloads.text(row, 5)),
                              downloads.integer(row, 6),
                              {}};
      while (field < identity.rows() && identity.integer(field, 0) < id) ++field;
      for (; field < identity.rows() && identity.integer(field, 0) == id; ++field) {
        download.identity.push_back(
            {std::string(identity.text(field, 1)), std::string(identity.text(field, 2))});
      }
      sink.download(download);
    }
    after = last;
  }
  db.stream("SELECT account_id, at, kind, address, detail FROM audit_events ORDER BY id", {},
            [&](const PgResult& row) {
              sink.event({row.integer(0, 0), row.integer(0, 1), std::string(row.text(0, 2)),
                          std::string(row.text(0, 3)), std::string(row.text(0, 4))});
            });
  reading.commit();
}

class PostgresStore::Import : public StoreImport {
 public:
  // lease_ is declared before transaction_, so the connection is leased before BEGIN and handed
  // back only after the transaction's destructor has rolled back anything uncommitted.
  explicit Import(PostgresStore& store) : lease_(store), transaction_(lease_.db()) {
    PgConnection& db = lease_.db();
    db.exec("SET LOCAL statement_timeout = 0");
    // No account may appear meanwhile: servers already using this database are kept out
    // until the copy is committed or rolled back.
    db.exec("LOCK TABLE accounts IN SHARE ROW EXCLUSIVE MODE");
    // Throwing here ends the transaction_ already built, so the rollback releases the table lock.
    if (db.run("SELECT count(*) FROM accounts").integer(0, 0) != 0) throw StoreNotEmpty();
  }

  // The source's counts are not needed; counts() reports what the transaction itself holds.
  void begin(const StoreCounts&) override {}

  void account(const Account& account) override {
    PgResult added = lease_.db().run(
        "INSERT INTO accounts (name, password_hash, ring_tones, wallpaper, phone_limit, "
        "failed_logins, lockouts, locked_until, disabled, last_login, day_failures, "
        "day_started) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) RETURNING id",
        {account.name, account.passwordHash, account.ringTones, account.wallpaper,
         account.phoneLimit, account.failedLogins, account.lockouts, account.lockedUntil,
         account.disabled, account.lastLogin, account.dayFailures, account.dayStarted});
    // Kept so that addresses, phones, downloads and events, which name the source's account id,
    // can be given the new one.
    accounts_[account.id] = added.integer(0, 0);
  }

  void address(const StoredAddress& address) override {
    lease_.db().run(
        "INSERT INTO login_addresses (account_id, address, failed_logins, lockouts, "
        "locked_until, last_failure, last_good_login) VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {mapped(accounts_, address.accountId, "client address"), address.lock.address,
         address.lock.failedLogins, address.lock.lockouts, address.lock.lockedUntil,
         address.lastFailure, address.lock.lastGoodLogin});
  }

  void phone(const StoredPhone& phone) override {
    PgResult added = lease_.db().run(
        "INSERT INTO phones (account_id, imei, removed_at) VALUES ($1, $2, nullif($3, 0)) "
        "RETURNING id",
        {mapped(accounts_, phone.accountId, "phone"), phone.imei, phone.removedAt});
    // Downloads name the source's phone ids, so these are mapped as well.
    phones_[phone.id] = added.integer(0, 0);
  }

  void download(const StoredDownload& download) override {
    // One statement inserts the download and its identity fields. The two arrays are unnested side
    // by side; WITH ORDINALITY numbers their rows from 1, so the first field is stored at position
    // 0. An empty identity list still inserts the download, with no field rows.
    lease_.db().run(
        "WITH download AS (INSERT INTO downloads (account_id, phone_id, filename, filesize, "
        "date_text, recorded_at) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id) "
        "INSERT INTO download_identity (download_id, position, name, value) "
        "SELECT download.id, field.position - 1, field.name, field.value FROM download, "
        "unnest($7::text[], $8::text[]) WITH ORDINALITY AS field(name, value, position)",
        {mapped(accounts_, download.accountId, "download"),
         mapped(phones_, download.phoneId, "download"), download.filename, download.filesize,
         download.date, download.recordedAt, identityNames(download.identity),
         identityValues(download.identity)});
  }

  void event(const AuditEvent& event) override {
    // The event arrives as a const reference, so a copy carries the new account id.
    AuditEvent copy = event;
    copy.accountId = mapped(accounts_, event.accountId, "audit event");
    insertEvent(lease_.db(), copy);
  }

  // Counted inside the open transaction, so the rows written so far are included and a caller can
  // compare them with the source's counts before committing.
  StoreCounts counts() override { return countRecords(lease_.db()); }
  void commit() override { transaction_.commit(); }

 private:
  Lease lease_;
  PgTransaction transaction_;
  std::unordered_map<std::int64_t, std::int64_t> accounts_;
  std::unordered_map<std::int64_t, std::int64_t> phones_;
};

// Throws StoreNotEmpty, or whatever else the constructor meets, before any record is written.
std::unique_ptr<StoreImport> PostgresStore::beginImport() {
  return std::make_unique<Import>(*this);
}

}  // namespace tarrowby::devserver
