#pragma once
// The console's table, and beside it each run's processor time per iteration kept by name, so
// a benchmark program can print after the table how many times one run's time another takes.
// Both sides of a ratio run on one thread; processor time keeps the ratios steady on a machine
// shared with builds. With --benchmark_repetitions the medians are used.
#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarrowby::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration && !medians_.count(name))
        times_[name] = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_.insert(name);
        times_[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The time per iteration of the run with this name ("BM_ReplyRead/warm/10000"); 0 when it
  // did not run or failed.
  double time(const std::string& name) const {
    auto found = times_.find(name);
    return found == times_.end() ? 0.0 : found->second;
  }
  // time(over) / time(under); 0 when either is missing.
  double ratio(const std::string& over, const std::string& under) const {
    const double a = time(over), b = time(under);
    return a > 0 && b > 0 ? a / b : 0.0;
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;  // names whose median has replaced the single runs
};

}  // namespace tarrowby::bench
