#pragma once
// One run of tarrowby-cli from its arguments to its exit code: options, files and password
// checked before anything goes out, then the server's start-up exchange, the login and the
// history, then each phone on a thread of its own, and the output.
#include <string>
#include <vector>

namespace tarrowby {

struct RunStreams {
  int passwordFd = 0;            // where --password-stdin reads
  bool progress = false;         // standard error is a terminal: a live progress line per phone
  int terminalWidth = 80;        // its columns
  bool catchInterrupts = false;  // SIGINT and SIGTERM stop the run cleanly (Interrupt.h)
};

int RunCommandLine(const std::vector<std::string>& args, const RunStreams& streams);

}  // namespace tarrowby
