// A history answer read with ServerReply as the history reader reads it — Load, the two
// counters, then struct by struct the four fields of each entry until the first empty
// index — next to pugixml's bare parse of the same bytes in the same run, each with the
// allocator in two states:
//   pinned: glibc's starting thresholds, so every large block comes fresh from the system each
//           iteration and each new page costs a fault, as in a program that reads one large
//           answer;
//   warm:   thresholds raised and one untimed iteration first, so the pages stay in the heap
//           from one iteration to the next, as when answers are read again and again.
// After the table the program prints, per state, the read's time over the bare parse's per
// size (aim: within 3x pinned, at most 2x warm), the 100,000-entry read over the 10,000-entry
// read (aim: at most 12x), and the bare parse's own growth next to it. The "faults" column
// counts the pages each iteration takes fresh from the system.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "bench/common/HistoryAnswerText.h"
#include "siteclient/WddxRequest.h"

namespace {

using tarrowby::bench::HistoryAnswer;

long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Page faults per iteration between the loop's start and now.
void CountFaults(benchmark::State& state, long faultsBefore) {
  state.counters["faults"] = benchmark::Counter(static_cast<double>(PageFaults() - faultsBefore),
                                                benchmark::Counter::kAvgIterations);
}

enum class Pages { Pinned, Warm };

// glibc's thresholds as the allocator starts with them (pinned), or raised so that freed
// blocks stay in the heap (warm). Either way every run meets the allocator in the same state.
// Left to itself, glibc raises its mapping and trimming thresholds after it frees the first
// large block, and from then on whether a run keeps its pages between iterations depends on
// the runs before it and on where its blocks happen to lie.
void SetPages(Pages pages) {
  const int threshold = pages == Pages::Pinned ? 128 * 1024 : 32 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, threshold);
  mallopt(M_TRIM_THRESHOLD, pages == Pages::Pinned ? 128 * 1024 : 1024 * 1024 * 1024);
  malloc_trim(0);
}

bool ParseBare(const std::string& text) {
  pugi::xml_document doc;
  auto result = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  return result.status == pugi::status_ok;
}

// Reads the answer as the history reader does; the entries read.
int ReadReply(const std::string& text, std::size_t& bytes) {
  tarrowby::ServerReply reply;
  reply.Load(text);
  bytes = reply.GetVar("phone_limit", 0).size() + reply.GetVar("num_entries", 0).size();
  int read = 0;
  for (;; ++read) {
    std::string imei = reply.GetStructVar("ENTRIES", "imei", read);
    if (imei.empty()) break;
    bytes += imei.size();
    bytes += reply.GetStructVar("ENTRIES", "filename", read).size();
    bytes += reply.GetStructVar("ENTRIES", "filesize", read).size();
    bytes += reply.GetStructVar("ENTRIES", "DATE", read).size();
  }
  return read;
}

void BM_BareParse(benchmark::State& state, Pages pages) {
  const std::string& text = HistoryAnswer(static_cast<int>(state.range(0)));
  SetPages(pages);
  if (pages == Pages::Warm) ParseBare(text);
  const long faults = PageFaults();
  for (auto _ : state) benchmark::DoNotOptimize(ParseBare(text));
  CountFaults(state, faults);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void BM_ReplyRead(benchmark::State& state, Pages pages) {
  const int entries = static_cast<int>(state.range(0));
  const std::string& text = HistoryAnswer(entries);
  int read = 0;
  std::size_t bytes = 0;
  SetPages(pages);
  if (pages == Pages::Warm) ReadReply(text, bytes);
  const long faults = PageFaults();
  for (auto _ : state) {
    read = ReadReply(text, bytes);
    benchmark::DoNotOptimize(bytes);
  }
  CountFaults(state, faults);
  if (read != entries) state.SkipWithError("the read did not reach every entry");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

BENCHMARK_CAPTURE(BM_BareParse, pinned, Pages::Pinned)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplyRead, pinned, Pages::Pinned)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareParse, warm, Pages::Warm)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplyRead, warm, Pages::Warm)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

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
    for (const char* pages : {"pinned", "warm"}) {
      const std::string p = pages;
      const char* aim = p == "warm" ? "at most 2x" : "within 3x";
      for (const char* size : {"10000", "100000"}) {
        double bare = time("BM_BareParse/" + p + "/" + size);
        double read = time("BM_ReplyRead/" + p + "/" + size);
        if (bare > 0 && read > 0)
          std::printf("%s: reply read / bare parse, %s entries: %.2fx (aim: %s)\n", pages, size,
                      read / bare, aim);
      }
      double small = time("BM_ReplyRead/" + p + "/10000");
      double large = time("BM_ReplyRead/" + p + "/100000");
      if (small > 0 && large > 0)
        std::printf("%s: reply read, 100000 / 10000 entries: %.2fx (aim: at most 12x)\n", pages,
                    large / small);
      // The same growth for the bare parse, for scale: what the machine's caches allow.
      double bareSmall = time("BM_BareParse/" + p + "/10000");
      double bareLarge = time("BM_BareParse/" + p + "/100000");
      if (bareSmall > 0 && bareLarge > 0)
        std::printf("%s: bare parse, 100000 / 10000 entries: %.2fx\n", pages,
                    bareLarge / bareSmall);
    }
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
