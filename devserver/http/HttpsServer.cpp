#include "devserver/http/HttpsServer.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <thread>

#include "devserver/http/Metrics.h"
#include "devserver/http/MetricsServer.h"
#include "devserver/http/TlsStream.h"
#include "devserver/http/WorkerSlots.h"
#include "devserver/store/StoreErrors.h"

namespace tarrowby::devserver {

namespace {

bool isFormContentType(std::string type) {
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string form = "application/x-www-form-urlencoded";
  if (type.compare(0, form.size(), form) != 0) return false;
  return type.size() == form.size() || type[form.size()] == ';' || type[form.size()] == ' ';
}

const char* reasonText(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "not found: the server answers POST requests on its one path";
    case 405:
      return "method not allowed: use POST";
    case 413:
      return "request body too large";
    case 500:
      return "internal server error";
    case 503:
      return "service unavailable";
    default:
      return "request failed";
  }
}

// Large answers are handed to TLS this much at a time.
constexpr std::size_t kAnswerPiece = 256 * 1024;

// Set by the POST handler on its thread, so the catch-all logger does not log it twice.
thread_local bool requestLogged = false;

void sendAnswer(Answer& answer, httplib::Response& res) {
  res.status = answer.httpStatus;
  if (!answer.setCookie.empty()) res.set_header("Set-Cookie", answer.setCookie);
  if (answer.shortBody) {
    // Announce the whole length, send half of it and stop: the connection closes early.
    auto body = std::make_shared<std::string>(answer.body);
    res.set_content_provider(body->size(), answer.contentType,
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) sink.write(body->data(), body->size() / 2);
                               return false;
                             });
    return;
  }
  if (answer.stream) {
    // Written as it is made, in chunks; a body that cannot be made whole ends unfinished.
    auto stream = std::make_shared<decltype(answer.stream)>(std::move(answer.stream));
    res.set_chunked_content_provider(
        answer.contentType, [stream](std::size_t, httplib::DataSink& sink) {
          std::string outcome;
          const bool whole = (*stream)(
              [&sink](std::string_view piece) {
                return piece.empty() || sink.write(piece.data(), piece.size());
              },
              outcome);
          if (whole) sink.done();
          return whole;
        });
    return;
  }
  if (answer.body.size() <= kAnswerPiece) {
    res.set_content(answer.body, answer.contentType);
    return;
  }
  // A large body moves into the provider and goes out in pieces: no second whole copy.
  auto body = std::make_shared<std::string>(std::move(answer.body));
  res.set_content_provider(body->size(), answer.contentType,
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset,
                                               std::min(length, kAnswerPiece));
                           });
}

struct FreeContext {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextPtr = std::unique_ptr<SSL_CTX, FreeContext>;

ContextPtr makeContext(const std::string& certFile, const std::string& keyFile) {
  ContextPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context) return nullptr;
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_options(context.get(), SSL_OP_NO_COMPRESSION);
  // Each loader run is a new client that never resumes a session: keep none in memory and
  // send no tickets for one.
  SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(context.get(), 0);
  // A record's header and body come in one read from the socket, not two.
  SSL_CTX_set_read_ahead(context.get(), 1);
  if (SSL_CTX_use_certificate_chain_file(context.get(), certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return context;
}

// The HTTP library's server with our own handling of each accepted socket: admission by the
// connection limits, then TLS with deadlines, then the library's request processing.
class BoundedServer : public httplib::Server {
 public:
  BoundedServer(ContextPtr context, const ListenOptions& options, RequestLog& log)
      : context_(std::move(context)),
        options_(options),
        limits_(options.caps, [&log](std::string_view text) { log.note(text); }) {
    // One thread per admitted connection, and a few more so a refusal never waits.
    std::size_t threads = options.caps.total + 8;
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };  // the library owns it
  }

  std::size_t openConnections() const { return limits_.open(); }

  // The library listens with a short backlog; a second listen() only lengthens it.
  bool lengthenBacklog() { return ::listen(svr_sock_, kListenBacklog) == 0; }

 private:
  bool process_and_close_socket(int socket) override {
    const std::string address = peerAddress(socket);
    std::optional<ConnectionLimits::Place> place = limits_.admit(address);
    if (!place) {
      ::close(socket);
      return false;
    }
    // The answer's head and body go out as separate writes: none may wait for an ACK.
    int yes = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const auto deadline = TlsStream::Clock::now() + options_.requestTimeout;
    bool done = false;
    {
      TlsStream stream(context_.get(), socket, deadline, options_.writeTimeout);
      bool closed = false;
      done = stream.handshake() &&
             process_request(stream, /*close_connection=*/true, closed,
                             [&stream](httplib::Request& req) { req.ssl = stream.ssl(); });
    }
    if (!done && TlsStream::Clock::now() >= deadline) {
      limits_.noteEnded(address, "its request did not arrive in time");
    }
    return done;
  }

  ContextPtr context_;
  ListenOptions options_;
  ConnectionLimits limits_;
};

}  // namespace

