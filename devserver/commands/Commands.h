#pragma once
// The subcommands of tarrowby-server. Each takes the arguments after its name and returns
// the process exit code: 0 done, 1 failed (the reason on standard error), 2 bad arguments.
#include <string>
#include <vector>

namespace tarrowby::devserver {

using Args = std::vector<std::string>;

// What only a test build of the server may ask of serve: the installed program has no
// option for it.
struct ServeTestAids {
  bool shortGetds = false;  // "getds" announces its whole length, sends half and closes
};

int runServe(const Args& args, const ServeTestAids& aids = {});
int runUser(const Args& args);
int runHistory(const Args& args);
int runPhone(const Args& args);
int runAudit(const Args& args);
int runBackup(const Args& args);
int runMigrate(const Args& args);
int runMakeCert(const Args& args);

// Prints a message to standard error and gives the exit code for bad arguments.
int usageError(const std::string& message);
// Prints a message to standard error and gives the exit code for a failure.
int failure(const std::string& message);

}  // namespace tarrowby::devserver
