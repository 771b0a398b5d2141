#pragma once
// Where a server socket listens: "HOST:PORT" with an IPv4 address, "[IPv6]:PORT", or a host
// name. Loopback addresses are served as they are; any other address needs the operator's
// explicit consent (--public), so a test server is never exposed by accident.
#include <string>

namespace tarrowby::devserver {

struct ListenAddress {
  std::string host;  // as the socket library takes it: no brackets around an IPv6 address
  int port = 0;      // 0 picks a free port
  bool loopback = false;

  // "host:port" with an IPv6 address in brackets again, for messages and URLs.
  std::string text() const;
};

// Parses HOST:PORT; an empty text or what is wrong ("--listen: ...") lands in error.
bool parseListenAddress(const std::string& option, const std::string& text, ListenAddress& address,
                        std::string& error);

}  // namespace tarrowby::devserver
