#include "ServerConnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "siteclient/AnswerText.h"
#include "siteclient/Base64Codec.h"
#include "siteclient/CurlGlobal.h"
#include "siteclient/FormEncoding.h"
#include "siteclient/TextCase.h"

namespace tarrowby {
namespace {

constexpr const char* kAgent = "Quillon_WebAuth";
// An answer larger than its cap is not one our server sends; it is treated as a broken read.
// The "getds" body is kept as raw bytes; an XML answer becomes a tree of about ten times its
// size, so its cap is lower: a history of some 80,000 downloads still fits.
constexpr std::size_t kMaxFileAnswerBytes = std::size_t(256) << 20;
constexpr std::size_t kMaxXmlAnswerBytes = std::size_t(16) << 20;
// A minute to connect; a minute without a single byte ends a transfer.
constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStallSeconds = 60;
// The whole of one request, however steadily its bytes trickle in: the largest XML answer
// taken (16 MiB) needs about two minutes at 1 Mbit/s, so this leaves room to spare.
constexpr long kRequestLimitMs = 10 * 60 * 1000;
// Tests shorten the request limit through this variable (milliseconds, 100 or more).
constexpr const char* kRequestLimitVariable = "TARROWBY_SERVER_REQUEST_LIMIT_MS";

long requestLimitMs() {
  const char* v = std::getenv(kRequestLimitVariable);
  if (!v || !*v) return kRequestLimitMs;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (*end || n < 100 || n > kRequestLimitMs) ? kRequestLimitMs : n;
}

// Where the answer goes and how much of it may come.
struct AnswerSink {
  std::string* body;
  std::size_t cap;
  AnswerText* stream;  // takes the answer instead of body, when set
  CURL* easy;
};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

void wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<AnswerSink*>(user);
  const size_t n = size * count;
  if (sink->stream) {
    // Only the answer that counts is read: not an error page.
    long status = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return n;
    return sink->stream->Take(data, n) ? n : 0;
  }
  if (sink->body->size() + n > sink->cap) return 0;  // ends the transfer with a write error
  sink->body->append(data, n);
  return n;
}

// The raw "getds" body may be large; every other operation answers XML.
bool asksForFile(const WddxRequest& request) {
  const auto& names = request.names();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == "operation") return request.values()[i] == "getds";
  return false;
}

