/*
 * A flag guarded by a mutex, with a condition variable: Set wakes every waiter, and WaitFor
 * returns early once the flag is set.
 */
#include "StopEvent.h"

#include <chrono>

namespace tarrowby {

void StopEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
  }
  // Notified after the lock is released, so woken waiters do not block on it at once.
  m_changed.notify_all();
}

void StopEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_set = false;
}

bool StopEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_set;
}

bool StopEvent::WaitFor(std::uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [this] { return m_set; });
}

}  // namespace tarrowby
