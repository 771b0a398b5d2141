#pragma once
// A fixed set of threads taking tasks in turn from one queue: the request workers (waiting
// tasks unbounded, as each is an admitted connection's request) and the login queue (a few
// waiting places, so a login flood is refused at once instead of piling up). Threads may run
// at a lower priority, so slow work such as password hashing yields to short requests.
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
  // waiting: how many tasks may wait for a thread (0: any number); niceness: added to the
  // threads' scheduling niceness (0: as the process).
  WorkQueue(std::size_t threads, std::size_t waiting = 0, int niceness = 0);
  // Runs what is queued already, then ends the threads (stop() first).
  ~WorkQueue();
  // Takes no more tasks, runs what is queued and ends the threads; harmless when done.
  void stop();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // False (and the task dropped) when every waiting place is taken.
  bool post(std::function<void()> task);
  std::size_t threads() const { return threads_.size(); }

 private:
  void work(int niceness);

  std::size_t waiting_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tarrowby::devserver
