#pragma once
// The seam between the server's operations and where its records live: developer accounts
// (rights, phone limit, lock-out and disabled state, password hash), login sessions, the
// phones each account has used and every download reported to it with the phone's identity.
//
// Implemented by SqliteStore (store/sqlite/, one SQLite file) and PostgresStore
// (store/postgres/, a database shared by many server processes), opened through openStore(). Every
// member may be called from many threads at once; each call is one transaction of its own, so the
// guarantees below hold however requests interleave. Only a store knows its query language; nothing
// outside store/ writes SQL.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/store/AuditTrail.h"

namespace tarrowby::devserver {

// What migrate moves from one store to another (store/StoreCopy.h).
class StoreSink;
class StoreImport;
struct StoreCounts;

struct Account {
  std::int64_t id = 0;
  std::string name;
  std::string passwordHash;
  bool ringTones = false;
  bool wallpaper = false;
  int phoneLimit = 3;
  // A lock of the whole account, from every address: only kept from files of before
  // lock-outs were counted per client address (an account locked then stays locked until
  // unlocked). Wrong passwords now lock one address at a time (AddressLock).
  int failedLogins = 0;
  int lockouts = 0;
  std::int64_t lockedUntil = 0;  // seconds since 1970; locked while later than now
  bool disabled = false;
  std::int64_t lastLogin = 0;  // seconds since 1970 of the last good login; 0: never
  // Wrong passwords from all addresses together since dayStarted (seconds since 1970).
  int dayFailures = 0;
  std::int64_t dayStarted = 0;

  bool lockedAt(std::int64_t now) const { return lockedUntil > now; }
};

// What "user set" changes: only the fields that hold a value.
struct AccountChange {
  std::optional<std::string> passwordHash;  // a new hash ends the account's sessions
  std::optional<bool> ringTones;
  std::optional<bool> wallpaper;
  std::optional<int> phoneLimit;
  std::optional<bool> disabled;  // true ends the account's sessions
  bool unlock = false;           // ends every lock-out and forgets all failure counts
};

// How wrong passwords lock an account, one client address at a time: maxFailures in a row
// from one address lock the account for that address only, for firstLockSeconds, each
// further lock-out of that address twice as long as the one before, never longer than
// longestLockSeconds. Across all addresses an account takes at most dailyFailures wrong
// passwords in daySeconds; past that, only addresses with a good login in the last
// trustedSeconds may still try until the day is over.
struct LockoutPolicy {
  int maxFailures = 5;
  std::int64_t firstLockSeconds = 15 * 60;
  std::int64_t longestLockSeconds = 24 * 3600;
  int dailyFailures = 100;
  std::int64_t daySeconds = 24 * 3600;
  std::int64_t trustedSeconds = 30 * 24 * 3600;
};

// One client address's standing with one account.
struct AddressLock {
  std::string address;
  int failedLogins = 0;          // wrong passwords since its last lock-out or good login
  int lockouts = 0;              // its lock-outs since its last good login or an unlock
  std::int64_t lockedUntil = 0;  // seconds since 1970; locked while later than now
  std::int64_t lastGoodLogin = 0;

