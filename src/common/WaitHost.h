#pragma once
// The main frame's counted wait display: BeginWait shows the "Please Wait..." dialog and
// disables the frame on the first call; EndWait undoes it when the count returns to zero.
// While a file is sent to the phone it also shows the transfer and may offer a Cancel.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tarrowby {

// How far the transfer of one file to the phone has come.
struct TransferProgress {
  std::string fileName;
  std::uint64_t sent = 0;
  std::uint64_t total = 0;
};

class WaitHost {
 public:
  virtual ~WaitHost() = default;
  virtual void beginWait() = 0;
  virtual void endWait() = 0;
  // What the wait display says beneath "Please Wait..." (empty for nothing), e.g. which file
  // of how many is being installed.
  virtual void setWaitDetail(const std::string& detail) { (void)detail; }
  // The transfer in progress beneath the wait display, updated a few times a second from the
  // thread that sends it; endTransfer takes it away. Only installs show one.
  virtual void showTransfer(const TransferProgress& progress) { (void)progress; }
  virtual void endTransfer() {}
  // While set, the wait display offers "Cancel", which calls it on the display's own thread;
  // an empty function takes the offer back.
  virtual void offerCancel(std::function<void()> cancel) { (void)cancel; }
};

// A wait host that only counts; for cores used without a window. Workers may call it too.
class CountingWaitHost : public WaitHost {
 public:
  void beginWait() override {
    ++depth_;
    ++begins_;
  }
  void endWait() override {
    int d = depth_.load();
    while (d > 0 && !depth_.compare_exchange_weak(d, d - 1)) {
    }
  }
  void setWaitDetail(const std::string& detail) override {
    std::lock_guard<std::mutex> lock(mutex_);
    detail_ = detail;
  }
  int depth() const { return depth_; }
  int begins() const { return begins_; }
  std::string detail() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return detail_;
  }

 private:
  std::atomic<int> depth_{0};
  std::atomic<int> begins_{0};
  mutable std::mutex mutex_;
  std::string detail_;
};

}  // namespace tarrowby
