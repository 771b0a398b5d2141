// migrate --db SOURCE --to TARGET: every account, phone, download, lock-out state (the
// account's and each client address's) and audit event of one store copied into an empty other one,
// in one transaction on the target, the counts of both sides compared before it commits and once
// more after.
#include <iostream>
#include <memory>

#include "devserver/commands/StoreArguments.h"
#include "devserver/store/AccountStore.h"
#include "devserver/store/StoreCopy.h"

namespace tarrowby::devserver {

namespace {

// Hands the source's records to the target's import as they are read.
class Forward : public StoreSink {
 public:
  explicit Forward(StoreImport& import) : import_(import) {}
  void begin(const StoreCounts& counts) override { counts_ = counts; }
  void account(const Account& account) override { import_.account(account); }
  void address(const StoredAddress& address) override { import_.address(address); }
  void phone(const StoredPhone& phone) override { import_.phone(phone); }
  void download(const StoredDownload& download) override { import_.download(download); }
  void event(const AuditEvent& event) override { import_.event(event); }
  const StoreCounts& counts() const { return counts_; }

 private:
  StoreImport& import_;
  StoreCounts counts_;
};

void printCounts(const StoreCounts& source, const StoreCounts& target) {
  struct Row {
    const char* name;
    std::int64_t from, to;
  } rows[] = {{"accounts", source.accounts, target.accounts},
              {"phones", source.phones, target.phones},
              {"downloads", source.downloads, target.downloads},
              {"identity fields", source.identityFields, target.identityFields},
              {"audit events", source.events, target.events},
              {"client addresses", source.loginAddresses, target.loginAddresses}};
  for (const Row& row : rows) {
    std::cout << row.name << ": " << row.from << " -> " << row.to
              << (row.from == row.to ? "" : "  (DIFFERENT)") << "\n";
  }
}

}  // namespace

int runMigrate(const Args& args) {
  CommandLine line;
  if (int code =
          parseStoreArguments(args, {"--to"}, {}, 0, "migrate --db SOURCE --to TARGET", line)) {
    return code;
  }
  const std::string source = line.value("--db");
  const std::string target = line.value("--to");
  if (target.empty()) return usageError("migrate needs --to TARGET");
  if (target == source) return usageError("--db and --to name the same database");
  try {
    std::unique_ptr<AccountStore> from = openStore(source);
    std::unique_ptr<AccountStore> to = openStore(target);
    StoreCounts copied;
    {
      std::unique_ptr<StoreImport> import = to->beginImport();
      Forward forward(*import);
      from->exportRecords(forward);
      copied = import->counts();
      // Only a whole copy is committed.
      if (!(copied == forward.counts())) {
        printCounts(forward.counts(), copied);
        return failure("the copy's counts differ from the source's; nothing was written");
      }
      import->commit();
      copied = forward.counts();
    }
    StoreCounts after = to->counts();
    printCounts(copied, after);
    if (!(after == copied)) return failure("the target's counts differ from the source's");
    std::cout << "migrated " << source << " to " << target
              << "; sessions are not moved: developers log in again\n";
    return 0;
  } catch (const StoreNotEmpty& problem) {
    return failure(problem.what());
  } catch (const std::exception& problem) {
    return failure(problem.what());
  }
}

}  // namespace tarrowby::devserver
