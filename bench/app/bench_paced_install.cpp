// A 256 KiB application installed on a virtual phone paced at 460,800 bit/s, in the window
// (offscreen, through the application view's Download button) and on the command line
// (tarrowby-cli as a script runs it), against the same installs on an unpaced phone in the
// same run: those measure the fixed costs (login, connect, report, directory), so the paced
// time should be the line time within 20% plus them. While the window's paced install runs,
// its progress drawn, the program also takes the window process's processor time (all its
// threads: interface, animation, phone library) over the wall time; aim: at most 2% of a core.
#include <sys/resource.h>

#include <QApplication>
#include <QtTest>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "loaders/CJ2MELoaderView.h"
#include "tests/app/AppWorld.h"
#include "tests/loaders/TestFiles.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLineRate = 460800;
constexpr std::size_t kJarBytes = 256 * 1024;
constexpr int kRounds = 3;
constexpr const char* kUser = "dev1";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  std::vector<double> cli, window, windowCpuShare;
};

// One world (server, phone, settings) with the phone paced or not; the command line first,
// then the window, each installing the same application again (uninstalled in between as
// the phone's menu would).
Figures Measure(bool paced, const Application& app) {
  PhoneOptions phone;
  if (paced) phone.profileText = "line_rate = " + std::to_string(kLineRate) + "\n";
  AppWorld w(phone);
  w.server.addUser(kUser, AppWorld::kPassword, true, true, 10);
  w.startServices();
  Figures f;
  auto uninstall = [&] {
    try {
      w.phone.uninstall("Bench.jar");
    } catch (const std::exception&) {
      // Not installed yet.
    }
  };

  for (int round = 0; round < kRounds; ++round) {
    uninstall();
    const std::vector<std::string> argv{
        std::string(std::getenv("TARROWBY_BIN_DIR")) + "/tarrowby-cli",
        "install",
        app.jad,
        "--port",
        std::to_string(AppWorld::kPhonePort),
        "--user",
        kUser,
        "--password-stdin",
        "--site-url",
        w.server.siteUrl(),
        "--ca-file",
        w.server.caFile()};
    const auto start = Clock::now();
    const CommandResult r = RunCommand(argv, std::string(AppWorld::kPassword) + "\n");
    f.cli.push_back(seconds(Clock::now() - start));
    if (r.exitCode != 0) std::fprintf(stderr, "tarrowby-cli: %d %s\n", r.exitCode, r.err.c_str());
  }

  auto program = w.start();
  if (!program || !LoginThroughDialog(*program->mainFrame(), kUser, AppWorld::kPassword) ||
      !ClickCommand(*program->mainFrame(), kCmdConnect)) {
    std::fprintf(stderr, "the window did not start, log in and connect\n");
    return f;
  }
  CMainFrame& frame = *program->mainFrame();
  for (int round = 0; round < kRounds; ++round) {
    uninstall();
    w.prompts.queueFiles({app.jad});
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    QTest::mouseClick(frame.applicationView()->downloadButton(), Qt::LeftButton);
    const double wall = seconds(Clock::now() - start);
    f.window.push_back(wall);
    f.windowCpuShare.push_back((cpuSeconds() - cpuStart) / wall);
  }
  const auto messages = w.prompts.messages();
  if (std::count(messages.begin(), messages.end(),
                 std::string("All downloads are now finished.")) != kRounds)
    std::fprintf(stderr, "the window's installs did not all finish\n");
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // The programs lie beside this one unless the environment says otherwise.
  if (const char* bin = std::getenv("TARROWBY_BIN_DIR"); !bin || !*bin)
    setenv("TARROWBY_BIN_DIR",
           std::filesystem::read_symlink("/proc/self/exe").parent_path().c_str(), 1);
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication qt(argc, argv);
  TempFolder files{"tarrowby-bench-paced"};
  const Application app = WriteApplication(files.folder("apps"), "Bench", kJarBytes);
  const double bytes = double(std::filesystem::file_size(app.jad) + app.jarSize);
  const double lineTime = bytes * 10.0 / kLineRate;

  const Figures fixed = Measure(false, app);
  const Figures pacedRun = Measure(true, app);

  std::printf("%-12s %12s %12s %12s %12s %10s\n", "where", "unpaced s", "paced s", "line s",
              "paced-fixed", "vs line");
  bool withinLine = true;
  auto row = [&](const char* where, const std::vector<double>& unpaced,
                 const std::vector<double>& paced) {
    const double u = median(unpaced), p = median(paced), overLine = (p - u) / lineTime;
    std::printf("%-12s %12.2f %12.2f %12.2f %12.2f %10.3f\n", where, u, p, lineTime, p - u,
                overLine);
    withinLine = withinLine && !paced.empty() && p <= lineTime * 1.2 + u && p >= lineTime;
  };
  row("window", fixed.window, pacedRun.window);
  row("command", fixed.cli, pacedRun.cli);
  const double cpu = median(pacedRun.windowCpuShare) * 100.0;
  std::printf("256 KiB at %u bit/s within its line time +20%% plus the fixed costs: %s\n",
              kLineRate, withinLine ? "met" : "NOT met");
  std::printf(
      "window's processor while the paced install runs and its progress is drawn: "
      "%.2f%% of a core (aim: at most 2%%): %s\n",
      cpu, !pacedRun.windowCpuShare.empty() && cpu <= 2.0 ? "met" : "NOT met");
  return 0;
}
