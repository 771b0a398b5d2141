// Not a test: pictures of the program's dialogs for looking at: the login and proxy dialogs,
// About, and the open-file dialog over a folder of files of many sizes.
//   app_dialog_shot OUTDIR
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <functional>

#include "app/CAboutDlg.h"
#include "app/CLoginDlg.h"
#include "app/CProxyAuthDlg.h"
#include "app/QtPrompter.h"
#include "siteclient/ServerConnection.h"

using namespace tarrowby;

namespace {

bool save(QWidget* widget, const QString& folder, const char* name) {
  QTest::qWait(300);
  const QString path = folder + "/" + name + ".png";
  const bool ok = widget->grab().save(path);
  std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "could not write", qPrintable(path),
              widget->width(), widget->height());
  return ok;
}

// Saves the modal dialog the step opens, then closes it.
void shootModal(const QString& folder, const char* name, const std::function<void()>& open) {
  QTimer::singleShot(400, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      save(modal, folder, name);
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
  });
  open();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: app_dialog_shot OUTDIR\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  ServerContext context;
  AccountRights rights;
  CLoginDlg login(context, rights);
  shootModal(out, "login", [&] { login.exec(); });

  CProxyAuthDlg proxy;
  shootModal(out, "proxy", [&] { proxy.exec(); });

  CAboutDlg about;
  shootModal(out, "about", [&] { about.exec(); });

  // A folder of applications with long names and sizes from bytes to megabytes.
  const QString files = out + "/files";
  QDir().mkpath(files);
  const char* names[] = {
      "Game.jad", "Game.jar",     "A_much_longer_application_name.jad", "Chess Deluxe Edition.jar",
      "ring.mid", "wallpaper.gif"};
  qint64 size = 203;
  for (const char* name : names) {
    QFile file(files + "/" + name);
    if (file.open(QIODevice::WriteOnly)) file.resize(size);
    size *= 37;
  }
  QtPrompter prompter;
  FileChoice choice;
  choice.filter = "J2ME Applications|*.jad;*.jar||";
  choice.startFolder = files.toStdString();
  shootModal(out, "open_files", [&] { prompter.chooseFiles(choice); });
  return 0;
}
