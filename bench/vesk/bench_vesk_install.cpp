// Installing a .jar of 64 KiB, 1 MiB and 8 MiB through libvesk onto the virtual phone, next
// to two references over the same kind of pseudo-terminal pair, in the same run: the bytes
// pushed through with no protocol at all, and a stop-and-wait copy of them in the protocol's
// own pieces (4096 bytes out, a 17-byte acknowledgement back before the next piece).
// After the table the program prints, per size, the protocol's efficiency (payload bytes
// over bytes on the wire, as the phone counted them; aim: at least 0.95, so that a real
// 115200 bit/s line would run within 5% of its limit) and the install's time over the
// stop-and-wait copy's: from the two benchmarks, and paired, from copies made in turn with
// the installs (aim for 8 MiB: at most 2). Last, an 8 MiB install watched for its progress
// against the same install unwatched, made in turn (aim: at least 0.97 of its speed). With
// --benchmark_repetitions the figures are the medians of the repetitions.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "tests/support/phone/VirtualPhone.h"
#include "vesk/vesk_table.h"

namespace {

// Rates measured per benchmark and size, one per repetition.
std::map<long, std::vector<double>> g_bare, g_stopAndWait, g_install;
std::map<long, double> g_efficiency;
// Per size and repetition: the installs' time over that of stop-and-wait copies made in turn
// with them.
std::map<long, std::vector<double>> g_paired;
// Per repetition: the unwatched installs' time over the watched ones' (the watched speed).
std::vector<double> g_progressSpeed;
// The same from the requesting thread's processor time, which the machine's other work
// does not stretch.
std::vector<double> g_progressCpu;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

constexpr std::size_t kPiece = 4096;
constexpr std::size_t kAckSize =
    17;  // the reply frame to a piece: 11 bytes of framing, code and text length

// A pseudo-terminal pair in raw mode: the phone's side and the library's side.
struct PtyPair {
  int master = -1, slave = -1;
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  ~PtyPair() {
    close(slave);
    close(master);
  }
};

void writeAll(int fd, const std::uint8_t* p, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = write(fd, p + done, n - done);
    if (w > 0) done += std::size_t(w);
  }
}

void readAll(int fd, std::uint8_t* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, p + got, n - got);
    if (r > 0) got += std::size_t(r);
  }
}

std::vector<std::uint8_t> jarBytes(std::size_t size) {
  std::vector<std::uint8_t> jar(size);
  for (std::size_t i = 0; i < size; ++i) jar[i] = std::uint8_t((i * 2654435761u) >> 13);
  std::memcpy(jar.data(), "PK\x03\x04", 4);
  return jar;
}

// The bare line: the bytes written into a pseudo-terminal and read from its other side.
void BM_BarePty(benchmark::State& state) {
  const auto bytes = jarBytes(std::size_t(state.range(0)));
  PtyPair pty;
  std::vector<std::uint8_t> in(65536);
  for (auto _ : state) {
    std::thread writer([&] { writeAll(pty.master, bytes.data(), bytes.size()); });
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(pty.slave, in.data(), in.size());
      if (n > 0) got += std::size_t(n);
    }
    writer.join();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

// Stop and wait: each 4096-byte piece goes from the library's side and is read whole on the
// phone's side, which answers with an acknowledgement of 17 bytes that is read whole before
// the next piece goes. No framing, no checks: what the line itself costs such a protocol.
void stopAndWaitCopy(const PtyPair& pty, const std::vector<std::uint8_t>& bytes) {
  std::thread phone([&] {
    std::vector<std::uint8_t> piece(kPiece);
    const std::uint8_t ack[kAckSize] = {};
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      readAll(pty.master, piece.data(), std::min(kPiece, bytes.size() - at));
      writeAll(pty.master, ack, sizeof ack);
    }
  });
  std::uint8_t ack[kAckSize];
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    writeAll(pty.slave, bytes.data() + at, std::min(kPiece, bytes.size() - at));
    readAll(pty.slave, ack, sizeof ack);
  }
  phone.join();
}

