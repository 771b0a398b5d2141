#include <arpa/inet.h>
#include <malloc.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "commands/CommandLine.h"
#include "commands/Commands.h"
#include "http/HttpsServer.h"
#include "protocol/GetdsBlock.h"
#include "store/AccountStore.h"

namespace tarrowby::devserver {

namespace {

constexpr std::size_t kMaxGetdsFile = 16 * 1024 * 1024;

// Only loopback addresses: this is a developer's server with a certificate for 127.0.0.1.
bool parseListen(const std::string& text, ListenOptions& options, std::string& error) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    error = "--listen takes HOST:PORT";
    return false;
  }
  std::string host = text.substr(0, colon);
  long port = 0;
  if (!parseNumber(text.substr(colon + 1), 0, 65535, port)) {
    error = "--listen: the port must be a number from 0 to 65535";
    return false;
  }
  if (host == "localhost") host = "127.0.0.1";
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127) {
    error = "--listen: only loopback addresses (127.x.x.x or localhost) are served";
    return false;
  }
  options.host = host;
  options.port = static_cast<int>(port);
  return true;
}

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
  CommandLine line;
  std::string error = line.parse(
      args,
      {"--db", "--cert", "--key", "--listen", "--path", "--getds-file", "--threads",
       "--max-connections", "--max-per-address"},
      {"--short-getds"});
  if (!error.empty()) return usageError(error);
  if (!line.positional().empty())
    return usageError("serve takes no argument " + line.positional()[0]);
  for (const char* required : {"--db", "--cert", "--key"}) {
    if (line.value(required).empty()) return usageError(std::string("serve needs ") + required);
  }

  ListenOptions listen;
  listen.certFile = line.value("--cert");
  listen.keyFile = line.value("--key");
  if (line.has("--listen") && !parseListen(line.value("--listen"), listen, error)) {
    return usageError(error);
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
    RequestLog log(std::cout);
    return serveHttps(listen, handler, log, std::cout, std::cerr);
  } catch (const std::exception& problem) {
    return failure(problem.what());
  }
}

}  // namespace tarrowby::devserver
