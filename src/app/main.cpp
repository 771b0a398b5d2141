// tarrowby: the desktop loader. No command line of its own; the settings say where the server
// is (SITE_URL, CA_FILE in the machine settings) and how the phone is reached.
#include <QApplication>

#include "CHubrixApp.h"
#include "HistoryScheme.h"

int main(int argc, char** argv) {
  // The history page's "res" addresses must be known before the application exists.
  tarrowby::RegisterHistoryScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qtApp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarrowby"));
  QApplication::setOrganizationName(QStringLiteral("Norvane"));

  tarrowby::CHubrixApp app;
  if (!app.InitInstance()) {
    app.ExitInstance();
    return 1;
  }
  const int code = qtApp.exec();
  app.ExitInstance();
  return code;
}
