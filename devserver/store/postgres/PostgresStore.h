#pragma once
// The account store in a PostgreSQL database, shared by any number of tarrowby-server
// processes. Each thread that calls in borrows a connection of its own; every change is one
// transaction, and the account's row lock (SELECT ... FOR UPDATE) puts the changes to one
// account in turn across all processes: the phone limit and the lock-out hold however many
// instances serve the same developer.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devserver/store/AccountStore.h"
#include "devserver/store/ConnectionPool.h"
#include "devserver/store/postgres/PgConnection.h"

namespace tarrowby::devserver {

class PostgresStore : public AccountStore {
 public:
  // uri: a postgresql:// URI. Connects and brings the schema up to date; throws
  // StoreUnavailable when the server does not answer and SchemaTooNew for a newer schema.
  PostgresStore(std::string uri, std::size_t connections = 4);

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
  // Whether a writable database answers now: a standby still in recovery does not count.
  bool answers() override;

 private:
  class Import;  // store/postgres/PostgresCopy.cpp

  // A connection lent to one caller; back to the pool when the lease ends, unless it was lost.
  class Lease {
   public:
    explicit Lease(PostgresStore& store);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PgConnection& db() { return *connection_; }

   private:
    PostgresStore& store_;
    std::unique_ptr<PgConnection> connection_;
  };

  std::string uri_;
  ConnectionPool<PgConnection> pool_;
};

// Whether a --db value names a PostgreSQL database rather than an SQLite file.
bool isPostgresUri(const std::string& location);

}  // namespace tarrowby::devserver
