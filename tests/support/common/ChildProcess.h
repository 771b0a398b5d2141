#pragma once
// Child processes a test started. endChild ends one: each signal in turn, waiting up to
// `patience` for the child to end after each, SIGKILL last; the PID is -1 once it is reaped.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <initializer_list>
#include <thread>

#include "tests/support/common/LoopbackPort.h"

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

// After starting a child that binds a loopback port itself: true once the port accepts
// connections; false when the child ended first (most likely the port was taken; the PID is
// then -1) or after 10 seconds (the child is then ended).
inline bool waitUntilListening(pid_t& pid, int port) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return false;
    }
    if (acceptsOnLoopback(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  endChild(pid, {SIGTERM});
  return false;
}

}  // namespace tarrowby::test
