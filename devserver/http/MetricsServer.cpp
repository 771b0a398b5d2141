/*
 * Runs one library server on a thread of its own. The constructor sets it up, start binds and then
 * listens on thread_, and stop stops and joins it. stop is also called from the destructor.
 */
#include "devserver/http/MetricsServer.h"

#include <httplib.h>
#include <sys/socket.h>

namespace tarrowby::devserver {

MetricsServer::MetricsServer(Render render) : server_(std::make_unique<httplib::Server>()) {
  // Sets only SO_REUSEADDR, replacing the library's default socket options.
  server_->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A scrape is small and quick; a slow or idle client is not kept.
  server_->set_read_timeout(5, 0);
  server_->set_keep_alive_max_count(1);
  server_->new_task_queue = [] { return new httplib::ThreadPool(2); };
  server_->Get("/metrics", [render](const httplib::Request&, httplib::Response& res) {
    res.set_content(render(), "text/plain; version=0.0.4; charset=utf-8");
  });
}

MetricsServer::~MetricsServer() { stop(); }

int MetricsServer::start(const std::string& host, int port) {
  int bound =
      port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
  // No thread is started when binding fails.
  if (bound <= 0) return -1;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return bound;
}

void MetricsServer::stop() {
  // This makes stop do nothing if start never succeeded or stop already ran.
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

}  // namespace tarrowby::devserver
