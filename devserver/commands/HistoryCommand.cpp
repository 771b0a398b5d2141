#include <iostream>
#include <memory>

#include "devserver/commands/AccountState.h"
#include "devserver/commands/CommandLine.h"
#include "devserver/commands/Commands.h"
#include "devserver/commands/ConfigFile.h"
#include "devserver/http/RequestLog.h"
#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

int runHistory(const Args& args) {
  // The server's configuration file may name the database (and only that is taken from it).
  Args merged;
  std::string error = withConfigFile(args, {"--db"}, {}, merged, OtherSettings::Skip);
  if (!error.empty()) return usageError(error);
  CommandLine line;
  error = line.parse(merged, {"--db"}, {"--all"});
  if (!error.empty()) return usageError(error);
  if (line.positional().size() != 1) return usageError("usage: history NAME [--all] --db FILE");
  if (line.value("--db").empty()) return usageError("history needs --db FILE (or --config FILE)");
  try {
    std::unique_ptr<AccountStore> store = openStore(line.value("--db"));
    std::optional<Account> account = store->findAccount(line.positional()[0]);
    if (!account) return failure("no user " + line.positional()[0]);
    // One download a line: IMEI and file name (quoted, as they may hold any character), size,
    // date, and "removed" for a phone taken off the account (listed only with --all); printed
    // as the store hands them over.
    class Printer : public HistorySink {
     public:
      Printer(const Account& account, int phones) : account_(account), phones_(phones) {}
      void begin(std::int64_t downloads) override {
        std::cout << "user: " << account_.name << "\n"
                  << "phone limit: " << account_.phoneLimit << "\n"
                  << "phones used: " << phones_ << "\n"
                  << "downloads: " << downloads << "\n"
                  << "state: " << accountState(account_, secondsNow()) << "\n";
      }
      void row(const DownloadView& download) override {
        std::cout << quoteForLog(download.imei) << "\t" << quoteForLog(download.filename) << "\t"
                  << download.filesize << "\t" << download.date
                  << (download.removed ? "\tremoved" : "") << "\n";
      }

     private:
      const Account& account_;
      int phones_;
    } printer(*account, store->phoneCount(account->id));
    store->history(account->id, printer,
                   line.flag("--all") ? HistoryScope::AllPhones : HistoryScope::PhonesInUse);
    return 0;
  } catch (const std::exception& problem) {
    return failure(problem.what());
  }
}

}  // namespace tarrowby::devserver
