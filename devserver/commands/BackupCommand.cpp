// backup --db SOURCE FILE: a consistent copy of a live SQLite store; for PostgreSQL, the
// pg_dump line that does the same.
#include <iostream>

#include "devserver/commands/StoreArguments.h"
#include "devserver/store/postgres/PostgresStore.h"
#include "devserver/store/sqlite/SqliteBackup.h"

namespace tarrowby::devserver {

namespace {

// A word for a POSIX shell: in single quotes, a quote inside as '\''.
std::string shellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

int runBackup(const Args& args) {
  CommandLine line;
  if (int code = parseStoreArguments(args, {}, {}, 1, "backup --db SOURCE FILE", line)) return code;
  const std::string source = line.value("--db");
  const std::string& target = line.positional()[0];
  if (isPostgresUri(source)) {
    std::cerr << "tarrowby-server: backup copies an SQLite file; back a PostgreSQL database up "
                 "with pg_dump:\n";
    std::cout << "pg_dump --format=custom --file=" << shellWord(target)
              << " --dbname=" << shellWord(source) << "\n";
    return 1;
  }
  try {
    backupSqliteFile(source, target);
  } catch (const std::exception& problem) {
    return failure(problem.what());
  }
  std::cout << "backed up " << source << " to " << target << " (integrity check: ok)\n";
  return 0;
}

}  // namespace tarrowby::devserver
