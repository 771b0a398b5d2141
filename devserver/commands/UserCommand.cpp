/*
 * Carries out the user commands add, set, show and list against the account store. runUser takes
 * only --db from a configuration file and parses every user option at once. Before any store is
 * opened, it rejects options that do not belong to the chosen action. add and set read one
 * password line from standard input and hash it; set sends only the requested fields in one
 * AccountChange. The account and its address locks are read before the change, so the audit can
 * compare them with the result. show prints the account, today's wrong-password count and each
 * address that is locked or counting failures.
 */
#include <iostream>
#include <memory>

#include "devserver/commands/AccountState.h"
#include "devserver/commands/CommandLine.h"
#include "devserver/commands/Commands.h"
#include "devserver/commands/ConfigFile.h"
#include "devserver/commands/OperatorAudit.h"
#include "devserver/commands/OperatorListings.h"
#include "devserver/http/RequestLog.h"
#include "devserver/protocol/PasswordHash.h"
#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

namespace {

constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kMaxPasswordLength = 1024;
constexpr long kMaxPhoneLimit = 1000000;

// Returns an empty string when the name is acceptable. It rejects bytes below 0x20 and 0x7f; the
// unsigned cast lets bytes above 0x7f, as in UTF-8 names, pass.
std::string checkName(const std::string& name) {
  if (name.empty()) return "the user name must not be empty";
  if (name.size() > kMaxNameLength) return "the user name is longer than 255 bytes";
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return "the user name must not hold control characters";
    }
  }
  return {};
}

// One line from standard input, without its line end. Never echoed or logged.
bool readPassword(std::string& password, std::string& error) {
  // Fails only when getline read nothing. A last line without a line end sets eof but is still
  // used, because the password is not empty.
  if (!std::getline(std::cin, password) && password.empty()) {
    error = "no password on standard input";
    return false;
  }
  // Strips a CR left by CRLF input, so "secret\r\n" gives "secret"; a line holding only "\r" then
  // counts as empty.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    error = "the password must not be empty";
    return false;
  }
  if (password.size() > kMaxPasswordLength) {
    error = "the password is longer than 1024 bytes";
    return false;
  }
  return true;
}

void show(AccountStore& store, const Account& account) {
  const std::int64_t now = secondsNow();
  std::cout << "user: " << account.name << "\n"
            << "ring tones: " << (account.ringTones ? "yes" : "no") << "\n"
            << "wallpaper: " << (account.wallpaper ? "yes" : "no") << "\n"
            << "phone limit: " << account.phoneLimit << "\n"
            << "state: " << accountState(account, now) << "\n"
            << "last login: " << (account.lastLogin ? isoTime(account.lastLogin) : "never") << "\n"
            << "password hash: "
            << (hashNeedsUpgrade(account.passwordHash) ? "older form (replaced at the next login)"
                                                       : "Argon2id")
            << "\n";
  const LockoutPolicy policy;
  // Failures count only while now is within daySeconds of dayStarted. After that window, 0 is
  // shown even though dayFailures still holds the old count.
  const bool today = now - account.dayStarted < policy.daySeconds;
  std::cout << "wrong passwords today: " << (today ? account.dayFailures : 0) << " of "
            << policy.dailyFailures << "\n";
  // Each address that is locked or counting wrong passwords, with its address quoted (it
  // came from outside).
  std::size_t listed = 0;
  for (const AddressLock& lock : store.addressLocks(account.id)) {
    // Addresses that are neither locked now nor holding failed logins are left out.
    if (!lock.lockedAt(now) && lock.failedLogins == 0) continue;
    std::cout << "address " << quoteForLog(lock.address) << ": "
              << (lock.lockedAt(now) ? "locked until " + localTime(lock.lockedUntil) : "not locked")
              << ", wrong passwords " << lock.failedLogins << ", lock-outs " << lock.lockouts
              << "\n";
    ++listed;
  }
  if (listed == 0) std::cout << "locked addresses: none\n";
}

