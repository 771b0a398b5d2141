/*
 * Serves canned HTTPS answers from one background thread. The constructor loads the certificate
 * and key into a TLS context, binds a free loopback port, sets a default 200 XML answer and starts
 * serve(). serve() waits on the listening socket and a stop pipe, passing each connection in turn
 * to handle(). handle() completes the handshake, reads headers plus Content-Length bytes, records
 * the request and writes the current response, one byte at a time when trickling. mutex_ guards
 * response_, trickle_ and requests_, which the test thread and server thread share. The destructor
 * writes to the pipe before joining and freeing.
 */
#include "CannedHttpsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace tarrowby::test {
namespace {

// context_ is stored as void*; this casts it back to the TLS context type.
SSL_CTX* ctx(void* p) { return static_cast<SSL_CTX*>(p); }

std::size_t contentLength(const std::string& head) {
  // Header names ignore case.
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The search includes the CRLF that ends the previous line, so only a header at a line start
  // matches. 17 is the length of "\r\ncontent-length:", and strtoul starts right after it,
  // skipping leading spaces. For example, "...\r\nContent-Length: 12\r\n" gives 12. With no such
  // header the length is 0.
  std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

CannedHttpsServer::CannedHttpsServer(const std::string& certFile, const std::string& keyFile) {
  // A client that hangs up early must not end the test process when we write to it.
  signal(SIGPIPE, SIG_IGN);
  SSL_CTX* c = SSL_CTX_new(TLS_server_method());
  if (!c || SSL_CTX_use_certificate_chain_file(c, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(c, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("canned server: certificate not usable");
  context_ = c;

  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // a free port, picked now
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 16) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || pipe(stopPipe_) != 0)
    throw std::runtime_error("canned server: no socket");
  port_ = ntohs(addr.sin_port);
  response_ = Response(200, "text/xml", "<wddxPacket/>");
  thread_ = std::thread([this] { serve(); });
}

CannedHttpsServer::~CannedHttpsServer() {
  // The byte only wakes serve()'s poll; a failed write is ignored.
  if (write(stopPipe_[1], "x", 1) < 0) {
  }
  // The thread is joined before the sockets and context are released, because serve() and handle()
  // still use them.
  thread_.join();
  close(listenFd_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
  SSL_CTX_free(ctx(context_));
}

std::string CannedHttpsServer::siteUrl(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void CannedHttpsServer::setResponse(const std::string& raw) {
  std::lock_guard lock(mutex_);
  response_ = raw;
}

void CannedHttpsServer::setTrickle(std::chrono::milliseconds interval) {
  std::lock_guard lock(mutex_);
  trickle_ = interval;
}

std::vector<RecordedRequest> CannedHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string CannedHttpsServer::Response(int status, const std::string& contentType,
                                        const std::string& body, long announcedLength,
                                        bool withLength) {
  // Any status other than 200 gets the reason phrase " Other".
  std::string out =
      "HTTP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Other") + "\r\n";
  if (!contentType.empty()) out += "Content-Type: " + contentType + "\r\n";
  // An announcedLength that differs from the body's size sends a deliberately wrong length.
  if (withLength)
    out += "Content-Length: " +
           std::to_string(announcedLength < 0 ? static_cast<long>(body.size()) : announcedLength) +
           "\r\n";
  out += "Connection: close\r\n\r\n" + body;
  return out;
}

void CannedHttpsServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (poll(fds, 2, -1) < 0) continue;
    // Any event on the stop pipe ends the thread, even if a connection is waiting.
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      int fd = accept(listenFd_, nullptr, nullptr);
      // Connections are handled one after another on this thread, so a slow client delays the next
      // one.
      if (fd >= 0) handle(fd);
    }
  }
}

void CannedHttpsServer::handle(int fd) {
  timeval timeout{5, 0};  // a stuck client cannot hold the test
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  SSL* ssl = SSL_new(ctx(context_));
  SSL_set_fd(ssl, fd);
  // A failed handshake is counted in failedHandshakes_, and the connection is closed without
  // reading anything.
  if (SSL_accept(ssl) != 1) {
    ++failedHandshakes_;
    ERR_clear_error();
    SSL_free(ssl);
    close(fd);
    return;
  }
  std::string data;
  char buffer[4096];
  std::size_t headEnd = std::string::npos;
  for (;;) {
    if (headEnd == std::string::npos) headEnd = data.find("\r\n\r\n");
    // Reading stops once the blank line and Content-Length body bytes are in. Example: headers
    // ending at offset 100 with Content-Length 5 need 100 + 4 + 5 = 109 bytes. The head passed to
    // contentLength keeps the last header's CRLF. A closed connection or the 5-second timeout also
    // ends the loop.
    if (headEnd != std::string::npos &&
        data.size() >= headEnd + 4 + contentLength(data.substr(0, headEnd + 2)))
      break;
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, n);
  }
  std::string response;
  std::chrono::milliseconds trickle{0};
  {
    std::lock_guard lock(mutex_);
    // A request whose headers never completed is not recorded, but it still gets the response.
    if (headEnd != std::string::npos) {
      std::string head = data.substr(0, headEnd + 2);
      requests_.push_back({head, data.substr(headEnd + 4, contentLength(head))});
    }
    response = response_;
    trickle = trickle_;
  }
  std::size_t sent = 0;
  while (sent < response.size()) {
    // When trickling, each SSL_write sends a single byte.
    const int piece = trickle.count() > 0 ? 1 : static_cast<int>(response.size() - sent);
    int n = SSL_write(ssl, response.data() + sent, piece);
    if (n <= 0) break;
    sent += n;
    if (trickle.count() > 0 && sent < response.size()) {
      // The pause ends early when the test ends or the client has hung up.
      pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {fd, POLLIN, 0}};
      // Anything other than a timeout ends sending: the stop pipe firing, data or a hang-up from
      // the client, or a poll error.
      if (poll(fds, 2, static_cast<int>(trickle.count())) != 0) break;
    }
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ERR_clear_error();
  close(fd);
}

}  // namespace tarrowby::test
