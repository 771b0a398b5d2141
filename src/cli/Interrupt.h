#pragma once
// SIGINT and SIGTERM during a run: the first asks the run to stop after what it is doing (no
// new install starts, a transfer under way ends, the reports of installs already made are
// sent, and the document so far is printed); a second ends the process at once.
namespace tarrowby {

// Installs the handlers; once per process, before any thread starts.
void CatchInterrupts();

// The signal that asked the run to stop, or 0.
int InterruptSignal();

// The exit code of a run stopped by that signal: 130 for SIGINT, 143 for SIGTERM.
inline int InterruptExitCode(int signal) { return 128 + signal; }

}  // namespace tarrowby
