// Not a test: pictures of the main window for looking at. Brings the application up against
// the real developer server and the virtual phone, logs in, connects, loads the sample files
// from each loader, and saves a picture of the window with each view:
//   app_frame_shot OUTDIR      (TARROWBY_BIN_DIR names the folder of the programs)
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

#include "AppWorld.h"
#include "history/CHistoryView.h"
#include "loaders/CContentLoaderView.h"
#include "loaders/CJ2MELoaderView.h"
#include "loaders/LoaderWidgets.h"
#include "picture/WaitDialog.h"
#include "tests/support/page/WebEngineMain.h"
#include "tests/support/phone/DeviceTree.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

void settle(int ms = 300) { QTest::qWait(ms); }

bool save(QWidget* widget, const QString& folder, const char* name) {
  settle();
  const QString path = folder + "/" + name + ".png";
  const bool ok = widget->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  tarrowby::test::PrepareWebEngineBeforeApplication();
  QApplication qtApp(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: app_frame_shot OUTDIR\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  AppWorld w;
  // A USB phone of the machine beside the virtual phone's link, for the COM list.
  DeviceTree devices;
  devices.plugUsb({.name = "ttyUSB0",
                   .serial = "0042",
                   .manufacturer = "Acme",
                   .productName = "Acme Phone",
                   .byId = "usb-Acme_Acme_Phone_0042-if00-port0"},
                  1);
  w.server.addUser("demo", AppWorld::kPassword, true, true);
  w.startServices();
  const std::string samples = w.settings.folder("samples");
  QProcess::execute(qEnvironmentVariable("TARROWBY_BIN_DIR") + "/tarrowby-samples",
                    {QString::fromStdString(samples)});
  auto app = w.start();
  if (!app) return 1;
  CMainFrame& frame = *app->mainFrame();
  frame.resize(980, 640);
  save(&frame, out, "1-start");

  LoginThroughDialog(frame, "demo", AppWorld::kPassword);
  ClickCommand(frame, kCmdConnect);
  w.prompts.queueFiles({samples + "/Skyrunner.jad", samples + "/Tiles.jad"});
  QTest::mouseClick(frame.applicationView()->downloadButton(), Qt::LeftButton);
  save(&frame, out, "2-applications");

  ClickFeature(frame, FeaturePosition(frame, "Load Ring Tones"));
  auto* tones = qobject_cast<CContentLoaderView*>(frame.currentView());
  w.prompts.queueFiles({samples + "/Chime.mid"});
  QTest::mouseClick(tones->addButton(), Qt::LeftButton);
  save(&frame, out, "3-ring-tones");
  QTest::mouseClick(tones->downloadButton(), Qt::LeftButton);

  ClickFeature(frame, FeaturePosition(frame, "Load Wallpaper"));
  auto* walls = qobject_cast<CContentLoaderView*>(frame.currentView());
  w.prompts.queueFiles({samples + "/Harbour.gif"});
  QTest::mouseClick(walls->addButton(), Qt::LeftButton);
  QTest::mouseClick(walls->downloadButton(), Qt::LeftButton);
  save(&frame, out, "4-wallpaper");

  ClickFeature(frame, FeaturePosition(frame, "Download History"));
  settle(1500);
  frame.historyView()->browser()->page()->runJavaScript("Expand(1)");
  settle(800);
  save(&frame, out, "5-history");

  ClickFeature(frame, FeaturePosition(frame, "Preferences"));
  save(&frame, out, "6-preferences");
  // The COM list open, as the screen shows it (the list is a window of its own).
  if (auto* com = frame.currentView()->findChild<QComboBox*>("comPort")) {
    com->showPopup();
    settle(500);
    const QString path = out + "/6-com-list.png";
    const bool ok = frame.screen()->grabWindow(0).save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    com->hidePopup();
  }

  // From the keyboard: the arrow keys move the focus in the bar, Enter opens the item; a
  // toolbar button in focus.
  QApplication::setActiveWindow(&frame);  // no window manager here hands it the focus
  QTest::qWaitForWindowActive(&frame);
  QListWidget* bar = frame.featureBar()->list();
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_Up);
  save(&frame, out, "9-bar-focus");
  QTest::keyClick(bar, Qt::Key_Return);
  save(&frame, out, "10-bar-enter");
  if (QWidget* button = frame.toolbar()->widgetForAction(frame.commandAction(kCmdRefresh)))
    button->setFocus(Qt::TabFocusReason);
  save(&frame, out, "11-toolbar-focus");

  frame.beginWait();
  save(&frame, out, "7-wait");
  save(frame.waitDialog(), out, "8-wait-dialog");
  frame.endWait();

  for (const std::string& m : w.prompts.messages()) std::printf("message: %s\n", m.c_str());
  app->ExitInstance();
  return 0;
}
