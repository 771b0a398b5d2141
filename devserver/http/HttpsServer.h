#pragma once
// The HTTPS side of the developer server: one POST path on the listening address, the form
// body read with a size limit and handed to the RequestHandler, and every request logged.
#include <cstddef>
#include <string>

#include "protocol/RequestHandler.h"
#include "http/RequestLog.h"

namespace tarrowby::devserver {

constexpr std::size_t kMaxRequestBody = 64 * 1024;

struct ListenOptions {
  std::string host = "127.0.0.1";
  int port = 8443;  // 0 picks a free port; the listening line names it
  std::string path = "/loader";
  std::string certFile;
  std::string keyFile;
};

// Serves until SIGINT or SIGTERM. Prints "tarrowby-server: listening on https://HOST:PORT/PATH"
// once the socket is bound. Returns the process exit code; problems go to errors.
int serveHttps(const ListenOptions& options, RequestHandler& handler, RequestLog& log,
               std::ostream& out, std::ostream& errors);

}  // namespace tarrowby::devserver
