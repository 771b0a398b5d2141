// tarrowby-cli: the loader's whole flow on the command line (see --help).
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CliRun.h"
#include "ProgramVersion.h"

int main(int argc, char** argv) {
  // When AnswerVersion handles the arguments, the program exits with 0 and runs nothing else.
  if (tarrowby::AnswerVersion(argc, argv, "tarrowby-cli")) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  tarrowby::RunStreams streams;
  streams.passwordFd = STDIN_FILENO;
  // Progress display is only on when stderr is a terminal. The width is read only then, and a zero
  // column count leaves the default width.
  streams.progress = isatty(STDERR_FILENO) != 0;
  streams.catchInterrupts = true;
  winsize size{};
  if (streams.progress && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    streams.terminalWidth = size.ws_col;
  const int code = tarrowby::RunCommandLine(args, streams);
  std::fflush(stdout);
  return code;
}
