/*
 * Runs a throwaway PostgreSQL cluster for tests: the constructor either creates one with initdb or
 * copies a primary with pg_basebackup to make a standby, then starts postgres from the newest
 * installed version. The server listens only on a Unix socket in its own temporary folder. When
 * the tests run as root, every server program runs as "nobody" instead, and that user owns the
 * folder. The settings_ gathered by a constructor are passed as -c options every time start()
 * launches postgres. query() opens a new connection for each call and returns the rows as plain
 * text, which tests and requireSynchronousStandby compare against.
 */
#include "tests/support/postgres/PostgresServer.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/common/ChildProcess.h"

namespace tarrowby::test {

namespace {

using Clock = std::chrono::steady_clock;

// Debian keeps the server programs out of PATH, one folder per major version: the newest.
std::string findBinDir() {
  // Versions are ordered by name length first, then by text: with folders 9 and 15 present, "9" is
  // shorter and sorts first, so 15 is chosen.
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    // Only version folders that hold an executable bin/postgres count.
    if (::access((entry.path() / "bin/postgres").c_str(), X_OK) == 0) {
      found.push_back(entry.path() / "bin");
    }
  }
  if (found.empty()) {
    throw std::runtime_error("PostgreSQL is not installed (scripts/setup installs it)");
  }
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return found.back();
}

// The user the cluster runs as: the tests' own, or "nobody" when that is root.
struct RunAs {
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  bool change = false;
  RunAs() {
    // When the tests do not run as root, the cluster runs as the current user and nothing is
    // changed.
    if (::geteuid() != 0) return;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
      throw std::runtime_error("PostgreSQL cannot run as root and there is no user nobody");
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    change = true;
  }
};

// Starts a program as the cluster's user, output appended to logFile. The child gets SIGQUIT
// (PostgreSQL's immediate shutdown) if this process dies first, so no server outlives a
// crashed test.
pid_t startAs(const RunAs& user, const std::vector<std::string>& args, const std::string& logFile) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return pid;
  // O_CLOEXEC closes only this descriptor at exec; the copies that dup2 makes on 1 and 2 stay
  // open, so the program's output still reaches the log.
  int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int devNull = ::open("/dev/null", O_RDONLY);
  // Exit codes 126 (setup failed) and 127 (exec failed) both reach the parent as a non-zero exit
  // that waitExit reports.
  if (log < 0 || devNull < 0) _exit(126);
  ::dup2(devNull, 0);
  ::dup2(log, 1);
  ::dup2(log, 2);
  if (user.change) {
    // Supplementary groups and the group are dropped before the user, because once setuid gives up
    // root they can no longer be changed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
      _exit(126);
    }
  }
  ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  _exit(127);
}

int waitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives 128, so callers that only test for zero treat it as a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

}  // namespace

PostgresServer::PostgresServer(Durability durability)
    : binDir_(findBinDir()), dataDir_(folder_.path() + "/data") {
  prepareFolder();
  RunAs user;
  pid_t initdb = startAs(user,
                         {binDir_ + "/initdb", "--pgdata=" + dataDir_, "--username=postgres",
                          "--auth=trust", "--encoding=UTF8", "--locale=C", "--no-sync"},
                         folder_.path() + "/initdb.log");
  // Trust authentication lets every later connection and tool in this file work as postgres
  // without a password.
  if (waitExit(initdb) != 0) {
    throw std::runtime_error("initdb failed: " + readFile(folder_.path() + "/initdb.log"));
  }
  // Relaxed: durability is not what most tests are about. Replicated: a commit waits for
  // the local disk and for a synchronous standby, as in production, and base backups work.
  if (durability == Durability::Relaxed) {
    // These trade crash safety for speed and are repeated at every start through settings_.
    settings_ = {"fsync=off", "synchronous_commit=off", "full_page_writes=off"};
  }
  start();
}

PostgresServer::PostgresServer(const PostgresServer& primary, const std::string& standbyName)
    : binDir_(primary.binDir_), dataDir_(folder_.path() + "/data") {
  // pg_basebackup reaches the primary through its socket folder; --write-recovery-conf makes the
  // copy start as a standby of it.
  prepareFolder();
  RunAs user;
  pid_t backup =
      startAs(user,
              {binDir_ + "/pg_basebackup", "--pgdata=" + dataDir_, "--host=" + primary.socketDir(),
               "--username=postgres", "--wal-method=stream", "--checkpoint=fast",
               "--write-recovery-conf", "--no-sync"},
              folder_.path() + "/basebackup.log");
  if (waitExit(backup) != 0) {
    throw std::runtime_error("pg_basebackup failed: " +
                             readFile(folder_.path() + "/basebackup.log"));
  }
  // The name the primary's synchronous_standby_names refers to.
  settings_ = {"primary_conninfo=host=" + primary.socketDir() +
               " user=postgres application_name=" + standbyName};
  start();
}