  bool lockedAt(std::int64_t now) const { return lockedUntil > now; }
};

// Whether a password from an address may be checked now.
enum class LoginGate {
  Open,
  AddressLocked,      // that address is locked out for a while
  DailyLimitReached,  // the account's wrong passwords of the day are used up, and the
                      // address has no recent good login
};

// The length of the lock-out that follows `earlierLockouts` others.
std::int64_t lockoutSeconds(const LockoutPolicy& policy, int earlierLockouts);

// The rules every store applies alike, as pure steps over what it read:
// the gate for an address, given the account and that address's record;
LoginGate loginGate(const Account& account, const AddressLock& address, std::int64_t now,
                    const LockoutPolicy& policy);
// the address after one more wrong password (the failure that reaches policy.maxFailures
// locks it and starts a fresh count for when the lock is over);
AddressLock addressAfterFailedLogin(AddressLock address, std::int64_t now,
                                    const LockoutPolicy& policy);
// the account's count of the day after one more wrong password.
Account accountAfterFailedLogin(Account account, std::int64_t now, const LockoutPolicy& policy);

struct SessionStart;

// A good password for an account that is neither disabled nor locked (for the whole account
// or the start's address) and still holds the hash it was checked against (no new password
// meanwhile) takes the upgraded hash, if any; true then, so the store begins the session,
// forgets the address's failures and notes its good login.
bool acceptLogin(Account& account, const AddressLock& address, const SessionStart& start);

// A good password: the session to begin, and the hash to store in place of an older form.
struct SessionStart {
  std::int64_t accountId = 0;
  std::string tokenHash;  // the session token is never stored, only its hash
  std::int64_t now = 0;
  std::int64_t expires = 0;
  std::string verifiedHash;  // the hash the password was checked against
  std::string upgradedHash;  // replaces verifiedHash when not empty and still stored
  std::string address;       // the client's address
  LockoutPolicy policy;
};

// What beginSession did: the account as it is after (nothing when it is gone), whether the
// session began, and the gate of the start's address.
struct SessionOutcome {
  std::optional<Account> account;
  bool begun = false;
  LoginGate gate = LoginGate::Open;
};

struct IdentityField {
  std::string name;
  std::string value;
};

struct DownloadReport {
  std::int64_t accountId = 0;
  std::string imei;
  std::string filename;
  std::int64_t filesize = 0;
  std::string date;                     // "MM/DD/YYYY HH:MM", server's local time
  std::int64_t recordedAt = 0;          // seconds since 1970, for ordering
  std::vector<IdentityField> identity;  // the phone's identity fields as sent
  std::string address;                  // the client's address, for the audit trail
  std::string sessionHash;              // its session's token hash, checked as it is recorded
};

// A loader's report with the check of the account its session belongs to.
struct SessionDownload {
  DownloadReport report;
  std::function<bool(const Account&)> belongs;
};

// The audit trail's details of a report that brought a new phone (past the limit or not), and
// of the account's disabling by it: alike in every store.
std::string phoneAddedDetail(const DownloadReport& report, bool overLimit);
std::string phoneLimitDetail(const Account& account, const DownloadReport& report);

enum class DownloadOutcome {
  Recorded,      // recorded; its phone was known or within the limit
  Disabled,      // recorded; its new phone was past the limit, so the account is now disabled
  Refused,       // nothing recorded: the account was disabled already
  SessionEnded,  // nothing recorded: the session had ended (or expired) by then
};

// What became of one report of several: its outcome, or the fault that kept it unrecorded.
struct RecordedDownload {
  DownloadOutcome outcome = DownloadOutcome::Refused;
  std::exception_ptr fault;  // set: nothing recorded, and outcome means nothing
};

// One row of a history, valid only during the call that hands it over.
struct DownloadView {
  std::string_view imei;
  std::string_view filename;
  std::int64_t filesize = 0;
  std::string_view date;
  bool removed = false;  // its phone was taken off the account (listed only with AllPhones)
};

// Which downloads a history holds: those of the phones the account uses now (what the loader
// is sent and counts), or also those of phones an operator removed.
enum class HistoryScope { PhonesInUse, AllPhones };

// One account with what the operator's list shows beside it.
struct AccountSummary {
  Account account;
  int phones = 0;              // phones in use
  std::int64_t downloads = 0;  // downloads to phones in use
  // The client addresses locked out of it now (not filled by listAccounts: addressLocks).
  std::vector<AddressLock> lockedAddresses;

  // Locked as a whole, or for at least one address.
  bool lockedAt(std::int64_t now) const {
    return account.lockedAt(now) || !lockedAddresses.empty();
  }
  // When the last of its locks ends (0 when none lasts).
  std::int64_t lockedUntil(std::int64_t now) const;
};

// One phone of an account.
struct PhoneSummary {
  std::string imei;
  std::int64_t firstReport = 0;  // seconds since 1970
  std::int64_t lastReport = 0;
  std::int64_t downloads = 0;
  std::int64_t removedAt = 0;  // 0 while in use
};

// Receives a history: first how many downloads follow, then each of them.
class HistorySink {
 public:
  virtual ~HistorySink() = default;
  virtual void begin(std::int64_t downloads) = 0;
  virtual void row(const DownloadView& download) = 0;
};

class AccountStore {
 public:
  virtual ~AccountStore() = default;

  // Names are matched ignoring letter case.
  virtual std::optional<Account> findAccount(std::string_view name) = 0;
  // False when an account of that name exists already.
  virtual bool addAccount(const Account& account) = 0;
  // Changes only what the change holds, in one transaction; the account as it is after, or
  // nothing when there is no such account.
  virtual std::optional<Account> changeAccount(std::string_view name,
                                               const AccountChange& change) = 0;

