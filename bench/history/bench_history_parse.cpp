// The history answer read into records as it arrives (the loader's way: the text goes through
// in pieces of 16 KiB, as the transport hands it over), next to pugixml's bare parse of the
// same text, measured in the same run. After the runs the program prints, per size, how many
// times the bare parse's time the read takes (the aim: at most 2x), and the peak memory of each
// against the text's size (the aim for the read: at most the text's size).
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/common/HistoryAnswerText.h"
#include "bench/common/RatioReporter.h"
#include "history/HistoryAnswerReader.h"

namespace {

using tarrowby::bench::HistoryAnswer;
using tarrowby::bench::RatioReporter;

// 1,000,000 downloads over 500 phones, as a large bench reports them.
constexpr int kPerPhone = 2000;

// pugixml's memory, counted: what its tree holds at its largest.
std::size_t treeNow = 0, treePeak = 0;
void* countedAllocate(std::size_t size) {
  auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (!block) return nullptr;
  *block = size;
  treeNow += size;
  if (treeNow > treePeak) treePeak = treeNow;
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}
void countedFree(void* p) {
  if (!p) return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  treeNow -= *block;
  std::free(block);
}

std::map<std::string, double> peakOverText;  // benchmark name -> peak memory / text size

void BM_BareParse(benchmark::State& state) {
  const std::string& text = HistoryAnswer(static_cast<int>(state.range(0)), kPerPhone);
  pugi::set_memory_management_functions(countedAllocate, countedFree);
  treePeak = treeNow = 0;
  for (auto _ : state) {
    pugi::xml_document doc;
    auto result =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    benchmark::DoNotOptimize(result.status);
  }
  pugi::set_memory_management_functions(std::malloc, std::free);
  const std::string name = "BM_BareParse/" + std::to_string(state.range(0));
  peakOverText[name] = double(treePeak) / double(text.size());
  state.counters["peak/text"] = peakOverText[name];
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void BM_ReadHistory(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string& text = HistoryAnswer(entries, kPerPhone);
  constexpr std::size_t kPiece = 16384;
  std::size_t peak = 0;
  for (auto _ : state) {
    tarrowby::HistoryAnswerReader reader;
    std::size_t held = 0;
    for (std::size_t at = 0; at < text.size(); at += kPiece) {
      reader.stream().Feed(std::string_view(text).substr(at, kPiece));
      held = std::max(held, reader.stream().BytesHeld());
    }
    if (reader.stream().Finish() != tarrowby::WddxStreamReader::Verdict::Complete) {
      state.SkipWithError("the answer was not read whole");
      return;
    }
    tarrowby::HistoryRecords records = reader.TakeRecords();
    // What is kept: the records, their groups, and what the reader held at most. (The lists
    // grow by doubling while they are read; at their largest they hold twice the records.)
    std::size_t kept = records.phones.capacity() * sizeof(tarrowby::PhoneHistory);
    for (const tarrowby::PhoneHistory& p : records.phones)
      kept += 2 * p.downloads->capacity() * sizeof(tarrowby::DownloadRecord) + 64;
    peak = std::max(peak, kept + held + kPiece);
    if (records.downloads != entries) state.SkipWithError("wrong number of records");
    benchmark::DoNotOptimize(records.phones.data());
  }
  const std::string name = "BM_ReadHistory/" + std::to_string(state.range(0));
  peakOverText[name] = double(peak) / double(text.size());
  state.counters["peak/text"] = peakOverText[name];
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

BENCHMARK(BM_BareParse)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHistory)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// After the table: the reader's time over the bare parse's, and each one's peak memory over
// the text's size, per size.
void PrintRatios(const RatioReporter& times) {
  for (const char* size : {"100000", "1000000"}) {
    const std::string bareName = std::string("BM_BareParse/") + size;
    const std::string readName = std::string("BM_ReadHistory/") + size;
    const double r = times.ratio(readName, bareName);
    if (r <= 0 || !peakOverText.count(readName) || !peakOverText.count(bareName)) continue;
    std::printf(
        "%s entries: read / bare parse %.2fx (aim: at most 2x); peak memory / text: read %.2f "
        "(aim: at most 1), bare parse's tree %.2f\n",
        size, r, peakOverText.at(readName), peakOverText.at(bareName));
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
