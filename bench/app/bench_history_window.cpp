// A large account in the real window: its downloads written straight into the real server's
// store, the real application logging in through its dialog and opening "Download History".
// Measured in one run, for each size asked for (100,000 and 1,000,000 downloads by default):
//   - from OK in the login dialog until the window holds the history with the right figures
//     and has shown no message (the aim: 5 s at 1,000,000);
//   - from the click on "Download History" until the page shows its phones' rows (the aims:
//     1 s at 100,000, 2 s at 1,000,000);
//   - the longest the window's event loop went without running, from the login to the page
//     shown (the aim: at most 200 ms), from a 5 ms timer;
//   - the loader's largest resident size (the aim: under 600 MB), and its web view's
//     processes beside it.
// Run under Xvfb for the real window (bench/app/run_history_window_bench.sh does).
//
//   build/bench_history_window [downloads:phones ...]   e.g. 100000:50 1000000:500
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <QtWebEngineWidgets/QWebEngineView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/LargeAccount.h"
#include "history/CHistoryView.h"
#include "tests/app/AppWorld.h"
#include "tests/support/page/PageScript.h"
#include "tests/support/page/WebEngineMain.h"

namespace {

using namespace tarrowby;
using namespace tarrowby::test;

long ResidentKb(const std::string& statusPath) {
  std::ifstream status(statusPath);
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The resident size of the processes this one started (the web view's), in kB.
long ChildrenResidentKb() {
  long total = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // pid (comm) state ppid ...: the parent is the second field after the name.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
    // The web view's helper is started by a zygote that is itself our child.
    if (std::to_string(parent) == self) {
      total += ResidentKb((entry.path() / "status").string());
      const std::string child = entry.path().filename().string();
      for (const auto& grand : std::filesystem::directory_iterator("/proc")) {
        std::ifstream gstat(grand.path() / "stat");
        std::string gtext;
        if (!std::getline(gstat, gtext)) continue;
        const auto gclose = gtext.rfind(')');
        long gparent = 0;
        if (gclose == std::string::npos ||
            std::sscanf(gtext.c_str() + gclose + 1, " %c %ld", &state, &gparent) != 2)
          continue;
        if (std::to_string(gparent) == child)
          total += ResidentKb((grand.path() / "status").string());
      }
    }
  }
  return total;
}

// The longest time the event loop went without running a 5 ms timer.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout,
                     [this] { longest_ = std::max(longest_, since_.restart()); });
  }
  void start() {
    longest_ = 0;
    since_.start();
    timer_.start();
  }
  qint64 longest() const { return std::max(longest_, since_.elapsed()); }
  qint64 stop() {
    timer_.stop();
    return std::max(longest_, since_.elapsed());
  }

 private:
  QTimer timer_;
  QElapsedTimer since_;
  qint64 longest_ = 0;
};

struct Figures {
  long downloads = 0;
  long phones = 0;
  double loginSeconds = -1;
  double pageSeconds = -1;
  qint64 longestStallMs = -1;  // from OK to the page shown
  qint64 loginStallMs = -1;    // of which from OK to the history held
  long loaderPeakKb = 0;
  long webViewKb = 0;
  bool figuresRight = false;
  std::vector<std::string> messages;
};

bool RunOne(Figures& f) {
  constexpr const char* kUser = "dev1";
  AppWorld w;
  w.server.addUser(kUser, AppWorld::kPassword, true, true, static_cast<int>(f.phones));
  const auto filling = std::chrono::steady_clock::now();
  bench::FillLargeAccount(w.server.dbPath(), kUser, f.downloads, f.phones);
  std::printf("  store filled with %ld downloads over %ld phones in %.1f s\n", f.downloads,
              f.phones,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - filling).count());
  w.startServices();
  auto app = w.start();
  if (!app) return false;
  CMainFrame& frame = *app->mainFrame();

  std::atomic<bool> sampling{true};
  std::atomic<long> peak{0};
  std::thread sampler([&] {
    while (sampling) {
      peak = std::max(peak.load(), ResidentKb("/proc/self/status"));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  Heartbeat heartbeat;
  QElapsedTimer sinceOk;
  whenModal<CLoginDlg>([&](CLoginDlg* dialog) {
    dialog->findChild<QLineEdit*>("userName")->setText(kUser);
    dialog->findChild<QLineEdit*>("password")->setText(AppWorld::kPassword);
    heartbeat.start();
    sinceOk.start();
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  if (!ClickCommand(frame, kCmdLogin)) return false;
  QElapsedTimer patience;
  patience.start();
  while (frame.history().GetNumEntries() != f.downloads && patience.elapsed() < 60000)
    QTest::qWait(5);
  f.loginSeconds = sinceOk.elapsed() / 1000.0;
  f.figuresRight = frame.history().GetNumEntries() == f.downloads &&
                   frame.history().GetPhoneCount() == f.phones &&
                   frame.history().GetPhoneLimit() == f.phones;
  for (const auto& m : w.prompts.messages()) f.messages.push_back(m);
  for (const auto& m : w.dialogPrompts.messages()) f.messages.push_back(m);

  f.loginStallMs = heartbeat.longest();
  QElapsedTimer sinceClick;
  sinceClick.start();
  ClickFeature(frame, FeaturePosition(frame, "Download History"));
  CHistoryView* view = frame.historyView();
  const bool shown = view && HistoryPageShows(view->browser(), static_cast<int>(f.phones));
  f.pageSeconds = shown ? sinceClick.elapsed() / 1000.0 : -1;
  f.longestStallMs = heartbeat.stop();
  f.figuresRight = f.figuresRight && view &&
                   view->numDownloadsText() == QString::number(f.downloads) &&
                   view->phonesUsedText() == QString::number(f.phones);
  sampling = false;
  sampler.join();
  f.loaderPeakKb = peak;
  f.webViewKb = ChildrenResidentKb();
  app->ExitInstance();
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  tarrowby::test::PrepareWebEngineBeforeApplication();
  QApplication app(argc, argv);
  std::vector<std::pair<long, long>> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto colon = arg.find(':');
    if (colon == std::string::npos) continue;
    sizes.emplace_back(std::stol(arg.substr(0, colon)), std::stol(arg.substr(colon + 1)));
  }
  if (sizes.empty()) sizes = {{100000, 50}, {1000000, 500}};
  std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
  bool ok = true;
  for (auto [downloads, phones] : sizes) {
    Figures f;
    f.downloads = downloads;
    f.phones = phones;
    std::printf("== %ld downloads over %ld phones\n", downloads, phones);
    const bool ran = RunOne(f);
    std::printf("  login, OK to the history held:  %.2f s  [<= 5 s at 1,000,000]\n",
                f.loginSeconds);
    std::printf("  figures right:                  %s; messages shown: %zu\n",
                f.figuresRight ? "yes" : "NO", f.messages.size());
    for (const auto& m : f.messages) std::printf("    message: %s\n", m.c_str());
    std::printf(
        "  Download History, click to rows: %.2f s  [<= 1 s at 100,000, <= 2 s at "
        "1,000,000]\n",
        f.pageSeconds);
    std::printf(
        "  longest the window did not answer: %lld ms  [<= 200 ms] (before the click: "
        "%lld ms)\n",
        static_cast<long long>(f.longestStallMs), static_cast<long long>(f.loginStallMs));
    std::printf(
        "  loader's largest resident size: %ld MB  [< 600 MB]; web view's processes: "
        "%ld MB\n",
        f.loaderPeakKb / 1024, f.webViewKb / 1024);
    ok = ok && ran && f.figuresRight && f.messages.empty();
  }
  return ok ? 0 : 1;
}
