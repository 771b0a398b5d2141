#pragma once
// A fixed number of places for requests being worked on. A request waits for a free place
// asleep: with many connections on few cores, a waiter that spins and yields (as
// std::counting_semaphore does) takes the time the working requests need.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tarrowby::devserver {

class WorkerSlots {
 public:
  explicit WorkerSlots(std::size_t count) : free_(count) {}

  // Holds one place while it lives.
  class Taken {
   public:
    explicit Taken(WorkerSlots& slots) : slots_(slots) { slots_.take(); }
    ~Taken() { slots_.give(); }
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;

   private:
    WorkerSlots& slots_;
  };

 private:
  void take() {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] { return free_ > 0; });
    --free_;
  }
  void give() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t free_;
};

}  // namespace tarrowby::devserver
