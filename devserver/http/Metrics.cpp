/*
 * Each request is reduced to labels from fixed sets before it is counted. countRequest bumps the
 * operation/outcome counter and that operation's latency histogram under mutex_. render takes the
 * same mutex_, so a scrape sees both maps at one moment. The database counters are atomics and are
 * read without the lock.
 */
#include "devserver/http/Metrics.h"

#include <cstdio>

namespace tarrowby::devserver {

Metrics::Metrics(std::vector<std::string> operations, std::vector<std::string> outcomeWords)
    : operations_(std::move(operations)), outcomeWords_(std::move(outcomeWords)) {}

// Only an exact match keeps its name; for example "Login" and "login " both count as "other"
// unless listed.
std::string Metrics::operationLabel(std::string_view operation) const {
  for (const std::string& known : operations_) {
    if (operation == known) return known;
  }
  return "other";
}

// The outcome words are tried in list order and the first prefix wins. After that, a status
// 100–599 counts if it stands alone or is followed by a space: "413 request body too large" gives
// "413", "4130" gives "other", and "600" gives "other".
std::string Metrics::outcomeLabel(std::string_view outcome) const {
  for (const std::string& word : outcomeWords_) {
    if (outcome.substr(0, word.size()) == word) return word;
  }
  if (outcome.size() >= 3 && outcome[0] >= '1' && outcome[0] <= '5' && outcome[1] >= '0' &&
      outcome[1] <= '9' && outcome[2] >= '0' && outcome[2] <= '9' &&
      (outcome.size() == 3 || outcome[3] == ' ')) {
    return std::string(outcome.substr(0, 3));
  }
  return "other";
}

void Metrics::countRequest(std::string_view operation, std::string_view outcome, double seconds) {
  std::string op = operationLabel(operation);
  std::lock_guard<std::mutex> lock(mutex_);
  ++requests_[{op, outcomeLabel(outcome)}];
  Latency& latency = latency_[op];
  // Each sample goes only into the first bucket whose bound is at least its value, so 0.003 s
  // lands in the 0.005 bucket. A sample over 5 s lands in no bucket; it is kept only in count and
  // sum.
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    if (seconds <= kBuckets[i]) {
      ++latency.buckets[i];
      break;
    }
  }
  ++latency.count;
  latency.sum += seconds;
}

std::string Metrics::render(std::size_t openConnections) const {
  auto number = [](double value) {
    char text[32];
    // %.6g keeps the bounds short, for example 0.0025 and 1, not 1.000000.
    std::snprintf(text, sizeof text, "%.6g", value);
    return std::string(text);
  };
  std::string out;
  out += "# HELP tarrowby_requests_total Requests answered, by operation and outcome.\n";
  out += "# TYPE tarrowby_requests_total counter\n";
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [labels, count] : requests_) {
    out += "tarrowby_requests_total{operation=\"" + labels.first + "\",outcome=\"" + labels.second +
           "\"} " + std::to_string(count) + "\n";
  }
  out += "# HELP tarrowby_request_duration_seconds Time from a request's head to its answer.\n";
  out += "# TYPE tarrowby_request_duration_seconds histogram\n";
  for (const auto& [operation, latency] : latency_) {
    std::string name = "tarrowby_request_duration_seconds";
    std::string label = "operation=\"" + operation + "\"";
    std::uint64_t cumulative = 0;
    // The stored counts are per bucket and are summed here into Prometheus's cumulative form, so
    // counts of 1, 0 and 2 render as 1, 1 and 3.
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
      cumulative += latency.buckets[i];
      out += name + "_bucket{" + label + ",le=\"" + number(kBuckets[i]) + "\"} " +
             std::to_string(cumulative) + "\n";
    }
    // Because count includes samples over 5 s, +Inf is always at least the last finite bucket.
    out += name + "_bucket{" + label + ",le=\"+Inf\"} " + std::to_string(latency.count) + "\n";
    out += name + "_sum{" + label + "} " + number(latency.sum) + "\n";
    out += name + "_count{" + label + "} " + std::to_string(latency.count) + "\n";
  }
  out += "# HELP tarrowby_open_connections Client connections open now.\n";
  out += "# TYPE tarrowby_open_connections gauge\n";
  out += "tarrowby_open_connections " + std::to_string(openConnections) + "\n";
  out += "# HELP tarrowby_database_errors_total Database operations that failed.\n";
  out += "# TYPE tarrowby_database_errors_total counter\n";
  out += "tarrowby_database_errors_total " + std::to_string(databaseErrors_.load()) + "\n";
  out += "# HELP tarrowby_database_up Whether the database answered the last health check.\n";
  out += "# TYPE tarrowby_database_up gauge\n";
  out += "tarrowby_database_up " + std::to_string(databaseUp_.load()) + "\n";
  return out;
}

}  // namespace tarrowby::devserver