  // The gate for a login from this address now.
  virtual LoginGate loginGate(std::int64_t accountId, std::string_view address, std::int64_t now,
                              const LockoutPolicy& policy) = 0;
  // A wrong password from this address, counted atomically for the address and the day: the
  // failure that reaches policy.maxFailures locks the account for that address (ending the
  // sessions begun from it); failures while its gate is closed count nothing. The gate after.
  virtual LoginGate recordFailedLogin(std::int64_t accountId, std::string_view address,
                                      std::int64_t now, const LockoutPolicy& policy) = 0;
  // Every address with wrong passwords, a lock or a good login on record for the account.
  virtual std::vector<AddressLock> addressLocks(std::int64_t accountId) = 0;
  // A good password: when the account is still neither disabled nor locked and its hash is
  // still start.verifiedHash (no new password meanwhile), clears its failure counts, stores
  // the upgraded hash and begins the session, all at once. The account as it is after (the
  // session exists only when all that held); nothing when the account is gone.
  virtual SessionOutcome beginSession(const SessionStart& start) = 0;
  // The account of a session that has not expired, when it is not disabled.
  virtual std::optional<Account> sessionAccount(std::string_view tokenHash, std::int64_t now) = 0;
  virtual void endSessions(std::int64_t accountId) = 0;

  // Records the download and, when its phone is new, the phone, checking the session and the
  // phone limit in the same write transaction: reports that race behave as if they came one
  // by one, and nothing is recorded once the session has ended.
  virtual DownloadOutcome recordDownload(const DownloadReport& report) = 0;
  // The loader's report: recorded as recordDownload does, for the account of the live session
  // whose token hash it carries (accountId is not read), when `belongs` accepts that account;
  // SessionEnded, with nothing recorded, when there is no such session or account. A store
  // may look the session up in the transaction that records the report.
  virtual DownloadOutcome recordSessionDownload(DownloadReport report,
                                                const std::function<bool(const Account&)>& belongs);
  // Several such reports, each checked and recorded in turn as if it came alone: a report sees
  // what the ones before it did (a phone they added, an account they disabled). A report's
  // fault is its own (the others are still recorded) unless it takes the transaction with it;
  // then, as when the commit fails, every report gets the fault and none is recorded. A store
  // may record them in one write transaction, so a stream of reports costs one commit per
  // batch instead of one each.
  virtual std::vector<RecordedDownload> recordSessionDownloads(
      std::vector<SessionDownload> reports);

  // Each phone's downloads together, phones by first download, downloads by time, handed
  // over one at a time from one consistent reading.
  virtual void history(std::int64_t accountId, HistorySink& sink, HistoryScope scope) = 0;
  // Phones in use: the ones that count against the phone limit.
  virtual int phoneCount(std::int64_t accountId) = 0;

  // Every account by name, with its phones in use and their downloads.
  virtual std::vector<AccountSummary> listAccounts() = 0;
  // The account's phones by first report; removed ones too with AllPhones.
  virtual std::vector<PhoneSummary> phones(std::int64_t accountId, HistoryScope scope) = 0;
  // Takes the phone in use with that IMEI (letter case ignored) off the account at `now`: it
  // no longer counts against the limit and its downloads leave the history answer, but they
  // stay stored; a later report from it counts as a new phone. False when the account uses
  // no such phone.
  virtual bool removePhone(std::int64_t accountId, std::string_view imei, std::int64_t now) = 0;

  // The audit trail: events are kept until removed by age.
  virtual void recordEvent(const AuditEvent& event) = 0;
  // The account's events at or after `since`, oldest first.
  virtual std::vector<AuditEvent> events(std::int64_t accountId, std::int64_t since) = 0;
  // Removes every event older than `cutoff`; how many were removed.
  virtual std::int64_t removeEventsBefore(std::int64_t cutoff) = 0;

  // Every record but sessions, from one consistent reading: first their counts, then accounts,
  // phones, downloads and events, each in the order they were stored.
  virtual void exportRecords(StoreSink& sink) = 0;
  // What exportRecords would count now.
  virtual StoreCounts counts() = 0;
  // Begins filling this store from another in one transaction, which the import's commit()
  // ends (its destruction without commit() rolls everything back). Throws StoreNotEmpty when
  // the store holds an account.
  virtual std::unique_ptr<StoreImport> beginImport() = 0;

  // Whether the database answers a trivial query now (for the health address).
  virtual bool answers() = 0;
};

// Opens the store the --db value names: a postgresql:// (or postgres://) URI, or else a path
// to an SQLite file (made when absent). Makes or upgrades its schema. Throws
// std::runtime_error when it cannot be opened (StoreUnavailable when the database does not
// answer, SchemaTooNew when its schema is newer than this program knows).
// A store holds at most `connections` connections to its database; a call that finds none
// free waits up to kConnectionWait and then throws StoreBusy.
std::unique_ptr<AccountStore> openStore(const std::string& location, std::size_t connections = 4);

inline constexpr std::chrono::milliseconds kConnectionWait{2000};

}  // namespace tarrowby::devserver
