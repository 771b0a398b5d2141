#pragma once
// Acting as the user on a modal window from inside its own event loop: waits (processing
// events) until a window of the wanted kind is the active modal one, then lets the test act
// on it.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tarrowby::test {

// Schedules act(window) for the first modal window of type T that appears within 10 s.
template <typename T>
void whenModal(std::function<void(T*)> act) {
  auto* clock = new QElapsedTimer;
  clock->start();
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, clock, act] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
      poll->stop();
      poll->deleteLater();
      delete clock;
      act(w);
    } else if (clock->elapsed() > 10000) {
      poll->stop();
      poll->deleteLater();
      delete clock;
      qWarning("no modal window of the expected kind appeared");
    }
  });
  poll->start();
}

}  // namespace tarrowby::test
