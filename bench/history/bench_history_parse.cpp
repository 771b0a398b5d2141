// The history answer's parse step — answer text to phone groups and counters, through the
// reply's queries — next to
// pugixml's bare parse of the same text, measured in the same run. After the runs the
// program prints, per size, how many times the bare parse's time the parse step takes
// (the aim: within 3).
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <string>

#include "bench/common/HistoryAnswerText.h"
#include "bench/common/RatioReporter.h"
#include "history/DownloadHistory.h"

namespace {

using tarrowby::bench::HistoryAnswer;
using tarrowby::bench::RatioReporter;

void BM_BareParse(benchmark::State& state) {
  const std::string& text = HistoryAnswer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document doc;
    auto result =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    benchmark::DoNotOptimize(result.status);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void BM_ParseHistory(benchmark::State& state) {
  const std::string& text = HistoryAnswer(static_cast<int>(state.range(0)));
  tarrowby::DownloadHistory history;
  for (auto _ : state) {
    history.LoadAnswer(text);
    benchmark::DoNotOptimize(history.GetPhoneCount());
  }
  if (history.GetPhoneCount() != static_cast<int>(state.range(0)) / 10)
    state.SkipWithError("the parse step formed the wrong number of groups");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

BENCHMARK(BM_BareParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseHistory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// After the table: the parse step's time over the bare parse's, per size.
void PrintRatios(const RatioReporter& times) {
  for (const char* size : {"10000", "100000"}) {
    const double r =
        times.ratio(std::string("BM_ParseHistory/") + size, std::string("BM_BareParse/") + size);
    if (r > 0)
      std::printf("parse step / bare parse, %s entries: %.2fx (aim: within 3x)\n", size, r);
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
