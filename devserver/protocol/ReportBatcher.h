#pragma once
// The loader's "update" reports, recorded in batches. The first report to arrive starts a
// batch on a request worker; the reports that arrive before the worker takes the batch, or
// while one is being written, go together in one call to the store (one write transaction for
// SQLite). A report that comes alone is recorded at once; under a stream of them the store
// commits, and a worker is woken, once per batch instead of once per report.
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

class WorkQueue;

class ReportBatcher {
 public:
  using Done = std::function<void(RecordedDownload)>;
  // A batch holds at most this many reports, so one transaction stays short.
  static constexpr std::size_t kMaxBatch = 64;

  ReportBatcher(AccountStore& store, WorkQueue& workers) : store_(store), workers_(workers) {}

  // Records the report in a coming batch and then calls `done` with what became of it, on the
  // worker that wrote the batch (on the caller's thread when the workers take no more work).
  void add(SessionDownload report, Done done);

 private:
  struct Waiting {
    SessionDownload report;
    Done done;
  };
  // Writes batches while reports wait; hands the worker back between batches when other work
  // is queued for it.
  void drain();
  void write(std::vector<Waiting> batch);

  AccountStore& store_;
  WorkQueue& workers_;
  std::mutex mutex_;
  std::vector<Waiting> waiting_;
  bool draining_ = false;  // a drain is queued or running: it will take what waits
};

}  // namespace tarrowby::devserver
