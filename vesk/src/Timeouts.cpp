/*
 * Reads the reply and connect time-outs from the environment at every call, falling back to
 * defaults.
 */
#include "Timeouts.h"

#include <cstdlib>

namespace vesk {

namespace {

int fromEnvironment(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  // Trailing characters, as in "50ms", or values outside 10 to 600000 give the fallback.
  if (*end || n < 10 || n > 600000) return fallback;
  return int(n);
}

}  // namespace

int replyTimeoutMs() { return fromEnvironment("TARROWBY_VESK_TIMEOUT_MS", 3000); }

int connectTimeoutMs() {
  return fromEnvironment("TARROWBY_VESK_CONNECT_TIMEOUT_MS", replyTimeoutMs() / 2);
}

}  // namespace vesk