// --hash-iterations asks for the older PBKDF2 form (0: Argon2id, the default).
int hashIterations(const CommandLine& line, int& iterations) {
  // 0 means Argon2id; any other value comes from --hash-iterations.
  iterations = 0;
  if (!line.has("--hash-iterations")) return 0;
  long value = 0;
  // The accepted range is kMinimumHashIterations to 10000000; anything else is a usage error.
  if (!parseNumber(line.value("--hash-iterations"), kMinimumHashIterations, 10000000, value)) {
    return usageError("--hash-iterations must be a number from " +
                      std::to_string(kMinimumHashIterations) + " to 10000000");
  }
  iterations = static_cast<int>(value);
  return 0;
}

std::string makeHash(const std::string& password, int iterations) {
  // A positive count selects PBKDF2; 0 selects Argon2id.
  return iterations > 0 ? hashPasswordPbkdf2(password, iterations) : hashPassword(password);
}

int addUser(const CommandLine& line, const std::string& name) {
  // The password is accepted only on standard input.
  if (!line.flag("--password-stdin")) {
    return usageError("user add needs --password-stdin (the password is read from standard input)");
  }
  Account account;
  account.name = name;
  account.ringTones = line.flag("--ringtones");
  account.wallpaper = line.flag("--wallpaper");
  if (line.has("--phone-limit")) {
    long limit = 0;
    if (!parseNumber(line.value("--phone-limit"), 0, kMaxPhoneLimit, limit)) {
      return usageError("--phone-limit must be a number from 0 to 1000000");
    }
    // Without --phone-limit, phoneLimit keeps the default of Account.
    account.phoneLimit = static_cast<int>(limit);
  }
  int iterations = 0;
  if (int code = hashIterations(line, iterations)) return code;
  std::string password;
  std::string error;
  // Every option is checked before the password is read, so a bad option fails without consuming
  // standard input.
  if (!readPassword(password, error)) return failure(error);
  account.passwordHash = makeHash(password, iterations);

  std::unique_ptr<AccountStore> store = openStore(line.value("--db"));
  // addAccount returns false for a name that is already taken, and nothing is recorded then.
  if (!store->addAccount(account)) return failure("user " + name + " exists already");
  // The account is read back so the audit record gets the account as the store holds it.
  if (std::optional<Account> added = store->findAccount(name)) recordAccountAdded(*store, *added);
  std::cout << "added user " << name << "\n";
  return 0;
}

int setUser(const CommandLine& line, const std::string& name) {
  // True only when both flags of a pair are present.
  auto contradicts = [&](const char* a, const char* b) { return line.flag(a) && line.flag(b); };
  if (contradicts("--ringtones", "--no-ringtones") ||
      contradicts("--wallpaper", "--no-wallpaper") || contradicts("--enable", "--disable")) {
    return usageError("contradicting options");
  }
  // -1 marks a limit that was not given, since 0 is a valid limit.
  long limit = -1;
  if (line.has("--phone-limit") &&
      !parseNumber(line.value("--phone-limit"), 0, kMaxPhoneLimit, limit)) {
    return usageError("--phone-limit must be a number from 0 to 1000000");
  }
  int iterations = 0;
  if (int code = hashIterations(line, iterations)) return code;

  // The password is read (and hashed) first; then only the asked fields change, in one
  // transaction, so a lock-out or a disable that happened meanwhile stays.
  AccountChange change;
  if (line.flag("--password-stdin")) {
    std::string password;
    std::string error;
    if (!readPassword(password, error)) return failure(error);
    change.passwordHash = makeHash(password, iterations);
  }
  if (line.flag("--ringtones")) change.ringTones = true;
  if (line.flag("--no-ringtones")) change.ringTones = false;
  if (line.flag("--wallpaper")) change.wallpaper = true;
  if (line.flag("--no-wallpaper")) change.wallpaper = false;
  if (limit >= 0) change.phoneLimit = static_cast<int>(limit);
  change.unlock = line.flag("--unlock");
  if (line.flag("--enable")) change.disabled = false;
  if (line.flag("--disable")) change.disabled = true;

  std::unique_ptr<AccountStore> store = openStore(line.value("--db"));
  std::optional<Account> before = store->findAccount(name);
  std::vector<AddressLock> addressesBefore;
  // Taken before the change so recordAccountChange can compare the locks before and after; for an
  // unknown name the list stays empty.
  if (before) addressesBefore = store->addressLocks(before->id);
  // A nullopt from changeAccount ends in "no user", the same as a name that was never found.
  std::optional<Account> account = before ? store->changeAccount(name, change) : std::nullopt;
  if (!account) return failure("no user " + name);
  recordAccountChange(*store, *before, addressesBefore, *account, change, secondsNow());
  show(*store, *account);
  return 0;
}

