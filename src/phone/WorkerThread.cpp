#include "WorkerThread.h"

#include <thread>

namespace tarrowby {

int RunWorker(Pump& pump, WorkerFlags& flags, const std::function<int()>& body) {
  flags.clear();
  std::thread worker([&flags, &body] { flags.finish(body()); });
  pump.pumpUntilDone(flags);
  // The worker has set done; all that is left of it is its return.
  worker.join();
  return flags.result();
}

}  // namespace tarrowby
