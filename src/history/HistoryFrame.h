#pragma once
// What a history retrieval needs of the main frame: its wait display, the way it waits for
// a worker, the message boxes, and one history exchange with the server.
#include <string>

#include "HistoryFetch.h"

#include "common/Prompter.h"
#include "common/WaitHost.h"
#include "common/WorkerFlags.h"

namespace tarrowby {

struct HistoryRecords;

class HistoryFrame {
 public:
  virtual ~HistoryFrame() = default;
  virtual WaitHost& waitHost() = 0;
  virtual Pump& pump() = 0;
  virtual Prompter& prompter() = 0;
  // The logged-in user name (empty when logged out).
  virtual std::string userName() const = 0;
  // Runs on the history worker: opens a server connection of its own, asks for the user's
  // history, reads it into `records` as it arrives and closes the connection again.
  virtual HistoryFetch fetchHistory(const std::string& user, HistoryRecords& records) = 0;
};

}  // namespace tarrowby
