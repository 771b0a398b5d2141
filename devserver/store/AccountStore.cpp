// The rules every store applies alike, apart from how it keeps them.
#include "devserver/store/AccountStore.h"

#include <algorithm>

namespace tarrowby::devserver {

std::int64_t lockoutSeconds(const LockoutPolicy& policy, int earlierLockouts) {
  std::int64_t seconds = policy.firstLockSeconds;
  for (int i = 0; i < earlierLockouts && seconds < policy.longestLockSeconds; ++i) seconds *= 2;
  return std::min(seconds, policy.longestLockSeconds);
}

Account accountAfterFailedLogin(Account account, std::int64_t now, const LockoutPolicy& policy) {
  if (account.disabled || account.lockedAt(now)) return account;
  account.failedLogins += 1;
  if (account.failedLogins >= policy.maxFailures) {
    account.lockedUntil = now + lockoutSeconds(policy, account.lockouts);
    account.lockouts += 1;
    account.failedLogins = 0;
  }
  return account;
}

bool acceptLogin(Account& account, const SessionStart& start) {
  if (account.disabled || account.lockedAt(start.now) ||
      account.passwordHash != start.verifiedHash) {
    return false;
  }
  if (!start.upgradedHash.empty()) account.passwordHash = start.upgradedHash;
  account.failedLogins = 0;
  account.lockouts = 0;
  return true;
}

std::string phoneAddedDetail(const DownloadReport& report, bool overLimit) {
  return "IMEI " + report.imei + ", first report " + report.filename +
         (overLimit ? " (past the phone limit)" : "");
}

std::string phoneLimitDetail(const Account& account, const DownloadReport& report) {
  return "phone limit: new phone " + report.imei + " past the limit of " +
         std::to_string(account.phoneLimit);
}

}  // namespace tarrowby::devserver
