// The retrieval: a worker talks to the server while the user-interface thread waits behind
// the frame's wait display; the answer is read on the user-interface thread afterwards.
#include <exception>
#include <system_error>
#include <thread>

#include "DownloadHistory.h"
#include "HistoryFrame.h"
#include "common/StringTable.h"

namespace tarrowby {
namespace {

// Lives in the waiting call, which returns only after the worker is done with it.
struct HistoryWork {
  std::string user;
  std::string answer;
  WorkerFlags flags;  // done = the worker has finished; result 1 = the exchange succeeded
};

void HistoryWorker(HistoryWork& work, HistoryFrame& frame) {
  int result = 0;
  try {
    result = frame.fetchHistory(work.user, work.answer) == 1 ? 1 : 0;
  } catch (const std::exception&) {
    result = 0;
  }
  work.flags.finish(result);  // the last touch of `work`
}

}  // namespace

int DownloadHistory::RetrieveHistory(const std::string& user, HistoryFrame& frame) {
  Clear();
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
  frame.waitHost().endWait();

  if (work.answer.empty() || !work.flags.isDone() || work.flags.result() != 1) {
    frame.prompter().message(text(IDS_HISTORY_RETRIEVAL_FAILED), kAppCaption, Buttons::Ok);
    return 1;
  }
  LoadAnswer(work.answer);
  return 1;
}

}  // namespace tarrowby
