#pragma once
// A large account written straight into the server's SQLite store: reporting a million
// downloads over HTTPS would take hours. The phones' downloads are written together, in the
// order they were made, as the server lists them.
#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace tarrowby::bench {

inline void ExecSql(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string why = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(why);
  }
}

// `downloads` spread evenly over `phones` (IMEIs 35 and thirteen digits), for the user's
// account, which must exist already.
inline void FillLargeAccount(const std::string& dbPath, const std::string& user, long downloads,
                             long phones) {
  sqlite3* db = nullptr;
  if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open the store " + dbPath);
  }
  const long perPhone = downloads / phones;
  try {
    ExecSql(db, "BEGIN");
    ExecSql(db,
            "INSERT INTO phones(account_id, imei) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
            "SELECT i + 1 FROM n WHERE i < " +
                std::to_string(phones - 1) +
                ") SELECT a.id, printf('35%013d', i) FROM n, accounts a WHERE a.name = '" + user +
                "'");
    ExecSql(db,
            "INSERT INTO downloads(account_id, phone_id, filename, filesize, date_text, "
            "recorded_at) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE "
            "i < " +
                std::to_string(downloads - 1) +
                ") SELECT a.id, p.id, printf('build%08d.jad', i), 1000 + i % 100000, "
                "'12/05/2026 14:00', 1700000000 + i FROM n JOIN accounts a ON a.name = '" +
                user +
                "' JOIN phones p ON p.account_id = a.id AND p.imei = printf('35%013d', i / " +
                std::to_string(perPhone) + ")");
    ExecSql(db, "COMMIT");
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
}

}  // namespace tarrowby::bench
