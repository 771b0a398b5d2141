#include "devserver/http/WorkQueue.h"

#include <time.h>

#include <algorithm>

namespace tarrowby::devserver {

namespace {

// The processor time the calling thread has used: a task that waits (for a lock, or for the
// processor on a busy machine) earns no rest for the waiting.
std::chrono::nanoseconds threadProcessorTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

WorkQueue::WorkQueue(std::size_t threads, std::size_t waiting, double busyShare)
    : waiting_(waiting), busyShare_(busyShare) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back(&WorkQueue::work, this);
}

WorkQueue::~WorkQueue() { stop(); }

void WorkQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  stopped_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

bool WorkQueue::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || (waiting_ > 0 && tasks_.size() >= waiting_)) return false;
    tasks_.push_back(std::move(task));
  }
  queued_.notify_one();
  return true;
}

std::size_t WorkQueue::queued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

void WorkQueue::work() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point restedAt{};  // when this thread's owed rest is over
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (busyShare_ >= 1.0) {
      task();
      continue;
    }
    // A thread's processor time is a system call, so only a held queue reads it.
    const Clock::time_point began = Clock::now();
    const std::chrono::nanoseconds used = threadProcessorTime();
    task();
    // The rest owed grows with each task's processor time and is paid off only while no task
    // runs.
    const Clock::time_point ended = Clock::now();
    const Clock::duration owedBefore = std::max(Clock::duration::zero(), restedAt - began);
    const auto earned = std::chrono::duration_cast<Clock::duration>((threadProcessorTime() - used) *
                                                                    (1.0 / busyShare_ - 1.0));
    restedAt = ended + owedBefore + earned;
    waitForTurn(restedAt);
  }
}

void WorkQueue::waitForTurn(std::chrono::steady_clock::time_point restedAt) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Stopping ends the rest: what is queued then runs at once.
  stopped_.wait_until(lock, restedAt - kRestAllowed, [this] { return stopping_; });
}

}  // namespace tarrowby::devserver
