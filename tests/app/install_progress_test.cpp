// Long installs in the window against a phone on a paced line: the wait display shows the
// file, a bar that moves, the bytes and the time left; Cancel (the button, Esc, or its
// accessible press) stops the install, keeps what was installed and reported, and says so
// once. Other waits look as before.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppWorld.h"
#include "loaders/CContentLoaderView.h"
#include "loaders/CJ2MELoaderView.h"
#include "loaders/LoaderTexts.h"
#include "loaders/LoaderWidgets.h"
#include "picture/WaitDialog.h"
#include "tests/loaders/TestFiles.h"

using namespace tarrowby;
using namespace tarrowby::test;
using tarrowby::WaitDialog;

namespace {

// A line fast enough for short tests, slow enough that a 100 KB file takes seconds.
PhoneOptions PacedPhone() {
  PhoneOptions o;
  o.profileText = "line_rate = 230400\n";
  return o;
}

std::unique_ptr<CHubrixApp> StartConnected(AppWorld& w) {
  w.server.addUser("dev1", AppWorld::kPassword, true, true);
  w.startServices();
  auto app = w.start();
  if (!app || !LoginThroughDialog(*app->mainFrame(), "dev1", AppWorld::kPassword)) return nullptr;
  if (!ClickCommand(*app->mainFrame(), kCmdConnect)) return nullptr;
  return app;
}

// The names the phone's store lists as installed.
std::vector<std::string> InstalledOn(const VirtualPhone& phone) {
  std::ifstream in(phone.storageDir() + "/index.txt");
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("\tI\t") == std::string::npos && line.find("\tU\t") == std::string::npos)
      continue;
    for (const std::string& field : {std::string("Small"), std::string("Big"), std::string("Late"),
                                     std::string("Tone"), std::string("Sky")})
      if (line.find(field) != std::string::npos) names.push_back(field);
  }
  return names;
}

// Looks at the wait display every few milliseconds while a run goes on, and acts once the
// transfer it waits for has shown enough.
class WaitWatcher {
 public:
  struct Look {
    bool visible, transfer, cancelable;
    int bar;
    QString detail, bytes, timeLeft;
  };
  WaitWatcher(WaitDialog* dialog, std::function<bool(const std::vector<Look>&)> act)
      : dialog_(dialog), act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      Look look{dialog_->isVisible(),   dialog_->transferShown(),
                dialog_->cancelable(),  dialog_->progressBar()->value(),
                dialog_->detail(),      dialog_->bytesText(),
                dialog_->timeLeftText()};
      looks_.push_back(look);
      if (!acted_ && act_ && act_(looks_)) acted_ = true;
    });
    timer_.start(20);
  }
  const std::vector<Look>& looks() const { return looks_; }
  bool acted() const { return acted_; }

 private:
  WaitDialog* dialog_;
  std::function<bool(const std::vector<Look>&)> act_;
  QTimer timer_;
  std::vector<Look> looks_;
  bool acted_ = false;
};

// Bar values seen while this file was being sent, in order, repeats left out.
std::vector<int> BarValues(const std::vector<WaitWatcher::Look>& looks, const QString& file) {
  std::vector<int> values;
  for (const auto& l : looks)
    if (l.transfer && l.detail.endsWith(file) && (values.empty() || values.back() != l.bar))
      values.push_back(l.bar);
  return values;
}

// True once the bar of this file has moved twice and a time left is shown.
bool MovedAndEstimated(const std::vector<WaitWatcher::Look>& looks, const QString& file) {
  if (BarValues(looks, file).size() < 3) return false;
  return !looks.back().timeLeft.isEmpty() && looks.back().detail.endsWith(file);
}

bool AccessiblePress(QWidget* widget) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
  if (!a || !a->actionInterface()) return false;
  const QString press = QAccessibleActionInterface::pressAction();
  if (!a->actionInterface()->actionNames().contains(press)) return false;
  a->actionInterface()->doAction(press);
  return true;
}

}  // namespace

class InstallProgressTest : public QObject {
  Q_OBJECT

 private slots:
  void cancelStopsTheInstallAfterTheBarHasMoved();
  void escAndTheAccessiblePressCancelContentInstalls();
  void otherWaitsLookAsBefore();
};

