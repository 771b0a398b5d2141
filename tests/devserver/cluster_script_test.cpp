// scripts/cluster as a user runs it: it finds the programs in a build folder named by an
// absolute path, starts PostgreSQL, two servers and HAProxy, prints the address to give the
// loader, serves a login, a report and a history through HAProxy, and on Ctrl-C stops
// everything and removes its folder, even when more signals come while it cleans up.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LoaderPeer.h"
#include "tests/support/common/LoopbackPort.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

using Clock = std::chrono::steady_clock;

// Whether a process still runs: one that ended and waits to be reaped does not.
bool processRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(") ");
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The script in a process group of its own, its output read through a pipe.
class ClusterScript {
 public:
  explicit ClusterScript(int port, const std::vector<std::string>& extra = {}) {
    const char* source = std::getenv("TARROWBY_SOURCE_DIR");
    const char* bin = std::getenv("TARROWBY_BIN_DIR");
    if (!source || !bin)
      throw std::runtime_error("TARROWBY_SOURCE_DIR or TARROWBY_BIN_DIR is not set");
    // The build folder as a user names it: by an absolute path, not the checkout's build/.
    const std::string buildDir = std::filesystem::absolute(bin).string();
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      ::close(fds[1]);
      ::unsetenv("TARROWBY_BIN_DIR");
      ::setenv("TARROWBY_BUILD_DIR", buildDir.c_str(), 1);
      std::string script = std::string(source) + "/scripts/cluster";
      std::string portText = std::to_string(port);
      std::vector<std::string> args = {"bash", script, "--no-build", "--port", portText};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv("/bin/bash", argv.data());
      _exit(127);
    }
    ::setpgid(pid_, pid_);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~ClusterScript() {
    if (pid_ > 0) {
      interrupt();
      if (!finished(std::chrono::seconds(30))) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    ::close(out_);
  }

  // Reads output until the pattern matches (or the time is up); the whole output so far.
  bool waitFor(const std::regex& pattern, std::chrono::seconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!std::regex_search(output_, pattern)) {
      if (Clock::now() > deadline || !readSome(deadline)) return false;
    }
    return true;
  }
  // Ctrl-C at a terminal: SIGINT to the whole foreground group.
  void interrupt() { ::kill(-pid_, SIGINT); }
  // What a service manager or timeout sends the whole group.
  void terminate() {
    if (pid_ > 0) ::kill(-pid_, SIGTERM);
  }
  // Whether the script has ended, without waiting.
  bool ended() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      exitStatus_ = status;
    }
    return pid_ <= 0;
  }
  // Whether the script ended within the time; its output is read to the end.
  bool finished(std::chrono::seconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (readSome(deadline)) {
    }
    while (pid_ > 0 && Clock::now() < deadline) {
      if (ended()) break;
      ::usleep(20000);
    }
    return pid_ <= 0;
  }
  const std::string& output() const { return output_; }

 private:
  bool readSome(Clock::time_point deadline) {
    int wait = static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    pollfd fd{out_, POLLIN, 0};
    if (::poll(&fd, 1, wait) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int exitStatus_ = 0;
  std::string output_;
};

// The script started on a free port, once its output matched `ready`. The port was free a
// moment ago; should another test take it first, HAProxy cannot bind it and the script ends:
// then once more on another.
std::unique_ptr<ClusterScript> startCluster(int& port, const std::vector<std::string>& extra,
                                            const std::regex& ready) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    port = freeLoopbackPort();
    auto started = std::make_unique<ClusterScript>(port, extra);
    if (started->waitFor(ready, std::chrono::seconds(120))) return started;
    EXPECT_TRUE(started->finished(std::chrono::seconds(30))) << started->output();
    if (started->output().find("Address already in use") == std::string::npos) {
      ADD_FAILURE() << started->output();
      return nullptr;
    }
  }
  return nullptr;
}

