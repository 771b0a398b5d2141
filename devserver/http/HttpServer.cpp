#include "devserver/http/HttpServer.h"

#include <malloc.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <thread>
#include <vector>

#include "devserver/http/Connection.h"
#include "devserver/http/Metrics.h"
#include "devserver/http/RequestLog.h"

namespace tarrowby::devserver {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Pending connections the kernel keeps for the server to accept.
constexpr int kListenBacklog = 1024;
// After running out of file handles, accepting waits this long before it tries again.
constexpr std::chrono::milliseconds kAcceptRetry{100};
// Connections that make a burst worth giving memory back after.
constexpr std::size_t kBurst = 64;

std::unique_ptr<net::ssl::context> makeTlsContext(const ListenPoint& point, std::string& error) {
  auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION);
  // Each loader run is a new client that never resumes a session: keep none in memory and
  // send no tickets for one.
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(native, 0);
  // An idle connection holds no TLS buffers: thousands of them stay small.
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  // A read takes whatever has arrived, not a record's header and then its rest: half the
  // reads for a connection's few small records.
  SSL_CTX_set_read_ahead(native, 1);
  if (SSL_CTX_use_certificate_chain_file(native, point.certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(native, point.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(native) != 1) {
    ERR_clear_error();
    error = "cannot use the certificate " + point.certFile + " with the key " + point.keyFile;
    return nullptr;
  }
  return context;
}

}  // namespace

// What the connections of one address use: it outlives the I/O context, whose destruction
// ends the connections still open.
struct Address {
  Address(ConnectionCaps caps, RequestLog& log, const RequestBounds& bounds, Metrics& metrics,
          const Routes& routes)
      : limits(caps,
               [&log](const std::string& address, const std::string& what, const std::string& why,
                      std::size_t times) { log.connections(address, what, why, times); }),
        context{bounds, log, metrics, routes, limits, nullptr} {}

  std::unique_ptr<net::ssl::context> tls;
  ConnectionLimits limits;
  AddressContext context;
};

struct Listener {
  Listener(net::io_context& io, Address& address) : acceptor(io), retry(io), address(address) {}

  tcp::acceptor acceptor;
  tcp::endpoint peer;  // the address of the connection being accepted, as accept() gives it
  net::steady_timer retry;
  Address& address;
};

// An I/O thread's own event loop. Each loop accepts on every listening socket (through a
// handle of its own to it), so whichever loop is free takes the next connection, and keeps
// that connection on its one thread to the end: its handlers need no strand and never hop
// between threads. The first loop also handles the signals and the notes.
struct Loop {
  Loop() : io(1), work(net::make_work_guard(io)) {}

  net::io_context io;
  net::executor_work_guard<net::io_context::executor_type> work;  // runs until stopped
  std::vector<std::unique_ptr<Listener>> listeners;
};

struct HttpServer::Impl {
  Impl(RequestBounds bounds, RequestLog& log, Metrics& metrics)
      : bounds(bounds),
        log(log),
        metrics(metrics),
        loops(1),
        io(loops.front().io),
        signals(io, SIGINT, SIGTERM),
        notes(io) {}

  // Gives each further loop its own handle to every listening socket of the first.
  void addLoops(int count) {
    while (static_cast<int>(loops.size()) < count) {
      Loop& loop = loops.emplace_back();
      for (const auto& first : loops.front().listeners) {
        auto listener = std::make_unique<Listener>(loop.io, first->address);
        boost::system::error_code failed;
        const int handle = ::dup(first->acceptor.native_handle());
        if (handle < 0) failed.assign(errno, boost::system::system_category());
        if (!failed) {
          listener->acceptor.assign(first->acceptor.local_endpoint().protocol(), handle, failed);
          if (failed) ::close(handle);
        }
        if (failed) {
          // The other loops accept in its place.
          log.note("an I/O thread cannot accept connections (" + failed.message() + ")");
          continue;
        }
        loop.listeners.push_back(std::move(listener));
      }
    }
  }

  void accept(Listener& listener) {
    listener.acceptor.async_accept(
        listener.acceptor.get_executor(), listener.peer,
        [this, &listener](boost::system::error_code error, tcp::socket socket) {
          if (error == net::error::operation_aborted || !listener.acceptor.is_open()) return;
          if (error) {
            // Out of file handles (or another passing fault): the connections that end give
            // them back.
            listener.retry.expires_after(kAcceptRetry);
            listener.retry.async_wait([this, &listener](boost::system::error_code waited) {
              if (!waited) accept(listener);
            });
            return;
          }
          boost::system::error_code ignored;
          std::string peer = listener.peer.address().to_string();
          if (std::optional<ConnectionLimits::Place> place = listener.address.limits.admit(peer)) {
            // An answer's head and body may leave as separate writes: none waits for an ACK.
            socket.set_option(tcp::no_delay(true), ignored);
            startConnection(std::move(socket), std::move(peer), std::move(*place),
                            listener.address.context);
          } else {
            socket.close(ignored);
          }
          accept(listener);
        });
  }

