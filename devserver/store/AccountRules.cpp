#include "store/AccountStore.h"

namespace tarrowby::devserver {

bool countFailedLogin(Account& account, std::int64_t now, const LockoutPolicy& policy) {
  account.failedLogins += 1;
  if (account.failedLogins < policy.maxFailures) return false;
  account.lockedUntil = now + lockoutSeconds(policy, account.lockouts);
  account.lockouts += 1;
  account.failedLogins = 0;
  return true;
}

void acceptLogin(Account& account, const SessionStart& start) {
  if (!start.upgradedHash.empty() && account.passwordHash == start.verifiedHash) {
    account.passwordHash = start.upgradedHash;
  }
  account.failedLogins = 0;
  account.lockouts = 0;
}

}  // namespace tarrowby::devserver
