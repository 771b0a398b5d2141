#pragma once
// Progress on standard error while phones are loaded: which phone is connecting, which file
// of how many it is installing and how many bytes that file holds, and how long it took.
// Shown only when standard error is a terminal; whole lines, so parallel phones never mix
// within a line.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/WaitHost.h"

namespace tarrowby {

class ProgressLines {
 public:
  explicit ProgressLines(bool enabled) : enabled_(enabled) {}
  bool enabled() const { return enabled_; }
  void say(const std::string& line);

 private:
  bool enabled_;
  std::mutex mutex_;
};

// One phone's wait display: it counts like the window's and turns the install worker's detail
// line ("Installing file i of n: NAME") into progress lines.
class PhoneProgress : public CountingWaitHost {
 public:
  // sizeOf gives the bytes of a file named in a detail line.
  PhoneProgress(ProgressLines& lines, std::string phone,
                std::function<std::uint64_t(const std::string& fileName)> sizeOf)
      : lines_(lines), phone_(std::move(phone)), sizeOf_(std::move(sizeOf)) {}

  void setWaitDetail(const std::string& detail) override;
  void say(const std::string& text) { lines_.say(phone_ + ": " + text); }

 private:
  ProgressLines& lines_;
  std::string phone_;
  std::function<std::uint64_t(const std::string&)> sizeOf_;
  std::string current_;
  std::uint64_t bytes_ = 0;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace tarrowby
