#pragma once
// The metrics address: plain HTTP on an address of its own (for the monitoring system only),
// answering GET /metrics with the Prometheus text of the moment. It runs on a thread of its
// own from start() until stop() or destruction.
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tarrowby::devserver {

class MetricsServer {
 public:
  using Render = std::function<std::string()>;
  explicit MetricsServer(Render render);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Binds host:port (0 picks a free port) and serves; the bound port, or -1.
  int start(const std::string& host, int port);
  void stop();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

}  // namespace tarrowby::devserver
