// tarrowby-cli: the loader's whole flow on the command line (see --help).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CliRun.h"
#include "ProgramVersion.h"

int main(int argc, char** argv) {
  if (tarrowby::AnswerVersion(argc, argv, "tarrowby-cli")) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  tarrowby::RunStreams streams;
  streams.passwordFd = STDIN_FILENO;
  streams.progress = isatty(STDERR_FILENO) != 0;
  streams.catchInterrupts = true;
  const int code = tarrowby::RunCommandLine(args, streams);
  std::fflush(stdout);
  return code;
}
