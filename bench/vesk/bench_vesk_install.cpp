// Installing a 64 KiB and a 1 MiB .jar through libvesk onto the virtual phone, next to the
// same bytes pushed through a bare pseudo-terminal with no protocol at all, in the same run.
// After the table the program prints, per size, the protocol's efficiency (payload bytes
// over bytes on the wire, as the phone counted them; aim: at least 0.95, so that a real
// 115200 bit/s line would run within 5% of its limit) and the install's throughput over
// the bare line's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "phone/VirtualPhone.h"
#include "vesk/vesk_table.h"

namespace {

struct Measured {
  double bytesPerSecond = 0;
  double efficiency = 0;
};
std::map<long, Measured> g_raw, g_install;

std::vector<std::uint8_t> jarBytes(std::size_t size) {
  std::vector<std::uint8_t> jar(size);
  for (std::size_t i = 0; i < size; ++i) jar[i] = std::uint8_t((i * 2654435761u) >> 13);
  std::memcpy(jar.data(), "PK\x03\x04", 4);
  return jar;
}

// The baseline: the bytes written into a pseudo-terminal and read from its other side.
void BM_BarePty(benchmark::State& state) {
  const auto bytes = jarBytes(std::size_t(state.range(0)));
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios t;
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  std::vector<std::uint8_t> in(65536);
  for (auto _ : state) {
    std::thread writer([&] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += std::size_t(n);
      }
    });
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(slave, in.data(), in.size());
      if (n > 0) got += std::size_t(n);
    }
    writer.join();
  }
  close(slave);
  close(master);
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
    std::ofstream(base + ".jar", std::ios::binary).write(reinterpret_cast<const char*>(jar.data()), std::streamsize(jar.size()));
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
    if (std::sscanf(log.c_str() + at, "transfer Bench.jar: payload %llu bytes, wire %llu bytes", &p, &w) != 2) return false;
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

void BM_InstallJar(benchmark::State& state) {
  const auto jar = jarBytes(std::size_t(state.range(0)));
  const VeskLibraryTable& t = *vesk_library_table();
  PhoneSession& s = session();
  std::size_t sent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string base = s.writeApplication(jar);
    state.ResumeTiming();
    const std::int32_t code = t.VUSBSendRequest(base.c_str(), 0, nullptr, 0, 0);
    if (code != 0) {
      state.SkipWithError(("install failed: " + std::to_string(code) + " " + t.VUSBGetLastResponse()).c_str());
      return;
    }
    sent += jar.size();
  }
  state.SetBytesProcessed(std::int64_t(sent));
  double payload = 0, wire = 0;
  if (s.lastTransfer(payload, wire)) {
    state.counters["efficiency"] = payload / wire;
    g_install[state.range(0)].efficiency = payload / wire;
  }
}

BENCHMARK(BM_BarePty)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InstallJar)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's measured rate for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      const auto bytes = r.counters.find("bytes_per_second");
      if (bytes == r.counters.end()) continue;
      const long size = std::stol(r.benchmark_name().substr(r.benchmark_name().find('/') + 1));
      auto& m = r.benchmark_name().rfind("BM_BarePty", 0) == 0 ? g_raw[size] : g_install[size];
      m.bytesPerSecond = bytes->second;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-8s %12s %14s %14s %12s\n", "size", "efficiency", "install MB/s", "bare pty MB/s", "install/bare");
  bool met = true;
  for (const auto& [size, install] : g_install) {
    const double raw = g_raw[size].bytesPerSecond;
    std::printf("%-8s %12.4f %14.1f %14.1f %12.3f\n", size >= (1 << 20) ? "1 MiB" : "64 KiB", install.efficiency,
                install.bytesPerSecond / 1e6, raw / 1e6, raw > 0 ? install.bytesPerSecond / raw : 0.0);
    met = met && install.efficiency >= 0.95;
  }
  std::printf("efficiency target 0.95 (a 115200 bit/s line within 5%% of its limit): %s\n", met ? "met" : "NOT met");
  benchmark::Shutdown();
  return 0;
}
