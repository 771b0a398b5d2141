#pragma once
// Small pieces shared by the server-client tests.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Clock.h"

namespace tarrowby::test {

// A clock standing at one moment, so the request's timestamp is known.
class FixedClock : public Clock {
 public:
  explicit FixedClock(std::int64_t seconds) : seconds_(seconds) {}
  void sleepMs(int) override {}
  std::int64_t nowSeconds() override { return seconds_; }

 private:
  std::int64_t seconds_;
};

// Form decoding as a server does it: %XX and "+" for a space.
inline std::string FormDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// The tests decide for themselves whether a proxy is used: whatever the machine's
// environment says is cleared.
inline void ClearProxyEnvironment() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    unsetenv(name);
}

}  // namespace tarrowby::test
