// tarrowby-server as the tests build it: the same program with the test aids the installed
// one has no option for. "serve --short-getds" makes "getds" announce its whole length, send
// half and close, so the loader's handling of a cut answer can be driven for real.
#include <signal.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "devserver/commands/Commands.h"

int main(int argc, char** argv) {
  using namespace tarrowby::devserver;
  signal(SIGPIPE, SIG_IGN);
  Args args(argv + 1, argv + argc);
  if (args.empty() || args[0] != "serve") {
    std::cerr << "tarrowby-server-testaids: only serve, with --short-getds among its options\n";
    return 2;
  }
  ServeTestAids aids;
  Args rest;
  for (auto it = args.begin() + 1; it != args.end(); ++it) {
    if (*it == "--short-getds") {
      aids.shortGetds = true;
    } else {
      rest.push_back(*it);
    }
  }
  return runServe(rest, aids);
}
