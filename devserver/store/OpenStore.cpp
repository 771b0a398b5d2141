// The one place that knows which stores exist and how a --db value names one.
#include "store/AccountStore.h"
#include "store/postgres/PostgresStore.h"
#include "store/sqlite/SqliteStore.h"

namespace tarrowby::devserver {

std::unique_ptr<AccountStore> openStore(const std::string& location) {
  if (location.empty()) throw std::runtime_error("no database named");
  if (isPostgresUri(location)) return std::make_unique<PostgresStore>(location);
  return std::make_unique<SqliteStore>(location);
}

}  // namespace tarrowby::devserver
