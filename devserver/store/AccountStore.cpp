// The rules every store applies alike, apart from how it keeps them.
#include "devserver/store/AccountStore.h"

#include <algorithm>

namespace tarrowby::devserver {

// Doubles once per earlier lock-out but stops as soon as the cap is reached, so large counts
// cannot overflow. With the defaults (900 s, cap 86400 s): 0 earlier gives 900, 2 give 3600, 7
// reach 115200 and are cut to 86400.
std::int64_t lockoutSeconds(const LockoutPolicy& policy, int earlierLockouts) {
  std::int64_t seconds = policy.firstLockSeconds;
  for (int i = 0; i < earlierLockouts && seconds < policy.longestLockSeconds; ++i) seconds *= 2;
  return std::min(seconds, policy.longestLockSeconds);
}

namespace {

// With dayStarted still 0, any now of at least daySeconds counts as a day that is over.
bool dayOver(const Account& account, std::int64_t now, const LockoutPolicy& policy) {
  return now - account.dayStarted >= policy.daySeconds;
}

}  // namespace

// A day that is over reopens the gate at once, without waiting for a write that resets
// dayFailures. An address is trusted only if it has ever logged in (lastGoodLogin above 0) and did
// so within trustedSeconds.
LoginGate loginGate(const Account& account, const AddressLock& address, std::int64_t now,
                    const LockoutPolicy& policy) {
  if (address.lockedAt(now)) return LoginGate::AddressLocked;
  const bool trusted =
      address.lastGoodLogin > 0 && now - address.lastGoodLogin < policy.trustedSeconds;
  if (!trusted && !dayOver(account, now, policy) && account.dayFailures >= policy.dailyFailures) {
    return LoginGate::DailyLimitReached;
  }
  return LoginGate::Open;
}

// Works on a copy and returns it; the caller must store the result. With maxFailures 5 the fifth
// failure locks the address and sets its count back to 0.
AddressLock addressAfterFailedLogin(AddressLock address, std::int64_t now,
                                    const LockoutPolicy& policy) {
  address.failedLogins += 1;
  if (address.failedLogins >= policy.maxFailures) {
    address.lockedUntil = now + lockoutSeconds(policy, address.lockouts);
    address.lockouts += 1;
    address.failedLogins = 0;
  }
  return address;
}

Account accountAfterFailedLogin(Account account, std::int64_t now, const LockoutPolicy& policy) {
  // The window restarts at the first failure after it ran out, so that failure counts as the day's
  // first.
  if (dayOver(account, now, policy)) {
    account.dayStarted = now;
    account.dayFailures = 0;
  }
  account.dayFailures += 1;
  return account;
}

// Checks the gate again inside the store's transaction, and compares the hash so that a password
// changed since the check is refused.
bool acceptLogin(Account& account, const AddressLock& address, const SessionStart& start) {
  if (account.disabled || account.lockedAt(start.now) ||
      loginGate(account, address, start.now, start.policy) != LoginGate::Open ||
      account.passwordHash != start.verifiedHash) {
    return false;
  }
  if (!start.upgradedHash.empty()) account.passwordHash = start.upgradedHash;
  return true;
}

DownloadOutcome AccountStore::recordSessionDownload(
    DownloadReport report, const std::function<bool(const Account&)>& belongs) {
  // The session is judged at the report's own recordedAt time.
  std::optional<Account> account = sessionAccount(report.sessionHash, report.recordedAt);
  if (!account || !belongs(*account)) return DownloadOutcome::SessionEnded;
  report.accountId = account->id;
  return recordDownload(report);
}

std::vector<RecordedDownload> AccountStore::recordSessionDownloads(
    std::vector<SessionDownload> reports) {
  // Results keep the reports' order, one per index; a fault in one report is caught so the rest
  // still run.
  std::vector<RecordedDownload> recorded(reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    try {
      recorded[i].outcome = recordSessionDownload(std::move(reports[i].report), reports[i].belongs);
    } catch (const std::exception&) {
      recorded[i].fault = std::current_exception();
    }
  }
  return recorded;
}

std::string phoneAddedDetail(const DownloadReport& report, bool overLimit) {
  return "IMEI " + report.imei + ", first report " + report.filename +
         (overLimit ? " (past the phone limit)" : "");
}

std::string phoneLimitDetail(const Account& account, const DownloadReport& report) {
  return "phone limit: new phone " + report.imei + " past the limit of " +
         std::to_string(account.phoneLimit);
}

// The whole-account lock counts only while it lasts; every listed address lock is taken, and the
// latest end wins.
std::int64_t AccountSummary::lockedUntil(std::int64_t now) const {
  std::int64_t until = account.lockedAt(now) ? account.lockedUntil : 0;
  for (const AddressLock& lock : lockedAddresses) until = std::max(until, lock.lockedUntil);
  return until;
}

}  // namespace tarrowby::devserver
