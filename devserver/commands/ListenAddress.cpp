/*
 * Checks a HOST:PORT option and turns it into a ListenAddress. It marks whether the host is a
 * loopback address, so that anything else can be made to require --public. text() rebuilds the
 * printable form, putting brackets back around IPv6.
 */
#include "devserver/commands/ListenAddress.h"

#include <arpa/inet.h>

#include "devserver/commands/CommandLine.h"

namespace tarrowby::devserver {

std::string ListenAddress::text() const {
  bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool parseListenAddress(const std::string& option, const std::string& text, ListenAddress& address,
                        std::string& error) {
  // The last colon splits host from port: "[::1]:8443" gives host "[::1]" and port "8443". A colon
  // at the start means no host and is refused.
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    error = option + " takes HOST:PORT (an IPv6 address in brackets: [::1]:8443)";
    return false;
  }
  std::string host = text.substr(0, colon);
  long port = 0;
  // The port goes through parseNumber, so "-1", "+80" and "65536" are refused, while 0 is kept.
  if (!parseNumber(text.substr(colon + 1), 0, 65535, port)) {
    error = option + ": the port must be a number from 0 to 65535";
    return false;
  }
  in_addr ipv4{};
  in6_addr ipv6{};
  bool loopback = false;
  // host is not empty here because colon is above 0, so front() is valid.
  if (host.front() == '[') {
    if (host.back() != ']' ||
        inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &ipv6) != 1) {
      error = option + ": " + host + " is not an IPv6 address";
      return false;
    }
    // The brackets are stripped so host holds the bare address that ListenAddress stores.
    host = host.substr(1, host.size() - 2);
    loopback = IN6_IS_ADDR_LOOPBACK(&ipv6);
  } else if (host.find(':') != std::string::npos) {
    error = option + ": an IPv6 address goes in brackets, as in [::1]:8443";
    return false;
  } else if (host == "localhost") {
    // localhost is rewritten to the IPv4 loopback, so it binds IPv4 only and text() shows the
    // address.
    host = "127.0.0.1";
    loopback = true;
  } else if (inet_pton(AF_INET, host.c_str(), &ipv4) == 1) {
    loopback = (ntohl(ipv4.s_addr) >> 24) == 127;
  } else {
    // A name of letters, digits, dots and hyphens is accepted as it stands and stays marked as not
    // loopback.
    for (char c : host) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-';
      if (!ok) {
        error = option + ": " + host + " is neither an address nor a host name";
        return false;
      }
    }
  }
  address.host = host;
  address.port = static_cast<int>(port);
  address.loopback = loopback;
  return true;
}

}  // namespace tarrowby::devserver
