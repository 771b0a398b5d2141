#include "devserver/protocol/ReportBatcher.h"

#include <exception>
#include <iterator>
#include <thread>
#include <utility>

#include "devserver/http/WorkQueue.h"

namespace tarrowby::devserver {

void ReportBatcher::add(SessionDownload report, Done done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back({std::move(report), std::move(done)});
    if (draining_) return;
    draining_ = true;
  }
  // Only while stopping do the workers refuse: the reports are then written here.
  if (!workers_.post([this] { drain(); })) drain();
}

void ReportBatcher::drain() {
  // The threads ready to run go first: on a busy machine they are mostly the I/O threads,
  // which hand over more reports for this batch, and the woken worker no longer pushes aside
  // the thread that woke it. On an idle machine this returns at once.
  std::this_thread::yield();
  for (;;) {
    std::vector<Waiting> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (waiting_.empty()) {
        draining_ = false;
        return;
      }
      if (waiting_.size() <= kMaxBatch) {
        batch.swap(waiting_);
      } else {
        batch.assign(std::make_move_iterator(waiting_.begin()),
                     std::make_move_iterator(waiting_.begin() + kMaxBatch));
        waiting_.erase(waiting_.begin(), waiting_.begin() + kMaxBatch);
      }
    }
    write(std::move(batch));
    // Other requests get the worker before the next batch; this drain goes behind them.
    if (workers_.queued() > 0 && workers_.post([this] { drain(); })) return;
  }
}

void ReportBatcher::write(std::vector<Waiting> batch) {
  std::vector<SessionDownload> reports;
  reports.reserve(batch.size());
  for (Waiting& one : batch) reports.push_back(std::move(one.report));
  std::vector<RecordedDownload> recorded;
  try {
    recorded = store_.recordSessionDownloads(std::move(reports));
  } catch (const std::exception&) {
    recorded.assign(batch.size(),
                    RecordedDownload{DownloadOutcome::Refused, std::current_exception()});
  }
  for (std::size_t i = 0; i < batch.size(); ++i) batch[i].done(std::move(recorded[i]));
}

}  // namespace tarrowby::devserver
