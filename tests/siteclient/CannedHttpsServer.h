#pragma once
// An HTTPS server on loopback that answers every request with bytes the test chooses, over
// real TLS: for the answers our own server never gives (broken, short, oddly spelt) and for
// certificates that are wrong on purpose. It records each request as it arrived.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarrowby::test {

struct RecordedRequest {
  std::string head;  // request line and headers, up to the blank line
  std::string body;  // exactly Content-Length bytes
};

class CannedHttpsServer {
 public:
  CannedHttpsServer(const std::string& certFile, const std::string& keyFile);
  ~CannedHttpsServer();
  CannedHttpsServer(const CannedHttpsServer&) = delete;
  CannedHttpsServer& operator=(const CannedHttpsServer&) = delete;

  int port() const { return port_; }
  std::string siteUrl(const std::string& path = "/loader") const;

  // The raw bytes sent back (status line, headers, body); the connection is closed after them.
  void setResponse(const std::string& raw);
  // Sends the response one byte per interval from now on (zero: all at once), as a server
  // that never quite stops answering; it gives up when the client hangs up.
  void setTrickle(std::chrono::milliseconds interval);
  std::vector<RecordedRequest> requests() const;
  // TLS handshakes that did not complete (the client refused the certificate, say).
  int failedHandshakes() const { return failedHandshakes_; }

  // An HTTP/1.0 answer. announcedLength < 0 announces the body's real length; withLength
  // false leaves Content-Length out.
  static std::string Response(int status, const std::string& contentType, const std::string& body,
                              long announcedLength = -1, bool withLength = true);

 private:
  void serve();
  void handle(int fd);

  void* context_ = nullptr;  // SSL_CTX
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string response_;
  std::chrono::milliseconds trickle_{0};
  std::vector<RecordedRequest> requests_;
  std::atomic<int> failedHandshakes_{0};
};

}  // namespace tarrowby::test
