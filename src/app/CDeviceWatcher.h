#pragma once
// The device watcher that feeds the phone link: while a phone is connected it looks at the
// phone's device on a light timer (no busy loop; no timer at all while nothing is connected)
// and reports each look that finds it gone: unplugged, its port removed or its line dropped.
// Whoever receives the report disconnects. The watch starts with follow() after a connect and
// ends with stop(), or at the first look that finds the phone no longer connected.
#include <QObject>
#include <QTimer>

#include <functional>

#include "phone/DeviceWatch.h"

namespace tarrowby {

class CDeviceWatcher : public QObject {
  Q_OBJECT

 public:
  // connected: whether a phone is connected now; port: the COM port it was connected on.
  CDeviceWatcher(const VeskLibraryTable* libs, std::function<bool()> connected,
                 std::function<int()> port, QObject* parent = nullptr);

  // Notes the phone's device now, right after a connect; a watch already running is kept.
  void follow();
  // Ends the current watch (the phone was disconnected).
  void stop();
  bool watching() const { return watch_.active(); }
  int intervalMs() const { return timer_.interval(); }

 signals:
  void unplugged();

 private:
  void check();

  DeviceWatch watch_;
  std::function<bool()> connected_;
  std::function<int()> port_;
  QTimer timer_;
};

}  // namespace tarrowby
