// The retrieval: a worker talks to the server and reads the answer into records as it arrives,
// while the user-interface thread waits behind the frame's wait display; the records then take
// the place of the old ones at once.
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "DownloadHistory.h"
#include "HistoryAnswerReader.h"
#include "HistoryFrame.h"
#include "common/StringTable.h"

namespace tarrowby {
namespace {

// Lives in the waiting call, which returns only after the worker is done with it.
struct HistoryWork {
  std::string user;
  HistoryRecords records;
  HistoryFetch outcome = HistoryFetch::Failed;
  WorkerFlags flags;  // done = the worker has finished
};

void HistoryWorker(HistoryWork& work, HistoryFrame& frame) {
  HistoryFetch outcome = HistoryFetch::Failed;
  try {
    outcome = frame.fetchHistory(work.user, work.records);
  } catch (const std::bad_alloc&) {
    work.records = HistoryRecords{};
    outcome = HistoryFetch::TooLarge;
  } catch (const std::exception&) {
    outcome = HistoryFetch::Failed;
  }
  work.outcome = outcome;
  work.flags.finish(1);  // the last touch of `work`
}

StringId MessageFor(HistoryFetch outcome) {
  switch (outcome) {
    case HistoryFetch::SessionEnded:
      return IDS_HISTORY_SESSION_ENDED;
    case HistoryFetch::Unreachable:
      return IDS_HISTORY_SERVER_UNREACHABLE;
    case HistoryFetch::TooLarge:
      return IDS_HISTORY_TOO_LARGE;
    default:
      return IDS_HISTORY_RETRIEVAL_FAILED;
  }
}

}  // namespace

int DownloadHistory::RetrieveHistory(const std::string& user, HistoryFrame& frame) {
  frame.waitHost().beginWait();
  HistoryWork work;
  work.user = user;
  work.flags.clear();
  std::thread worker;
  try {
    worker = std::thread(HistoryWorker, std::ref(work), std::ref(frame));
  } catch (const std::system_error&) {
    // No worker: reported below like a failed exchange.
  }
  if (worker.joinable()) {
    frame.pump().pumpUntilDone(work.flags);
    worker.join();
  }
  if (work.flags.isDone() && work.outcome == HistoryFetch::Read) Adopt(std::move(work.records));
  frame.waitHost().endWait();

  lastRetrieval_ = work.flags.isDone() ? work.outcome : HistoryFetch::Failed;
  if (lastRetrieval_ != HistoryFetch::Read) {
    // The history and its figures stay those of the last retrieval that worked.
    frame.prompter().message(text(MessageFor(lastRetrieval_)), kAppCaption, Buttons::Ok);
  }
  return 1;
}

}  // namespace tarrowby
