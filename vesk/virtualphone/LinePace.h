#pragma once
// The pace of a serial line for the virtual phone: at a given bit rate each byte takes 10
// bit times (start, 8 data, stop), in each direction on its own, so an install over the
// pseudo-terminal takes as long as over a real cable of that rate. A rate of 0 is no pace.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::virtualphone {

// Lowest and highest rates taken; 0 stands for no pace.
inline constexpr std::uint32_t kMinLineRate = 50;
inline constexpr std::uint32_t kMaxLineRate = 100'000'000;

// A rate in bit/s as an option or the profile gives it: 0, or kMinLineRate..kMaxLineRate.
bool parseLineRate(const std::string& text, std::uint32_t& rate);

class LinePace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LinePace(std::uint32_t bitsPerSecond = 0) : rate_(bitsPerSecond) {}
  bool paced() const { return rate_ != 0; }
  std::uint32_t rate() const { return rate_; }

  // How long `bytes` take on the line.
  Clock::duration lineTime(std::size_t bytes) const;
  // When bytes that reached the line at `now` have all crossed it, behind those already
  // crossing in the same direction.
  Clock::time_point received(std::size_t bytes, Clock::time_point now);
  Clock::time_point sent(std::size_t bytes, Clock::time_point now);

 private:
  std::uint32_t rate_;
  Clock::time_point inFree_{};
  Clock::time_point outFree_{};
};

}  // namespace vesk::virtualphone
