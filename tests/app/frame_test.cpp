// The main window, driven as a user drives it: the real application brought up against the real
// developer server (TLS on loopback) and the virtual phone (a pseudo-terminal), its toolbar
// buttons and feature items clicked, its dialogs answered. Checks what needs the window: the
// login dialog's failures, connect, disconnect and refresh on the views, the counted wait
// display, the views behind the items (the history view among them), the keyboard, unplugging
// and the layout kept from one start to the next. The flows that need no widgets are checked
// over a surface of plain values in frame_flows_test.cpp.
#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "AppWorld.h"
#include "app/CDeviceWatcher.h"
#include "common/RevealText.h"
#include "history/CHistoryView.h"
#include "loaders/CJ2MELoaderView.h"
#include "loaders/CMidiLoaderView.h"
#include "loaders/CWallpaperLoaderView.h"
#include "loaders/LoaderTexts.h"
#include "loaders/LoaderWidgets.h"
#include "prefs/CPrefsView.h"
#ifndef Q_MOC_RUN  // moc cannot read the table's generated enum
#include "common/StringTable.h"
#endif
#include "phone/PhoneIdentity.h"
#include "picture/WaitDialog.h"
#include "siteclient/CookieJar.h"
#include "tests/support/page/PageScript.h"
#include "tests/support/page/WebEngineMain.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

constexpr int kPatienceMs = 30000;  // a guard against hanging, not a speed target

const QStringList kLoggedOutFeatures{"Load J2ME Applications", "Preferences"};
const std::string kAllFinished = loader_text::kAllFinished;

QString FieldText(const QWidget* view, const char* name) {
  const auto* label = view->findChild<QLabel*>(QString::fromUtf8(name));
  return label ? label->text() : QStringLiteral("<no field %1>").arg(QString::fromUtf8(name));
}

QStringList Rows(const QTreeWidget* list, int column = 0) {
  QStringList rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) rows << list->topLevelItem(i)->text(column);
  return rows;
}

// The sample content of the demo, made by the program the demo makes it with.
std::string MakeSamples(const std::string& folder) {
  const QString program = qEnvironmentVariable("TARROWBY_BIN_DIR") + "/tarrowby-samples";
  if (QProcess::execute(program, {QString::fromStdString(folder)}) != 0) return {};
  return folder;
}

// Downloads reported to the server for an account, as a loader reports them.
void ReportDownloads(const AppWorld& w, const std::string& user,
                     const std::vector<std::tuple<std::string, std::string, int>>& downloads) {
  CookieJar cookies;
  ScriptedPrompter prompts;
  ServerContext context;
  context.siteUrl = w.server.siteUrl();
  context.caFile = w.server.caFile();
  context.cookies = &cookies;
  context.prompter = &prompts;
  {
    ServerConnection login(context);
    AccountRights rights;
    QVERIFY(login.Open() == 1 && login.Login(user, AppWorld::kPassword, rights) == 1);
  }
  for (const auto& [imei, file, size] : downloads) {
    PhoneIdentity phone{};
    setSlot(phone.imei, imei);
    ServerConnection report(context);
    QVERIFY(report.Open() == 1);
    QCOMPARE(report.ReportUpdate(phone, user, file, size), 1);
  }
}

// The application started against the world and dev1 logged in through the login dialog;
// null, with a warning that names the step, when either fails.
std::unique_ptr<CHubrixApp> StartLoggedIn(AppWorld& w) {
  auto app = w.start();
  if (!app) {
    qWarning("the application did not start");
    return nullptr;
  }
  if (!LoginThroughDialog(*app->mainFrame(), "dev1", AppWorld::kPassword)) {
    qWarning("dev1 could not log in through the dialog");
    return nullptr;
  }
  return app;
}

// The application started with dev1 (every right) added to the server and the services
// started first; not logged in.
std::unique_ptr<CHubrixApp> ServeDev1AndStart(AppWorld& w) {
  w.server.addUser("dev1", AppWorld::kPassword, true, true);
  w.startServices();
  return w.start();
}

