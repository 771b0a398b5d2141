#pragma once
// A manual-reset event: once set it stays set, waking every wait, until it is reset.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarrowby {

class StopEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until the event is set or the time has passed; true when it is set.
  bool WaitFor(std::uint32_t milliseconds);

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_set = false;
};

}  // namespace tarrowby
