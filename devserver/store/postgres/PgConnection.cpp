#include "devserver/store/postgres/PgConnection.h"

#include <cstdlib>
#include <exception>

#include "devserver/store/StoreErrors.h"

namespace tarrowby::devserver {

namespace {

// Bounds, so a database that stops answering (rather than going away) holds no worker for
// long: a connection attempt (seconds), unacknowledged data on a TCP connection
// (milliseconds), one statement, such as one waiting for a row lock. A URI that names any of
// these itself wins.
constexpr const char* kConnectTimeoutSeconds = "5";
constexpr const char* kTcpUserTimeoutMs = "10000";
constexpr const char* kSessionOptions = "-c statement_timeout=30s";

// SQLSTATEs that mean the server is going or gone rather than the statement being wrong:
// connection exceptions (class 08), administrator shutdown, crash shutdown, "cannot connect
// now" while it starts or stops.
bool serverGone(const std::string& state) {
  return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

std::string firstLine(const char* text) {
  std::string line = text ? text : "";
  std::size_t end = line.find('\n');
  return end == std::string::npos ? line : line.substr(0, end);
}

// The SQLSTATE of a warning without a class of its own, as the cancelled wait for a
// synchronous standby gives.
constexpr const char* kPlainWarning = "01000";

}  // namespace

std::string_view PgResult::text(int row, int column) const {
  return {PQgetvalue(result_.get(), row, column),
          static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

std::int64_t PgResult::integer(int row, int column) const {
  return std::strtoll(PQgetvalue(result_.get(), row, column), nullptr, 10);
}

std::int64_t PgResult::changed() const {
  return std::strtoll(PQcmdTuples(result_.get()), nullptr, 10);
}

PgConnection::PgConnection(const std::string& conninfo) : conn_(nullptr, &PQfinish) {
  // Defaults first: values in the URI (expanded from dbname) override them.
  const char* keys[] = {"connect_timeout",  "tcp_user_timeout", "options",
                        "application_name", "dbname",           nullptr};
  const char* values[] = {kConnectTimeoutSeconds, kTcpUserTimeoutMs, kSessionOptions,
                          "tarrowby-server",      conninfo.c_str(),  nullptr};
  conn_.reset(PQconnectdbParams(keys, values, 1));
  if (!conn_) throw StoreUnavailable("cannot connect to the database: out of memory");
  if (PQstatus(conn_.get()) != CONNECTION_OK) {
    throw StoreUnavailable("cannot connect to the database: " +
                           firstLine(PQerrorMessage(conn_.get())));
  }
  // The server's notices (such as "already exists, skipping") are not for the request log;
  // a plain warning is kept, as a commit that the synchronous standby never confirmed (its
  // wait for the standby cancelled) is told only by one.
  PQsetNoticeReceiver(
      conn_.get(),
      [](void* self, const PGresult* notice) {
        const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
        const char* state = PQresultErrorField(notice, PG_DIAG_SQLSTATE);
        if (severity && state && std::string_view(severity) == "WARNING" &&
            std::string_view(state) == kPlainWarning) {
          static_cast<PgConnection*>(self)->warning_ =
              firstLine(PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY));
        }
      },
      this);
}

void PgConnection::fail(const char* sql, PGresult* result) {
  std::string state;
  if (result) {
    const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (code) state = code;
  }
  std::string message = firstLine(result ? PQresultErrorMessage(result) : nullptr);
  if (message.empty()) message = firstLine(PQerrorMessage(conn_.get()));
  PQclear(result);
  if (!usable() || serverGone(state)) {
    throw StoreUnavailable("the database connection was lost: " + message);
  }
  throw PgError(message, state);
}

void PgConnection::check(const char* sql, PGresult* result, ExecStatusType expected) {
  ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != expected && !(expected == PGRES_TUPLES_OK && status == PGRES_COMMAND_OK)) {
    fail(sql, result);
  }
  if (!warning_.empty()) {
    // A write the standby may not hold is never reported as done.
    std::string warning = std::move(warning_);
    warning_.clear();
    PQclear(result);
    throw StoreUnavailable("the database did not confirm the statement: " + warning);
  }
}

void PgConnection::exec(const char* sql) {
  warning_.clear();
  PGresult* result = PQexec(conn_.get(), sql);
  check(sql, result, PGRES_COMMAND_OK);
  PQclear(result);
}

bool PgConnection::reopen() {
  statements_.clear();  // prepared statements belong to the old server session
  PQreset(conn_.get());
  return usable();
}

void PgConnection::refresh() {
  if (!usable() || !PQconsumeInput(conn_.get()) || !usable()) reopen();
}

void PgConnection::begin(const char* sql) {
  if (!usable()) reopen();
  try {
    exec(sql);
  } catch (const StoreUnavailable&) {
    if (!reopen()) throw;
    exec(sql);
  }
}

PgResult PgConnection::read(const char* sql, std::initializer_list<PgParam> params) {
  if (!usable()) reopen();
  try {
    return run(sql, params);
  } catch (const StoreUnavailable&) {
    if (!reopen()) throw;
    return run(sql, params);
  }
}

const std::string& PgConnection::prepared(const char* sql) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) return found->second;
  std::string name = "s" + std::to_string(statements_.size() + 1);
  PGresult* result = PQprepare(conn_.get(), name.c_str(), sql, 0, nullptr);
  check(sql, result, PGRES_COMMAND_OK);
  PQclear(result);
  return statements_.emplace(sql, std::move(name)).first->second;
}

