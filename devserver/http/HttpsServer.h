#pragma once
// The HTTPS side of the developer server: one POST path on the listening address, the form
// body read with a size limit and handed to the RequestHandler, and every request logged.
// Each admitted connection has a thread of its own while it lasts (so idle or slow clients
// delay nobody else) and must deliver its request by a deadline; at most `threads` requests
// are worked on at once.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "devserver/http/ConnectionLimits.h"
#include "devserver/http/RequestLog.h"
#include "devserver/protocol/RequestHandler.h"

namespace tarrowby::devserver {

constexpr std::size_t kMaxRequestBody = 64 * 1024;

struct ListenOptions {
  std::string host = "127.0.0.1";
  int port = 8443;  // 0 picks a free port; the listening line names it
  std::string path = "/loader";
  std::string certFile;
  std::string keyFile;
  int threads = 0;  // requests worked on at once; 0: the machine's processor count
  ConnectionCaps caps;
  // From the connection's acceptance to the last byte of its request.
  std::chrono::milliseconds requestTimeout{5000};
  std::chrono::milliseconds writeTimeout{10000};
  // Where Prometheus metrics are served over plain HTTP; port -1: nowhere.
  std::string metricsHost = "127.0.0.1";
  int metricsPort = -1;
};

// Pending connections the kernel keeps for the server to accept.
constexpr int kListenBacklog = 1024;

// The worker count when none is asked: one per processor, at least 4, so a login's slow
// password hash leaves room for other requests.
int defaultThreads();

// Serves until SIGINT or SIGTERM. Prints "tarrowby-server: listening on https://HOST:PORT/PATH"
// once the socket is bound (and "tarrowby-server: metrics on http://HOST:PORT/metrics" when
// asked for). GET PATH/health answers 200 while databaseAnswers() is true and 503 while it is
// not, for load balancers; a request that finds the database gone is answered 503. Returns
// the process exit code; problems go to errors.
int serveHttps(const ListenOptions& options, RequestHandler& handler, RequestLog& log,
               const std::function<bool()>& databaseAnswers, std::ostream& out,
               std::ostream& errors);

}  // namespace tarrowby::devserver