void BM_StopAndWaitPty(benchmark::State& state) {
  const auto bytes = jarBytes(std::size_t(state.range(0)));
  PtyPair pty;
  for (auto _ : state) stopAndWaitCopy(pty, bytes);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

class PhoneSession {
 public:
  PhoneSession() {
    tarrowby::test::PhoneOptions options;
    options.profileText = "program_total = 67108864\n";
    phone_ = std::make_unique<tarrowby::test::VirtualPhone>(options);
    phone_->start();
    setenv("TARROWBY_PORTS", phone_->portsDir().c_str(), 1);
    dir_ = phone_->storageDir() + "/../bench-files";
    std::filesystem::create_directories(dir_);
    const VeskLibraryTable& t = *vesk_library_table();
    t.VUSBInitDLL(nullptr);
    t.VUSBSetInfo("8 1 0");
    if (t.VUSBStartConn() != 0) throw std::runtime_error("channel did not open");
  }
  ~PhoneSession() {
    vesk_library_table()->VUSBEndConn();
    vesk_library_table()->VUSBClose();
  }
  // Writes the application with a new version each time, so each install is an update.
  std::string writeApplication(const std::vector<std::uint8_t>& jar) {
    const std::string base = dir_ + "/Bench";
    std::ofstream(base + ".jar", std::ios::binary)
        .write(reinterpret_cast<const char*>(jar.data()), std::streamsize(jar.size()));
    std::ofstream(base + ".jad") << "MIDlet-Name: Bench\nMIDlet-Version: 1." << ++version_
                                 << "\nMIDlet-Jar-Size: " << jar.size() << "\n";
    return base;
  }
  // The phone's count for its last transfer: payload and wire bytes.
  bool lastTransfer(double& payload, double& wire) const {
    const std::string log = phone_->log();
    const auto at = log.rfind("transfer Bench.jar: payload ");
    if (at == std::string::npos) return false;
    unsigned long long p = 0, w = 0;
    if (std::sscanf(log.c_str() + at, "transfer Bench.jar: payload %llu bytes, wire %llu bytes", &p,
                    &w) != 2)
      return false;
    payload = double(p);
    wire = double(w);
    return true;
  }

 private:
  std::unique_ptr<tarrowby::test::VirtualPhone> phone_;
  std::string dir_;
  int version_ = 0;
};

PhoneSession& session() {
  static PhoneSession s;
  return s;
}

// Each install is paired with a stop-and-wait copy of the same bytes made just before it
// (outside the timing), so their ratio holds however busy the machine is at the moment.
void BM_InstallJar(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto jar = jarBytes(std::size_t(state.range(0)));
  const VeskLibraryTable& t = *vesk_library_table();
  PhoneSession& s = session();
  PtyPair pty;
  std::size_t sent = 0;
  Clock::duration installs{}, copies{};
  for (auto _ : state) {
    state.PauseTiming();
    const std::string base = s.writeApplication(jar);
    const auto copyStart = Clock::now();
    stopAndWaitCopy(pty, jar);
    copies += Clock::now() - copyStart;
    state.ResumeTiming();
    const auto installStart = Clock::now();
    const std::int32_t code = t.VUSBSendRequest(base.c_str(), 0, nullptr, 0, 0);
    installs += Clock::now() - installStart;
    if (code != 0) {
      state.SkipWithError(
          ("install failed: " + std::to_string(code) + " " + t.VUSBGetLastResponse()).c_str());
      return;
    }
    sent += jar.size();
  }
  state.SetBytesProcessed(std::int64_t(sent));
  const double pairedRatio =
      copies.count() > 0 ? double(installs.count()) / double(copies.count()) : 0.0;
  state.counters["vs_stop_and_wait"] = pairedRatio;
  g_paired[state.range(0)].push_back(pairedRatio);
  double payload = 0, wire = 0;
  if (s.lastTransfer(payload, wire)) {
    state.counters["efficiency"] = payload / wire;
    g_efficiency[state.range(0)] = payload / wire;
  }
}

// An install whose progress is reported, against the same install without a watch, in
// turn; the watch counts its reports as a caller would.
void BM_ProgressCost(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto jar = jarBytes(std::size_t(state.range(0)));
  const VeskLibraryTable& t = *vesk_library_table();
  PhoneSession& s = session();
  struct Seen {
    std::uint64_t reports = 0, last = 0;
  } seen;
  VeskTransferWatch watch{};
  watch.progress = [](void* c, std::uint64_t sent, std::uint64_t) {
    auto* s = static_cast<Seen*>(c);
    ++s->reports;
    s->last = sent;
  };
  watch.stopRequested = [](void*) -> std::int32_t { return 0; };
  watch.context = &seen;
  bool watchedFirst = false;
  std::vector<double> pairs;  // per iteration: the plain install's time over the watched one's
  double plainCpu = 0, watchedCpu = 0;  // the calling thread's processor time, all iterations
  for (auto _ : state) {
    Clock::duration plain{}, watched{};
    for (int turn = 0; turn < 2; ++turn) {
      const bool withWatch = (turn == 0) == watchedFirst;
      const std::string base = s.writeApplication(jar);
      const double cpuStart = threadCpuSeconds();
      const auto start = Clock::now();
      const std::int32_t code =
          withWatch ? t.VeskSendRequestWatched(base.c_str(), 0, nullptr, 0, 0, &watch)
                    : t.VUSBSendRequest(base.c_str(), 0, nullptr, 0, 0);
      (withWatch ? watched : plain) = Clock::now() - start;
      (withWatch ? watchedCpu : plainCpu) += threadCpuSeconds() - cpuStart;
      if (code != 0) {
        state.SkipWithError(("install failed: " + std::to_string(code)).c_str());
        return;
      }
    }
    watchedFirst = !watchedFirst;  // neither goes first every time
    pairs.push_back(double(plain.count()) / double(watched.count()));
  }
  // The median pair: one install slowed by the machine's other work does not decide it.
  const double speed = median(pairs);
  state.counters["watched_speed"] = speed;
  state.counters["reports"] = double(seen.reports) / double(state.iterations());
  g_progressSpeed.push_back(speed);
  g_progressCpu.push_back(watchedCpu > 0 ? plainCpu / watchedCpu : 0);
}

// Per size the references and the install run one after the other, so they see the machine
// in the same state.
const bool g_registered = [] {
  for (long size : {64L << 10, 1L << 20, 8L << 20}) {
    benchmark::RegisterBenchmark("BM_BarePty", BM_BarePty)
        ->Arg(size)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_StopAndWaitPty", BM_StopAndWaitPty)
        ->Arg(size)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_InstallJar", BM_InstallJar)
        ->Arg(size)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("BM_ProgressCost", BM_ProgressCost)
      ->Arg(8L << 20)
      ->Iterations(8)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  return true;
}();

// Keeps each repetition's measured rate for the summary. The aggregates that repetitions
// add (mean, median, deviation) are left out: a deviation is no rate.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      const auto bytes = r.counters.find("bytes_per_second");
      if (bytes == r.counters.end()) continue;
      const std::string name = r.benchmark_name();
      const long size = std::stol(name.substr(name.find('/') + 1));
      auto& rates = name.rfind("BM_BarePty/", 0) == 0          ? g_bare[size]
                    : name.rfind("BM_StopAndWaitPty/", 0) == 0 ? g_stopAndWait[size]
                                                               : g_install[size];
      rates.push_back(bytes->second);
    }
  }
};

