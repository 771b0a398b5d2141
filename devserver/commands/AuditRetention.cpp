#include "devserver/commands/AuditRetention.h"

#include <pthread.h>
#include <signal.h>

#include <functional>

#include "devserver/commands/AccountState.h"

namespace tarrowby::devserver {

namespace {

// A thread that never takes SIGINT or SIGTERM: the server waits for them in a thread of its
// own, and one delivered here would end the process without its clean stop.
std::thread withoutStopSignals(std::function<void()> body) {
  sigset_t stop;
  sigset_t before;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, &before);
  std::thread thread(std::move(body));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

}  // namespace

AuditRetention::AuditRetention(AccountStore& store, int days, RequestLog& log,
                               std::chrono::seconds interval)
    : store_(store),
      days_(days),
      log_(log),
      interval_(interval),
      thread_(withoutStopSignals([this] { run(); })) {}

AuditRetention::~AuditRetention() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void AuditRetention::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    sweep();
    lock.lock();
    wake_.wait_for(lock, interval_, [this] { return stopping_; });
  }
}

void AuditRetention::sweep() {
  try {
    const std::int64_t cutoff = secondsNow() - static_cast<std::int64_t>(days_) * 86400;
    const std::int64_t removed = store_.removeEventsBefore(cutoff);
    if (removed > 0) {
      log_.note("audit: removed " + std::to_string(removed) + " events older than " +
                std::to_string(days_) + " days");
    }
  } catch (const std::exception& problem) {
    log_.note(std::string("audit: old events not removed this time: ") + problem.what());
  }
}

}  // namespace tarrowby::devserver
