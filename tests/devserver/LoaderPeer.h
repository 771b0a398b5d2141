#pragma once
// Talks to the developer server the way the loader does: an HTTP/1.0 POST with
// "Connection: close", a form body "RequestString=<percent-encoded WDDX packet>" sent with a
// trailing zero byte, over TLS verified against the server's CA. Each peer keeps the
// cookies the server sets, like the loader's own cookie handling; tests may replace them.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarrowby::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The packet with every name and value XML-escaped, as the loader renders it.
std::string loaderPacket(const Fields& fields);
// The form body the loader posts for these fields ("timestamp" added last).
std::string loaderFormBody(const Fields& fields);

struct HttpAnswer {
  int curlCode = 0;  // 0 (CURLE_OK) when the exchange completed
  long status = 0;
  std::string contentType;
  long long contentLength = -1;  // as announced, -1 when none
  std::string body;
  std::vector<std::string> setCookies;  // every Set-Cookie header value
};

class LoaderPeer {
 public:
  LoaderPeer(std::string url, std::string caFile);
  ~LoaderPeer();
  LoaderPeer(const LoaderPeer&) = delete;
  LoaderPeer& operator=(const LoaderPeer&) = delete;

  // Posts the fields (with "timestamp" added last, as the loader does).
  HttpAnswer post(const Fields& fields);
  // Posts a raw body with the given content type: for malformed requests.
  HttpAnswer postRaw(const std::string& body,
                     const std::string& contentType = "application/x-www-form-urlencoded");

  HttpAnswer login(const std::string& user, const std::string& password);
  HttpAnswer history(const std::string& user);
  HttpAnswer update(const std::string& user, const std::string& imei, const std::string& filename,
                    long filesize);

  // The session cookie the server set last ("name=value"), or empty.
  std::string sessionCookie() const { return cookie_; }
  // Sends this cookie from now on instead of the one the server set (empty: none).
  void useCookie(const std::string& cookie) { cookie_ = cookie; }
  // Connects from this loopback address (such as 127.0.0.2), so the server sees another
  // client; empty: the system's choice.
  void useSourceAddress(const std::string& address) { source_ = address; }

 private:
  std::string url_;
  std::string caFile_;
  std::string cookie_;
  std::string source_;
};

// The text of the first variable of that name anywhere in the answer, ignoring case; empty
// when there is none (the loader's variable query).
std::string answerVar(const std::string& answer, const std::string& name);

struct HistoryEntry {
  std::string imei, filename, filesize, date;
  bool operator==(const HistoryEntry&) const = default;
};
// The structs below the ENTRIES variable, each with its four fields.
std::vector<HistoryEntry> answerEntries(const std::string& answer);

// The identity fields of an update report for a phone with this IMEI, in the loader's order.
Fields identityFields(const std::string& imei);

}  // namespace tarrowby::test
