#include "WorkerFlags.h"

#include <condition_variable>

namespace tarrowby {

void WorkerFlags::clear() {
  result_.store(0, std::memory_order_relaxed);
  done_.store(0, std::memory_order_release);
}

void WorkerFlags::finish(int result) {
  result_.store(result, std::memory_order_relaxed);
  done_.store(1, std::memory_order_release);
  // The waker is called under the mutex: a waiter that sees done early and clears its waker
  // then waits here until the call is over, so the waker never touches a finished wait.
  std::lock_guard<std::mutex> lock(wakerMutex_);
  if (waker_) waker_();
}

void WorkerFlags::setWaker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(wakerMutex_);
  waker_ = std::move(waker);
}

void WorkerFlags::clearWaker() { setWaker(nullptr); }

void BlockingPump::pumpUntilDone(WorkerFlags& flags) {
  std::mutex m;
  std::condition_variable cv;
  flags.setWaker([&] {
    std::lock_guard<std::mutex> lock(m);
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return flags.isDone(); });
  }
  flags.clearWaker();
}

}  // namespace tarrowby
