#pragma once
// A real load balancer for tests: Debian's haproxy in the foreground on a free loopback port,
// passing TLS through (TCP mode) to developer servers on loopback, round robin, and checking
// each one's health address over TLS. Its configuration, log and stats socket live in a
// temporary folder of its own; it is stopped by its PID when the fixture goes.
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/common/TempFolder.h"

namespace tarrowby::test {

class HaProxy {
 public:
  // backendPorts: the servers' ports on 127.0.0.1; healthPath e.g. "/loader/health";
  // caFile verifies the servers' certificates during health checks.
  HaProxy(const std::vector<int>& backendPorts, const std::string& healthPath,
          const std::string& caFile);
  ~HaProxy();
  HaProxy(const HaProxy&) = delete;
  HaProxy& operator=(const HaProxy&) = delete;

  int port() const { return port_; }
  // How many backends the balancer sees as up right now.
  int backendsUp() const;
  // Waits (up to timeoutSeconds) until exactly `count` backends are up; false on time-out.
  bool waitForBackendsUp(int count, int timeoutSeconds = 10) const;
  std::string log() const;

 private:
  bool startOn(int port);
  void stop();
  std::string statsCommand(const std::string& command) const;

  TempFolder folder_{"tarrowby-haproxy"};
  std::vector<int> backendPorts_;
  std::string healthPath_;
  std::string caFile_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tarrowby::test