TEST(ClusterScript, ServesThroughHaproxyAndStopsOnCtrlC) {
  int port = 0;
  std::unique_ptr<ClusterScript> started =
      startCluster(port, {}, std::regex("Ctrl-C stops everything"));
  ASSERT_TRUE(started);
  ClusterScript& cluster = *started;
  std::smatch found;
  const std::string output = cluster.output();
  ASSERT_TRUE(std::regex_search(output, found, std::regex("SITE_URL=(\\S+)")));
  const std::string siteUrl = found[1];
  EXPECT_EQ(siteUrl, "https://127.0.0.1:" + std::to_string(port) + "/loader");
  ASSERT_TRUE(std::regex_search(output, found, std::regex("CA_FILE=(\\S+)")));
  const std::string caFile = found[1];
  ASSERT_TRUE(std::regex_search(output, found, std::regex("password in (\\S+)")));
  std::string password;
  std::ifstream(found[1].str()) >> password;
  ASSERT_FALSE(password.empty());
  ASSERT_TRUE(std::regex_search(output, found, std::regex("Logs in (\\S+)\\.")));
  const std::string folder = found[1];

  // Through the balancer, each request to either server: the session is the database's.
  LoaderPeer loader(siteUrl, caFile);
  EXPECT_EQ(answerVar(loader.login("demo", password).body, "status"), "VALID");
  EXPECT_EQ(answerVar(loader.update("demo", "355000000000001", "a.jar", 1).body, "status"),
            "VALID");
  EXPECT_EQ(answerVar(loader.update("demo", "355000000000001", "b.jar", 2).body, "status"),
            "VALID");
  EXPECT_EQ(answerEntries(loader.history("demo").body).size(), 2u);

  // PostgreSQL runs in a session of its own: no signal to the group reaches it.
  pid_t postgres = 0;
  std::ifstream(folder + "/postgres/data/postmaster.pid") >> postgres;
  ASSERT_GT(postgres, 0);

  // Ctrl-C, then TERM to the group again and again while it cleans up.
  cluster.interrupt();
  ASSERT_TRUE(cluster.waitFor(std::regex("scripts/cluster: stopping"), std::chrono::seconds(10)))
      << cluster.output();
  for (int i = 0; i < 1500 && !cluster.ended(); ++i) {
    cluster.terminate();
    ::usleep(20000);
  }
  const bool ended = cluster.finished(std::chrono::seconds(5));
  const bool postgresLeft = processRuns(postgres);
  if (postgresLeft) ::kill(postgres, SIGKILL);  // never leave it behind the test
  ASSERT_TRUE(ended) << cluster.output();
  EXPECT_NE(cluster.output().find("scripts/cluster: stopped"), std::string::npos)
      << cluster.output();
  EXPECT_FALSE(postgresLeft) << "PostgreSQL still runs";
  EXPECT_FALSE(acceptsOnLoopback(port)) << "HAProxy still listens";
  EXPECT_FALSE(std::filesystem::exists(folder)) << "the cluster's folder is left behind";
}

TEST(ClusterScript, AStandbyTakesOverOnceItIsPromotedAsPrinted) {
  int port = 0;
  std::unique_ptr<ClusterScript> started =
      startCluster(port, {"--standby"}, std::regex("without a restart\\."));
  ASSERT_TRUE(started);
  ClusterScript& cluster = *started;
  const std::string output = cluster.output();
  std::smatch found;
  ASSERT_TRUE(std::regex_search(output, found, std::regex("SITE_URL=(\\S+)")));
  const std::string siteUrl = found[1];
  ASSERT_TRUE(std::regex_search(output, found, std::regex("CA_FILE=(\\S+)")));
  const std::string caFile = found[1];
  ASSERT_TRUE(std::regex_search(output, found, std::regex("password in (\\S+)")));
  std::string password;
  std::ifstream(found[1].str()) >> password;
  ASSERT_TRUE(std::regex_search(output, found, std::regex("kill -QUIT (\\d+)")));
  const pid_t primary = std::stoi(found[1]);
  ASSERT_TRUE(std::regex_search(output, found,
                                std::regex("\n    (runuser -u nobody -- )?(\\S+/pg_ctl) promote "
                                           "(--pgdata=\\S+)\n")));
  std::vector<std::string> promote;
  if (found[1].matched) promote = {"/usr/sbin/runuser", "-u", "nobody", "--"};
  promote.insert(promote.end(), {found[2], "promote", found[3]});

  LoaderPeer loader(siteUrl, caFile);
  ASSERT_EQ(answerVar(loader.login("demo", password).body, "status"), "VALID");
  ASSERT_EQ(answerVar(loader.update("demo", "355000000000002", "before.jar", 1).body, "status"),
            "VALID");

  // The primary dies at once; the standby is promoted with the printed command.
  ASSERT_EQ(::kill(primary, SIGQUIT), 0);
  CommandResult promoted = RunCommand(promote);
  ASSERT_EQ(promoted.exitCode, 0) << promoted.out << promoted.err;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  std::string status;
  while (Clock::now() < deadline && status != "VALID") {
    status = answerVar(loader.update("demo", "355000000000002", "after.jar", 2).body, "status");
    if (status != "VALID") std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(status, "VALID") << "the servers write to the promoted standby";
  std::vector<HistoryEntry> entries = answerEntries(loader.history("demo").body);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].filename, "before.jar");

  cluster.interrupt();
  ASSERT_TRUE(cluster.finished(std::chrono::seconds(30))) << cluster.output();
  EXPECT_NE(cluster.output().find("scripts/cluster: stopped"), std::string::npos)
      << cluster.output();
}

}  // namespace
}  // namespace tarrowby::test