void PostgresServer::prepareFolder() {
  RunAs user;
  // The cluster's user owns the folder: it holds the data, the socket and the log.
  if (user.change && ::chown(folder_.path().c_str(), user.uid, user.gid) != 0) {
    throw std::runtime_error("cannot hand " + folder_.path() + " to the user nobody");
  }
  ::chmod(folder_.path().c_str(), 0700);
}

void PostgresServer::requireSynchronousStandby(const std::string& standbyName) {
  // The standby must connect with this same application_name, as the standby constructor sets it
  // in primary_conninfo.
  query("postgres", "ALTER SYSTEM SET synchronous_standby_names = '" + standbyName + "'");
  query("postgres", "SELECT pg_reload_conf()");
  // Once the standby streams as the synchronous one, every commit waits for it.
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    // query() returns the single count as "1\n", which is why the comparison includes the newline.
    if (query("postgres", "SELECT count(*) FROM pg_stat_replication WHERE application_name = '" +
                              standbyName + "' AND sync_state = 'sync'") == "1\n") {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The wait lasts up to 30 seconds, polling every 50 ms.
  throw std::runtime_error("the standby " + standbyName + " did not become synchronous: " + log());
}

// Sends only SIGQUIT, skipping the fast shutdown that stop() tries first.
void PostgresServer::stopImmediately() { endChild(pid_, {SIGQUIT}, std::chrono::seconds(10)); }

void PostgresServer::promote() {
  RunAs user;
  // Runs as the cluster's user and, with --wait, returns once pg_ctl has finished promoting.
  pid_t promote = startAs(user, {binDir_ + "/pg_ctl", "promote", "--pgdata=" + dataDir_, "--wait"},
                          folder_.path() + "/promote.log");
  if (waitExit(promote) != 0) {
    throw std::runtime_error("pg_ctl promote failed: " + readFile(folder_.path() + "/promote.log"));
  }
}

PostgresServer::~PostgresServer() { stop(); }

void PostgresServer::start() {
  // Calling start() while the server is already running does nothing.
  if (running()) return;
  RunAs user;
  // Only the Unix socket in the test's folder.
  std::vector<std::string> args = {binDir_ + "/postgres",
                                   "-D",
                                   dataDir_,
                                   "-c",
                                   "listen_addresses=",
                                   "-c",
                                   "unix_socket_directories=" + folder_.path(),
                                   "-c",
                                   "max_connections=200"};
  for (const std::string& setting : settings_) {
    args.push_back("-c");
    args.push_back(setting);
  }
  pid_ = startAs(user, args, folder_.path() + "/postgres.log");
  try {
    waitUntilReady();
  } catch (...) {
    // A server that started but never took connections is stopped before the error goes up.
    stop();
    throw;
  }
}

void PostgresServer::waitUntilReady() {
  const std::string conninfo = uri("postgres");
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    int status = 0;
    // A server that has already ended is reported at once with its log instead of waiting for the
    // full 30 seconds.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("PostgreSQL ended at start: " + log());
    }
    // PQping reports whether the server accepts connections; it does not log in.
    if (PQping(conninfo.c_str()) == PQPING_OK) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("PostgreSQL did not take connections: " + log());
}

void PostgresServer::stop() {
  // SIGINT is PostgreSQL's fast shutdown; SIGQUIT its immediate one.
  endChild(pid_, {SIGINT, SIGQUIT}, std::chrono::seconds(10));
}

std::string PostgresServer::uri(const std::string& database) const {
  return "postgresql:///" + database + "?host=" + folder_.path() + "&user=postgres";
}

void PostgresServer::createDatabase(const std::string& name) {
  // The name is double-quoted, so its case is kept as given.
  query("postgres", "CREATE DATABASE \"" + name + "\"");
}

std::string PostgresServer::query(const std::string& database, const std::string& sql) const {
  // A new connection for each call; the unique_ptr closes it on return and on throw.
  Connection connection(PQconnectdb(uri(database).c_str()), &PQfinish);
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    throw std::runtime_error("cannot connect to PostgreSQL: " +
                             std::string(PQerrorMessage(connection.get())));
  }
  Result result(PQexec(connection.get(), sql.c_str()), &PQclear);
  ExecStatusType status = PQresultStatus(result.get());
  // Commands with no rows and queries both pass; any other status throws with the SQL text.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    throw std::runtime_error("SQL failed: " + sql + ": " +
                             std::string(PQerrorMessage(connection.get())));
  }
  std::string rows;
  // Columns are joined by '|' and each row ends with '\n': two rows of (a, b) give "a|b\na2|b2\n".
  // A result with no rows gives an empty string.
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    for (int column = 0; column < PQnfields(result.get()); ++column) {
      if (column > 0) rows += '|';
      rows += PQgetvalue(result.get(), row, column);
    }
    rows += '\n';
  }
  return rows;
}

std::string PostgresServer::log() const { return readFile(folder_.path() + "/postgres.log"); }

}  // namespace tarrowby::test
