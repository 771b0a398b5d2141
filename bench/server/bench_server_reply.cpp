// A history answer read with ServerReply as the history reader reads it — Load, the two
// counters, then struct by struct the four fields of each entry until the first empty
// index — next to pugixml's bare parse of the same bytes in the same run. After the table the
// program prints the read's time over the bare parse's per size (aim: within 3x), the
// 100,000-entry read over the 10,000-entry read (aim: at most 12x), and the bare parse's own
// growth next to it.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "server/WddxRequest.h"

namespace {

// An answer as the developer server writes it: each phone's downloads together.
std::string MakeAnswer(int entries) {
  std::string out =
      "<wddxPacket version='1.0'><header></header><data><struct>"
      "<var name='status'><string>VALID</string></var>"
      "<var name='phone_limit'><number>5</number></var>"
      "<var name='num_entries'><number>" + std::to_string(entries) + "</number></var>"
      "<var name='ENTRIES'><array length='" + std::to_string(entries) + "'>";
  char buffer[512];
  for (int i = 0; i < entries; ++i) {
    std::snprintf(buffer, sizeof buffer,
                  "<struct><var name='imei'><string>35%013d</string></var>"
                  "<var name='filename'><string>game%05d.jad</string></var>"
                  "<var name='filesize'><number>%d</number></var>"
                  "<var name='DATE'><string>12/05/2002 14:%02d</string></var></struct>",
                  i / 10, i, 1000 + i, i % 60);
    out += buffer;
  }
  out += "</array></var></struct></data></wddxPacket>";
  return out;
}

const std::string& Answer(int entries) {
  static std::map<int, std::string> answers;
  auto found = answers.find(entries);
  if (found == answers.end()) found = answers.emplace(entries, MakeAnswer(entries)).first;
  return found->second;
}

void BM_BareParse(benchmark::State& state) {
  const std::string& text = Answer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document doc;
    auto result = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    benchmark::DoNotOptimize(result.status);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void BM_ReplyRead(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string& text = Answer(entries);
  int read = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    tarrowby::ServerReply reply;
    reply.Load(text);
    bytes = reply.GetVar("phone_limit", 0).size() + reply.GetVar("num_entries", 0).size();
    read = 0;
    for (;; ++read) {
      std::string imei = reply.GetStructVar("ENTRIES", "imei", read);
      if (imei.empty()) break;
      bytes += imei.size();
      bytes += reply.GetStructVar("ENTRIES", "filename", read).size();
      bytes += reply.GetStructVar("ENTRIES", "filesize", read).size();
      bytes += reply.GetStructVar("ENTRIES", "DATE", read).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  if (read != entries) state.SkipWithError("the read did not reach every entry");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

BENCHMARK(BM_BareParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplyRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time per iteration so the ratios can be printed after the table. Both
// sides run on one thread; CPU time keeps the ratios steady on a machine shared with builds.
// With --benchmark_repetitions the medians are used.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.str()))
        times_[run.run_name.str()] = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_.insert(run.run_name.str());
        times_[run.run_name.str()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const char* size : {"10000", "100000"}) {
      double bare = time(std::string("BM_BareParse/") + size);
      double read = time(std::string("BM_ReplyRead/") + size);
      if (bare > 0 && read > 0)
        std::printf("reply read / bare parse, %s entries: %.2fx (aim: within 3x)\n", size, read / bare);
    }
    double small = time("BM_ReplyRead/10000");
    double large = time("BM_ReplyRead/100000");
    if (small > 0 && large > 0)
      std::printf("reply read, 100000 / 10000 entries: %.2fx (aim: at most 12x)\n", large / small);
    // The same growth for the bare parse, for scale: what the machine's caches allow.
    double bareSmall = time("BM_BareParse/10000");
    double bareLarge = time("BM_BareParse/100000");
    if (bareSmall > 0 && bareLarge > 0)
      std::printf("bare parse, 100000 / 10000 entries: %.2fx\n", bareLarge / bareSmall);
  }

 private:
  double time(const std::string& name) const {
    auto found = times_.find(name);
    return found == times_.end() ? 0.0 : found->second;
  }
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
