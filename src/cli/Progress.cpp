#include "Progress.h"

#include <cstdio>

namespace tarrowby {

void ProgressLines::say(const std::string& line) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void PhoneProgress::setWaitDetail(const std::string& detail) {
  CountingWaitHost::setWaitDetail(detail);
  if (!lines_.enabled()) return;
  if (!detail.empty()) {
    const std::size_t colon = detail.rfind(": ");
    const std::string name = colon == std::string::npos ? detail : detail.substr(colon + 2);
    current_ = detail;
    bytes_ = sizeOf_ ? sizeOf_(name) : 0;
    started_ = std::chrono::steady_clock::now();
    say(detail + " (" + std::to_string(bytes_) + " bytes)");
    return;
  }
  if (current_.empty()) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  char tail[96];
  std::snprintf(tail, sizeof tail, " - %llu bytes in %.1f s",
                static_cast<unsigned long long>(bytes_), seconds);
  say(current_ + tail);
  current_.clear();
}

}  // namespace tarrowby
