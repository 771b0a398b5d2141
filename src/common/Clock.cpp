/*
 * Implements the real clock on std::chrono. Also implements a scaled clock that adds up every
 * requested pause but sleeps only the scaled part; it takes calendar time from the real clock's
 * shared instance.
 */
#include "Clock.h"

#include <chrono>
#include <thread>

namespace tarrowby {

void SystemClock::sleepMs(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::int64_t SystemClock::nowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

void ScaledClock::sleepMs(int milliseconds) {
  requested_ += milliseconds;
  // The scaled time is truncated. With factor 0.1, 250 ms sleeps 25 ms while requested_ grows by
  // 250. With factor 0 there is no sleep.
  const auto scaled = static_cast<long long>(milliseconds * factor_);
  if (scaled > 0) std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

std::int64_t ScaledClock::nowSeconds() { return SystemClock::instance().nowSeconds(); }

}  // namespace tarrowby