// The same, with dev1 logged in.
std::unique_ptr<CHubrixApp> ServeDev1AndStartLoggedIn(AppWorld& w) {
  w.server.addUser("dev1", AppWorld::kPassword, true, true);
  w.startServices();
  return StartLoggedIn(w);
}

}  // namespace

class FrameTest : public QObject {
  Q_OBJECT

 private slots:
  void failedLoginsLeaveTheFrameAsItWas();
  void cancelledLoginSendsNothing();
  void connectDisconnectAndRefresh();
  void samplesInstallFromEveryLoader();
  void featureClicksMakeEachViewOnceAndKeepIt();
  void theFeaturesAndTheToolbarNeedNoMouse();
  void historyViewInTheFrame();
  void waitDisplayNests();
  void postedLogoutRunsAfterTheHandler();
  void closingDisconnectsAndKeepsTheLayout();
  void unplugIsNoticedAndThePhoneConnectsAgain();
  void hangUpDuringARequestIsNoticedAfterIt();
};

void FrameTest::failedLoginsLeaveTheFrameAsItWas() {
  AppWorld w;
  w.server.addUser("dev1", AppWorld::kPassword, true, true);
  w.server.addUser("locked", AppWorld::kPassword, true, true);
  w.server.addUser("off", AppWorld::kPassword, true, true);
  w.server.runCommand({"user", "set", "off", "--disable"});
  w.startServices();
  // Wrong passwords lock an account.
  {
    CookieJar cookies;
    ScriptedPrompter quiet;
    ServerContext context;
    context.siteUrl = w.server.siteUrl();
    context.caFile = w.server.caFile();
    context.cookies = &cookies;
    context.prompter = &quiet;
    int result = 0;
    for (int attempt = 0; attempt < 10 && result != -3; ++attempt) {
      ServerConnection connection(context);
      AccountRights rights;
      QVERIFY(connection.Open() == 1);
      result = connection.Login("locked", "guess " + std::to_string(attempt), rights);
    }
    QCOMPARE(result, -3);
  }
  auto app = w.start();
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();

  struct Case {
    const char* what;
    std::string user, password;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"wrong password", "dev1", "not it", RevealText(Protected::LoginMessageBadPassword)},
      {"unknown user", "nobody", AppWorld::kPassword,
       RevealText(Protected::LoginMessageUnknownUser)},
      {"locked account", "locked", AppWorld::kPassword, RevealText(Protected::LoginMessageLocked)},
      {"disabled account", "off", AppWorld::kPassword, RevealText(Protected::LoginMessageDisabled)},
      {"no answer", "dev1", AppWorld::kPassword, RevealText(Protected::LoginMessageNoAnswer)},
  };
  for (const Case& c : cases) {
    if (c.what == std::string("no answer")) w.server.stop();
    w.dialogPrompts.clearPrompts();
    QVERIFY2(LoginThroughDialog(frame, c.user, c.password), c.what);
    // The dialog's one message, with the program's caption; nothing else changed.
    const auto shown = w.dialogPrompts.prompts();
    QCOMPARE(int(shown.size()), 1);
    QCOMPARE(shown[0].text, c.message);
    QCOMPARE(shown[0].caption, std::string("Tarrowby"));
    QCOMPARE(FeatureTexts(frame), kLoggedOutFeatures);
    QCOMPARE(frame.loginLabel()->text(), QStringLiteral("Logged in as:  not logged in"));
    QCOMPARE(VisibleCommands(frame), (QStringList{"Login", "Connect To Phone", "About", "Exit"}));
    QCOMPARE(frame.flows().userName(), std::string());
    QCOMPARE(frame.flows().historyStale(), 0);
  }
  QCOMPARE(ServerRequests(w.server, "history"), 0);

  // Still logged out: the phone link refuses to connect.
  w.prompts.clearPrompts();
  QVERIFY(ClickCommand(frame, kCmdConnect));
  QCOMPARE(Messages(w.prompts),
           Texts(std::vector<std::string>{RevealText(Protected::NotLoggedInMessage)}));
  QCOMPARE(frame.phoneLabel()->text(), QStringLiteral("Phone:  Not connected"));
  QCOMPARE(VisibleCommands(frame), (QStringList{"Login", "Connect To Phone", "About", "Exit"}));
}

