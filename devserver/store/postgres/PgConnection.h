#pragma once
// One connection to a PostgreSQL server over libpq. Statements are always sent with their
// values as parameters, never spliced into the text, and each is prepared once per
// connection. A lost connection (the server stopped or restarted) throws StoreUnavailable;
// the owner drops the connection and opens a fresh one for the next request.
#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "devserver/store/StoreErrors.h"

namespace tarrowby::devserver {

// A statement that failed for a reason other than a lost connection, with its SQLSTATE.
class PgError : public StoreError {
 public:
  PgError(const std::string& what, std::string sqlState)
      : StoreError(what), sqlState_(std::move(sqlState)) {}
  const std::string& sqlState() const { return sqlState_; }

 private:
  std::string sqlState_;
};

// A statement parameter: a text, a number, a boolean, or NULL.
class PgParam {
 public:
  PgParam(std::nullptr_t) {}
  PgParam(std::string_view text) : value_(std::string(text)) {}
  PgParam(const std::string& text) : value_(text) {}
  PgParam(const char* text) : value_(std::string(text)) {}
  PgParam(std::int64_t number) : value_(std::to_string(number)) {}
  PgParam(int number) : value_(std::to_string(number)) {}
  PgParam(bool flag) : value_(flag ? "t" : "f") {}
  template <typename T>
  PgParam(const std::optional<T>& value) {
    if (value) value_ = PgParam(*value).value_;
  }
  const std::optional<std::string>& value() const { return value_; }

 private:
  std::optional<std::string> value_;
};

// The rows of one statement, read as text.
class PgResult {
 public:
  explicit PgResult(PGresult* result) : result_(result, &PQclear) {}
  int rows() const { return PQntuples(result_.get()); }
  bool null(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  std::string_view text(int row, int column) const;
  std::int64_t integer(int row, int column) const;
  bool boolean(int row, int column) const { return text(row, column) == "t"; }
  // The rows a statement without RETURNING changed.
  std::int64_t changed() const;

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> result_;
};

class PgConnection {
 public:
  // conninfo: a postgresql:// URI or key=value text. Throws StoreUnavailable when the server
  // cannot be reached.
  explicit PgConnection(const std::string& conninfo);
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Whether the connection is still usable (false after the server went away).
  bool usable() const { return PQstatus(conn_.get()) == CONNECTION_OK; }
  // For a connection that was idle: reads what the server sent meanwhile (without a round
  // trip), so one it closed (a restart) is found out and opened again before use.
  void refresh();

  // Runs a statement without parameters through the simple protocol (COMMIT, DDL).
  void exec(const char* sql);
  // Begins a transaction. A connection found lost at this point (the server restarted while
  // it was idle) is opened again first, as nothing has been done on it yet.
  void begin(const char* sql);
  // A single reading statement, tried once more on a fresh connection when it was lost.
  PgResult read(const char* sql, std::initializer_list<PgParam> params = {});
  // Runs a parameterised statement, prepared on its first use on this connection.
  PgResult run(const char* sql, std::initializer_list<PgParam> params = {});
  // The same, handing over one row at a time without holding the whole result.
  void stream(const char* sql, std::initializer_list<PgParam> params,
              const std::function<void(const PgResult& row)>& onRow);

 private:
  const std::string& prepared(const char* sql);
  // Opens the connection again with the same settings; false when the server still does
  // not answer.
  bool reopen();
  [[noreturn]] void fail(const char* sql, PGresult* result);
  void check(const char* sql, PGresult* result, ExecStatusType expected);

  std::unique_ptr<PGconn, decltype(&PQfinish)> conn_;
  std::unordered_map<std::string, std::string> statements_;  // SQL text -> prepared name
  std::string warning_;  // a plain warning the running statement drew
};

// One transaction on a connection: rolled back when it ends without commit() (an exception
// on the way), so nothing is half-written.
class PgTransaction {
 public:
  explicit PgTransaction(PgConnection& connection, const char* begin = "BEGIN")
      : connection_(connection) {
    connection_.begin(begin);
  }
  ~PgTransaction();
  PgTransaction(const PgTransaction&) = delete;
  PgTransaction& operator=(const PgTransaction&) = delete;
  void commit();

 private:
  PgConnection& connection_;
  bool open_ = true;
};

// A PostgreSQL array literal of texts ({"a","b"}), for passing a list as one parameter.
std::string pgTextArray(const std::vector<std::string_view>& values);

}  // namespace tarrowby::devserver
