#pragma once
// A real PostgreSQL server for tests: Debian's postgresql binaries, a cluster made with initdb
// in a temporary folder of its own, listening only on a Unix socket in that folder (no TCP).
// PostgreSQL refuses to run as root, so when the tests run as root the cluster belongs to
// "nobody" and the server runs as that user. The server is stopped by its PID and the folder
// removed when the fixture goes, whatever the test did.
//
//   tarrowby::test::PostgresServer postgres;
//   postgres.createDatabase("accounts");
//   ... give postgres.uri("accounts") to tarrowby-server --db ...
//   postgres.stop(); ... postgres.start();   // the data stays
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/common/TempFolder.h"

namespace tarrowby::test {

// How a commit is kept: Relaxed (no waiting for the disk; enough for most tests) or
// Replicated (as in production: on disk, and on a synchronous standby once one is required).
enum class Durability { Relaxed, Replicated };

class PostgresServer {
 public:
  // Makes the cluster and starts the server; throws std::runtime_error with PostgreSQL's own
  // output when either fails.
  explicit PostgresServer(Durability durability = Durability::Relaxed);
  // A standby of a Replicated primary: a base backup of it (pg_basebackup) that streams from
  // it under the name standbyName, read-only until promoted.
  PostgresServer(const PostgresServer& primary, const std::string& standbyName);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Starts the server again on the same data (and socket); returns once it takes connections.
  void start();
  // A fast shutdown: open connections are ended, the data stays. Harmless when stopped.
  void stop();
  bool running() const { return pid_ > 0; }
  // The primary's commits wait for the named standby from now on (returns once it is
  // streaming as the synchronous one).
  void requireSynchronousStandby(const std::string& standbyName);
  // PostgreSQL's immediate shutdown, as if the machine had died: no checkpoint, no goodbye.
  void stopImmediately();
  // A standby becomes a primary (pg_ctl promote); returns once it takes writes.
  void promote();

  // The folder holding the socket, and a connection URI naming it as the host.
  const std::string& socketDir() const { return folder_.path(); }
  std::string uri(const std::string& database) const;

  void createDatabase(const std::string& name);
  // Runs SQL in the database; the rows of the last statement as "a|b" lines.
  std::string query(const std::string& database, const std::string& sql) const;

  // Everything the server wrote to its log.
  std::string log() const;

 private:
  void waitUntilReady();
  void prepareFolder();

  TempFolder folder_{"tarrowby-postgres"};
  std::string binDir_;
  std::string dataDir_;
  std::vector<std::string> settings_;  // -c options of every start
  pid_t pid_ = -1;
};

}  // namespace tarrowby::test
