// The application's start-up and exit, driven for real: the developer server over TLS on
// loopback answers "getds", the virtual phone is the COM port found free, the settings are
// files of the test's own. Every way the start-up can end early shows its message with its
// caption at its moment (before, during or after the splash) and leaves no window behind.
#include <QApplication>
#include <QLabel>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <memory>
#include <string>

#include "AppWorld.h"
#include "app/FrameTexts.h"
#include "app/SplashWindow.h"
#include "common/RevealText.h"
#include "loaders/CJ2MELoaderView.h"
#ifndef Q_MOC_RUN  // moc cannot read the table's generated enum
#include "common/StringTable.h"
#endif
#include "picture/WaitDialog.h"
#include "tests/support/page/WebEngineMain.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

bool SplashShownNow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<SplashWindow*>(w) && w->isVisible()) return true;
  return false;
}

// Answers like ScriptedPrompter and notes, for each message, whether the splash window was on
// the screen at that moment and how long the clock had been asked to wait.
class SplashWatchingPrompter : public ScriptedPrompter {
 public:
  explicit SplashWatchingPrompter(const ScaledClock& clock) : clock_(clock) {}

  Answer message(const std::string& text, const std::string& caption, Buttons buttons,
                 Icon icon) override {
    bool shown = false;
    QMetaObject::invokeMethod(
        qApp, [&] { shown = SplashShownNow(); },
        QThread::currentThread() == qApp->thread() ? Qt::DirectConnection
                                                   : Qt::BlockingQueuedConnection);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      splashAtMessage.push_back(shown);
      waitedAtMessage.push_back(clock_.requestedMs());
    }
    return ScriptedPrompter::message(text, caption, buttons, icon);
  }

  std::vector<bool> splashAtMessage;
  std::vector<std::int64_t> waitedAtMessage;

 private:
  const ScaledClock& clock_;
  std::mutex mutex_;
};

// The library table of libvesk with one start-up call made to fail, for the libraries' failures
// that libvesk itself never has.
VeskLibraryTable g_failingTable;
int32_t FailingInitialize() { return VUSB_ERR_NOT_INITIALIZED; }
int32_t FailingIdentityInitialize(void*) { return VUSB_ERR_NOT_INITIALIZED; }

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void startsAgainstTheServerAndThePhone();
  void machineSettingsMissingOrTooLong_data();
  void machineSettingsMissingOrTooLong();
  void unreachableServerEndsAfterTheSplash();
  void getdsFailing_data();
  void getdsFailing();
  void loginAtStartComesBeforeTheWindowShows();
  void phoneLibraryFailures();
};

void StartupTest::startsAgainstTheServerAndThePhone() {
  AppWorld w;
  w.startServices();
  auto app = w.start();
  QVERIFY(app);
  QCOMPARE(Messages(w.prompts), QStringList());
  QCOMPARE(app->splashShows(), 1);
  QVERIFY(!SplashShownNow());
  // The worker's pause went through the clock.
  QCOMPARE(w.clock.requestedMs(), std::int64_t{5000});

  // "getds" was performed once and its body is kept as data.
  QVERIFY(WaitForRequests(w.server, "getds", 1));
  QVERIFY(!app->state().revealRoutine.empty());
  QCOMPARE(app->state().server.siteUrl, w.server.siteUrl());
  QCOMPARE(app->state().server.caFile, w.server.caFile());

  // The phone's port is among the free ones and the stored settings were read.
  const auto& ports = app->state().comPorts;
  QVERIFY(std::find(ports.begin(), ports.end(), AppWorld::kPhonePort) != ports.end());
  std::uint8_t baud = 0, com = 0;
  std::int32_t usb = -1, type = -1;
  app->GetCommSettings(baud, com, usb, type);
  QCOMPARE(int(baud), 8);
  QCOMPARE(int(com), AppWorld::kPhonePort);
  QCOMPARE(usb, 0);

  // The main window with the application loader as its first view.
  CMainFrame* frame = app->mainFrame();
  QVERIFY(frame);
  QVERIFY(frame->isVisible());
  QCOMPARE(frame->windowTitle(), QStringLiteral("Norvane - Tarrowby"));
  const QByteArray property =
      QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toUtf8();
  QCOMPARE(frame->property(property.constData()).toInt(), 1);
  QCOMPARE(frame->currentView(), static_cast<QWidget*>(frame->applicationView()));
  QCOMPARE(FeatureTexts(*frame), (QStringList{"Load J2ME Applications", "Preferences"}));
  QCOMPARE(frame->featureBar()->folderButton()->text(), QStringLiteral("Features"));
  QCOMPARE(VisibleCommands(*frame), (QStringList{"Login", "Connect To Phone", "About", "Exit"}));
  QCOMPARE(frame->makerLabel()->text(), QStringLiteral("Norvane Inc."));
  QCOMPARE(frame->loginLabel()->text(), QStringLiteral("Logged in as:  not logged in"));
  QCOMPARE(frame->phoneLabel()->text(), QStringLiteral("Phone:  Not connected"));
  QVERIFY(frame->frameEnabled());
  QVERIFY(!frame->waitDialog()->isVisible());

  // The exit lets go of the body and the window.
  QCOMPARE(app->ExitInstance(), 0);
  QVERIFY(app->state().revealRoutine.empty());
  QVERIFY(!app->mainFrame());
}