void FrameTest::cancelledLoginSendsNothing() {
  AppWorld w;
  auto app = ServeDev1AndStart(w);
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();

  QVERIFY(LoginThroughDialog(frame, "dev1", AppWorld::kPassword, /*cancel=*/true));
  // getds reached the server at start; give a login that should not exist time to show.
  QVERIFY(WaitForRequests(w.server, "getds", 1));
  QTest::qWait(200);
  QCOMPARE(ServerRequests(w.server, "login"), 0);
  QCOMPARE(FeatureTexts(frame), kLoggedOutFeatures);
  QCOMPARE(frame.loginLabel()->text(), QStringLiteral("Logged in as:  not logged in"));
  QVERIFY(w.dialogPrompts.prompts().empty());
}

void FrameTest::connectDisconnectAndRefresh() {
  AppWorld w;
  auto app = ServeDev1AndStartLoggedIn(w);
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();
  // A ring tone view that exists before the connect follows the phone too.
  ClickFeature(frame, FeaturePosition(frame, "Load Ring Tones"));
  QVERIFY(frame.ringToneView());
  CJ2MELoaderView* apps = frame.applicationView();
  QCOMPARE(FieldText(apps, "field1015"), QStringLiteral("Unknown"));

  QVERIFY(ClickCommand(frame, kCmdConnect));
  QCOMPARE(Messages(w.prompts), QStringList());
  QCOMPARE(frame.phoneLabel()->text(), QStringLiteral("Phone:  Connected to phone"));
  QCOMPARE(VisibleCommands(frame), (QStringList{"Logout", "Disconnect From Phone",
                                                "Refresh Phone Directory", "About", "Exit"}));
  QCOMPARE(frame.flows().phoneConnected(), 1);
  QVERIFY(frame.phoneLink().IsConnected());
  QCOMPARE(frame.waitDepth(), 0);
  QVERIFY(frame.frameEnabled());
  // The views show the phone's figures (the virtual phone's default profile).
  QCOMPARE(FieldText(apps, "field1015"), QStringLiteral("02.10.05"));
  QCOMPARE(FieldText(apps, "field1013"), QStringLiteral("MIDP-1.0"));
  QVERIFY(FieldText(apps, "field1019").endsWith("KBytes"));
  QCOMPARE(FieldText(frame.ringToneView(), "field1016"), FieldText(apps, "field1016"));
  QVERIFY(FieldText(frame.ringToneView(), "field1019").endsWith("KBytes"));

  // Install an application, change the phone behind the program's back, and refresh.
  const std::string samples = MakeSamples(w.settings.folder("samples"));
  QVERIFY(!samples.empty());
  w.prompts.queueFiles({samples + "/Skyrunner.jad"});
  ClickFeature(frame, FeaturePosition(frame, "Load J2ME Applications"));
  QTest::mouseClick(apps->downloadButton(), Qt::LeftButton);
  QCOMPARE(Messages(w.prompts), Texts(std::vector<std::string>{kAllFinished}));
  QCOMPARE(Rows(apps->directoryList()), QStringList{"Skyrunner.jar (Installed)"});
  w.phone.uninstall("Skyrunner.jar");
  QVERIFY(ClickCommand(frame, kCmdRefresh));
  QCOMPARE(Rows(apps->directoryList()), QStringList{"Skyrunner.jar (Uninstalled)"});
  QCOMPARE(frame.phoneLabel()->text(), QStringLiteral("Phone:  Connected to phone"));

  QVERIFY(ClickCommand(frame, kCmdDisconnect));
  QCOMPARE(frame.phoneLabel()->text(), QStringLiteral("Phone:  Not connected"));
  QCOMPARE(VisibleCommands(frame), (QStringList{"Logout", "Connect To Phone", "About", "Exit"}));
  QCOMPARE(frame.flows().phoneConnected(), 0);
  QVERIFY(!frame.phoneLink().IsConnected());
  QCOMPARE(Rows(apps->directoryList()), QStringList{});
  for (const char* field : {"field1019", "field1021", "field1020", "field1022", "field1015",
                            "field1016", "field1014", "field1013"})
    QCOMPARE(FieldText(apps, field), QStringLiteral("Unknown"));
  QCOMPARE(FieldText(frame.ringToneView(), "field1019"), QStringLiteral("Unknown"));

  // The toggle connects again.
  QVERIFY(ClickCommand(frame, kCmdConnect));
  QCOMPARE(frame.phoneLabel()->text(), QStringLiteral("Phone:  Connected to phone"));
  QCOMPARE(Rows(apps->directoryList()), QStringList{"Skyrunner.jar (Uninstalled)"});
}

