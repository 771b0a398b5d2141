/*
 * Turns an account's lock-out and disabled fields into the text the tools print, and supplies the
 * clock and the local-time formatting that text uses. Disabled wins over any lock, and an account
 * whose lock has ended reads as active.
 */
#include "devserver/commands/AccountState.h"

#include <chrono>
#include <ctime>
#include <limits>

namespace tarrowby::devserver {

std::string accountState(const Account& account, std::int64_t now) {
  if (account.disabled) return "disabled";
  if (!account.lockedAt(now)) return "active";
  // A file locked before lock-outs ended by themselves stays locked until unlocked.
  if (account.lockedUntil == std::numeric_limits<std::int64_t>::max()) {
    return "locked until unlocked";
  }
  return "locked until " + localTime(account.lockedUntil);
}

std::string localTime(std::int64_t seconds) {
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  // 32 bytes hold the 19-character date and time with room to spare.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace tarrowby::devserver