void StartupTest::machineSettingsMissingOrTooLong_data() {
  QTest::addColumn<QString>("siteUrl");  // "" writes no SITE_URL
  QTest::addColumn<bool>("writeKey");    // false: no machine settings file at all
  QTest::addColumn<int>("message");      // the one message shown
  QTest::addColumn<bool>("splash");      // whether the splash was shown

  // Filled in with the server's address at run time: "<site>" is replaced.
  QTest::newRow("no machine settings")
      << QString() << false << int(IDS_REGISTRY_DATA_MISSING) << false;
  QTest::newRow("key without SITE_URL")
      << QString() << true << int(IDS_REGISTRY_DATA_MISSING) << false;
  QTest::newRow("SITE_URL of 260 characters")
      << QStringLiteral("<site>:260") << true << int(IDS_REGISTRY_DATA_MISSING) << false;
  // 259 characters still fit: the start-up goes on to the server, which has no such path.
  QTest::newRow("SITE_URL of 259 characters")
      << QStringLiteral("<site>:259") << true << int(IDS_SERVER_INFO_FAILED) << true;
}

void StartupTest::machineSettingsMissingOrTooLong() {
  QFETCH(QString, siteUrl);
  QFETCH(bool, writeKey);
  QFETCH(int, message);
  QFETCH(bool, splash);

  AppWorld w;
  w.server.start();
  w.phone.start();
  std::string url = siteUrl.toStdString();
  if (url.rfind("<site>:", 0) == 0) {
    const std::size_t length = std::stoul(url.substr(7));
    url = w.server.siteUrl() + "/";
    url += std::string(length - url.size(), 'x');
    QCOMPARE(url.size(), length);
  }
  if (writeKey) WriteMachineSettings(url, w.server.caFile());

  SplashWatchingPrompter prompts(w.clock);
  CHubrixApp::Options options = w.options();
  options.prompter = &prompts;
  CHubrixApp app(options);
  QVERIFY(!app.InitInstance());

  const auto shown = prompts.prompts();
  QCOMPARE(int(shown.size()), 1);
  QCOMPARE(shown[0].text, std::string(text(message)));
  QCOMPARE(shown[0].caption, std::string("Hubrix"));
  QCOMPARE(app.splashShows(), splash ? 1 : 0);
  if (!splash) QCOMPARE(ServerRequests(w.server, "getds"), 0);
  QVERIFY(!app.mainFrame());
  QVERIFY(!SplashShownNow());
  QCOMPARE(app.ExitInstance(), 0);  // nothing to let go of
}

void StartupTest::unreachableServerEndsAfterTheSplash() {
  AppWorld w;
  w.phone.start();
  // A server that has stopped: its port is closed now.
  w.server.start();
  const std::string url = w.server.siteUrl();
  const std::string ca = w.server.caFile();
  w.server.stop();
  WriteMachineSettings(url, ca);

  SplashWatchingPrompter prompts(w.clock);
  CHubrixApp::Options options = w.options();
  options.prompter = &prompts;
  CHubrixApp app(options);
  QVERIFY(!app.InitInstance());

  QCOMPARE(Messages(prompts), Texts(std::vector<std::string>{text(IDS_SERVER_INIT_FAILED)}));
  QCOMPARE(prompts.prompts()[0].caption, std::string("Hubrix"));
  // Shown by the worker while the splash was still up, after its five-second pause; the
  // splash is gone once the start-up has ended.
  QCOMPARE(prompts.splashAtMessage, std::vector<bool>{true});
  QCOMPARE(prompts.waitedAtMessage, std::vector<std::int64_t>{5000});
  QCOMPARE(app.splashShows(), 1);
  QVERIFY(!SplashShownNow());
  QVERIFY(!app.mainFrame());
  QVERIFY(app.state().revealRoutine.empty());
}

