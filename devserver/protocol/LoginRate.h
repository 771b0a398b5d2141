#pragma once
// Logins allowed per client address: a bucket of `perMinute` that refills evenly over a
// minute, so a burst of that size passes and a steady stream gets one login every
// 60/perMinute seconds. Past it a login is answered 429 before its password is looked at.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarrowby::devserver {

class LoginRate {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoginRate(int perMinute) : perMinute_(perMinute > 0 ? perMinute : 1) {}

  // Whether a login from this address may go on now; counts it when it may.
  bool allow(const std::string& address, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point at;
  };
  // Buckets kept before full ones (addresses not seen for a minute) are dropped.
  static constexpr std::size_t kTidyAbove = 10000;

  double refilled(const Bucket& bucket, Clock::time_point now) const;

  const int perMinute_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace tarrowby::devserver
