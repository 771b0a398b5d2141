#include "devserver/commands/AuditRetention.h"

#include "devserver/commands/AccountState.h"

namespace tarrowby::devserver {

AuditRetention::AuditRetention(AccountStore& store, int days, RequestLog& log,
                               std::chrono::seconds interval)
    : store_(store), days_(days), log_(log), interval_(interval), thread_([this] { run(); }) {}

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
