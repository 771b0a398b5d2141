// phone list NAME [--all] [--json] and phone remove NAME IMEI.
#include <iostream>
#include <memory>

#include "devserver/commands/AccountState.h"
#include "devserver/commands/OperatorListings.h"
#include "devserver/commands/StoreArguments.h"
#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

namespace {

constexpr const char* kUsage = "phone list NAME [--all] [--json] | phone remove NAME IMEI";

int listPhones(AccountStore& store, const Account& account, const CommandLine& line) {
  std::vector<PhoneSummary> phones = store.phones(
      account.id, line.flag("--all") ? HistoryScope::AllPhones : HistoryScope::PhonesInUse);
  if (line.flag("--json")) {
    std::cout << phoneListJson(account, phones);
  } else {
    for (const PhoneSummary& phone : phones) std::cout << phoneLine(phone);
  }
  return 0;
}

int removePhone(AccountStore& store, const Account& account, const std::string& imei) {
  const std::int64_t now = secondsNow();
  if (!store.removePhone(account.id, imei, now)) {
    return failure("user " + account.name + " has no phone " + imei + " in use");
  }
  store.recordEvent(
      {account.id, now, std::string(audit::kPhoneRemoved), "", "by the operator: IMEI " + imei});
  std::cout << "removed phone " << imei << " from user " << account.name
            << "; its downloads stay in the history of all phones\n";
  return 0;
}

}  // namespace

int runPhone(const Args& args) {
  if (args.empty() || (args[0] != "list" && args[0] != "remove")) {
    return usageError(std::string("usage: ") + kUsage);
  }
  const bool list = args[0] == "list";
  CommandLine line;
  if (int code = parseStoreArguments(
          Args(args.begin() + 1, args.end()), {},
          list ? std::set<std::string>{"--all", "--json"} : std::set<std::string>{}, list ? 1 : 2,
          kUsage, line)) {
    return code;
  }
  const std::string& name = line.positional()[0];
  try {
    std::unique_ptr<AccountStore> store = openStore(line.value("--db"));
    std::optional<Account> account = store->findAccount(name);
    if (!account) return failure("no user " + name);
    if (list) return listPhones(*store, *account, line);
    return removePhone(*store, *account, line.positional()[1]);
  } catch (const std::exception& problem) {
    return failure(problem.what());
  }
}

}  // namespace tarrowby::devserver
