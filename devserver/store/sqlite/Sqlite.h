#pragma once
// A thin owner of one SQLite connection and its prepared statements. Every value reaches
// SQL through a bound parameter; errors become DatabaseError. A connection is used by one
// thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "devserver/store/StoreErrors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarrowby::devserver {

class DatabaseError : public StoreError {
 public:
  using StoreError::StoreError;
};

class Database {
 public:
  // Opens (creating when needed) the file in WAL mode, with foreign keys on and a busy
  // timeout, so the command-line tools can change accounts while the server runs.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const char* sql);
  std::int64_t lastInsertId() const;
  sqlite3* handle() const { return db_; }
  // The statement prepared once for this connection and kept for its lifetime.
  sqlite3_stmt* prepared(const char* sql);

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const;
  };
  // Found by the SQL text as given, without copying it for each look-up.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, Finalize>, TextHash,
                     std::equal_to<>>
      statements_;
};

// One use of a prepared statement; reset when it goes, so no reading stays open.
class Statement {
 public:
  Statement(Database& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, as in SQL.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t number);
  // True while there is a row to read; false when done.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  // Makes the statement ready to run again with new parameters.
  void reset();
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  // Valid until the next step or reset.
  std::string_view view(int column) const;

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE (a writer, waiting its turn) or BEGIN (a consistent reading) ... COMMIT;
// rolls back when left without commit().
class Transaction {
 public:
  enum Kind { Write, Read };
  explicit Transaction(Database& db, Kind kind = Write);
  ~Transaction();
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace tarrowby::devserver
