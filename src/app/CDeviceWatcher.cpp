/*
 * Pairs a DeviceWatch with a QTimer. follow() starts both only when a phone is connected and no
 * watch runs. Each tick ends the watch once the phone is disconnected, or else emits unplugged on
 * every tick that finds the device gone.
 */
#include "CDeviceWatcher.h"

namespace tarrowby {

CDeviceWatcher::CDeviceWatcher(const VeskLibraryTable* libs, std::function<bool()> connected,
                               std::function<int()> port, QObject* parent)
    : QObject(parent), watch_(libs), connected_(std::move(connected)), port_(std::move(port)) {
  timer_.setInterval(DeviceWatch::checkIntervalMs());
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