  void flushNotes() {
    notes.expires_after(std::chrono::seconds(1));
    notes.async_wait([this](boost::system::error_code error) {
      std::size_t open = 0;
      for (auto& address : addresses) {
        address->limits.flush();
        open += address->limits.open();
      }
      returnMemoryAfterBurst(open);
      if (!error) flushNotes();
    });
  }

  // Once a burst of connections is over (half of them gone), the memory they used goes back
  // to the system instead of staying with the allocator's free lists.
  void returnMemoryAfterBurst(std::size_t open) {
    peakOpen = std::max(peakOpen, open);
    if (peakOpen >= kBurst && open <= peakOpen / 2) {
      ::malloc_trim(0);
      peakOpen = open;
    }
  }

  // Runs on the first loop, so the loops are all there by then: each closes its own
  // listeners and stops.
  void stop() {
    net::post(io, [this] {
      boost::system::error_code ignored;
      signals.cancel(ignored);
      notes.cancel();
      for (Loop& loop : loops) net::dispatch(loop.io, [&loop] { closeAndStop(loop); });
    });
  }

  static void closeAndStop(Loop& loop) {
    boost::system::error_code ignored;
    for (auto& listener : loop.listeners) {
      listener->acceptor.close(ignored);
      listener->retry.cancel();
      listener->address.limits.flush();
    }
    loop.io.stop();
  }

  RequestBounds bounds;
  RequestLog& log;
  Metrics& metrics;
  std::vector<std::unique_ptr<Address>> addresses;  // destroyed after the loops
  std::deque<Loop> loops;                           // grown only before they run
  net::io_context& io;                              // the first loop's
  net::signal_set signals;
  net::steady_timer notes;
  std::size_t peakOpen = 0;  // the most connections open since memory was last given back
};

HttpServer::HttpServer(RequestBounds bounds, RequestLog& log, Metrics& metrics)
    : impl_(std::make_unique<Impl>(bounds, log, metrics)) {}

HttpServer::~HttpServer() = default;

int HttpServer::listen(const ListenPoint& point, std::string& error) {
  auto address = std::make_unique<Address>(point.caps, impl_->log, impl_->bounds, impl_->metrics,
                                           *point.routes);
  if (!point.certFile.empty() || !point.keyFile.empty()) {
    address->tls = makeTlsContext(point, error);
    if (!address->tls) return -1;
    address->context.tls = address->tls.get();
  }
  auto listener = std::make_unique<Listener>(impl_->io, *address);
  boost::system::error_code failed;
  tcp::resolver resolver(impl_->io);
  auto endpoints = resolver.resolve(point.host, std::to_string(point.port),
                                    tcp::resolver::numeric_service, failed);
  if (!failed && endpoints.empty()) failed = net::error::host_not_found;
  if (!failed) {
    tcp::endpoint endpoint = endpoints.begin()->endpoint();
    tcp::acceptor& acceptor = listener->acceptor;
    // Only TIME_WAIT reuse: a second server must not share a port that is in use.
    acceptor.open(endpoint.protocol(), failed);
    if (!failed) acceptor.set_option(tcp::acceptor::reuse_address(true), failed);
    if (!failed) acceptor.bind(endpoint, failed);
    if (!failed) acceptor.listen(kListenBacklog, failed);
  }
  if (failed) {
    error = "cannot listen on " + point.host + ":" + std::to_string(point.port) + " (" +
            failed.message() + ")";
    return -1;
  }
  int port = listener->acceptor.local_endpoint().port();
  impl_->addresses.push_back(std::move(address));
  impl_->loops.front().listeners.push_back(std::move(listener));
  return port;
}

void HttpServer::run(int ioThreads) {
  impl_->signals.async_wait([this](boost::system::error_code error, int signal) {
    if (error) return;
    impl_->log.note("stopping on signal " + std::to_string(signal));
    impl_->stop();
  });
  impl_->flushNotes();
  impl_->addLoops(ioThreads);
  for (Loop& loop : impl_->loops) {
    for (auto& listener : loop.listeners) impl_->accept(*listener);
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < impl_->loops.size(); ++i) {
    threads.emplace_back([&loop = impl_->loops[i]] { loop.io.run(); });
  }
  impl_->io.run();
  for (std::thread& thread : threads) thread.join();
}

void HttpServer::stop() { impl_->stop(); }

std::size_t HttpServer::openConnections() const {
  return impl_->addresses.empty() ? 0 : impl_->addresses.front()->limits.open();
}

long raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

}  // namespace tarrowby::devserver
