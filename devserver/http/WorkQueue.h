#pragma once
// A fixed set of threads taking tasks in turn from one queue: the request workers (waiting
// tasks unbounded, as each is an admitted connection's request) and the login queue (a few
// waiting places, so a login flood is refused at once instead of piling up). A queue may be
// held to a share of its threads' processor time, so slow work such as password hashing,
// however much of it arrives, leaves the processor to the other requests most of the time.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarrowby::devserver {

class WorkQueue {
 public:
  // waiting: how many tasks may wait for a thread (0: any number); busyShare: the part of
  // each thread's time its tasks may take when they come without pause (1: all of it). Below
  // 1, each task's processor time earns its thread a rest in proportion; a thread starts a
  // task while it owes at most kRestAllowed of rest, so a few tasks in a row run at once and
  // a stream of them runs at that share. Only processor time counts: on a busy machine a
  // task takes longer but owes no more.
  WorkQueue(std::size_t threads, std::size_t waiting = 0, double busyShare = 1.0);
  static constexpr std::chrono::milliseconds kRestAllowed{1000};
  // Runs what is queued already, then ends the threads (stop() first).
  ~WorkQueue();
  // Takes no more tasks, runs what is queued and ends the threads; harmless when done.
  void stop();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // False (and the task dropped) when every waiting place is taken.
  bool post(std::function<void()> task);
  std::size_t threads() const { return threads_.size(); }
  // Tasks waiting for a thread now.
  std::size_t queued();

 private:
  void work();
  // Waits until a thread whose rest is owed until restedAt may start a task (less when
  // stopping).
  void waitForTurn(std::chrono::steady_clock::time_point restedAt);

  std::size_t waiting_;
  double busyShare_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable stopped_;  // ends a thread's rest
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tarrowby::devserver