void StartupTest::getdsFailing_data() {
  QTest::addColumn<QStringList>("serverArgs");
  QTest::addColumn<bool>("trustTheCa");
  QTest::addColumn<int>("certificateMessages");

  QTest::newRow("getds body cut short") << QStringList{"--short-getds"} << true << 0;
  QTest::newRow("certificate not trusted") << QStringList{} << false << 1;
}

void StartupTest::getdsFailing() {
  QFETCH(QStringList, serverArgs);
  QFETCH(bool, trustTheCa);
  QFETCH(int, certificateMessages);

  AppWorld w;
  std::vector<std::string> args;
  for (const QString& a : serverArgs) args.push_back(a.toStdString());
  w.server.start(args);
  w.phone.start();
  WriteMachineSettings(w.server.siteUrl(), trustTheCa ? w.server.caFile() : "");

  SplashWatchingPrompter prompts(w.clock);
  CHubrixApp::Options options = w.options();
  options.prompter = &prompts;
  CHubrixApp app(options);
  QVERIFY(!app.InitInstance());

  const auto shown = prompts.prompts();
  QCOMPARE(int(shown.size()), certificateMessages + 1);
  for (int i = 0; i < certificateMessages; ++i) {
    QVERIFY(shown[i].text.rfind("The server's certificate could not be verified", 0) == 0);
    QCOMPARE(shown[i].caption, std::string("Tarrowby"));
  }
  QCOMPARE(shown.back().text, std::string(text(IDS_SERVER_INFO_FAILED)));
  QCOMPARE(shown.back().caption, std::string("Hubrix"));
  QCOMPARE(prompts.splashAtMessage.back(), true);
  QVERIFY(!SplashShownNow());
  QVERIFY(!app.mainFrame());
  QVERIFY(app.state().revealRoutine.empty());
}

void StartupTest::loginAtStartComesBeforeTheWindowShows() {
  AppWorld w;
  w.server.addUser("dev1", AppWorld::kPassword, true, false);
  w.startServices();
  AppSettings settings = LoadSettings({AppWorld::kPhonePort});
  settings.loginPolicy = kLoginWhenApplicationStarts;
  QCOMPARE(SaveSettings(settings), 1);

  bool frameShownDuringLogin = true;
  whenModal<CLoginDlg>([&](CLoginDlg* dialog) {
    frameShownDuringLogin = false;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<CMainFrame*>(widget) && widget->isVisible()) frameShownDuringLogin = true;
    dialog->findChild<QLineEdit*>("userName")->setText("dev1");
    dialog->findChild<QLineEdit*>("password")->setText(AppWorld::kPassword);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  auto app = w.start();
  QVERIFY(app);
  QVERIFY(!frameShownDuringLogin);
  CMainFrame* frame = app->mainFrame();
  QVERIFY(frame->isVisible());
  QCOMPARE(frame->loginLabel()->text(), QStringLiteral("Logged in as:  dev1"));
  QCOMPARE(FeatureTexts(*frame), (QStringList{"Load Ring Tones", "Download History",
                                              "Load J2ME Applications", "Preferences"}));
  QVERIFY(WaitForRequests(w.server, "history", 1, "dev1"));
  QCOMPARE(Messages(w.prompts), QStringList());
}

void StartupTest::phoneLibraryFailures() {
  struct Case {
    const char* name;
    void (*breakTable)(VeskLibraryTable&);
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"USB library", [](VeskLibraryTable& t) { t.InitializeVeskLib = FailingInitialize; }, {}},
      {"identity library",
       [](VeskLibraryTable& t) { t.VFLInitialize = FailingIdentityInitialize; },
       {text(IDS_COMM_LIBRARY_FAILED)}},
  };
  for (const Case& c : cases) {
    AppWorld w;
    w.startServices();
    g_failingTable = *vesk_library_table();
    c.breakTable(g_failingTable);
    CHubrixApp::Options options = w.options();
    options.libs = &g_failingTable;
    CHubrixApp app(options);
    QVERIFY2(!app.InitInstance(), c.name);
    QCOMPARE(Messages(w.prompts), Texts(c.messages));
    for (const Prompt& p : w.prompts.prompts()) QCOMPARE(p.caption, std::string("Tarrowby"));
    // The server was asked before the libraries; no window is left behind.
    QVERIFY(WaitForRequests(w.server, "getds", 1));
    QVERIFY(!app.mainFrame());
    for (QWidget* widget : QApplication::topLevelWidgets())
      QVERIFY2(!qobject_cast<CMainFrame*>(widget), c.name);
  }
}

int main(int argc, char** argv) {
  tarrowby::test::PrepareWebEngineBeforeApplication();
  QApplication app(argc, argv);
  StartupTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "startup_test.moc"
