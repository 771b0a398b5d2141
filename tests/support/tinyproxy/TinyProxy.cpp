/*
 * Runs tinyproxy as a child with a generated configuration, trying up to five ports from
 * freeLoopbackPort in case one is taken before tinyproxy binds it. Each attempt rewrites
 * tinyproxy.conf in dir_ and appends to tinyproxy.log, so log() shows every attempt's output.
 * waitUntilListening's result decides whether an attempt counts as started, and endChild ends the
 * child on destruction.
 */
#include "TinyProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/common/ChildProcess.h"
#include "tests/support/common/LoopbackPort.h"

namespace tarrowby::test {
namespace {

constexpr const char* kProgram = "/usr/bin/tinyproxy";

}  // namespace

TinyProxy::TinyProxy(const std::string& dir, const std::string& user, const std::string& password)
    : dir_(dir), user_(user), password_(password) {
  if (access(kProgram, X_OK) != 0)
    throw std::runtime_error("tinyproxy is not installed (scripts/setup installs it)");
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (startOn(freeLoopbackPort())) return;
  }
  throw std::runtime_error("tinyproxy did not start:\n" + log());
}

TinyProxy::~TinyProxy() { stop(); }

bool TinyProxy::startOn(int port) {
  // A port of 0 or less from freeLoopbackPort counts as a failed attempt.
  if (port <= 0) return false;
  const std::string config = dir_ + "/tinyproxy.conf";
  {
    std::ofstream out(config);
    out << "Port " << port << "\n"
        << "Listen 127.0.0.1\n"
        << "Timeout 30\n"
        << "MaxClients 20\n"
        << "LogLevel Connect\n"
        << "Allow 127.0.0.1\n"
        << "BasicAuth " << user_ << " " << password_ << "\n";
  }
  const std::string logFile = dir_ + "/tinyproxy.log";
  pid_t pid = fork();
  if (pid < 0) return false;
  // The child writes its output to the log file and runs tinyproxy in the foreground with -d, so
  // pid_ is the proxy itself; it exits with 127 when exec fails.
  if (pid == 0) {
    int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execl(kProgram, "tinyproxy", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = pid;
  // pid_ and port_ always name the latest attempt.
  port_ = port;
  return waitUntilListening(pid_, port_);
}

void TinyProxy::stop() { endChild(pid_, {SIGTERM}); }

std::string TinyProxy::log() const {
  std::ifstream in(dir_ + "/tinyproxy.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tarrowby::test
