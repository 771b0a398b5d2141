/*
 * Prints one account's record from the store at --db: its name, phone limit, phones used, download
 * count and state, then one tab-separated line per download in the order history() returns them.
 * Any exception from opening or reading the store becomes a failure result instead of escaping the
 * command.
 */
#include <iostream>

#include "AccountStore.h"
#include "CommandLine.h"
#include "Commands.h"
#include "RequestLog.h"

namespace tarrowby::devserver {

int runHistory(const Args& args) {
  CommandLine line;
  std::string error = line.parse(args, {"--db"}, {});
  if (!error.empty()) return usageError(error);
  // Exactly one positional word is taken, the user name; find() matches it ignoring letter case,
  // while the heading prints the name as stored.
  if (line.positional().size() != 1) return usageError("usage: history NAME --db FILE");
  if (line.value("--db").empty()) return usageError("history needs --db FILE");
  try {
    AccountStore store(line.value("--db"));
    std::optional<Account> account = store.find(line.positional()[0]);
    if (!account) return failure("no user " + line.positional()[0]);
    std::vector<Download> downloads = store.history(account->id);
    std::cout << "user: " << account->name << "\n"
              << "phone limit: " << account->phoneLimit << "\n"
              << "phones used: " << store.phoneCount(account->id) << "\n"
              << "downloads: " << downloads.size() << "\n"
              << "state: "
              << (account->disabled ? "disabled"
                  : account->locked ? "locked"
                                    : "active")
              << "\n";
    // One download a line: IMEI and file name (quoted, as they may hold any character), size,
    // date.
    for (const Download& download : downloads) {
      std::cout << quoteForLog(download.imei) << "\t" << quoteForLog(download.filename) << "\t"
                << download.filesize << "\t" << download.date << "\n";
    }
    return 0;
  } catch (const std::exception& problem) {
    return failure(problem.what());
  }
}

}  // namespace tarrowby::devserver
