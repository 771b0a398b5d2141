#pragma once
// Ending a child process a test started: each signal in turn, waiting up to `patience` for
// the child to end after each, SIGKILL last. The PID is set to -1 once it is reaped.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <initializer_list>
#include <thread>

namespace tarrowby::test {

inline void endChild(pid_t& pid, std::initializer_list<int> signals,
                     std::chrono::milliseconds patience = std::chrono::seconds(5)) {
  if (pid <= 0) return;
  for (int signal : signals) {
    ::kill(pid, signal);
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace tarrowby::test
