#pragma once
// Acting as the user on a modal window from inside its own event loop: waits (processing
// events) until a window of the wanted kind is the active modal one, then lets the test act
// on it.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tarrowby::test {

// Schedules act(window) for the first modal window of type T that appears within 10 s. A watch
// that may never fire should be given an owner: it ends when the owner goes, so it cannot act
// on a later test's windows with the earlier test's variables.
template <typename T>
void whenModal(std::function<void(T*)> act, QObject* owner = nullptr) {
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  auto* poll = new QTimer(owner);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, clock, act] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
      poll->stop();
      poll->deleteLater();
      act(w);
    } else if (clock->elapsed() > 10000) {
      poll->stop();
      poll->deleteLater();
      qWarning("no modal window of the expected kind appeared");
    }
  });
  poll->start();
}

}  // namespace tarrowby::test
