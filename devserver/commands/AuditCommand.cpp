// audit NAME [--since TIME] [--json]: the account's events, oldest first.
#include <iostream>
#include <memory>

#include "devserver/commands/OperatorListings.h"
#include "devserver/commands/StoreArguments.h"
#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

int runAudit(const Args& args) {
  CommandLine line;
  // Takes --since and --json besides the shared store options, and wants exactly one positional
  // word; a nonzero code is returned as the exit code.
  if (int code = parseStoreArguments(args, {"--since"}, {"--json"}, 1,
                                     "audit NAME [--since TIME] [--json]", line)) {
    return code;
  }
  // Without --since the cutoff stays 0, seconds since 1970, the earliest time events() can be
  // given.
  std::int64_t since = 0;
  if (line.has("--since") && !parseIsoTime(line.value("--since"), since)) {
    return usageError("--since takes a UTC time such as 2026-12-01 or 2026-12-01T08:30:00Z");
  }
  const std::string& name = line.positional()[0];
  try {
    std::unique_ptr<AccountStore> store = openStore(line.value("--db"));
    std::optional<Account> account = store->findAccount(name);
    if (!account) return failure("no user " + name);
    std::vector<AuditEvent> events = store->events(account->id, since);
    // --json prints the whole list as one document built with the account; otherwise each event
    // goes through eventLine, so an empty list prints nothing.
    if (line.flag("--json")) {
      std::cout << eventListJson(*account, events);
    } else {
      for (const AuditEvent& event : events) std::cout << eventLine(event);
    }
    return 0;
  } catch (const std::exception& problem) {
    return failure(problem.what());
  }
}

}  // namespace tarrowby::devserver
