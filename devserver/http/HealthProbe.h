#pragma once
// Whether the database answers, as the health address reports it to load balancers: one
// thread asks twice a second and every health request reads the last result, so a flood of
// health checks costs the database nothing. A result older than a second (the database did
// not answer the last question in time) counts as down.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tarrowby::devserver {

class HealthProbe {
 public:
  using Ask = std::function<bool()>;
  using Changed = std::function<void(bool up)>;
  // ask: a trivial question to the database; changed: told when the answer turns.
  HealthProbe(Ask ask, Changed changed);
  ~HealthProbe();
  HealthProbe(const HealthProbe&) = delete;
  HealthProbe& operator=(const HealthProbe&) = delete;

  bool up() const;

  static constexpr std::chrono::milliseconds kInterval{500};
  static constexpr std::chrono::milliseconds kLongestAge{1000};

 private:
  void run();

  Ask ask_;
  Changed changed_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  bool up_ = false;
  std::chrono::steady_clock::time_point answeredAt_{};
  std::thread thread_;
};

}  // namespace tarrowby::devserver
