#pragma once
// The server's HTTP front: event-driven (a few I/O threads hold every open connection, none
// has a thread of its own), HTTPS on the loader's address and plain HTTP on the metrics one.
// Every address bounds a request's head (bytes and lines: 431), body (413) and time (the
// whole request must arrive within requestTime of the connection's acceptance, or of the
// end of the answer before it on a kept-alive connection); a request past a bound costs no
// more memory than the bound. Connections past the caps are closed at once. Refused and cut
// requests are logged with the client's address.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "devserver/http/ConnectionLimits.h"
#include "devserver/http/Routes.h"

namespace tarrowby::devserver {

class Metrics;
class RequestLog;

struct RequestBounds {
  std::size_t headBytes = 16 * 1024;  // request line and header lines together
  std::size_t headLines = 100;        // header lines
  std::size_t bodyBytes = 64 * 1024;
  std::chrono::milliseconds requestTime{5000};
  // Each piece of an answer (at most kAnswerPiece bytes) must be taken by the client in this.
  std::chrono::milliseconds writeTime{10000};
  std::size_t requestsPerConnection = 100;  // kept alive for at most so many
};

struct ListenPoint {
  std::string host = "127.0.0.1";
  int port = 0;          // 0 picks a free port
  std::string certFile;  // with keyFile: HTTPS; both empty: plain HTTP
  std::string keyFile;
  const Routes* routes = nullptr;  // must outlive the server
  ConnectionCaps caps;
};

class HttpServer {
 public:
  HttpServer(RequestBounds bounds, RequestLog& log, Metrics& metrics);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the address; the bound port, or -1 with the reason in error. Accepting begins with
  // run().
  int listen(const ListenPoint& point, std::string& error);
  // Serves on ioThreads threads until SIGINT or SIGTERM (noted in the log) or stop().
  void run(int ioThreads);
  void stop();
  // Connections open now on the first address.
  std::size_t openConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Raises the process's soft limit on open files to its hard limit; the limit after.
long raiseOpenFileLimit();

}  // namespace tarrowby::devserver
