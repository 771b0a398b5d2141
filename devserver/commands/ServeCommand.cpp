/*
 * Starts the loader server from command-line options merged with a configuration file. It checks
 * each setting, refuses non-loopback addresses without --public, checks that the open-file limit
 * covers the connection cap, and loads the getds block. It then builds the store, log, metrics,
 * health probe, work queues and routes, and runs the HTTP server. The route handlers capture these
 * objects by reference, so they are all locals of one try block that outlive server.run. When run
 * returns, the login queue and then the worker queue are stopped before those locals are
 * destroyed.
 */
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "devserver/commands/AuditRetention.h"
#include "devserver/commands/CommandLine.h"
#include "devserver/commands/Commands.h"
#include "devserver/commands/ConfigFile.h"
#include "devserver/commands/ListenAddress.h"
#include "devserver/http/HealthProbe.h"
#include "devserver/http/HttpServer.h"
#include "devserver/http/Metrics.h"
#include "devserver/http/RequestLog.h"
#include "devserver/http/Routes.h"
#include "devserver/http/WorkQueue.h"
#include "devserver/protocol/GetdsBlock.h"
#include "devserver/protocol/LoaderEndpoint.h"
#include "devserver/protocol/LoaderProtocol.h"
#include "devserver/protocol/LoginRate.h"
#include "devserver/protocol/ReportBatcher.h"
#include "devserver/protocol/RequestHandler.h"
#include "devserver/store/AccountStore.h"
#include "devserver/store/postgres/PostgresStore.h"

namespace tarrowby::devserver {

namespace {

// The getds block is held in memory for the life of the server; a file over 16 MiB stops startup
// before anything is opened.
constexpr std::size_t kMaxGetdsFile = 16 * 1024 * 1024;
// Password hashes run one at a time and, when logins come without pause, on at most a quarter
// of one processor, so logins never take the time the other requests need; so many more may
// wait before a login is answered 503.
constexpr std::size_t kLoginThreads = 1;
// Passed to the login WorkQueue as its bound on waiting logins, beside one thread and a 0.25 busy
// share.
constexpr std::size_t kLoginsWaiting = 16;
constexpr double kLoginBusyShare = 0.25;
// The default for --logins-per-minute, which accepts 1 to 100000.
constexpr int kDefaultLoginsPerMinute = 60;
// The metrics address serves one monitoring system: few connections.
constexpr ConnectionCaps kMetricsCaps{16, 8};
// Open files the process needs beside its connections: database, logs, certificates, the
// metrics address.
constexpr long kSpareFiles = 64;

// Accepts only an absolute path of ASCII letters, digits, '/', '_' and '-'. "/loader" passes;
// "loader", "/load er" and the empty string fail.
bool validPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (char c : path) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '/' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Reads the whole file as bytes. It returns false when the file cannot be opened or the read set
// badbit; an empty file gives an empty block and true.
bool readFile(const std::string& path, std::string& data) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream buffer;
  buffer << file.rdbuf();
  data = buffer.str();
  return !file.bad();
}

// At least 4 workers: hardware_concurrency may report 0, which max turns into 4, while 16 cores
// give 16.
int defaultThreads() { return std::max(4, static_cast<int>(std::thread::hardware_concurrency())); }

// One to four I/O threads: an unknown count of 0 becomes 1, and 8 cores give 4.
int ioThreads() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4); }