void InstallProgressTest::cancelStopsTheInstallAfterTheBarHasMoved() {
  AppWorld w(PacedPhone());
  auto app = StartConnected(w);
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();
  const std::string apps = w.settings.folder("apps");
  // Installed in this order: a small one, one of about 4 s on the line, and one after it.
  const Application small = WriteApplication(apps, "A_Small");
  const Application big = WriteApplication(apps, "B_Big", 110000);
  const Application late = WriteApplication(apps, "C_Late");
  w.prompts.queueFiles({late.jad, big.jad, small.jad});

  WaitDialog* dialog = frame.waitDialog();
  WaitWatcher watcher(dialog, [&](const std::vector<WaitWatcher::Look>& looks) {
    if (!MovedAndEstimated(looks, "B_Big.jad")) return false;
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    return true;
  });
  QTest::mouseClick(frame.applicationView()->downloadButton(), Qt::LeftButton);

  QVERIFY(watcher.acted());
  // The bar rose while the big file went, with the bytes and the time left beside it.
  const std::vector<int> values = BarValues(watcher.looks(), "B_Big.jad");
  QVERIFY2(values.size() >= 3, "the bar did not move");
  for (std::size_t i = 1; i < values.size(); ++i) QVERIFY(values[i] > values[i - 1]);
  QVERIFY(values.back() < 1000);
  bool sawBytes = false, sawTimeLeft = false, sawCancel = false;
  for (const auto& l : watcher.looks()) {
    sawBytes = sawBytes || (l.transfer && l.bytes.contains(" KB of 1"));
    sawTimeLeft = sawTimeLeft || l.timeLeft.startsWith("About ");
    sawCancel = sawCancel || l.cancelable;
  }
  QVERIFY(sawBytes);
  QVERIFY(sawTimeLeft);
  QVERIFY(sawCancel);

  // Said once; the small file installed and reported, the big one dropped, the late one never
  // sent; the view re-read the phone's directory.
  QCOMPARE(Messages(w.prompts), Texts({loader_text::kDownloadCancelled}));
  QVERIFY(WaitForRequests(w.server, "update", 1, "dev1"));
  QTest::qWait(200);
  QCOMPARE(ServerRequests(w.server, "update", "dev1"), 1);
  QCOMPARE(frame.history().GetNumEntries(), 1);
  QCOMPARE(InstalledOn(w.phone), (std::vector<std::string>{"Small"}));
  QVERIFY(w.phone.log().find("request abort -> 0 dropped B_Big.jar") != std::string::npos);
  QVERIFY(w.phone.log().find("C_Late") == std::string::npos);
  QTreeWidget* directory = frame.applicationView()->directoryList();
  QCOMPARE(directory->topLevelItemCount(), 1);
  QCOMPARE(directory->topLevelItem(0)->text(0), QStringLiteral("A_Small.jar (Installed)"));
  // The wait display is back to its plain form, and the phone takes the next install.
  QVERIFY(!dialog->isVisible());
  QVERIFY(!dialog->transferShown());
  QVERIFY(!dialog->cancelable());
  w.prompts.queueFiles({late.jad});
  QTest::mouseClick(frame.applicationView()->downloadButton(), Qt::LeftButton);
  QCOMPARE(Messages(w.prompts),
           Texts({loader_text::kDownloadCancelled, loader_text::kAllFinished}));
}

void InstallProgressTest::escAndTheAccessiblePressCancelContentInstalls() {
  AppWorld w(PacedPhone());
  auto app = StartConnected(w);
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();
  const std::string media = w.settings.folder("media");
  // About 3 s each on the line.
  std::vector<std::uint8_t> notes(9000);
  for (std::size_t i = 0; i < notes.size(); ++i) notes[i] = std::uint8_t(40 + i % 40);
  WriteBytes(media + "/Tone.mid", MakeMidiType0(notes));
  WriteBytes(media + "/Sky.gif", MakeGif(80000));

  struct Case {
    const char* feature;
    std::string file;
    QString shown;
    std::function<void(WaitDialog*)> cancel;
  };
  const Case cases[] = {
      {"Load Ring Tones", media + "/Tone.mid", "Tone.mid",
       [](WaitDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
      {"Load Wallpaper", media + "/Sky.gif", "Sky.gif",
       [](WaitDialog* d) { QVERIFY(AccessiblePress(d->cancelButton())); }},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    ClickFeature(frame, FeaturePosition(frame, c.feature));
    auto* view = qobject_cast<CContentLoaderView*>(frame.currentView());
    QVERIFY2(view, c.feature);
    w.prompts.queueFiles({c.file});
    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    WaitDialog* dialog = frame.waitDialog();
    WaitWatcher watcher(dialog, [&](const std::vector<WaitWatcher::Look>& looks) {
      if (BarValues(looks, c.shown).size() < 2) return false;
      c.cancel(dialog);
      return true;
    });
    QTest::mouseClick(view->downloadButton(), Qt::LeftButton);
    QVERIFY2(watcher.acted(), c.feature);
    expected.push_back(loader_text::kDownloadCancelled);
    QCOMPARE(Messages(w.prompts), Texts(expected));
    // The stopped file stays at the top of the download list, for a later try.
    QCOMPARE(view->downloadList()->topLevelItemCount(), 1);
  }
  QCOMPARE(ServerRequests(w.server, "update"), 0);
  QVERIFY(InstalledOn(w.phone).empty());
}

void InstallProgressTest::otherWaitsLookAsBefore() {
  AppWorld w(PacedPhone());
  w.server.addUser("dev1", AppWorld::kPassword, true, true);
  w.startServices();
  auto app = w.start();
  QVERIFY(app);
  CMainFrame& frame = *app->mainFrame();
  QVERIFY(LoginThroughDialog(frame, "dev1", AppWorld::kPassword));
  WaitWatcher watcher(frame.waitDialog(), nullptr);
  QVERIFY(ClickCommand(frame, kCmdConnect));
  QTRY_VERIFY(frame.phoneLink().IsConnected() == 1);
  QVERIFY(ClickCommand(frame, kCmdRefresh));
  bool sawWait = false;
  for (const auto& l : watcher.looks()) {
    sawWait = sawWait || l.visible;
    QVERIFY(!l.transfer);
    QVERIFY(!l.cancelable);
  }
  QVERIFY(sawWait);
  QCOMPARE(frame.waitDialog()->size(), QSize(WaitDialog::kWidth, WaitDialog::kHeight));
}

QTEST_MAIN(InstallProgressTest)
#include "install_progress_test.moc"
