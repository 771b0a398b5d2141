/*
 * Models each direction of a serial line as busy until a time that keeps moving forward: every
 * chunk starts when the line is free or at now, whichever is later, and then takes its line time.
 */
#include "LinePace.h"

#include <algorithm>

namespace vesk::virtualphone {

bool parseLineRate(const std::string& text, std::uint32_t& rate) {
  if (text.empty() || text.size() > 9) return false;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + std::uint64_t(c - '0');
  }
  if (n != 0 && (n < kMinLineRate || n > kMaxLineRate)) return false;
  rate = std::uint32_t(n);
  return true;
}

LinePace::Clock::duration LinePace::lineTime(std::size_t bytes) const {
  if (rate_ == 0) return Clock::duration::zero();
  // Each byte takes ten bit times. For example, 1000 bytes at 9600 bit/s take 1000·10·1e9/9600 ≈
  // 1,041,666,666 ns, about 1.04 s.
  const auto ns = std::uint64_t(bytes) * 10u * 1'000'000'000u / rate_;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

LinePace::Clock::time_point LinePace::received(std::size_t bytes, Clock::time_point now) {
  // Taking the max means idle time is not saved up: a line left unused for a while starts from
  // now, not from the old free time.
  inFree_ = std::max(inFree_, now) + lineTime(bytes);
  return inFree_;
}

LinePace::Clock::time_point LinePace::sent(std::size_t bytes, Clock::time_point now) {
  outFree_ = std::max(outFree_, now) + lineTime(bytes);
  return outFree_;
}

}  // namespace vesk::virtualphone
