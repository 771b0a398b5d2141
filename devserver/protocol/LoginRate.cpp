/*
 * Limits logins per address with token buckets kept under one mutex. Each allow() refills the
 * address's bucket from the time elapsed and spends one token. It first drops full buckets once
 * the map holds more than kTidyAbove.
 */
#include "devserver/protocol/LoginRate.h"

#include <algorithm>

namespace tarrowby::devserver {

double LoginRate::refilled(const Bucket& bucket, Clock::time_point now) const {
  const double minutes = std::chrono::duration<double>(now - bucket.at).count() / 60.0;
  // With perMinute 60 and 30 s since the last use, 0 tokens become 30; the bucket never holds more
  // than perMinute.
  return std::min<double>(perMinute_, bucket.tokens + minutes * perMinute_);
}

bool LoginRate::allow(const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (buckets_.size() > kTidyAbove) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      it = refilled(it->second, now) >= perMinute_ ? buckets_.erase(it) : std::next(it);
    }
  }
  // A new address starts with a full bucket, so its first perMinute logins pass at once.
  auto [found, added] = buckets_.try_emplace(address, Bucket{double(perMinute_), now});
  Bucket& bucket = found->second;
  bucket.tokens = refilled(bucket, now);
  bucket.at = now;
  if (bucket.tokens < 1) return false;
  bucket.tokens -= 1;
  return true;
}

}  // namespace tarrowby::devserver
