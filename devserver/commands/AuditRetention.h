#pragma once
// While the server runs, removes audit events older than the retention: at start and then
// every hour. A database that does not answer is tried again at the next round.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "devserver/http/RequestLog.h"
#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

class AuditRetention {
 public:
  AuditRetention(AccountStore& store, int days, RequestLog& log,
                 std::chrono::seconds interval = std::chrono::hours(1));
  ~AuditRetention();
  AuditRetention(const AuditRetention&) = delete;
  AuditRetention& operator=(const AuditRetention&) = delete;

 private:
  void run();
  void sweep();

  AccountStore& store_;
  int days_;
  RequestLog& log_;
  std::chrono::seconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tarrowby::devserver
