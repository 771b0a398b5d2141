// Telling an unreachable server apart: a plain connection to the site's host and port, and
// which hosts the environment's proxy settings send through a proxy.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "session/ServerReachable.h"

using namespace tarrowby;

namespace {

// A loopback socket that listens on a free port for as long as it lives.
class Listener {
 public:
  // Binding port 0 on loopback lets the kernel choose a free port, which is read back into port_.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(); }
  // Can be called before destruction to make the port refuse connections while port() still
  // reports it.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Sets the proxy variables for one test and clears them after.
class ProxyEnvironment {
 public:
  // A null value unsets the lowercase variable. The uppercase forms are always removed, so only
  // the lowercase values given here apply.
  ProxyEnvironment(const char* https, const char* all, const char* none) {
    set("https_proxy", https);
    set("all_proxy", all);
    set("no_proxy", none);
    for (const char* upper : {"HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) unsetenv(upper);
  }
  // Only the lowercase names are cleared; the constructor already removed the uppercase ones.
  ~ProxyEnvironment() {
    for (const char* name : {"https_proxy", "all_proxy", "no_proxy"}) unsetenv(name);
  }

 private:
  static void set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
};

}  // namespace

TEST(ServerReachable, ListeningPortOpensClosedPortDoesNot) {
  ProxyEnvironment none(nullptr, nullptr, nullptr);
  Listener listener;
  const std::string url = "https://127.0.0.1:" + std::to_string(listener.port()) + "/loader";
  // With no proxy variables set, reachability is a direct connection: true while the port listens,
  // false once it is closed.
  EXPECT_TRUE(ServerReachable(url));
  listener.close();
  EXPECT_FALSE(ServerReachable(url));
}

TEST(ServerReachable, UnusableUrlsAreNotReachable) {
  ProxyEnvironment none(nullptr, nullptr, nullptr);
  // Unreachable URLs: an empty URL, one without a host, port 0, a port beyond 65535, and a host
  // containing a space.
  for (const char* url :
       {"", "https://", "https://127.0.0.1:0/", "https://127.0.0.1:99999/x", "https://bad host/"})
    EXPECT_FALSE(ServerReachable(url)) << url;
}

TEST(ServerReachable, BehindAProxyTheRequestDecides) {
  // A closed port counts as reachable when the proxy, not this program, connects to it.
  Listener listener;
  const std::string url = "https://127.0.0.1:" + std::to_string(listener.port()) + "/";
  listener.close();
  // With https_proxy set, ServerReachable returns true even though the target port is closed.
  ProxyEnvironment proxy("http://127.0.0.1:9", nullptr, nullptr);
  EXPECT_TRUE(ServerReachable(url));
}

TEST(ProxyAppliesTo, ProxyVariablesAndExclusions) {
  struct Case {
    const char* https;
    const char* all;
    const char* none;
    const char* host;
    bool applies;
  };
  // No variables means no proxy, and https_proxy or all_proxy turns it on. In no_proxy, "*"
  // excludes every host, and entries are comma-separated with optional spaces. An entry excludes
  // its subdomains with or without a leading dot, but not a name that merely ends in the same
  // letters. Comparison ignores case, brackets around an IPv6 host are dropped, and an empty proxy
  // value counts as unset.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "127.0.0.1", false},
      {"http://proxy:3128", nullptr, nullptr, "127.0.0.1", true},
      {nullptr, "http://proxy:3128", nullptr, "dev.example", true},
      {"http://proxy:3128", nullptr, "*", "dev.example", false},
      {"http://proxy:3128", nullptr, "localhost, 127.0.0.1", "127.0.0.1", false},
      {"http://proxy:3128", nullptr, "example.com", "dev.example.com", false},
      {"http://proxy:3128", nullptr, ".example.com", "dev.example.com", false},
      {"http://proxy:3128", nullptr, "example.com", "badexample.com", true},
      {"http://proxy:3128", nullptr, "EXAMPLE.com", "Dev.Example.COM", false},
      {"http://proxy:3128", nullptr, "::1", "[::1]", false},
      {"", nullptr, nullptr, "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    // Each case sets, and on destruction clears, its own variables, so no case sees another's
    // values.
    ProxyEnvironment env(c.https, c.all, c.none);
    EXPECT_EQ(ProxyAppliesTo(c.host), c.applies)
        << (c.https ? c.https : "-") << " " << (c.all ? c.all : "-") << " "
        << (c.none ? c.none : "-") << " " << c.host;
  }
}
