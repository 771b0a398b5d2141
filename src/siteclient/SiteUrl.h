#pragma once
// Where the site URL points: the host alone, the port (443 unless one is written) and the
// path the requests are posted to. The scheme is always HTTPS, whatever the URL says.
#include <string>

namespace tarrowby {

struct SiteAddress {
  std::string host;  // a name, an IPv4 address or a bracketed IPv6 address
  int port = 443;
  std::string path;  // from the first "/" after the host; empty when there is none
};

// The host is the text after the first "//" (the whole text when there is none) up to the
// next "/". False when the host is empty or holds characters no host name has, or when the
// written port is not a number from 1 to 65535.
bool SplitSiteUrl(const std::string& siteUrl, SiteAddress& out);

// "https://host:port/path"; the path "/" when the site URL has none.
std::string RequestUrl(const SiteAddress& address);

}  // namespace tarrowby