std::string bracketed(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

// Returns 0 after the server stops, a usage error for bad or missing options, and a failure for
// startup problems or any exception thrown while the server is built or run.
int runServe(const Args& args, const ServeTestAids& aids) {
  const std::set<std::string> valueOptions{"--db",
                                           "--cert",
                                           "--key",
                                           "--listen",
                                           "--path",
                                           "--getds-file",
                                           "--log-format",
                                           "--threads",
                                           "--max-connections",
                                           "--max-per-address",
                                           "--metrics-listen",
                                           "--logins-per-minute",
                                           "--audit-days"};
  const std::set<std::string> flagOptions{"--public"};
  Args merged;
  SettingOrigins origins;
  // origins records where each setting came from; the --db check below uses it.
  std::string error =
      withConfigFile(args, valueOptions, flagOptions, merged, OtherSettings::Refuse, &origins);
  if (!error.empty()) return usageError(error);
  CommandLine line;
  error = line.parse(merged, valueOptions, flagOptions);
  if (!error.empty()) return usageError(error);
  if (!line.positional().empty())
    return usageError("serve takes no argument " + line.positional()[0]);
  for (const char* required : {"--db", "--cert", "--key"}) {
    if (line.value(required).empty()) return usageError(std::string("serve needs ") + required);
  }

  // A database named by the configuration file must exist: a mistyped path there would
  // otherwise start a server on a new, empty database.
  const std::string database = line.value("--db");
  auto fromFile = origins.find("--db");
  // The check applies only when the --db in use equals the configuration file's value and is not a
  // Postgres URI, since a URI has no file to stat.
  if (fromFile != origins.end() && fromFile->second.value == database && !isPostgresUri(database)) {
    struct stat info {};
    if (::stat(database.c_str(), &info) != 0) {
      return failure(fromFile->second.where + ": the database " + database +
                     " does not exist (make it with \"user add\", or give --db)");
    }
  }

  ListenPoint loader;
  loader.certFile = line.value("--cert");
  loader.keyFile = line.value("--key");
  loader.host = "127.0.0.1";
  loader.port = 8443;
  ListenPoint metricsAddress;
  metricsAddress.caps = kMetricsCaps;
  bool metricsWanted = false;
  // Both addresses: a loopback one as it is, any other only with --public.
  auto address = [&](const char* option, ListenPoint& point) {
    ListenAddress parsed;
    if (!parseListenAddress(option, line.value(option), parsed, error)) return false;
    if (!parsed.loopback && !line.flag("--public")) {
      error = std::string(option) + " " + parsed.text() +
              " is not a loopback address: add --public to serve beyond this machine";
      return false;
    }
    point.host = parsed.host;
    point.port = parsed.port;
    return true;
  };
  if (line.has("--listen") && !address("--listen", loader)) return usageError(error);
  if (line.has("--metrics-listen")) {
    if (!address("--metrics-listen", metricsAddress)) return usageError(error);
    metricsWanted = true;
  }
  LogFormat logFormat = LogFormat::Text;
  if (line.has("--log-format")) {
    if (line.value("--log-format") == "json") {
      logFormat = LogFormat::Json;
    } else if (line.value("--log-format") != "text") {
      return usageError("--log-format takes text or json");
    }
  }
  std::string path = "/loader";
  if (line.has("--path")) {
    path = line.value("--path");
    if (!validPath(path)) {
      return usageError("--path must start with / and hold only letters, digits, /, _ and -");
    }
  }

  // Each numeric option with its inclusive range and default. The connection defaults are read
  // from loader.caps, so an option left unset keeps those values.
  struct Count {
    const char* option;
    long low, high;
    long value;
  } counts[] = {{"--threads", 1, 256, defaultThreads()},
                {"--max-connections", 1, 1000000, static_cast<long>(loader.caps.total)},
                {"--max-per-address", 1, 1000000, static_cast<long>(loader.caps.perAddress)},
                {"--logins-per-minute", 1, 100000, kDefaultLoginsPerMinute}};
  // The first value out of range stops startup and its message names the range; for example,
  // --threads 0 gives "must be a number from 1 to 256".
  for (Count& count : counts) {
    if (line.has(count.option) &&
        !parseNumber(line.value(count.option), count.low, count.high, count.value)) {
      return usageError(std::string(count.option) + " must be a number from " +
                        std::to_string(count.low) + " to " + std::to_string(count.high));
    }
  }
  long auditDays = kDefaultAuditDays;
  if (line.has("--audit-days") && !parseNumber(line.value("--audit-days"), 1, 36500, auditDays)) {
    return usageError("--audit-days must be a number from 1 to 36500");
  }
  // The indices follow the order of counts above: 0 is threads, 1 max connections, 2 per address,
  // 3 logins per minute.
  const int threads = static_cast<int>(counts[0].value);
  loader.caps.total = static_cast<std::size_t>(counts[1].value);
  loader.caps.perAddress = static_cast<std::size_t>(counts[2].value);
  const int loginsPerMinute = static_cast<int>(counts[3].value);

  // Connections cost a file handle each and no thread: the open-file limit bounds them.
  const long files = raiseOpenFileLimit();
  // For example, --max-connections 1000 with 8 threads needs 1000 + 16 (the metrics total) + 8 +
  // 64 = 1088 files. A negative result from raiseOpenFileLimit skips the check.
  const long needed =
      counts[1].value + static_cast<long>(kMetricsCaps.total) + threads + kSpareFiles;
  if (files >= 0 && files < needed) {
    return failure("--max-connections " + std::to_string(counts[1].value) + " needs about " +
                   std::to_string(needed) + " open files, but this process may open only " +
                   std::to_string(files) + " (raise LimitNOFILE in the service, or ulimit -n)");
  }

  // Large answers get memory of their own that goes back to the system when freed, rather
  // than growing the heap for good.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);

  HandlerSettings settings;
  // Passed through from the test aids unchanged.
  settings.shortGetds = aids.shortGetds;
  {
    // Scoped so the block is moved into a shared pointer to const, and no other copy remains here.
    std::string block;
    if (line.has("--getds-file")) {
      if (!readFile(line.value("--getds-file"), block)) {
        return failure("cannot read " + line.value("--getds-file"));
      }
      // The size is checked only after the whole file has been read.
      if (block.size() > kMaxGetdsFile) return failure("the --getds-file is too large");
    } else {
      block = defaultGetdsBlock();
    }
    settings.getdsBlock = std::make_shared<const std::string>(std::move(block));
  }

  try {
    // The workers, the login queue and the health probe: at most one connection each.
    std::unique_ptr<AccountStore> store =
        openStore(database, static_cast<std::size_t>(threads) + kLoginThreads + 1);
    RequestLog log(std::cerr, logFormat);
    // Old audit events go at start and every hour, on a connection of the same pool.
    AuditRetention retention(*store, static_cast<int>(auditDays), log);
    // The five operations and six outcomes are named up front, so the metrics know every label
    // they will count.
    Metrics metrics({"getds", "login", "history", "update", "health"},
                    {std::string(kStatusValid), std::string(kStatusInvalidPassword),
                     std::string(kStatusUnknownUser), std::string(kStatusLocked),
                     std::string(kStatusDisabled), std::string(kStatusNotLoggedIn)});
    RequestHandler handler(*store, settings);
    LoginRate loginRate(loginsPerMinute);
    // The probe gets a check that asks the store, and a callback for changes that updates the
    // database gauge and logs the change.
    HealthProbe health([&store] { return store->answers(); },
                       [&](bool up) {
                         metrics.setDatabaseUp(up);
                         log.note(up ? "health: the database answers again"
                                     : "health: the database does not answer");
                       });
    // The gauge starts from the probe's current answer, before any connection is served.
    metrics.setDatabaseUp(health.up());

    // RequestBounds{} gives the default head, body, time and per-connection limits to every
    // connection.
    HttpServer server(RequestBounds{}, log, metrics);
    WorkQueue workers(static_cast<std::size_t>(threads));
    WorkQueue logins(kLoginThreads, kLoginsWaiting, kLoginBusyShare);
    ReportBatcher reports(*store, workers);
    LoaderEndpoint endpoint(handler, workers, logins, reports, loginRate, metrics, log);

    Routes loaderRoutes;
    // The endpoint is captured by reference and stays valid only because it outlives server.run in
    // this block.
    loaderRoutes.add("POST", path, [&endpoint](HttpRequest request, const Responder& responder) {
      endpoint.serve(std::move(request), responder);
    });
    // For load balancers, which ask every second or so: from the probe's last answer.
    loaderRoutes.add("GET", path + "/health", [&health](HttpRequest, const Responder& responder) {
      // The answer comes from the probe's last result, so the database is not queried on each
      // request. quiet keeps it out of the request log, while Connection still counts it in the
      // metrics.
      const bool up = health.up();
      HttpReply reply;
      reply.status = up ? 200 : 503;
      reply.body = up ? "ok\n" : "the database does not answer\n";
      reply.operation = "health";
      reply.outcome = std::to_string(reply.status);
      reply.quiet = true;
      responder.send(std::move(reply));
    });
    Routes metricsRoutes;
    metricsRoutes.add("GET", "/metrics", [&](HttpRequest, const Responder& responder) {
      HttpReply reply;
      reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
      // The live count of open connections is passed in at each scrape.
      reply.body = metrics.render(server.openConnections());
      reply.operation = "metrics";
      reply.outcome = "200";
      reply.quiet = true;
      responder.send(std::move(reply));
    });
    // Raw pointers to the local route tables, which must stay alive until run returns.
    loader.routes = &loaderRoutes;
    metricsAddress.routes = &metricsRoutes;

    // Returns the port it listens on, or a negative value with error filled in.
    const int port = server.listen(loader, error);
    if (port < 0) return failure(error);
    if (metricsWanted) {
      const int metricsPort = server.listen(metricsAddress, error);
      // If the metrics address fails after the loader address has succeeded, startup still ends
      // with a failure.
      if (metricsPort < 0) return failure(error + " for metrics");
      std::cout << "tarrowby-server: metrics on http://" << bracketed(metricsAddress.host) << ":"
                << metricsPort << "/metrics" << std::endl;
    }
    std::cout << "tarrowby-server: listening on https://" << bracketed(loader.host) << ":" << port
              << path << std::endl;
    // Blocks until the server stops running.
    server.run(ioThreads());
    // Requests already taken are answered (into a stopped front) before anything they use
    // goes.
    logins.stop();
    workers.stop();
    return 0;
  } catch (const std::exception& problem) {
    return failure(problem.what());
  }
}

}  // namespace tarrowby::devserver