void FrameTest::samplesInstallFromEveryLoader() {
  AppWorld w;
  w.server.addUser("dev1", AppWorld::kPassword, true, true);
  w.startServices();
  const std::string samples = MakeSamples(w.settings.folder("samples"));
  QVERIFY(!samples.empty());
  // The wallpaper fits what the wallpaper view asks for: 120x160 and at most 16000 bytes.
  const QImage wallpaper(QString::fromStdString(samples + "/Harbour.gif"));
  QCOMPARE(wallpaper.size(), QSize(120, 160));
  QVERIFY(QFileInfo(QString::fromStdString(samples + "/Harbour.gif")).size() <= 16000);
  auto app = StartLoggedIn(w);
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();
  QVERIFY(ClickCommand(frame, kCmdConnect));
  const QString freeDataBefore = FieldText(frame.applicationView(), "field1021");
  const QString freeProgBefore = FieldText(frame.applicationView(), "field1022");

  // Two applications at once, from the application loader.
  w.prompts.queueFiles({samples + "/Tiles.jad", samples + "/Skyrunner.jad"});
  QTest::mouseClick(frame.applicationView()->downloadButton(), Qt::LeftButton);
  QCOMPARE(Rows(frame.applicationView()->directoryList()),
           (QStringList{"Skyrunner.jar (Installed)", "Tiles.jar (Installed)"}));
  QVERIFY(FieldText(frame.applicationView(), "field1022") != freeProgBefore);

  // A ring tone and a wallpaper, each added to its view's list and downloaded.
  struct Content {
    const char* feature;
    std::string file;
  };
  const Content contents[] = {{"Load Ring Tones", samples + "/Chime.mid"},
                              {"Load Wallpaper", samples + "/Harbour.gif"}};
  for (const Content& c : contents) {
    ClickFeature(frame, FeaturePosition(frame, c.feature));
    auto* view = qobject_cast<CContentLoaderView*>(frame.currentView());
    QVERIFY2(view, c.feature);
    w.prompts.queueFiles({c.file});
    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    QCOMPARE(view->downloadList()->topLevelItemCount(), 1);
    QTest::mouseClick(view->downloadButton(), Qt::LeftButton);
  }
  QCOMPARE(Messages(w.prompts),
           Texts((std::vector<std::string>{kAllFinished, kAllFinished, kAllFinished})));
  QVERIFY(FieldText(frame.wallpaperView(), "field1021") != freeDataBefore);
  // Every download was reported to the server and counted in the account's history.
  QVERIFY(WaitForRequests(w.server, "update", 4, "dev1"));
  QCOMPARE(frame.history().GetNumEntries(), 4);
  QVERIFY(w.phone.waitForLog("Chime"));
  QVERIFY(w.phone.waitForLog("Harbour.gif"));
}

