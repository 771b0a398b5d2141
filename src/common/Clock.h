#pragma once
// Pauses and the calendar time go through a clock, so tests can run the fixed waits of the
// phone and start-up flows without really sleeping.
#include <cstdint>

namespace tarrowby {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void sleepMs(int milliseconds) = 0;
  // Seconds since 1970-01-01 00:00 UTC.
  virtual std::int64_t nowSeconds() = 0;
};

// The real clock.
class SystemClock : public Clock {
 public:
  void sleepMs(int milliseconds) override;
  std::int64_t nowSeconds() override;
  static SystemClock& instance();
};

// A clock whose pauses are shortened by a factor (a factor of 0 does not sleep at all) and
// which counts the milliseconds it was asked to wait, so tests can check the pauses.
class ScaledClock : public Clock {
 public:
  explicit ScaledClock(double factor = 0.0) : factor_(factor) {}
  void sleepMs(int milliseconds) override;
  std::int64_t nowSeconds() override;
  std::int64_t requestedMs() const { return requested_; }

 private:
  double factor_;
  std::int64_t requested_ = 0;  // written by one thread at a time
};

}  // namespace tarrowby
