#pragma once
// The server's records in one SQLite file: developer accounts (rights, phone limit,
// lock-out and disabled state, password hash), login sessions, the phones each account has
// used and every download reported to it with the phone's identity.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RequestParser.h"
#include "Sqlite.h"

namespace tarrowby::devserver {

struct Account {
  std::int64_t id = 0;
  std::string name;
  std::string passwordHash;
  bool ringTones = false;
  bool wallpaper = false;
  int phoneLimit = 3;
  int failedLogins = 0;
  bool locked = false;
  bool disabled = false;
};

struct Download {
  std::string imei;
  std::string filename;
  std::int64_t filesize = 0;
  std::string date;  // "MM/DD/YYYY HH:MM", server's local time
};

struct DownloadReport {
  std::int64_t accountId = 0;
  std::string imei;
  std::string filename;
  std::int64_t filesize = 0;
  std::string date;
  std::int64_t recordedAt = 0;         // seconds since 1970, for ordering
  std::vector<RequestField> identity;  // the phone's identity fields as sent
};

class AccountStore {
 public:
  explicit AccountStore(const std::string& path);

  // Names are matched ignoring letter case.
  std::optional<Account> find(const std::string& name);
  std::optional<Account> findById(std::int64_t id);
  // False when an account of that name exists already.
  bool add(const Account& account);
  // Writes every field of the account but its id and name.
  void save(const Account& account);

  // A wrong password: counts it and locks the account at maxFailures in a row. Returns the
  // account as it is now.
  Account countFailedLogin(const Account& account, int maxFailures);
  void clearFailedLogins(std::int64_t accountId);

  // Also forgets the sessions that have expired by now.
  void addSession(std::int64_t accountId, const std::string& tokenHash, std::int64_t now,
                  std::int64_t expires);
  // The account of a session that has not expired, or nothing.
  std::optional<std::int64_t> sessionAccount(const std::string& tokenHash, std::int64_t now);
  void dropSessions(std::int64_t accountId);

  // Records the download and, when its phone is new to the account, the phone. A new phone
  // beyond the account's phone limit disables the account (and ends its sessions); the
  // result then is true.
  bool recordDownload(const DownloadReport& report);

  // Each phone's downloads together: phones by first download, downloads by time.
  std::vector<Download> history(std::int64_t accountId);
  int phoneCount(std::int64_t accountId);

 private:
  void createSchema();
  Database db_;
};

}  // namespace tarrowby::devserver