void FrameTest::featureClicksMakeEachViewOnceAndKeepIt() {
  AppWorld w;
  auto app = ServeDev1AndStart(w);
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();

  // Preferences: made on first selection, then kept; it shows the settings in use.
  ClickFeature(frame, 1);
  CPrefsView* prefs = frame.prefsView();
  QVERIFY(prefs);
  QCOMPARE(frame.currentView(), static_cast<QWidget*>(prefs));
  // The COM list names what each port is; the number leads.
  QCOMPARE(QString::fromStdString(prefs->readControls().comText),
           QString::fromStdString("COM3 \u2014 Link: " + w.phone.devicePath()));
  ClickFeature(frame, 0);
  QCOMPARE(frame.currentView(), static_cast<QWidget*>(frame.applicationView()));
  ClickFeature(frame, 1);
  QCOMPARE(frame.prefsView(), prefs);

  // The account's views, after a login, the same way.
  QVERIFY(LoginThroughDialog(frame, "dev1", AppWorld::kPassword));
  ClickFeature(frame, 0);
  QVERIFY(frame.ringToneView());
  QCOMPARE(frame.currentView(), static_cast<QWidget*>(frame.ringToneView()));
  ClickFeature(frame, 1);
  CWallpaperLoaderView* wallpaper = frame.wallpaperView();
  QVERIFY(wallpaper);
  QCOMPARE(frame.currentView(), static_cast<QWidget*>(wallpaper));
  ClickFeature(frame, 1);
  QCOMPARE(frame.wallpaperView(), wallpaper);
  QCOMPARE(frame.currentView(), static_cast<QWidget*>(wallpaper));
  ClickFeature(frame, FeaturePosition(frame, "Preferences"));
  QCOMPARE(frame.prefsView(), prefs);
  QCOMPARE(frame.currentView(), static_cast<QWidget*>(prefs));
}

void FrameTest::theFeaturesAndTheToolbarNeedNoMouse() {
  AppWorld w;
  auto app = ServeDev1AndStart(w);
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();
  QListWidget* list = frame.featureBar()->list();
  const int prefsAt = FeaturePosition(frame, "Preferences");
  QVERIFY(prefsAt > 0);

  // The arrow keys move the focus only; Enter and Space open the item in focus.
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  QCOMPARE(list->currentRow(), prefsAt);
  QCOMPARE(frame.currentView(), static_cast<QWidget*>(frame.applicationView()));
  QCOMPARE(frame.featureBar()->markedItem(), 0);
  QTest::keyClick(list, Qt::Key_Return);
  QVERIFY(frame.prefsView());
  QCOMPARE(frame.currentView(), static_cast<QWidget*>(frame.prefsView()));
  QCOMPARE(frame.featureBar()->markedItem(), prefsAt);
  QTest::keyClick(list, Qt::Key_Up);
  QCOMPARE(frame.currentView(), static_cast<QWidget*>(frame.prefsView()));
  QTest::keyClick(list, Qt::Key_Space);
  QCOMPARE(frame.currentView(), static_cast<QWidget*>(frame.applicationView()));
  QCOMPARE(frame.flows().currentFeature(), 0);

  // An assistive tool's action on an item does what a click does.
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(list);
  QVERIFY(bar);
  QAccessibleInterface* item = nullptr;
  for (int i = 0; i < bar->childCount(); ++i)
    if (bar->child(i) && bar->child(i)->text(QAccessible::Name) == QStringLiteral("Preferences"))
      item = bar->child(i);
  QVERIFY(item);
  QAccessibleActionInterface* actions = item->actionInterface();
  QVERIFY(actions);
  QVERIFY(!actions->actionNames().isEmpty());
  actions->doAction(actions->actionNames().first());
  QCOMPARE(frame.currentView(), static_cast<QWidget*>(frame.prefsView()));
  QCOMPARE(frame.flows().currentFeature(), prefsAt);

  // Tab reaches the shown toolbar buttons, and Space presses the one in focus.
  QAction* about = frame.commandAction(kCmdAbout);
  QVERIFY(about);
  QWidget* button = frame.toolbar()->widgetForAction(about);
  QVERIFY(button);
  QVERIFY(button->focusPolicy() & Qt::TabFocus);
  bool shown = false;
  whenModal<QDialog>([&](QDialog* dialog) {
    shown = dialog->windowTitle() == QStringLiteral("About Tarrowby");
    QTest::keyClick(dialog, Qt::Key_Return);  // its OK is the default button
  });
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Space);
  QTRY_VERIFY(shown);
  QTRY_VERIFY(!QApplication::activeModalWidget());
}

