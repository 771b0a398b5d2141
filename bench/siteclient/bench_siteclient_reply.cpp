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
#include <string>

#include "bench/common/HistoryAnswerText.h"
#include "bench/common/RatioReporter.h"
#include "siteclient/WddxRequest.h"

namespace {

using tarrowby::bench::HistoryAnswer;
using tarrowby::bench::RatioReporter;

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

// After the table: per state, the read's time over the bare parse's, the read's growth from
// 10,000 to 100,000 entries, and the bare parse's own growth for scale.
void PrintRatios(const RatioReporter& times) {
  for (const char* pages : {"pinned", "warm"}) {
    const std::string p = pages;
    const char* aim = p == "warm" ? "at most 2x" : "within 3x";
    for (const char* size : {"10000", "100000"}) {
      const double r =
          times.ratio("BM_ReplyRead/" + p + "/" + size, "BM_BareParse/" + p + "/" + size);
      if (r > 0)
        std::printf("%s: reply read / bare parse, %s entries: %.2fx (aim: %s)\n", pages, size, r,
                    aim);
    }
    const double growth =
        times.ratio("BM_ReplyRead/" + p + "/100000", "BM_ReplyRead/" + p + "/10000");
    if (growth > 0)
      std::printf("%s: reply read, 100000 / 10000 entries: %.2fx (aim: at most 12x)\n", pages,
                  growth);
    // The same growth for the bare parse, for scale: what the machine's caches allow.
    const double bareGrowth =
        times.ratio("BM_BareParse/" + p + "/100000", "BM_BareParse/" + p + "/10000");
    if (bareGrowth > 0)
      std::printf("%s: bare parse, 100000 / 10000 entries: %.2fx\n", pages, bareGrowth);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
