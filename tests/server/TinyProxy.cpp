/*
 * Runs an external HTTP proxy with basic authentication on a loopback port for the tests, and
 * stops it when the object is destroyed. The constructor checks the program is executable, then
 * tries up to five ports from freePort. startOn writes a config file into dir_, forks and execs
 * the proxy with its output appended to a log file in the same folder, and polls until the port
 * accepts a connection. pid_ and port_ describe the running child. stop ends it, first with
 * SIGTERM, then with SIGKILL.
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

namespace tarrowby::test {
namespace {

constexpr const char* kProgram = "/usr/bin/tinyproxy";

// A port that was free a moment ago; the proxy binds it itself, so a start may still lose a
// race with another test and is then tried again on another port.
int freePort() {
  // Binding port 0 lets the kernel pick the port, which getsockname reports. Any failure returns
  // 0, and startOn rejects that.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

bool accepts(int port) {
  // A successful loopback connect is the only readiness test used.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace

TinyProxy::TinyProxy(const std::string& dir, const std::string& user, const std::string& password)
    : dir_(dir), user_(user), password_(password) {
  if (access(kProgram, X_OK) != 0)
    throw std::runtime_error("tinyproxy is not installed (scripts/setup installs it)");
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (startOn(freePort())) return;
  }
  throw std::runtime_error("tinyproxy did not start:\n" + log());
}

TinyProxy::~TinyProxy() { stop(); }

bool TinyProxy::startOn(int port) {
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
  if (pid == 0) {
    // In the child, stdout and stderr go to the log file, so log() can show why a start failed. If
    // exec fails, the child exits with 127.
    int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execl(kProgram, "tinyproxy", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = pid;
  port_ = port;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // The check does not block. A child that has ended is reaped here and pid_ is reset, so stop()
    // has nothing left to do.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {  // it ended: most likely the port was taken
      pid_ = -1;
      return false;
    }
    if (accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After 10 seconds without an accepted connection, the child is stopped and this port counts as
  // failed.
  stop();
  return false;
}

void TinyProxy::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Up to 250 checks 20 ms apart, about 5 seconds, before SIGKILL and a blocking wait.
  for (int i = 0; i < 250; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string TinyProxy::log() const {
  std::ifstream in(dir_ + "/tinyproxy.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tarrowby::test
