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
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarrowby::devserver {

struct Account {
  std::int64_t id = 0;
  std::string name;
  std::string passwordHash;
  bool ringTones = false;
  bool wallpaper = false;
  int phoneLimit = 3;
  int failedLogins = 0;          // wrong passwords since the last good login or lock-out
  int lockouts = 0;              // lock-outs since the last good login or unlock
  std::int64_t lockedUntil = 0;  // seconds since 1970; locked while later than now
  bool disabled = false;

  bool lockedAt(std::int64_t now) const { return lockedUntil > now; }
};

// What "user set" changes: only the fields that hold a value.
struct AccountChange {
  std::optional<std::string> passwordHash;  // a new hash ends the account's sessions
  std::optional<bool> ringTones;
  std::optional<bool> wallpaper;
  std::optional<int> phoneLimit;
  std::optional<bool> disabled;  // true ends the account's sessions
  bool unlock = false;           // ends a lock-out and forgets the failure counts
};

// How wrong passwords lock an account: maxFailures in a row lock it for firstLockSeconds,
// each further lock-out twice as long as the one before, never longer than longestLockSeconds.
struct LockoutPolicy {
  int maxFailures = 5;
  std::int64_t firstLockSeconds = 15 * 60;
  std::int64_t longestLockSeconds = 24 * 3600;
};

// The length of the lock-out that follows `earlierLockouts` others.
std::int64_t lockoutSeconds(const LockoutPolicy& policy, int earlierLockouts);

// The account after one more wrong password at `now`, for every store to persist alike: it
// counts nothing while the account is disabled or locked; the failure that reaches
// policy.maxFailures locks it (and starts a fresh count for when the lock is over).
Account accountAfterFailedLogin(Account account, std::int64_t now, const LockoutPolicy& policy);

struct SessionStart;

// A good password for an account that is neither disabled nor locked and still holds the
// hash it was checked against (no new password meanwhile) forgets the failure counts and
// takes the upgraded hash, if any; true then, so the store begins the session.
bool acceptLogin(Account& account, const SessionStart& start);

// A good password: the session to begin, and the hash to store in place of an older form.
struct SessionStart {
  std::int64_t accountId = 0;
  std::string tokenHash;  // the session token is never stored, only its hash
  std::int64_t now = 0;
  std::int64_t expires = 0;
  std::string verifiedHash;  // the hash the password was checked against
  std::string upgradedHash;  // replaces verifiedHash when not empty and still stored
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
};

enum class DownloadOutcome {
  Recorded,  // recorded; its phone was known or within the limit
  Disabled,  // recorded; its new phone was past the limit, so the account is now disabled
  Refused,   // nothing recorded: the account was disabled already
};

// One row of a history, valid only during the call that hands it over.
struct DownloadView {
  std::string_view imei;
  std::string_view filename;
  std::int64_t filesize = 0;
  std::string_view date;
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

  // A wrong password, counted atomically: the failure that reaches policy.maxFailures locks
  // the account (ending its sessions); failures while it is locked count nothing. The
  // account as it is after.
  virtual Account recordFailedLogin(std::int64_t accountId, std::int64_t now,
                                    const LockoutPolicy& policy) = 0;
  // A good password: when the account is still neither disabled nor locked and its hash is
  // still start.verifiedHash (no new password meanwhile), clears its failure counts, stores
  // the upgraded hash and begins the session, all at once. The account as it is after (the
  // session exists only when all that held); nothing when the account is gone.
  virtual std::optional<Account> beginSession(const SessionStart& start) = 0;
  // The account of a session that has not expired, when it is not disabled.
  virtual std::optional<Account> sessionAccount(std::string_view tokenHash, std::int64_t now) = 0;
  virtual void endSessions(std::int64_t accountId) = 0;

  // Records the download and, when its phone is new, the phone, checking the phone limit in
  // the same write transaction: reports that race behave as if they came one by one.
  virtual DownloadOutcome recordDownload(const DownloadReport& report) = 0;

  // Each phone's downloads together, phones by first download, downloads by time, handed
  // over one at a time from one consistent reading.
  virtual void history(std::int64_t accountId, HistorySink& sink) = 0;
  virtual int phoneCount(std::int64_t accountId) = 0;

  // Whether the database answers a trivial query now (for the health address).
  virtual bool answers() = 0;
};

// Opens the store the --db value names: a postgresql:// (or postgres://) URI, or else a path
// to an SQLite file (made when absent). Makes or upgrades its schema. Throws
// std::runtime_error when it cannot be opened (StoreUnavailable when the database does not
// answer, SchemaTooNew when its schema is newer than this program knows).
std::unique_ptr<AccountStore> openStore(const std::string& location);

}  // namespace tarrowby::devserver
