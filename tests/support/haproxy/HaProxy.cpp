/*
 * Starts haproxy as a child process that spreads TCP connections round-robin over the given
 * loopback backend ports, marking a backend up only while its HTTPS health path answers 200, and
 * reports its state through a stats socket. The constructor tries up to five freshly picked ports,
 * because another test may take a free port before haproxy binds it. Each attempt, startOn
 * rewrites the config in folder_, forks and execs haproxy with output in a log, and waits until
 * the port accepts connections. backendsUp reads "show stat" through statsCommand;
 * waitForBackendsUp polls it; the destructor ends the child.
 */
#include "tests/support/haproxy/HaProxy.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/common/ChildProcess.h"
#include "tests/support/common/LoopbackPort.h"

namespace tarrowby::test {

namespace {

constexpr const char* kProgram = "/usr/sbin/haproxy";
using Clock = std::chrono::steady_clock;

}  // namespace

HaProxy::HaProxy(const std::vector<int>& backendPorts, const std::string& healthPath,
                 const std::string& caFile)
    : backendPorts_(backendPorts), healthPath_(healthPath), caFile_(caFile) {
  if (::access(kProgram, X_OK) != 0) {
    throw std::runtime_error("haproxy is not installed (scripts/setup installs it)");
  }
  // A lost race leaves the child dead, so waitUntilListening returns false and the next attempt
  // gets a new port.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (startOn(freeLoopbackPort())) return;
  }
  // Every attempt appends to the same log, so the message shows each failed start.
  throw std::runtime_error("haproxy did not start:\n" + log());
}

HaProxy::~HaProxy() { stop(); }

bool HaProxy::startOn(int port) {
  // 0 is what freeLoopbackPort returns when it cannot find a port.
  if (port <= 0) return false;
  const std::string config = folder_.path() + "/haproxy.cfg";
  {
    std::ofstream out(config);
    // Quick checks (every 200 ms, down after 2 failures) keep the tests short.
    out << "global\n"
        << "  stats socket " << folder_.path() << "/stats.sock mode 600 level user\n"
        << "defaults\n"
        << "  mode tcp\n"
        << "  timeout connect 2s\n"
        << "  timeout client 30s\n"
        << "  timeout server 30s\n"
        << "frontend loader\n"
        << "  bind 127.0.0.1:" << port << "\n"
        << "  default_backend servers\n"
        << "backend servers\n"
        << "  balance roundrobin\n"
        << "  option httpchk\n"
        << "  http-check send meth GET uri " << healthPath_ << " ver HTTP/1.1 hdr Host 127.0.0.1\n"
        << "  http-check expect status 200\n"
        << "  default-server check check-ssl verify required ca-file " << caFile_
        << " inter 200ms fall 2 rise 1\n";
    // Servers are named s1, s2 and so on, in the order of backendPorts_.
    for (std::size_t i = 0; i < backendPorts_.size(); ++i) {
      out << "  server s" << i + 1 << " 127.0.0.1:" << backendPorts_[i] << "\n";
    }
  }
  const std::string logFile = folder_.path() + "/haproxy.log";
  pid_t pid = ::fork();
  if (pid < 0) return false;
  // The child's PR_SET_PDEATHSIG sends haproxy SIGTERM if the test process dies; -db keeps it in
  // the foreground, so the waited-on PID stays haproxy's own.
  if (pid == 0) {
    int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execl(kProgram, "haproxy", "-db", "-f", config.c_str(), static_cast<char*>(nullptr));
    // If exec fails, the child exits with 127; waitUntilListening then sees it end and returns
    // false.
    _exit(127);
  }
  pid_ = pid;
  port_ = port;
  // waitUntilListening sets pid_ to -1 when the child ended, so stop() has nothing to do later.
  return waitUntilListening(pid_, port_);
}

// SIGTERM, then SIGKILL after 5 seconds; nothing is done once pid_ is -1.
void HaProxy::stop() { endChild(pid_, {SIGTERM}); }

// Sends one command per connection and reads until haproxy closes it; the answer is empty if the
// socket, connect or write fails.
std::string HaProxy::statsCommand(const std::string& command) const {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = folder_.path() + "/stats.sock";
  // address is zeroed and one byte is left free, so sun_path stays NUL-terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string line = command + "\n";
    if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      char buffer[4096];
      ssize_t n = 0;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, n);
    }
  }
  ::close(fd);
  return answer;
}

int HaProxy::backendsUp() const {
  // "show stat" is CSV: proxy name, server name, ..., with the column "status" named in the
  // header line.
  std::istringstream lines(statsCommand("show stat"));
  std::string line;
  int statusColumn = -1;
  int up = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    // The header line starts with "# " and names the columns; it must come before the rows, which
    // are skipped until the status column is known.
    if (line.rfind("# ", 0) == 0) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] == "status") statusColumn = static_cast<int>(i);
      }
      continue;
    }
    if (statusColumn < 0 || fields.size() <= static_cast<std::size_t>(statusColumn)) continue;
    // Only server rows of backend "servers" count, not its BACKEND or FRONTEND summary rows.
    if (fields[0] != "servers" || fields[1] == "BACKEND" || fields[1] == "FRONTEND") continue;
    if (fields[statusColumn].rfind("UP", 0) == 0) ++up;
  }
  return up;
}

bool HaProxy::waitForBackendsUp(int count, int timeoutSeconds) const {
  auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  while (Clock::now() < deadline) {
    // Equality, not "at least", so this also waits for backends to go down to `count`.
    if (backendsUp() == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string HaProxy::log() const {
  std::ifstream in(folder_.path() + "/haproxy.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tarrowby::test
