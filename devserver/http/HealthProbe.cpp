/*
 * Asks once in the constructor, then a thread asks every kInterval until the destructor sets
 * stopping_. Each answer is stored with its time, and changed_ is told only when the answer flips;
 * up() reads both under the mutex.
 */
#include "devserver/http/HealthProbe.h"

namespace tarrowby::devserver {

HealthProbe::HealthProbe(Ask ask, Changed changed)
    : ask_(std::move(ask)), changed_(std::move(changed)) {
  // The first answer before any request is served, so a new server reports the truth at once.
  up_ = ask_();
  answeredAt_ = std::chrono::steady_clock::now();
  thread_ = std::thread(&HealthProbe::run, this);
}

HealthProbe::~HealthProbe() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock before notifying, so run() cannot miss the wake-up between its check and
    // its wait.
    stopping_ = true;
  }
  stopped_.notify_all();
  thread_.join();
}

bool HealthProbe::up() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // If ask_ takes 1.2 s, answeredAt_ is older than kLongestAge, so up() returns false even though
  // up_ is still true.
  return up_ && std::chrono::steady_clock::now() - answeredAt_ <= kLongestAge;
}

void HealthProbe::run() {
  bool last = up_;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stopped_.wait_for(lock, kInterval, [this] { return stopping_; })) return;
    }
    // Asked outside the mutex so up() never waits on the database.
    bool answer = ask_();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      up_ = answer;
      answeredAt_ = std::chrono::steady_clock::now();
    }
    if (answer != last && changed_) changed_(answer);
    last = answer;
  }
}

}  // namespace tarrowby::devserver