void FrameTest::historyViewInTheFrame() {
  AppWorld w;
  w.server.addUser("dev1", AppWorld::kPassword, true, true, /*phoneLimit=*/4);
  w.startServices();
  ReportDownloads(w, "dev1",
                  {{"351234567890120", "Skyrunner", 1200},
                   {"351234567890120", "Tiles", 800},
                   {"490154203237518", "Chime.mid", 301}});
  auto app = StartLoggedIn(w);
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();
  QCOMPARE(frame.history().GetPhoneCount(), 2);
  const int historyItem = FeaturePosition(frame, "Download History");
  ClickFeature(frame, historyItem);
  CHistoryView* view = frame.historyView();
  QVERIFY(view);
  QCOMPARE(frame.currentView(), static_cast<QWidget*>(view));
  // The first selection renders from the model that the login filled; nothing is fetched.
  QVERIFY(HistoryPageShows(view->browser(), 2));
  QCOMPARE(view->phoneLimitText(), QStringLiteral("4"));
  QCOMPARE(view->phonesUsedText(), QStringLiteral("2"));
  QCOMPARE(view->numDownloadsText(), QStringLiteral("3"));
  QCOMPARE(ServerRequests(w.server, "history", "dev1"), 1);

  // Switching back renders the page again (a login has made it stale): a download reported
  // since, fetched by the next login, appears.
  QSignalSpy written(view, &CHistoryView::pageWritten);
  ClickFeature(frame, FeaturePosition(frame, "Load J2ME Applications"));
  ReportDownloads(w, "dev1", {{"356938035643809", "Harbour.gif", 5000}});
  QVERIFY(ClickCommand(frame, kCmdLogout));
  QVERIFY(LoginThroughDialog(frame, "dev1", AppWorld::kPassword));
  ClickFeature(frame, FeaturePosition(frame, "Download History"));
  QCOMPARE(frame.historyView(), view);
  QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, kPatienceMs);
  QVERIFY(HistoryPageShows(view->browser(), 3));
  QCOMPARE(view->phonesUsedText(), QStringLiteral("3"));
  QCOMPARE(view->numDownloadsText(), QStringLiteral("4"));

  // A refresh that fails says why and keeps the last good history: its page and figures.
  w.server.stop();
  w.prompts.clearPrompts();
  QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
  QCOMPARE(Messages(w.prompts),
           Texts(std::vector<std::string>{text(IDS_HISTORY_SERVER_UNREACHABLE)}));
  QVERIFY(HistoryPageShows(view->browser(), 3));
  QCOMPARE(view->phoneLimitText(), QStringLiteral("4"));
  QCOMPARE(view->phonesUsedText(), QStringLiteral("3"));
  QCOMPARE(view->numDownloadsText(), QStringLiteral("4"));
  QCOMPARE(frame.waitDepth(), 0);
  QVERIFY(frame.frameEnabled());
}

