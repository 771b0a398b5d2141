#include "CDeviceWatcher.h"

#include <cstdlib>

namespace tarrowby {
namespace {

// Four looks a second keep a pulled cable noticed well within two seconds at no cost worth
// measuring; TARROWBY_DEVICE_WATCH_MS changes it.
constexpr int kDefaultIntervalMs = 250;

int intervalFromEnvironment() {
  const char* value = std::getenv("TARROWBY_DEVICE_WATCH_MS");
  const int ms = value ? std::atoi(value) : 0;
  return ms >= 10 && ms <= 10000 ? ms : kDefaultIntervalMs;
}

}  // namespace

CDeviceWatcher::CDeviceWatcher(const VeskLibraryTable* libs, std::function<bool()> connected,
                               std::function<int()> port, QObject* parent)
    : QObject(parent), watch_(libs), connected_(std::move(connected)), port_(std::move(port)) {
  timer_.setInterval(intervalFromEnvironment());
  connect(&timer_, &QTimer::timeout, this, &CDeviceWatcher::check);
}

void CDeviceWatcher::follow() {
  if (watch_.active() || !connected_()) return;
  watch_.start(port_());
  timer_.start();
}

void CDeviceWatcher::stop() {
  watch_.stop();
  timer_.stop();
}

void CDeviceWatcher::check() {
  if (!connected_()) {
    stop();
    return;
  }
  if (watch_.gone()) emit unplugged();
}

}  // namespace tarrowby
