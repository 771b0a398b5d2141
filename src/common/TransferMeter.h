#pragma once
// What a transfer's progress means to a person: the share done, the rate so far and the time
// left once it can be estimated, and the texts the wait display and the command line show.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarrowby {

class TransferMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // A rate is estimated only over at least this much of the transfer.
  static constexpr std::chrono::milliseconds kEstimateAfter{1000};

  // Starts over for a new transfer.
  void reset();
  // Notes bytes sent of total at a moment.
  void update(std::uint64_t sent, std::uint64_t total, Clock::time_point now);

  std::uint64_t sent() const { return sent_; }
  std::uint64_t total() const { return total_; }
  // 0..1000.
  int permille() const;
  // Bytes a second since the first note; none before kEstimateAfter or while nothing moved.
  std::optional<double> rate() const;
  std::optional<double> secondsLeft() const;

 private:
  bool started_ = false;
  Clock::time_point firstAt_{}, lastAt_{};
  std::uint64_t firstSent_ = 0, sent_ = 0, total_ = 0;
};

// "512 bytes", "12.5 KB", "3.2 MB" (1 KB = 1024 bytes).
std::string ByteSizeText(std::uint64_t bytes);
// "12.5 KB of 300.0 KB".
std::string BytesOfTotalText(std::uint64_t sent, std::uint64_t total);
// "11.2 KB/s".
std::string RateText(double bytesPerSecond);
// "About 12 s left", "About 3 min 5 s left", "About 2 h 10 min left".
std::string TimeLeftText(double seconds);
// "4 s", "3:05", "2:10:00": the short form a terminal line uses.
std::string ShortDurationText(double seconds);

}  // namespace tarrowby