// One account a line (tab between fields), or one JSON document.
int listUsers(const CommandLine& line) {
  // Empty when --state is absent, which keeps every account.
  const std::string state = line.value("--state");
  if (line.has("--state") && state != "locked" && state != "disabled") {
    return usageError("--state takes locked or disabled");
  }
  try {
    std::unique_ptr<AccountStore> store = openStore(line.value("--db"));
    const std::int64_t now = secondsNow();
    std::vector<AccountSummary> accounts = store->listAccounts();
    for (AccountSummary& summary : accounts) {
      // Only locks in force now are attached; expired locks are dropped from the summary.
      for (AddressLock& lock : store->addressLocks(summary.account.id)) {
        if (lock.lockedAt(now)) summary.lockedAddresses.push_back(std::move(lock));
      }
    }
    // With disabled, only disabled accounts are kept. With locked, enabled accounts locked now are
    // kept. With no --state, all accounts are kept.
    std::erase_if(accounts, [&](const AccountSummary& summary) {
      const Account& account = summary.account;
      if (state == "disabled") return !account.disabled;
      if (state == "locked") return account.disabled || !summary.lockedAt(now);
      return false;
    });
    if (line.flag("--json")) {
      std::cout << accountListJson(accounts, now);
    } else {
      for (const AccountSummary& summary : accounts) std::cout << accountLine(summary, now);
    }
    return 0;
  } catch (const std::exception& problem) {
    return failure(problem.what());
  }
}

}  // namespace

int runUser(const Args& args) {
  // The server's configuration file may name the database (and only that is taken from it).
  Args merged;
  std::string error = withConfigFile(args, {"--db"}, {}, merged, OtherSettings::Skip);
  if (!error.empty()) return usageError(error);
  CommandLine line;
  error = line.parse(merged, {"--db", "--phone-limit", "--hash-iterations", "--state"},
                     {"--password-stdin", "--ringtones", "--no-ringtones", "--wallpaper",
                      "--no-wallpaper", "--unlock", "--enable", "--disable", "--json"});
  if (!error.empty()) return usageError(error);
  const Args& words = line.positional();
  // list takes no name and is handled before the name checks.
  if (!words.empty() && words[0] == "list") {
    if (words.size() != 1) return usageError("usage: user list [--json] [--state locked|disabled]");
    if (line.value("--db").empty()) return usageError("user needs --db FILE (or --config FILE)");
    return listUsers(line);
  }
  // These two options reach add, set or show only by mistake, so they are refused here.
  if (line.flag("--json") || line.has("--state")) {
    return usageError("--json and --state belong to user list");
  }
  // Every other action needs exactly an action and a name.
  if (words.size() != 2) {
    return usageError("usage: user add|set|show NAME [options] --db FILE, or user list");
  }
  if (line.value("--db").empty()) return usageError("user needs --db FILE (or --config FILE)");
  const std::string& action = words[0];
  const std::string& name = words[1];
  // The name is checked before any store is opened, for every action including show.
  if (std::string problem = checkName(name); !problem.empty()) return usageError(problem);

  try {
    if (action == "add") {
      // Flags that only set understands are refused for add, so they cannot be silently ignored.
      if (line.flag("--no-ringtones") || line.flag("--no-wallpaper") || line.flag("--unlock") ||
          line.flag("--enable") || line.flag("--disable")) {
        return usageError(
            "user add takes only --password-stdin, --ringtones, --wallpaper, "
            "--phone-limit and --hash-iterations");
      }
      return addUser(line, name);
    }
    if (action == "set") return setUser(line, name);
    if (action == "show") {
      std::unique_ptr<AccountStore> store = openStore(line.value("--db"));
      std::optional<Account> account = store->findAccount(name);
      if (!account) return failure("no user " + name);
      show(*store, *account);
      return 0;
    }
    return usageError("unknown user action " + action + " (add, set or show)");
  } catch (const std::exception& problem) {
    return failure(problem.what());
  }
}

}  // namespace tarrowby::devserver