// Adds the CA file of the machine settings to the store that already holds the system's
// certificate authorities.
CURLcode addCaFile(CURL*, void* sslContext, void* user) {
  const auto* caFile = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (!store || X509_STORE_load_file(store, caFile->c_str()) != 1) {
    ERR_clear_error();
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// No server answered at the address: nothing was sent, or nothing came back.
bool isUnreachable(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
      return true;
    default:
      return false;
  }
}

bool isCertificateError(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE;
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\n\v\f\r";
  std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

}  // namespace

ServerConnection::ServerConnection(ServerContext& context) : context_(context) { InitCurlOnce(); }

ServerConnection::~ServerConnection() {
  Close();
  wipe(proxyHeader_);
}

int ServerConnection::Open() {
  Close();
  SiteAddress address;
  if (!SplitSiteUrl(context_.siteUrl, address)) return -1;
  url_ = RequestUrl(address);
  const ProxyCredentials* remembered = context_.rememberedProxy;
  if (remembered && !remembered->user.empty())
    setProxyHeader(remembered->user, remembered->password);
  open_ = true;
  return 1;
}

int ServerConnection::Close() {
  dropAnswer();
  open_ = false;
  return 1;
}

void ServerConnection::dropAnswer() {
  haveAnswer_ = false;
  answerBroken_ = false;
  body_.clear();
  body_.shrink_to_fit();
  contentLength_ = -1;
  contentType_.clear();
}

void ServerConnection::setProxyHeader(const std::string& user, const std::string& password) {
  Base64Codec codec;
  std::string pair = user + ":" + password;
  wipe(proxyHeader_);
  proxyHeader_ = std::string("Proxy-Authorization: Basic ") + codec.EncodeText(pair) + "\r\n";
  wipe(pair);
}

void ServerConnection::reportCertificateError(const std::string& detail) {
  if (context_.prompter)
    context_.prompter->message(kCertificateMessage + detail, kAppCaption, Buttons::Ok,
                               Icon::Exclamation);
}

int ServerConnection::Post() { return post(nullptr); }

int ServerConnection::post(AnswerText* stream) {
  stream_ = stream;
  unreachable_ = false;
  if (!open_) return -1;
  Clock& clock = context_.clock ? *context_.clock : SystemClock::instance();
  // The request's time, always its last field; a 32-bit count as the server reads it.
  request_.AddNumber("timestamp", static_cast<std::int32_t>(clock.nowSeconds()));
  // The packet travels percent-encoded in the one form field, followed by the text's
  // terminating zero byte, which the server ignores.
  std::string body = "RequestString=" + FormEncode(request_.ToPacket());
  body.push_back('\0');
  int result = send(body);
  wipe(body);  // it may hold a password
  return result;
}

int ServerConnection::send(const std::string& body) {
  dropAnswer();
  EasyHandle easy(curl_easy_init());
  if (!easy) return -1;
  CURL* h = easy.get();

  char error[CURL_ERROR_SIZE] = {0};
  HeaderList headers;
  for (const char* line : {"Connection: close", "Content-Type: application/x-www-form-urlencoded",
                           "Pragma: no-cache", "Accept:", "Expect:"}) {
    curl_slist* grown = curl_slist_append(headers.get(), line);
    if (!grown) return -1;
    headers.release();
    headers.reset(grown);
  }

  curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_USERAGENT, kAgent);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // The proxy's credentials go on the CONNECT request only, never through the tunnel.
  curl_easy_setopt(h, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  AnswerSink sink{&body_, asksForFile(request_) ? kMaxFileAnswerBytes : kMaxXmlAnswerBytes, stream_,
                  h};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, requestLimitMs());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!context_.caFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &addCaFile);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &context_.caFile);
  }
  if (context_.cookies && context_.cookies->share()) {
    curl_easy_setopt(h, CURLOPT_SHARE, context_.cookies->share());
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // the cookie engine, in memory only
  }

  bool proxyPrompted = false;
  ProxyCredentials entered;
  for (;;) {
    HeaderList proxyHeaders;
    if (!proxyHeader_.empty()) {
      // curl wants the header line without its line end.
      std::string line = proxyHeader_.substr(0, proxyHeader_.find("\r\n"));
      proxyHeaders.reset(curl_slist_append(nullptr, line.c_str()));
      wipe(line);
      if (!proxyHeaders) return -1;
    }
    curl_easy_setopt(h, CURLOPT_PROXYHEADER, proxyHeaders.get());

    body_.clear();
    error[0] = '\0';
    CURLcode code = curl_easy_perform(h);
    long connectStatus = 0;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_setopt(h, CURLOPT_PROXYHEADER, nullptr);

    if (connectStatus == 407 || connectStatus == 401) {
      // The proxy wants credentials; ask until they work or the user gives up. Some proxies
      // (tinyproxy among them) refuse wrong credentials on CONNECT with 401 rather than 407;
      // an answer to CONNECT can only be the proxy's, so both mean the same. (A 407 from the
      // server itself, inside the tunnel, is no proxy's question: it ends the Post.)
      proxyPrompted = true;
      if (!context_.prompter || !context_.prompter->askProxyCredentials(entered)) {
        wipe(entered.password);
        return -1;
      }
      setProxyHeader(entered.user, entered.password);
      continue;
    }
    if (isCertificateError(code)) {
      reportCertificateError(error[0] ? error : curl_easy_strerror(code));
      return -1;
    }
    if (status == 0) unreachable_ = isUnreachable(code);
    if (status != 200) return -1;  // no status at all, or one we do not take
    // A 200 whose body broke off: the status came, the answer cannot be read.
    answerBroken_ = code != CURLE_OK;
    break;
  }

  curl_off_t length = -1;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
  contentLength_ = length;
  const char* type = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) contentType_ = type;
  haveAnswer_ = true;

  ProxyCredentials* remembered = context_.rememberedProxy;
  if (proxyPrompted && remembered && remembered->user.empty()) *remembered = entered;
  wipe(entered.password);
  return 1;
}

int ServerConnection::ReadAnswer() {
  if (!haveAnswer_ || answerBroken_) {
    dropAnswer();
    return -1;
  }
  std::string answer;
  answer.reserve(body_.size());
  AnswerText text([&answer](std::string_view piece) {
    answer.append(piece);
    return true;
  });
  text.Take(body_.data(), body_.size());
  text.Finish();
  dropAnswer();

  if (request_.Load(answer) < 0) return 0;
  answerText_ = std::move(answer);
  return 1;
}

int ServerConnection::ReadFileBody(std::vector<std::uint8_t>& block) {
  if (!haveAnswer_ || contentLength_ < 0) {
    dropAnswer();
    return 0;
  }
  if (!EqualsIgnoringCase(trimmed(contentType_), "BinFile") || answerBroken_ ||
      body_.size() < static_cast<std::uint64_t>(contentLength_)) {
    dropAnswer();
    return 0;
  }
  block.assign(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(contentLength_));
  dropAnswer();
  return 1;
}

}  // namespace tarrowby
