/*
 * Implements the user command: add creates an account with a hashed password read from standard
 * input, set changes chosen fields of an existing account and saves them, and show prints one.
 * runUser parses the options, checks the name and dispatches on the action. addUser and setUser
 * check every option before the store is opened, so a usage error leaves the file unchanged.
 * runUser turns exceptions from the store or hashing into a failure result.
 */
#include <iostream>

#include "AccountStore.h"
#include "CommandLine.h"
#include "Commands.h"
#include "PasswordHash.h"

namespace tarrowby::devserver {

namespace {

constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kMaxPasswordLength = 1024;
constexpr long kMaxPhoneLimit = 1000000;

std::string checkName(const std::string& name) {
  if (name.empty()) return "the user name must not be empty";
  if (name.size() > kMaxNameLength) return "the user name is longer than 255 bytes";
  for (char c : name) {
    // The cast keeps bytes of 0x80 and above, such as UTF-8, from reading as negative, so only
    // bytes below 0x20 and DEL are refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return "the user name must not hold control characters";
    }
  }
  return {};
}

// One line from standard input, without its line end. Never echoed or logged.
bool readPassword(std::string& password, std::string& error) {
  // The stream tests false only when nothing at all could be read, as on empty input; a last line
  // without a line end still counts.
  if (!std::getline(std::cin, password) && password.empty()) {
    error = "no password on standard input";
    return false;
  }
  // A trailing carriage return is dropped, so a line ended with CR LF gives the same password as
  // one ended with LF.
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

std::string stateText(const Account& account) {
  if (account.disabled) return "disabled";
  if (account.locked) return "locked";
  return "active";
}

void show(const Account& account) {
  std::cout << "user: " << account.name << "\n"
            << "ring tones: " << (account.ringTones ? "yes" : "no") << "\n"
            << "wallpaper: " << (account.wallpaper ? "yes" : "no") << "\n"
            << "phone limit: " << account.phoneLimit << "\n"
            << "state: " << stateText(account) << "\n"
            << "failed logins: " << account.failedLogins << "\n";
}

// Leaves the default iteration count when the option is absent; returns 0 on success, and callers
// return any nonzero result as their exit code.
int hashIterations(const CommandLine& line, int& iterations) {
  iterations = kDefaultHashIterations;
  if (!line.has("--hash-iterations")) return 0;
  long value = 0;
  if (!parseNumber(line.value("--hash-iterations"), kMinimumHashIterations, 10000000, value)) {
    return usageError("--hash-iterations must be a number from " +
                      std::to_string(kMinimumHashIterations) + " to 10000000");
  }
  iterations = static_cast<int>(value);
  return 0;
}

// Every option is checked before the password is read and hashed, and the store is opened only
// after that, so a bad option never consumes standard input or touches the file.
int addUser(const CommandLine& line, const std::string& name) {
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
    account.phoneLimit = static_cast<int>(limit);
  }
  int iterations = 0;
  if (int code = hashIterations(line, iterations)) return code;
  std::string password;
  std::string error;
  if (!readPassword(password, error)) return failure(error);
  account.passwordHash = hashPassword(password, iterations);

  AccountStore store(line.value("--db"));
  if (!store.add(account)) return failure("user " + name + " exists already");
  std::cout << "added user " << name << "\n";
  return 0;
}

int setUser(const CommandLine& line, const std::string& name) {
  // A pair of opposite flags given together is refused, rather than letting the later assignment
  // below win.
  auto contradicts = [&](const char* a, const char* b) { return line.flag(a) && line.flag(b); };
  if (contradicts("--ringtones", "--no-ringtones") ||
      contradicts("--wallpaper", "--no-wallpaper") || contradicts("--enable", "--disable")) {
    return usageError("contradicting options");
  }
  // -1 means no --phone-limit was given; parseNumber accepts only 0 and up, so the later limit >=
  // 0 test tells whether to change the limit.
  long limit = -1;
  if (line.has("--phone-limit") &&
      !parseNumber(line.value("--phone-limit"), 0, kMaxPhoneLimit, limit)) {
    return usageError("--phone-limit must be a number from 0 to 1000000");
  }
  int iterations = 0;
  if (int code = hashIterations(line, iterations)) return code;

  AccountStore store(line.value("--db"));
  std::optional<Account> account = store.find(name);
  if (!account) return failure("no user " + name);
  // Without --password-stdin the stored hash is kept, and --hash-iterations alone has no effect.
  if (line.flag("--password-stdin")) {
    std::string password;
    std::string error;
    if (!readPassword(password, error)) return failure(error);
    account->passwordHash = hashPassword(password, iterations);
  }
  if (line.flag("--ringtones")) account->ringTones = true;
  if (line.flag("--no-ringtones")) account->ringTones = false;
  if (line.flag("--wallpaper")) account->wallpaper = true;
  if (line.flag("--no-wallpaper")) account->wallpaper = false;
  if (limit >= 0) account->phoneLimit = static_cast<int>(limit);
  // Unlocking also zeroes the failure count, so the next wrong password starts a new run toward
  // the lock-out limit.
  if (line.flag("--unlock")) {
    account->locked = false;
    account->failedLogins = 0;
  }
  if (line.flag("--enable")) account->disabled = false;
  if (line.flag("--disable")) account->disabled = true;
  // save writes every field but id and name, so fields no option named are written back as they
  // were read.
  store.save(*account);
  show(*account);
  return 0;
}

}  // namespace

int runUser(const Args& args) {
  CommandLine line;
  std::string error =
      line.parse(args, {"--db", "--phone-limit", "--hash-iterations"},
                 {"--password-stdin", "--ringtones", "--no-ringtones", "--wallpaper",
                  "--no-wallpaper", "--unlock", "--enable", "--disable"});
  if (!error.empty()) return usageError(error);
  const Args& words = line.positional();
  if (words.size() != 2) return usageError("usage: user add|set|show NAME [options] --db FILE");
  if (line.value("--db").empty()) return usageError("user needs --db FILE");
  const std::string& action = words[0];
  const std::string& name = words[1];
  // The name is checked for every action, show included, before the store is opened.
  if (std::string problem = checkName(name); !problem.empty()) return usageError(problem);

  try {
    if (action == "add") {
      // add refuses the flags that only set can act on, instead of silently ignoring them.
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
      AccountStore store(line.value("--db"));
      std::optional<Account> account = store.find(name);
      if (!account) return failure("no user " + name);
      show(*account);
      return 0;
    }
    return usageError("unknown user action " + action + " (add, set or show)");
  } catch (const std::exception& problem) {
    return failure(problem.what());
  }
}

}  // namespace tarrowby::devserver
