#pragma once
// The real developer server for integration tests: a tarrowby-server process of its own on a
// free loopback port, with its own temporary folder holding a fresh local CA, a server
// certificate and the SQLite database. The folder is removed when the fixture goes.
//
//   tarrowby::test::DevServer server;
//   server.addUser("alice", "pw", /*ringTones=*/true, /*wallpaper=*/false);
//   server.start();
//   ... point SITE_URL at server.siteUrl() and CA_FILE at server.caFile() ...
//
// The program is found as $TARROWBY_BIN_DIR/tarrowby-server (CTest sets the variable).
// Failures to run or start it throw std::runtime_error with the program's output.
#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/common/TempFolder.h"

namespace tarrowby::test {

struct CommandResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a program (argv[0] its path) with standard input fed from stdinText and both outputs
// collected; it must finish within a minute. Other programs' tests (the command-line loader)
// run theirs with it too.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& stdinText = "");

class DevServer {
 public:
  DevServer();
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // "user add" with the password on standard input (hashed with the lowest iteration count
  // the server accepts, for speed).
  void addUser(const std::string& name, const std::string& password, bool ringTones, bool wallpaper,
               int phoneLimit = 3);

  // Runs tarrowby-server with the arguments and "--db <dbPath()>" appended, standard input
  // fed from stdinText; returns standard output. With exitCode given, the exit code is stored
  // there; without it, a non-zero exit code throws.
  std::string runCommand(const std::vector<std::string>& args, const std::string& stdinText = "",
                         int* exitCode = nullptr);
  // The same, with standard error too and never throwing on the exit code.
  CommandResult run(const std::vector<std::string>& args, const std::string& stdinText = "");
  // Runs the program with exactly these arguments (no --db added).
  static CommandResult runProgram(const std::vector<std::string>& args,
                                  const std::string& stdinText = "");

  // Starts "serve" on 127.0.0.1 with a free port and returns once the server completes TLS
  // handshakes. extraArgs follow the fixture's own, so a later option wins (e.g.
  // {"--cert", other, "--key", otherKey}). With the test aid {"--short-getds"} the server's
  // test build is started instead.
  void start(const std::vector<std::string>& extraArgs = {});
  // Ends the server (SIGTERM, then SIGKILL after 5 s); harmless when not running.
  void stop();
  bool running() const { return pid_ > 0; }

  std::string siteUrl() const;  // https://127.0.0.1:PORT/loader
  std::string caFile() const;
  std::string certFile() const;
  std::string keyFile() const;
  // The --db value: the fixture's own SQLite file unless useDatabase() named another.
  std::string dbPath() const;
  // Serves and runs commands on this database from now on (such as a PostgreSQL URI that
  // several servers share).
  void useDatabase(const std::string& location) { database_ = location; }
  int port() const { return port_; }
  // The running server process, to tell that it was not restarted.
  pid_t pid() const { return pid_; }
  std::string dir() const { return dir_; }
  std::string path() const { return "/loader"; }
  // Everything the running (or last) server wrote to standard output and error.
  std::string log() const;

  static std::string programPath();
  // The server's test build, which also takes the test aids (never installed).
  static std::string testAidsProgramPath();

 private:
  void readOutput(int fd);
  bool handshakeSucceeds() const;

  TempFolder folder_{"tarrowby-devserver"};
  std::string dir_ = folder_.path();
  std::string database_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string log_;
  bool outputClosed_ = false;
};

}  // namespace tarrowby::test
