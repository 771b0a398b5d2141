#pragma once
// A real HTTP proxy for the tests: tinyproxy in the foreground on a free loopback port, with
// Basic authentication, a config file and a log of its own in the test's folder. It answers
// CONNECT without the right credentials with 407, as a company proxy would.
#include <sys/types.h>

#include <string>

namespace tarrowby::test {

class TinyProxy {
 public:
  TinyProxy(const std::string& dir, const std::string& user, const std::string& password);
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string log() const;

 private:
  bool startOn(int port);
  void stop();

  std::string dir_;
  std::string user_;
  std::string password_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tarrowby::test
