#include "QtPump.h"

#include <QEventLoop>
#include <QMetaObject>

namespace tarrowby {

void QtPump::pumpUntilDone(WorkerFlags& flags) {
  QEventLoop loop;
  // The worker only posts the quit; the loop ends on the waiting thread. A quit still queued
  // when the loop goes is dropped with it.
  flags.setWaker(
      [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
  // Done before the waker was in place: it will not be called, and there is nothing to wait for.
  if (!flags.isDone()) loop.exec();
  flags.clearWaker();
}

}  // namespace tarrowby
