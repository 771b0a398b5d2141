#include "Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace tarrowby {
namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written from a signal handler");

void onSignal(int signal) {
  int expected = 0;
  // A second signal: the user does not want to wait for the run to wind down.
  if (!g_signal.compare_exchange_strong(expected, signal)) _exit(128 + signal);
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Calls under way go on: the run stops between steps, not in the middle of a transfer.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int InterruptSignal() { return g_signal.load(); }

}  // namespace tarrowby
