/*
 * Decides whether the site's server accepts a bare TCP connection, and skips that check when the
 * environment sends requests through a proxy. The site URL is split into host and port, and the
 * proxy variables and no_proxy are read the way libcurl reads them. Only when no proxy applies
 * does a connect-only libcurl transfer run, with its own timeout.
 */
#include "ServerReachable.h"

#include <cstdlib>
#include <memory>

#include <curl/curl.h>

#include "siteclient/CurlGlobal.h"
#include "siteclient/SiteUrl.h"
#include "siteclient/TextCase.h"

namespace tarrowby {
namespace {

// As the transport waits for a connection.
constexpr long kConnectTimeoutSeconds = 60;

// The lower-case name wins, and an empty value counts as unset, so https_proxy="" falls back to
// HTTPS_PROXY.
std::string environment(const char* lower, const char* upper) {
  if (const char* v = std::getenv(lower); v && *v) return v;
  if (const char* v = std::getenv(upper); v && *v) return v;
  return {};
}

std::string lowered(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

// no_proxy as libcurl reads it: "*" for every host, otherwise names (a leading dot allowed)
// that match the host itself or any host under it.
bool excludedFromProxy(const std::string& host) {
  const std::string list = environment("no_proxy", "NO_PROXY");
  std::string name = lowered(host);
  // A bracketed IPv6 host such as [::1] is compared without its brackets.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  std::size_t start = 0;
  // The <= lets the last entry be read, and an empty list also yields one empty entry; empty
  // entries never match.
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    const auto first = entry.find_first_not_of(" \t");
    const auto last = entry.find_last_not_of(" \t");
    entry = first == std::string::npos ? "" : lowered(entry.substr(first, last - first + 1));
    if (entry == "*") return true;
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (!entry.empty() &&
        (name == entry || (name.size() > entry.size() &&
                           name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
                           name[name.size() - entry.size() - 1] == '.')))
      return true;
    start = end + 1;
  }
  return false;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

bool ProxyAppliesTo(const std::string& host) {
  if (environment("https_proxy", "HTTPS_PROXY").empty() &&
      environment("all_proxy", "ALL_PROXY").empty())
    return false;
  return !excludedFromProxy(host);
}

bool ServerReachable(const std::string& siteUrl) {
  SiteAddress address;
  if (!SplitSiteUrl(siteUrl, address)) return false;
  if (ProxyAppliesTo(address.host)) return true;
  InitCurlOnce();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return false;
  // Only the connection is made: nothing is sent, so no scheme's handshake is needed.
  const std::string url = "http://" + address.host + ":" + std::to_string(address.port) + "/";
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_CONNECT_ONLY, 1L);
  // NOPROXY "*" stops libcurl from applying the proxy variables itself, so this probe always
  // connects directly.
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  return curl_easy_perform(easy.get()) == CURLE_OK;
}

}  // namespace tarrowby
