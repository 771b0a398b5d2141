#pragma once
// A frame clock that a test steps by hand: each frame wait is recorded and then blocks until
// the test lets it pass (or the animation is stopped). While the animation thread sits in its
// n-th wait, the surface shows the n-th frame drawn and nothing changes it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "picture/FrameClock.h"

namespace tarrowby::test {

class SteppedFrameClock : public FrameClock {
 public:
  bool WaitFrameDelay(StopEvent& stop, std::uint32_t milliseconds) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_waits.push_back(milliseconds);
    }
    m_changed.notify_all();
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_passes > 0 || (m_ignoreStop && m_released)) {
          if (m_passes > 0) --m_passes;
          ++m_returned;
          m_changed.notify_all();
          return false;
        }
      }
      if (!m_ignoreStop && stop.WaitFor(2)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_returned;
        m_changed.notify_all();
        return true;
      }
      if (m_ignoreStop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Blocks until the animation has begun its n-th wait (counting from 1); false on time-out.
  bool WaitForWaits(std::size_t n, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_waits.size() >= n; });
  }
  // Lets the current wait pass as if its delay had run out.
  void Step() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_passes;
  }
  // Steps and waits for the next wait to begin.
  bool StepToWait(std::size_t n) {
    Step();
    return WaitForWaits(n);
  }
  std::vector<std::uint32_t> Waits() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waits;
  }

  // A clock that does not hear the stop event: its waits end only when released, like a
  // thread that hangs past the stop time-out.
  void IgnoreStop() { m_ignoreStop = true; }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
  }
  bool WaitForReturns(std::size_t n, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_returned >= n; });
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::uint32_t> m_waits;
  std::size_t m_passes = 0;
  std::size_t m_returned = 0;
  std::atomic<bool> m_ignoreStop{false};
  bool m_released = false;
};

}  // namespace tarrowby::test
