#pragma once
// A store's connections to its database, at most `limit` of them: an idle one is lent when
// there is one, a new one opened while under the limit, and otherwise the caller waits up to
// kConnectionWait for one to come back, then gets StoreBusy. So a flood of requests costs
// the database no more than the limit, whatever the number of clients.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "devserver/store/AccountStore.h"
#include "devserver/store/StoreErrors.h"

namespace tarrowby::devserver {

template <class Connection>
class ConnectionPool {
 public:
  using Open = std::function<std::unique_ptr<Connection>()>;
  ConnectionPool(std::size_t limit, Open open)
      : limit_(limit > 0 ? limit : 1), open_(std::move(open)) {}

  std::unique_ptr<Connection> take() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!returned_.wait_for(lock, kConnectionWait,
                              [this] { return !idle_.empty() || total_ < limit_; })) {
        throw StoreBusy("every database connection is in use");
      }
      if (!idle_.empty()) {
        std::unique_ptr<Connection> connection = std::move(idle_.back());
        idle_.pop_back();
        return connection;
      }
      ++total_;
    }
    try {
      return open_();
    } catch (...) {
      give(nullptr);
      throw;
    }
  }

  // Back into the pool; nullptr for one that was lost (its place is free again).
  void give(std::unique_ptr<Connection> connection) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (connection) {
        idle_.push_back(std::move(connection));
      } else {
        --total_;
      }
    }
    returned_.notify_one();
  }

  std::size_t open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }

 private:
  const std::size_t limit_;
  Open open_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t total_ = 0;  // lent and idle
};

}  // namespace tarrowby::devserver