void FrameTest::waitDisplayNests() {
  AppWorld w;
  w.startServices();
  auto app = w.start();
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();
  WaitDialog* dialog = frame.waitDialog();

  struct Step {
    const char* call;
    int depth;
    bool shown;
  };
  const Step steps[] = {
      {"end", 0, false},  // at depth 0: nothing
      {"begin", 1, true}, {"begin", 2, true}, {"end", 1, true},  {"end", 0, false},
      {"end", 0, false},  {"begin", 1, true}, {"end", 0, false},
  };
  for (const Step& s : steps) {
    if (s.call == std::string("begin"))
      frame.beginWait();
    else
      frame.endWait();
    QCOMPARE(frame.waitDepth(), s.depth);
    QCOMPARE(dialog->isVisible(), s.shown);
    QCOMPARE(frame.frameEnabled(), !s.shown);
  }

  // A worker's calls are carried out on the window's thread; the window stays usable for
  // the message boxes a worker shows meanwhile.
  std::atomic<int> stage{0};
  std::thread worker([&] {
    frame.beginWait();
    frame.setWaitDetail("Installing 1 of 2");
    stage = 1;
    while (stage != 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    frame.endWait();
    stage = 3;
  });
  QTRY_COMPARE_WITH_TIMEOUT(stage.load(), 1, kPatienceMs);
  QVERIFY(dialog->isVisible());
  QCOMPARE(dialog->detail(), QStringLiteral("Installing 1 of 2"));
  QVERIFY(!frame.frameEnabled());
  QVERIFY(frame.isEnabled());
  // Centred over the frame.
  QVERIFY(qAbs(dialog->frameGeometry().center().x() - frame.frameGeometry().center().x()) <= 2);
  // The frame cannot be closed while the wait is up.
  QVERIFY(!frame.close());
  QVERIFY(frame.isVisible());
  stage = 2;
  QTRY_COMPARE_WITH_TIMEOUT(stage.load(), 3, kPatienceMs);
  worker.join();
  QVERIFY(!dialog->isVisible());
  QCOMPARE(dialog->detail(), QString());
  QVERIFY(frame.frameEnabled());
}

void FrameTest::postedLogoutRunsAfterTheHandler() {
  AppWorld w;
  auto app = ServeDev1AndStartLoggedIn(w);
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();

  LoaderFrame& loaderFrame = frame;
  loaderFrame.PostLogout();
  // Still logged in until the handler that posted it has returned to the event loop.
  QCOMPARE(frame.flows().userName(), std::string("dev1"));
  QTRY_COMPARE_WITH_TIMEOUT(frame.flows().userName(), std::string(), kPatienceMs);
  QCOMPARE(FeatureTexts(frame), kLoggedOutFeatures);
  QCOMPARE(frame.loginLabel()->text(), QStringLiteral("Logged in as:  not logged in"));
}

void FrameTest::closingDisconnectsAndKeepsTheLayout() {
  AppWorld w;
  w.server.addUser("dev1", AppWorld::kPassword, true, true);
  w.startServices();
  QSize size;
  {
    auto app = StartLoggedIn(w);
    QVERIFY(app);
    CMainFrame& frame = *app->mainFrame();
    QVERIFY(ClickCommand(frame, kCmdConnect));
    frame.addToolBar(Qt::LeftToolBarArea, frame.toolbar());
    frame.resize(720, 530);
    QCoreApplication::processEvents();
    size = frame.size();

    QVERIFY(ClickCommand(frame, kCmdExit));
    QVERIFY(!frame.isVisible());
    QVERIFY(!frame.phoneLink().IsConnected());
    QCOMPARE(frame.phoneLabel()->text(), QStringLiteral("Phone:  Not connected"));
    QVERIFY(w.phone.waitForLog("request end -> 0"));
    app->ExitInstance();
  }
  // The next start puts the bars and the window back as they were left.
  auto again = w.start();
  QVERIFY(again);
  CMainFrame& frame = *again->mainFrame();
  QCOMPARE(frame.toolBarArea(frame.toolbar()), Qt::LeftToolBarArea);
  QCOMPARE(frame.size(), size);
}

int main(int argc, char** argv) {
  tarrowby::test::PrepareWebEngineBeforeApplication();
  QApplication app(argc, argv);
  FrameTest test;
  return QTest::qExec(&test, argc, argv);
}

namespace {

// How many of the prompter's messages are this text.
int Count(const ScriptedPrompter& prompter, const std::string& text) {
  int n = 0;
  for (const std::string& m : prompter.messages()) n += m == text ? 1 : 0;
  return n;
}

// Waits until the phone pane says "Not connected"; the milliseconds it took, or -1.
qint64 WaitUntilNotConnected(CMainFrame& frame, int patienceMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (frame.phoneLabel()->text() != QStringLiteral("Phone:  Not connected")) {
    if (timer.elapsed() > patienceMs) return -1;
    QTest::qWait(5);
  }
  return timer.elapsed();
}

}  // namespace

void FrameTest::unplugIsNoticedAndThePhoneConnectsAgain() {
  AppWorld w;
  auto app = ServeDev1AndStartLoggedIn(w);
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();
  const std::string unplugged = text(IDS_PHONE_UNPLUGGED);
  const std::string link = w.phone.portsDir() + "/COM" + std::to_string(AppWorld::kPhonePort);
  std::string device;

  struct Way {
    const char* name;
    std::function<void()> pull;
    std::function<void()> plugBack;
  };
  const Way ways[] = {
      {"the port removed",
       [&] {
         device = w.phone.devicePath();
         std::filesystem::remove(link);
       },
       [&] { std::filesystem::create_symlink(device, link); }},
      {"the phone ended", [&] { w.phone.stop(); }, [&] { w.phone.start(); }},
  };
  for (const Way& way : ways) {
    QVERIFY2(ClickCommand(frame, kCmdConnect), way.name);
    QCOMPARE(frame.phoneLabel()->text(), QStringLiteral("Phone:  Connected to phone"));
    const int before = Count(w.prompts, unplugged);

    way.pull();
    const qint64 took = WaitUntilNotConnected(frame);
    QVERIFY2(took >= 0 && took < 2000, way.name);
    // One message, and no second one while the phone stays away.
    QTest::qWait(3 * frame.deviceWatcher()->intervalMs());
    QCOMPARE(Count(w.prompts, unplugged), before + 1);
    QCOMPARE(w.prompts.messages().back(), unplugged);
    QCOMPARE(VisibleCommands(frame), (QStringList{"Logout", "Connect To Phone", "About", "Exit"}));
    QVERIFY(!frame.phoneLink().IsConnected());
    QCOMPARE(FieldText(frame.applicationView(), "field1015"), QStringLiteral("Unknown"));
    QCOMPARE(frame.waitDepth(), 0);
    QVERIFY(frame.frameEnabled());

    // The window stays usable: back in, it connects again.
    way.plugBack();
    QVERIFY2(ClickCommand(frame, kCmdConnect), way.name);
    QCOMPARE(frame.phoneLabel()->text(), QStringLiteral("Phone:  Connected to phone"));
    QVERIFY(ClickCommand(frame, kCmdDisconnect));
    QCOMPARE(Count(w.prompts, unplugged), before + 1);
  }
}

void FrameTest::hangUpDuringARequestIsNoticedAfterIt() {
  AppWorld w;
  auto app = ServeDev1AndStartLoggedIn(w);
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();
  QVERIFY(ClickCommand(frame, kCmdConnect));

  // The phone drops the line while it reads the directory (and comes back on a new line).
  w.phone.setFaults("dir hangup once\n");
  QVERIFY(ClickCommand(frame, kCmdRefresh));
  QVERIFY(w.phone.waitForLog("hang-up"));
  const qint64 took = WaitUntilNotConnected(frame);
  QVERIFY2(took >= 0 && took < 2000, qPrintable(Messages(w.prompts).join("|")));
  QTest::qWait(3 * frame.deviceWatcher()->intervalMs());
  QCOMPARE(Messages(w.prompts), Texts(std::vector<std::string>{text(IDS_PHONE_UNPLUGGED)}));
  QVERIFY(!frame.phoneLink().IsConnected());
  QCOMPARE(VisibleCommands(frame), (QStringList{"Logout", "Connect To Phone", "About", "Exit"}));

  // The phone is back on its new line.
  QVERIFY(ClickCommand(frame, kCmdConnect));
  QCOMPARE(frame.phoneLabel()->text(), QStringLiteral("Phone:  Connected to phone"));
}

#include "frame_test.moc"
