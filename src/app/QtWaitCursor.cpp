/*
 * Sets and restores the application's override cursor on the application's thread: directly when
 * already there, otherwise as a queued call the caller does not wait for.
 */
#include "QtWaitCursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace tarrowby {
namespace {

template <typename Step>
void onUserInterfaceThread(Step step) {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object the change is dropped.
  if (!app) return;
  if (QThread::currentThread() == app->thread())
    step();
  else
    QMetaObject::invokeMethod(app, step, Qt::QueuedConnection);
}

}  // namespace

void QtWaitCursor::show() {
  onUserInterfaceThread([] { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); });
}

void QtWaitCursor::hide() {
  onUserInterfaceThread([] { QGuiApplication::restoreOverrideCursor(); });
}

}  // namespace tarrowby
