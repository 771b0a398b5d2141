/*
 * Applies one wrong or one good password to an account alone, counting failures toward a lock of
 * the whole account.
 */
#include "store/AccountStore.h"

namespace tarrowby::devserver {

bool countFailedLogin(Account& account, std::int64_t now, const LockoutPolicy& policy) {
  account.failedLogins += 1;
  if (account.failedLogins < policy.maxFailures) return false;
  // lockouts is read before it grows, so the first lock lasts firstLockSeconds.
  account.lockedUntil = now + lockoutSeconds(policy, account.lockouts);
  account.lockouts += 1;
  account.failedLogins = 0;
  return true;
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

}  // namespace tarrowby::devserver
