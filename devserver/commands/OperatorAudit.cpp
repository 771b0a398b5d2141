/*
 * Turns an operator's account changes into audit events. recordAccountChange compares the account
 * before and after a "user set", together with each client address's lock state taken before it.
 * It writes one event per change through Recorder. Recorder stamps every event with the account
 * id, one shared time, an empty address and a "by the operator: " prefix. A password change or a
 * newly disabled account also adds an event saying that sessions ended.
 */
#include "devserver/commands/OperatorAudit.h"

#include <string>

#include "devserver/commands/AccountState.h"

namespace tarrowby::devserver {

namespace {

std::string yesNo(bool value) { return value ? "yes" : "no"; }

std::string rights(const Account& account) {
  return "ring tones " + yesNo(account.ringTones) + ", wallpaper " + yesNo(account.wallpaper);
}

class Recorder {
 public:
  Recorder(AccountStore& store, std::int64_t accountId, std::int64_t now)
      : store_(store), accountId_(accountId), now_(now) {}
  void operator()(std::string_view kind, const std::string& detail) {
    // The empty address marks the event as the operator's; the listings show it as "-" in text and
    // null in JSON.
    store_.recordEvent({accountId_, now_, std::string(kind), "", "by the operator: " + detail});
  }

 private:
  AccountStore& store_;
  std::int64_t accountId_;
  std::int64_t now_;
};

}  // namespace

void recordAccountAdded(AccountStore& store, const Account& account) {
  // An added account is stamped with the clock at this call, while changes use the now their
  // caller passes.
  Recorder(store, account.id, secondsNow())(
      audit::kAccountAdded,
      rights(account) + ", phone limit " + std::to_string(account.phoneLimit));
}

void recordAccountChange(AccountStore& store, const Account& before,
                         const std::vector<AddressLock>& addressesBefore, const Account& after,
                         const AccountChange& change, std::int64_t now) {
  Recorder record(store, after.id, now);
  if (change.passwordHash) {
    record(audit::kPasswordChanged, "new password");
    record(audit::kSessionsEnded, "the password changed");
  }
  if (before.ringTones != after.ringTones || before.wallpaper != after.wallpaper) {
    record(audit::kRightsChanged, rights(before) + " -> " + rights(after));
  }
  if (before.phoneLimit != after.phoneLimit) {
    record(audit::kLimitChanged,
           std::to_string(before.phoneLimit) + " -> " + std::to_string(after.phoneLimit));
  }
  // An unlock on an account that is neither locked nor holding failed logins records nothing.
  if (change.unlock && (before.lockedAt(now) || before.failedLogins > 0)) {
    record(audit::kUnlocked,
           before.lockedAt(now)
               ? "lock-out ended (it ran until " + isoTime(before.lockedUntil) + ")"
               : std::to_string(before.failedLogins) + " wrong passwords forgotten");
  }
  // Each client address's lock or count, named with its address.
  if (change.unlock) {
    // addressesBefore must be read before the unlock; read after it, every entry would be clear
    // and no event would be recorded.
    for (const AddressLock& lock : addressesBefore) {
      if (lock.lockedAt(now)) {
        record(audit::kUnlocked, "lock-out of " + lock.address + " ended (it ran until " +
                                     isoTime(lock.lockedUntil) + ")");
      } else if (lock.failedLogins > 0) {
        record(audit::kUnlocked, std::to_string(lock.failedLogins) + " wrong passwords from " +
                                     lock.address + " forgotten");
      }
    }
  }
  // Only a change of state records anything; disabling an already disabled account adds no events.
  if (!before.disabled && after.disabled) {
    record(audit::kDisabled, "disabled");
    record(audit::kSessionsEnded, "the account was disabled");
  }
  if (before.disabled && !after.disabled) record(audit::kEnabled, "enabled");
}

}  // namespace tarrowby::devserver
