#pragma once
// One HTTPS conversation with the developer server. Each Post sends the request's WDDX packet
// as the form field "RequestString" and keeps the answer for ReadAnswer (XML) or ReadFileBody
// (a raw "BinFile" body). The certificate is verified; a proxy that wants credentials gets
// them from the user through the Prompter, and the ones that worked are remembered for the
// connections that follow. The four server operations are members too.
#include <cstdint>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Prompter.h"
#include "common/WaitCursor.h"
#include "phone/PhoneIdentity.h"
#include "siteclient/CookieJar.h"
#include "siteclient/SiteUrl.h"
#include "siteclient/WddxRequest.h"

namespace tarrowby {

// The account rights a login grants: "WP" (wallpapers) and "RT" (ring tones).
struct AccountRights {
  int wallpaper = 0;
  int ringTones = 0;
};

// How the message for a server certificate that cannot be verified begins; its detail follows.
inline constexpr const char* kCertificateMessage =
    "The server's certificate could not be verified: ";

// What the application object lends every connection.
struct ServerContext {
  std::string siteUrl;  // machine setting SITE_URL
  std::string caFile;   // machine setting CA_FILE; empty = system store only
  ProxyCredentials* rememberedProxy = nullptr;  // the proxy credentials that worked, if any
  Prompter* prompter = nullptr;                 // proxy dialog, certificate message
  Clock* clock = nullptr;                       // timestamp; the system clock when null
  CookieJar* cookies = nullptr;                 // shared session cookies; none kept when null
  WaitCursor* waitCursor = nullptr;             // shown while "getds" runs; none when null
};

class AnswerText;
class WddxStreamReader;

// How a history read as it arrives ended.
enum class StreamedHistory {
  Read,         // the whole answer was read
  Refused,      // the server's status refuses it (such as a session that has ended)
  Unreachable,  // no server answered at the site's address
  NotXml,       // the answer was not one XML document
  TooLarge,     // the answer holds more than the reader keeps
  Failed,       // any other failure: a status other than 200, an answer that broke off
};

class ServerConnection {
 public:
  explicit ServerConnection(ServerContext& context);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // 1, or -1 when the site URL names no usable host or port.
  int Open();
  // Adds "timestamp", posts the packet: 1 when the server answered 200, else -1.
  int Post();
  // 1 with the answer loaded into request(); 0 when the parser could not work; -1 when the
  // answer could not be read (no answer, or it broke off).
  int ReadAnswer();
  // 1 with exactly the announced number of bytes of a "BinFile" body, else 0.
  int ReadFileBody(std::vector<std::uint8_t>& block);
  // Drops what is left of the last answer; 1.
  int Close();

  WddxRequest& request() { return request_; }
  const std::string& answerText() const { return answerText_; }

  // "getds": the server's start-up body, kept as data. 1 or 0.
  int GetRevealRoutine(std::vector<std::uint8_t>& block);
  // "login": 1 success (rights written); -1..-4 the four refusals; 0 anything else.
  int Login(const std::string& user, const std::string& password, AccountRights& rights);
  // "history": 1 with the whole answer text; 0 when it failed or the answer's status refuses
  // (a session that has ended).
  int GetHistory(const std::string& user, std::string& answer);
  // "history", read into `reader` as it arrives, never held whole; the reader's query takes
  // "status" as its first variable.
  StreamedHistory StreamHistory(const std::string& user, WddxStreamReader& reader);
  // "update": 1 accepted; -1 refused as disabled (phone limit); 0 anything else.
  int ReportUpdate(const PhoneIdentity& identity, const std::string& user,
                   const std::string& fileName, std::int32_t fileSize);

 private:
  // One transfer: send the body, follow the proxy's 407s. Fills the answer fields.
  int send(const std::string& body);
  int post(AnswerText* stream);
  void setProxyHeader(const std::string& user, const std::string& password);
  void dropAnswer();
  void reportCertificateError(const std::string& detail);

  ServerContext& context_;
  WddxRequest request_;
  std::string answerText_;
  std::string proxyHeader_;  // "Proxy-Authorization: Basic ...\r\n" or empty

  bool open_ = false;
  std::string url_;

  // The last answer as it came off the wire.
  bool haveAnswer_ = false;
  bool answerBroken_ = false;     // the transfer failed after the status line
  bool unreachable_ = false;      // the last Post found no server to talk to
  AnswerText* stream_ = nullptr;  // where the answer goes as it arrives, if not into body_
  std::string body_;
  std::int64_t contentLength_ = -1;
  std::string contentType_;
};

}  // namespace tarrowby
