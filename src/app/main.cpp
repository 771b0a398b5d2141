// tarrowby: the desktop loader. No command line of its own beyond --version; the settings say
// where the server is (SITE_URL, CA_FILE in the machine settings) and how the phone is reached.
#include <QApplication>

#include "CHubrixApp.h"
#include "ProgramVersion.h"
#include "history/HistoryScheme.h"

int main(int argc, char** argv) {
  if (tarrowby::AnswerVersion(argc, argv, "tarrowby")) return 0;
  // The history page's "res" addresses must be known before the application exists.
  tarrowby::RegisterHistoryScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qtApp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarrowby"));
  QApplication::setOrganizationName(QStringLiteral("Norvane"));
  // The desktop entry the window belongs to (its icon and name in the desktop's task list).
  QGuiApplication::setDesktopFileName(QStringLiteral("com.norvane.Tarrowby"));

  tarrowby::CHubrixApp app;
  if (!app.InitInstance()) {
    app.ExitInstance();
    return 1;
  }
  const int code = qtApp.exec();
  app.ExitInstance();
  return code;
}
