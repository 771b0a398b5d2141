#pragma once
// The server's counters for a monitoring system, rendered in the Prometheus text format:
// requests by operation and outcome, request latency histograms by operation, open
// connections and database errors. Labels come from small fixed sets (an operation or
// outcome a client made up counts as "other"), so a client cannot grow the series.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarrowby::devserver {

class Metrics {
 public:
  // The labels a request may carry: its operation, one of `operations` (or "other"), and its
  // outcome, a text starting with one of `outcomeWords`, an HTTP status code, or "other".
  Metrics(std::vector<std::string> operations, std::vector<std::string> outcomeWords);

  // Upper bounds of the latency buckets, in seconds (+Inf follows).
  static constexpr std::array<double, 12> kBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1.0,  2.5,   5.0};

  void countRequest(std::string_view operation, std::string_view outcome, double seconds);
  void countDatabaseError() { databaseErrors_.fetch_add(1, std::memory_order_relaxed); }
  // Whether the database answered at the last health check (1) or not (0).
  void setDatabaseUp(bool up) { databaseUp_.store(up ? 1 : 0, std::memory_order_relaxed); }

  // openConnections: client connections open now, as the connection limits count them.
  std::string render(std::size_t openConnections) const;

  std::string operationLabel(std::string_view operation) const;
  std::string outcomeLabel(std::string_view outcome) const;

 private:
  const std::vector<std::string> operations_;
  const std::vector<std::string> outcomeWords_;
  struct Latency {
    std::array<std::uint64_t, kBuckets.size()> buckets{};  // each bucket counted alone
    std::uint64_t count = 0;
    double sum = 0;
  };

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> requests_;
  std::map<std::string, Latency> latency_;
  std::atomic<std::uint64_t> databaseErrors_{0};
  std::atomic<int> databaseUp_{1};
};

}  // namespace tarrowby::devserver
