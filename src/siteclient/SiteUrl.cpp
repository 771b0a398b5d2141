/*
 * Splits a site URL into host, port and path, checking the host's characters and the written port,
 * and renders the parts back as an HTTPS request URL. SplitSiteUrl fills the SiteAddress that
 * RequestUrl later reads.
 */
#include "SiteUrl.h"

namespace tarrowby {
namespace {

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool isIpv6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// A written port: digits only, 1..65535. An empty port text keeps the default.
bool parsePort(const std::string& text, int& port) {
  if (text.empty()) return true;
  // Six or more digits can never be at most 65535, and stopping here keeps the sum below 100000,
  // so it cannot overflow an int.
  if (text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // "0" and "70000" both fail here, and port keeps its earlier value.
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

bool SplitSiteUrl(const std::string& siteUrl, SiteAddress& out) {
  // Starts from the defaults, so the port is 443 unless a port text is parsed.
  out = SiteAddress();
  std::string rest = siteUrl;
  std::size_t slashes = rest.find("//");
  if (slashes != std::string::npos) rest = rest.substr(slashes + 2);
  std::size_t slash = rest.find('/');
  std::string hostPort = rest.substr(0, slash);
  if (slash != std::string::npos) out.path = rest.substr(slash);

  std::string portText;
  if (!hostPort.empty() && hostPort[0] == '[') {
    std::size_t close = hostPort.find(']');
    // close < 2 rejects "[]", a bracket pair with nothing inside.
    if (close == std::string::npos || close < 2) return false;
    for (std::size_t i = 1; i < close; ++i)
      if (!isIpv6Char(hostPort[i])) return false;
    // The brackets stay in the host: "[::1]:8443" gives host "[::1]" and port text "8443".
    out.host = hostPort.substr(0, close + 1);
    std::string after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      portText = after.substr(1);
    }
  } else {
    // Outside brackets the first colon ends the host, so "a:b:c" gives host "a" and port text
    // "b:c", which parsePort rejects.
    std::size_t colon = hostPort.find(':');
    out.host = hostPort.substr(0, colon);
    if (colon != std::string::npos) portText = hostPort.substr(colon + 1);
    if (out.host.empty()) return false;
    for (char c : out.host)
      if (!isHostChar(c)) return false;
  }
  return parsePort(portText, out.port);
}

std::string RequestUrl(const SiteAddress& address) {
  return "https://" + address.host + ":" + std::to_string(address.port) +
         (address.path.empty() ? std::string("/") : address.path);
}

}  // namespace tarrowby
