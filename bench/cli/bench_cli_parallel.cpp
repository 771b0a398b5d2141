// tarrowby-cli installing the same 1 MiB application onto one virtual phone, and onto four in
// parallel, in the same run: each iteration is one whole run of the program (login, history,
// connect, transfer, report), as a build server would start it. After the table the program
// prints the four-phone time over the one-phone time; the aim is at most 2.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/loaders/TestFiles.h"
#include "tests/support/common/SettingsSandbox.h"
#include "tests/support/phone/VirtualPhone.h"
#include "tests/support/server/DevServer.h"

namespace {

using tarrowby::test::CommandResult;

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench pass 1";
constexpr int kPorts[] = {2, 4, 6, 8};
constexpr std::size_t kJarPadding = std::size_t(1) << 20;

// One server, four phones and the application, made once for the whole run.
struct World {
  World() {
    ports = settings.folder("ports");
    settings.usePorts(ports);
    server.addUser(kUser, kPassword, true, true, 10);
    server.start();
    for (int port : kPorts) {
      tarrowby::test::PhoneOptions o;
      o.port = port;
      o.portsDir = ports;
      o.profileText = "imei = 3512345678901" + std::to_string(port) + "\n";
      phones.push_back(std::make_unique<tarrowby::test::VirtualPhone>(o));
      phones.back()->start();
    }
    app = tarrowby::test::WriteApplication(settings.folder("files"), "Game", kJarPadding);
  }

  CommandResult install(int phoneCount) {
    std::string portList;
    for (int i = 0; i < phoneCount; ++i) portList += (i ? "," : "") + std::to_string(kPorts[i]);
    const std::vector<std::string> argv{
        std::string(std::getenv("TARROWBY_BIN_DIR")) + "/tarrowby-cli",
        "install",
        app.jad,
        "--port",
        portList,
        "--user",
        kUser,
        "--password-stdin",
        "--site-url",
        server.siteUrl(),
        "--ca-file",
        server.caFile()};
    return tarrowby::test::RunCommand(argv, std::string(kPassword) + "\n");
  }

  tarrowby::test::SettingsSandbox settings{"tarrowby-bench-cli"};
  std::string ports;
  tarrowby::test::DevServer server;
  std::vector<std::unique_ptr<tarrowby::test::VirtualPhone>> phones;
  tarrowby::test::Application app;
};

World& world() {
  static World w;
  return w;
}

std::map<int, double> g_seconds;  // mean seconds per run, by number of phones

void BM_InstallOnPhones(benchmark::State& state) {
  World& w = world();
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // The same application again: each phone marks it uninstalled first, as its menu would.
    for (int i = 0; i < count; ++i) {
      try {
        w.phones[static_cast<std::size_t>(i)]->uninstall("Game.jar");
      } catch (const std::exception&) {
        // Not installed yet (the first iteration).
      }
    }
    state.ResumeTiming();
    const CommandResult r = w.install(count);
    if (r.exitCode != 0) {
      state.SkipWithError(
          ("tarrowby-cli ended with " + std::to_string(r.exitCode) + ": " + r.err + r.out).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * count *
                          static_cast<std::int64_t>(w.app.jarSize));
}

BENCHMARK(BM_InstallOnPhones)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      const int phones = std::stoi(r.benchmark_name().substr(r.benchmark_name().find('/') + 1));
      g_seconds[phones] = r.real_accumulated_time / static_cast<double>(r.iterations);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_seconds.count(1) && g_seconds.count(4) && g_seconds[1] > 0) {
    const double ratio = g_seconds[4] / g_seconds[1];
    std::printf(
        "\n1 MiB application: one phone %.2f s, four phones in parallel %.2f s, ratio %.2f "
        "(target at most 2): %s\n",
        g_seconds[1], g_seconds[4], ratio, ratio <= 2.0 ? "met" : "NOT met");
  }
  benchmark::Shutdown();
  return 0;
}