const char* sizeName(long size) {
  return size >= (8 << 20) ? "8 MiB" : size >= (1 << 20) ? "1 MiB" : "64 KiB";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-8s %10s %12s %12s %12s %12s %12s\n", "size", "efficiency", "install MB/s",
              "s&w MB/s", "bare MB/s", "time vs s&w", "paired");
  bool efficient = true, fast = true, measured = false;
  for (const auto& [size, rates] : g_install) {
    const double install = median(rates), stopAndWait = median(g_stopAndWait[size]),
                 bare = median(g_bare[size]);
    // Time over time: the stop-and-wait copy's rate over the install's; then the same from
    // copies and installs made in turn.
    const double slowdown = install > 0 && stopAndWait > 0 ? stopAndWait / install : 0.0;
    const double paired = median(g_paired[size]);
    std::printf("%-8s %10.4f %12.1f %12.1f %12.1f %12.2f %12.2f\n", sizeName(size),
                g_efficiency[size], install / 1e6, stopAndWait / 1e6, bare / 1e6, slowdown, paired);
    efficient = efficient && g_efficiency[size] >= 0.95;
    if (size == (8 << 20) && paired > 0) {
      measured = true;
      fast = paired <= 2.0;
    }
  }
  std::printf("efficiency target 0.95 (a 115200 bit/s line within 5%% of its limit): %s\n",
              efficient ? "met" : "NOT met");
  std::printf("8 MiB install within 2x the stop-and-wait copy (paired): %s\n", !measured
                                                                                   ? "not measured"
                                                                               : fast ? "met"
                                                                                      : "NOT met");
  const double watchedSpeed = median(g_progressSpeed);
  std::printf("8 MiB install with progress reported: %.3f of the speed without (aim 0.97): %s\n",
              watchedSpeed,
              g_progressSpeed.empty() ? "not measured"
              : watchedSpeed >= 0.97  ? "met"
                                      : "NOT met");
  std::printf("  the requesting thread's processor time, unwatched over watched: %.3f\n",
              median(g_progressCpu));
  benchmark::Shutdown();
  return 0;
}
