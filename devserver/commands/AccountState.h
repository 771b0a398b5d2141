#pragma once
// An account's state as the command-line tools print it: "active", "disabled", or
// "locked until YYYY-MM-DD HH:MM:SS" (server's local time) while a lock-out lasts.
#include <cstdint>
#include <string>

#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

std::string accountState(const Account& account, std::int64_t now);

// Seconds since 1970, now.
std::int64_t secondsNow();

// The time as "YYYY-MM-DD HH:MM:SS", server's local time.
std::string localTime(std::int64_t seconds);

}  // namespace tarrowby::devserver
