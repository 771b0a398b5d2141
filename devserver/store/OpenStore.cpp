// The one place that knows which stores exist and how a --db value names one.
#include "devserver/store/AccountStore.h"
#include "devserver/store/postgres/PostgresStore.h"
#include "devserver/store/sqlite/SqliteStore.h"

namespace tarrowby::devserver {

std::unique_ptr<AccountStore> openStore(const std::string& location, std::size_t connections) {
  if (location.empty()) throw std::runtime_error("no database named");
  if (isPostgresUri(location)) return std::make_unique<PostgresStore>(location, connections);
  return std::make_unique<SqliteStore>(location, connections);
}

}  // namespace tarrowby::devserver