namespace {

// The parameters as libpq takes them: pointers into the texts, NULL for NULL.
struct ParamArray {
  std::vector<const char*> values;
  explicit ParamArray(std::initializer_list<PgParam> params) {
    for (const PgParam& param : params) {
      values.push_back(param.value() ? param.value()->c_str() : nullptr);
    }
  }
};

}  // namespace

PgResult PgConnection::run(const char* sql, std::initializer_list<PgParam> params) {
  const std::string& name = prepared(sql);
  ParamArray array(params);
  warning_.clear();
  PGresult* result = PQexecPrepared(conn_.get(), name.c_str(), static_cast<int>(params.size()),
                                    array.values.data(), nullptr, nullptr, 0);
  check(sql, result, PGRES_TUPLES_OK);
  return PgResult(result);
}

void PgConnection::stream(const char* sql, std::initializer_list<PgParam> params,
                          const std::function<void(const PgResult& row)>& onRow) {
  const std::string& name = prepared(sql);
  ParamArray array(params);
  if (!PQsendQueryPrepared(conn_.get(), name.c_str(), static_cast<int>(params.size()),
                           array.values.data(), nullptr, nullptr, 0) ||
      !PQsetSingleRowMode(conn_.get())) {
    fail(sql, nullptr);
  }
  // Every result must be read, even after a failure, before the connection takes another
  // statement.
  PGresult* failed = nullptr;
  std::exception_ptr thrown;
  while (PGresult* result = PQgetResult(conn_.get())) {
    ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_SINGLE_TUPLE && !failed && !thrown) {
      PgResult row(result);
      try {
        onRow(row);
      } catch (...) {
        thrown = std::current_exception();
      }
    } else if (status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE && !failed) {
      failed = result;
    } else {
      PQclear(result);
    }
  }
  if (failed) fail(sql, failed);
  if (thrown) std::rethrow_exception(thrown);
}

PgTransaction::~PgTransaction() {
  // A lost connection has rolled back by itself; the server drops what was not committed.
  if (open_ && connection_.usable()) {
    try {
      connection_.exec("ROLLBACK");
    } catch (const std::exception&) {
    }
  }
}

void PgTransaction::commit() {
  open_ = false;
  connection_.exec("COMMIT");
}

std::string pgTextArray(const std::vector<std::string_view>& values) {
  std::string literal = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) literal += ',';
    literal += '"';
    for (char c : values[i]) {
      if (c == '"' || c == '\\') literal += '\\';
      literal += c;
    }
    literal += '"';
  }
  literal += '}';
  return literal;
}

}  // namespace tarrowby::devserver