int defaultThreads() { return std::max(4, static_cast<int>(std::thread::hardware_concurrency())); }

int serveHttps(const ListenOptions& options, RequestHandler& handler, RequestLog& log,
               const std::function<bool()>& databaseAnswers, std::ostream& out,
               std::ostream& errors) {
  ContextPtr context = makeContext(options.certFile, options.keyFile);
  if (!context) {
    errors << "tarrowby-server: cannot use the certificate " << options.certFile << " with the key "
           << options.keyFile << "\n";
    return 1;
  }
  BoundedServer server(std::move(context), options, log);
  Metrics metrics;
  using Clock = std::chrono::steady_clock;
  auto secondsSince = [](Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // Requests worked on at once: the password hash and the store's work happen under it, the
  // reading of the request and the sending of the answer do not.
  WorkerSlots workers(options.threads > 0 ? options.threads : defaultThreads());
  // The library's default adds SO_REUSEPORT, which would let a second server share a port
  // that is in use; only the TIME_WAIT reuse is wanted.
  server.set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_payload_max_length(kMaxRequestBody);
  server.set_keep_alive_max_count(1);

  server.Post(options.path, [&](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
    requestLogged = true;
    Clock::time_point started = Clock::now();
    std::string body;
    bool tooLarge = false;
    bool read = reader([&](const char* data, std::size_t size) {
      if (body.size() + size > kMaxRequestBody) {
        tooLarge = true;
        return false;
      }
      body.append(data, size);
      return true;
    });
    Answer answer;
    if (tooLarge || res.status == 413) {
      answer = errorAnswer(413, "request body too large (the limit is " +
                                    std::to_string(kMaxRequestBody) + " bytes)");
    } else if (!read) {
      answer = errorAnswer(400, "the request body could not be read");
    } else if (!isFormContentType(req.get_header_value("Content-Type"))) {
      answer = errorAnswer(400,
                           "not a form: the Content-Type must be "
                           "application/x-www-form-urlencoded");
    } else {
      ParsedRequest parsed = parseFormBody(body);
      if (!parsed.ok()) {
        answer = errorAnswer(400, parsed.error);
      } else {
        std::vector<std::string> cookies;
        for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
          cookies.push_back(req.get_header_value("Cookie", i));
        }
        try {
          WorkerSlots::Taken slot(workers);
          answer = handler.handle(parsed.fields, cookies);
        } catch (const StoreUnavailable& error) {
          // The loader is told to try again, never that it is done; what the lost connection
          // left uncommitted, the database has dropped.
          metrics.countDatabaseError();
          log.note(std::string("database unavailable: ") + error.what());
          answer = errorAnswer(503, "the database does not answer; try again shortly");
          const std::string* operation = parsed.fields.find("operation");
          answer.operation = operation ? *operation : "";
        } catch (const StoreError& error) {
          metrics.countDatabaseError();
          log.note(std::string("database error: ") + error.what());
          answer = errorAnswer(500, "internal server error");
        } catch (const std::exception& error) {
          log.note(std::string("error: ") + error.what());
          answer = errorAnswer(500, "internal server error");
        }
      }
    }
    const bool streamed = static_cast<bool>(answer.stream);
    if (streamed) {
      // The store is read while the answer goes out: in a worker place, as the handler was.
      // The request is logged once the answer has gone, with what it held.
      answer.stream = [&workers, &log, &metrics, read = std::move(answer.stream),
                       address = req.remote_addr, operation = answer.operation,
                       user = answer.user](const Answer::BodyWriter& write, std::string& outcome) {
        bool whole = false;
        try {
          WorkerSlots::Taken slot(workers);
          whole = read(write, outcome);
        } catch (const std::exception& error) {
          metrics.countDatabaseError();
          log.note(std::string("error while sending an answer: ") + error.what());
        }
        log.request(address, operation, user, whole ? outcome : outcome + " (unfinished)");
        return whole;
      };
    }
    metrics.countRequest(answer.operation, answer.outcome, secondsSince(started));
    sendAnswer(answer, res);
    if (!streamed) log.request(req.remote_addr, answer.operation, answer.user, answer.outcome);
  });

  // For load balancers, which ask every second or so: not logged one by one, only when the
  // answer changes.
  std::atomic<bool> databaseWasUp{true};
  server.Get(options.path + "/health", [&](const httplib::Request&, httplib::Response& res) {
    requestLogged = true;
    Clock::time_point started = Clock::now();
    bool up = databaseAnswers();
    metrics.setDatabaseUp(up);
    if (databaseWasUp.exchange(up) != up) {
      log.note(up ? "health: the database answers again" : "health: the database does not answer");
    }
    res.status = up ? 200 : 503;
    res.set_content(up ? "ok\n" : "the database does not answer\n", "text/plain");
    metrics.countRequest("health", std::to_string(res.status), secondsSince(started));
  });

  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    requestLogged = false;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Errors the library answers itself (wrong path or method, a body over the limit).
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(std::string(reasonText(res.status)) + "\n", "text/plain");
  });
  server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    if (requestLogged) {
      requestLogged = false;
      return;
    }
    log.request(req.remote_addr, req.method + " " + req.path, "",
                std::to_string(res.status) + " " + reasonText(res.status));
    metrics.countRequest("other", std::to_string(res.status), 0);
  });

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.host);
    if (port <= 0) port = -1;
  } else if (!server.bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port < 0 || !server.lengthenBacklog()) {
    errors << "tarrowby-server: cannot listen on " << options.host << ":" << options.port << "\n";
    return 1;
  }

  // SIGINT and SIGTERM end the server cleanly; the library's threads inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::atomic<bool> finished{false};
  std::thread watcher([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    if (!finished) log.note("stopping on signal " + std::to_string(signal));
    server.stop();
  });

  auto bracketed = [](const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
  };
  MetricsServer metricsServer([&] { return metrics.render(server.openConnections()); });
  if (options.metricsPort >= 0) {
    int metricsPort = metricsServer.start(options.metricsHost, options.metricsPort);
    if (metricsPort < 0) {
      errors << "tarrowby-server: cannot listen on " << options.metricsHost << ":"
             << options.metricsPort << " for metrics\n";
      finished = true;
      pthread_kill(watcher.native_handle(), SIGTERM);
      watcher.join();
      return 1;
    }
    out << "tarrowby-server: metrics on http://" << bracketed(options.metricsHost) << ":"
        << metricsPort << "/metrics" << std::endl;
  }
  out << "tarrowby-server: listening on https://" << bracketed(options.host) << ":" << port
      << options.path << std::endl;
  bool clean = server.listen_after_bind();
  finished = true;
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  return clean ? 0 : 1;
}

}  // namespace tarrowby::devserver
