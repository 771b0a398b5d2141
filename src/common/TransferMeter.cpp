/*
 * Tracks one transfer from the sent and total counts it is given. It reports the share done, a
 * rate measured from the first note of the current transfer, and the time left derived from that
 * rate. It also formats sizes, rates and durations for display. update starts a new transfer by
 * itself, so callers need not call reset between files.
 */
#include "TransferMeter.h"

#include <cmath>
#include <cstdio>

namespace tarrowby {

void TransferMeter::reset() { *this = TransferMeter{}; }

void TransferMeter::update(std::uint64_t sent, std::uint64_t total, Clock::time_point now) {
  // A count that goes back belongs to a new transfer.
  if (!started_ || sent < sent_ || total != total_) {
    started_ = true;
    firstAt_ = now;
    firstSent_ = sent;
  }
  lastAt_ = now;
  sent_ = sent;
  total_ = total;
}

int TransferMeter::permille() const {
  // With a total of 0, a started transfer counts as complete.
  if (total_ == 0) return started_ ? 1000 : 0;
  const std::uint64_t done = sent_ < total_ ? sent_ : total_;
  // sent_ is capped at total_ so the value stays within 0..1000. For example, 300 of 1200 gives
  // 250.
  return static_cast<int>(done * 1000 / total_);
}

std::optional<double> TransferMeter::rate() const {
  // For example, notes of 0 bytes at 0 s and 4096 bytes at 2 s give 2048 bytes a second. A span
  // under 1 s, or no bytes moved since the first note, gives no rate.
  if (!started_ || lastAt_ - firstAt_ < kEstimateAfter || sent_ <= firstSent_) return std::nullopt;
  const double seconds = std::chrono::duration<double>(lastAt_ - firstAt_).count();
  return static_cast<double>(sent_ - firstSent_) / seconds;
}

std::optional<double> TransferMeter::secondsLeft() const {
  const std::optional<double> r = rate();
  if (!r) return std::nullopt;
  // When more than the total was sent, the time left is 0 rather than a wrapped count.
  const std::uint64_t left = sent_ < total_ ? total_ - sent_ : 0;
  return static_cast<double>(left) / *r;
}

std::string ByteSizeText(std::uint64_t bytes) {
  char text[32];
  // 1536 bytes gives "1.5 KB", and 1048576 gives "1.0 MB".
  if (bytes < 1024)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024ull * 1024)
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

std::string BytesOfTotalText(std::uint64_t sent, std::uint64_t total) {
  return ByteSizeText(sent) + " of " + ByteSizeText(total);
}

std::string RateText(double bytesPerSecond) {
  // A zero, negative or NaN rate is shown as "0 bytes/s".
  const double safe = bytesPerSecond > 0 ? bytesPerSecond : 0;
  return ByteSizeText(static_cast<std::uint64_t>(std::llround(safe))) + "/s";
}

std::string TimeLeftText(double seconds) {
  // The seconds are rounded up. For example, 59.2 becomes 60 and gives "About 1 min 0 s left",
  // while zero or negative gives "About 0 s left".
  const long long s = seconds > 0 ? std::llround(std::ceil(seconds)) : 0;
  char text[64];
  if (s < 60)
    std::snprintf(text, sizeof text, "About %lld s left", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "About %lld min %lld s left", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "About %lld h %lld min left", s / 3600, s % 3600 / 60);
  return text;
}

std::string ShortDurationText(double seconds) {
  const long long s = seconds > 0 ? std::llround(std::ceil(seconds)) : 0;
  char text[32];
  if (s < 60)
    std::snprintf(text, sizeof text, "%lld s", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s % 3600 / 60, s % 60);
  return text;
}

}  // namespace tarrowby
