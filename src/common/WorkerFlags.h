#pragma once
// The hand-over between a worker thread and the thread that waits for it: the worker writes
// its result, then its done flag (release); the waiter reads the result only after it has seen
// done (acquire). A waiter that wants to be woken (rather than poll) registers a waker before
// it waits; the worker calls it after setting done.
#include <atomic>
#include <functional>
#include <mutex>

namespace tarrowby {

class WorkerFlags {
 public:
  void clear();
  // Worker side: result first, then done, then wake the waiter.
  void finish(int result);
  bool isDone() const { return done_.load(std::memory_order_acquire) != 0; }
  int result() const { return result_.load(std::memory_order_relaxed); }

  // Waiter side: install a waker that is called (on the worker's thread) once done is set.
  // If the flags are already done when it is installed, it is not called: check isDone()
  // after installing it. The waker runs under the flags' own mutex (clearWaker waits for a
  // call in progress), so it must only signal: never block on the waiting thread.
  void setWaker(std::function<void()> waker);
  void clearWaker();

 private:
  std::atomic<int> done_{0};
  std::atomic<int> result_{0};
  std::mutex wakerMutex_;  // guards waker_ only, never the flags
  std::function<void()> waker_;
};

// Waits for a worker while the waiting thread keeps doing its own work: the Qt side runs a
// local event loop woken by the worker (the user interface stays live and the wait costs no
// processor time); the plain side blocks on a condition.
class Pump {
 public:
  virtual ~Pump() = default;
  virtual void pumpUntilDone(WorkerFlags& flags) = 0;
};

// Blocks the calling thread until the worker is done. For cores used without a user interface.
class BlockingPump : public Pump {
 public:
  void pumpUntilDone(WorkerFlags& flags) override;
};

}  // namespace tarrowby
