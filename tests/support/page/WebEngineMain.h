#pragma once
// What a test or benchmark that shows the history page does before its QApplication exists:
// what the program's main() does (the page's "res" scheme, shared GL contexts), and, unless
// the environment says otherwise, a browser engine without a GPU or its sandbox, as a test
// machine has neither.
#include <QCoreApplication>
#include <QtGlobal>

#include "history/HistoryScheme.h"

namespace tarrowby::test {

inline void PrepareWebEngineBeforeApplication() {
  RegisterHistoryScheme();
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace tarrowby::test
