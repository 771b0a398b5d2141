#pragma once
// The account store in one SQLite file (WAL mode), on at most `connections` connections.
// Each thread that reads borrows a connection of its own with its prepared statements, so
// requests read in parallel; writers of this process take turns on one connection kept for
// them, under a mutex held only for one short transaction, and wait on SQLite's busy time-out
// for other processes (the command-line tools).
#include <mutex>
#include <string>
#include <vector>

#include "devserver/store/AccountStore.h"
#include "devserver/store/ConnectionPool.h"
#include "devserver/store/sqlite/Sqlite.h"

namespace tarrowby::devserver {

// The newest schema this program knows.
inline constexpr int kSqliteSchemaVersion = 5;

class SqliteStore : public AccountStore {
 public:
  // Opens (creating when needed) the file and brings its schema up to kSqliteSchemaVersion
  // (or to schemaVersion, for tests of the upgrade itself); throws SchemaTooNew for a file
  // of a newer version.
  explicit SqliteStore(std::string path, std::size_t connections = 4,
                       int schemaVersion = kSqliteSchemaVersion);

  std::optional<Account> findAccount(std::string_view name) override;
  bool addAccount(const Account& account) override;
  std::optional<Account> changeAccount(std::string_view name, const AccountChange& change) override;
  LoginGate loginGate(std::int64_t accountId, std::string_view address, std::int64_t now,
                      const LockoutPolicy& policy) override;
  LoginGate recordFailedLogin(std::int64_t accountId, std::string_view address, std::int64_t now,
                              const LockoutPolicy& policy) override;
  std::vector<AddressLock> addressLocks(std::int64_t accountId) override;
  SessionOutcome beginSession(const SessionStart& start) override;
  std::optional<Account> sessionAccount(std::string_view tokenHash, std::int64_t now) override;
  void endSessions(std::int64_t accountId) override;
  DownloadOutcome recordDownload(const DownloadReport& report) override;
  // The session is looked up in the transaction that records the report.
  DownloadOutcome recordSessionDownload(
      DownloadReport report, const std::function<bool(const Account&)>& belongs) override;
  // Several reports in one write transaction, each behind a savepoint.
  std::vector<RecordedDownload> recordSessionDownloads(
      std::vector<SessionDownload> reports) override;
  void history(std::int64_t accountId, HistorySink& sink, HistoryScope scope) override;
  int phoneCount(std::int64_t accountId) override;
  std::vector<AccountSummary> listAccounts() override;
  std::vector<PhoneSummary> phones(std::int64_t accountId, HistoryScope scope) override;
  bool removePhone(std::int64_t accountId, std::string_view imei, std::int64_t now) override;
  void recordEvent(const AuditEvent& event) override;
  std::vector<AuditEvent> events(std::int64_t accountId, std::int64_t since) override;
  std::int64_t removeEventsBefore(std::int64_t cutoff) override;
  void exportRecords(StoreSink& sink) override;
  StoreCounts counts() override;
  std::unique_ptr<StoreImport> beginImport() override;
  bool answers() override;

  const std::string& path() const { return path_; }

 private:
  class Import;  // store/sqlite/SqliteCopy.cpp

  // A connection lent to one caller, given back to the pool when the lease ends.
  class Lease {
   public:
    explicit Lease(SqliteStore& store);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Database& db() { return *db_; }

   private:
    SqliteStore& store_;
    std::unique_ptr<Database> db_;
  };
  // A write transaction on the writers' own connection, in turn with this process's other
  // writers. As the process's only writer, that connection finds the pages it cached still
  // valid from one transaction to the next, where a pooled one rereads them after any other
  // connection's commit.
  class Writer {
   public:
    explicit Writer(SqliteStore& store)
        : lock_(store.writeMutex_), db_(store.writerDb()), transaction_(db_) {}
    Database& db() { return db_; }
    void commit() { transaction_.commit(); }

   private:
    std::lock_guard<std::mutex> lock_;
    Database& db_;
    Transaction transaction_;
  };

  std::unique_ptr<Database> open();
  // The writers' connection, opened at the first write; called with writeMutex_ held.
  Database& writerDb();

  std::string path_;
  ConnectionPool<Database> pool_;
  std::mutex writeMutex_;
  std::unique_ptr<Database> writer_;
};

}  // namespace tarrowby::devserver
