#include <malloc.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include "devserver/commands/AuditRetention.h"
#include "devserver/commands/CommandLine.h"
#include "devserver/commands/Commands.h"
#include "devserver/commands/ConfigFile.h"
#include "devserver/commands/ListenAddress.h"
#include "devserver/http/HttpsServer.h"
#include "devserver/protocol/GetdsBlock.h"
#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

namespace {

constexpr std::size_t kMaxGetdsFile = 16 * 1024 * 1024;

bool validPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (char c : path) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '/' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool readFile(const std::string& path, std::string& data) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream buffer;
  buffer << file.rdbuf();
  data = buffer.str();
  return !file.bad();
}

}  // namespace

int runServe(const Args& args) {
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
                                           "--audit-days"};
  const std::set<std::string> flagOptions{"--short-getds", "--public"};
  Args merged;
  std::string error = withConfigFile(args, valueOptions, flagOptions, merged);
  if (!error.empty()) return usageError(error);
  CommandLine line;
  error = line.parse(merged, valueOptions, flagOptions);
  if (!error.empty()) return usageError(error);
  if (!line.positional().empty())
    return usageError("serve takes no argument " + line.positional()[0]);
  for (const char* required : {"--db", "--cert", "--key"}) {
    if (line.value(required).empty()) return usageError(std::string("serve needs ") + required);
  }

  ListenOptions listen;
  listen.certFile = line.value("--cert");
  listen.keyFile = line.value("--key");
  // Both addresses: a loopback one as it is, any other only with --public.
  auto address = [&](const char* option, std::string& host, int& port) {
    ListenAddress parsed;
    if (!parseListenAddress(option, line.value(option), parsed, error)) return false;
    if (!parsed.loopback && !line.flag("--public")) {
      error = std::string(option) + " " + parsed.text() +
              " is not a loopback address: add --public to serve beyond this machine";
      return false;
    }
    host = parsed.host;
    port = parsed.port;
    return true;
  };
  if (line.has("--listen") && !address("--listen", listen.host, listen.port)) {
    return usageError(error);
  }
  if (line.has("--metrics-listen") &&
      !address("--metrics-listen", listen.metricsHost, listen.metricsPort)) {
    return usageError(error);
  }
  LogFormat logFormat = LogFormat::Text;
  if (line.has("--log-format")) {
    if (line.value("--log-format") == "json") {
      logFormat = LogFormat::Json;
    } else if (line.value("--log-format") != "text") {
      return usageError("--log-format takes text or json");
    }
  }
  if (line.has("--path")) {
    listen.path = line.value("--path");
    if (!validPath(listen.path)) {
      return usageError("--path must start with / and hold only letters, digits, /, _ and -");
    }
  }

  // Each admitted connection holds a thread while it lasts: the caps bound them too.
  struct Count {
    const char* option;
    long low, high;
    long value;
  } counts[] = {{"--threads", 1, 256, defaultThreads()},
                {"--max-connections", 1, 1024, static_cast<long>(listen.caps.total)},
                {"--max-per-address", 1, 1024, static_cast<long>(listen.caps.perAddress)}};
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
  listen.threads = static_cast<int>(counts[0].value);
  listen.caps.total = static_cast<std::size_t>(counts[1].value);
  listen.caps.perAddress = static_cast<std::size_t>(counts[2].value);

  // Large answers get memory of their own that goes back to the system when freed, rather
  // than growing the heap for good.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);

  HandlerSettings settings;
  settings.shortGetds = line.flag("--short-getds");
  if (line.has("--getds-file")) {
    if (!readFile(line.value("--getds-file"), settings.getdsBody)) {
      return failure("cannot read " + line.value("--getds-file"));
    }
    if (settings.getdsBody.size() > kMaxGetdsFile) return failure("the --getds-file is too large");
  } else {
    settings.getdsBody = defaultGetdsBlock();
  }

  try {
    std::unique_ptr<AccountStore> store = openStore(line.value("--db"));
    RequestHandler handler(*store, settings);
    RequestLog log(std::cerr, logFormat);
    AuditRetention retention(*store, static_cast<int>(auditDays), log);
    AccountStore& answering = *store;
    return serveHttps(
        listen, handler, log, [&answering] { return answering.answers(); }, std::cout, std::cerr);
  } catch (const std::exception& problem) {
    return failure(problem.what());
  }
}

}  // namespace tarrowby::devserver
