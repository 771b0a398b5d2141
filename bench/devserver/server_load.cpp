// A load generator for the developer server and for a reference server: each of N clients
// opens a new TCP connection and a full TLS handshake for every request (as the loader does),
// sends one request with "Connection: close", reads the whole answer and checks it. Prints one
// line of figures: requests per second, latency percentiles, errors, refused connections.
//
//   bench_server_load --port P --ca CA.pem --clients N --seconds S --kind update
//       [--path /loader] [--user U --password PW] [--requests R] [--expect TEXT]
//
// Kinds: login, update, history (the loader's packets; update and history log in first to get a
// session) and get (a plain GET of --path, for the reference server's copy of an answer).
// --save FILE keeps the last answer's body; --bare 1 posts update and history packets without
// logging in first (for the reference server, which answers them all alike).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "siteclient/FormEncoding.h"
#include "siteclient/WddxRequest.h"

namespace {

using Clock = std::chrono::steady_clock;

// Filled from the command line's name-value pairs in main; any option not given keeps the default
// shown here.
struct Options {
  int port = 0;
  std::string path = "/loader";
  std::string ca;
  int clients = 1;
  double seconds = 5;
  long requests = 0;  // per client; 0: until the time is up
  std::string kind = "update";
  std::string user = "bench";
  std::string password = "bench-pw";
  std::string expect;
  std::string save;    // a file for the last answer's body
  bool bare = false;   // post update or history packets without logging in (a reference server)
  std::string source;  // a loopback source address (127.0.0.2 and up), or the system's choice
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// The form body as the loader renders it.
std::string formBody(const Fields& fields) {
  // Adds each pair in the order given, renders the packet, passes it through FormEncode and sends
  // it as the single form field RequestString.
  tarrowby::WddxRequest request;
  for (const auto& [name, value] : fields) request.AddString(name, value);
  return "RequestString=" + tarrowby::FormEncode(request.ToPacket());
}

// A fixed set of device fields; only the username comes from the caller.
Fields updateFields(const std::string& user) {
  Fields fields = {{"csd_ver", "1"},     {"spc1", "0"},        {"spc2", "0"},
                   {"spc3", "0"},        {"cpmask", "0"},      {"imei", "35a0000000000a1"},
                   {"sn", "SN1"},        {"model", "M1"},      {"cp_ver", "1"},
                   {"rom", "R1"},        {"sw_ver", "S1"},     {"sub_id", "0"},
                   {"sw_type", "0"},     {"flashstrap", "0"},  {"cpinfo", "0"},
                   {"bandmaptype", "0"}, {"bandmap_ver", "0"}, {"imsi_bcd", "0"},
                   {"imsi_pos", "0"},    {"imsi_posmin", "0"}, {"imsi_posmax", "0"},
                   {"imsi_value", "0"},  {"subsidy", "0"},     {"plmn", "0"},
                   {"home_mmn", "0"},    {"sim_type", "0"},    {"sim_id", "0"},
                   {"phone_num", "0"},   {"fdi_space", "0"},   {"total_fdi", "0"},
                   {"dav_space", "0"},   {"total_dav", "0"},   {"jam_version", "0"},
                   {"amp_version", "0"}, {"kvm_version", "0"}};
  // Appended after the device fields, so these five come last in the packet.
  fields.insert(fields.end(), {{"username", user},
                               {"filename", "bench.jar"},
                               {"filesize", "12345"},
                               {"operation", "update"},
                               {"timestamp", "1"}});
  return fields;
}

// The result of one request: connected false is counted as refused, while connected with ok false
// is counted as an error.
struct Exchange {
  bool connected = false;  // false: the connection was refused or failed
  bool ok = false;
  std::string answer;  // head and body
};

struct Client {
  SSL_CTX* context;
  const Options& options;

  // Makes one connection per call and closes it before returning; nothing is kept between calls.
  // This lets every thread share one Client.
  Exchange run(const std::string& request) const {
    Exchange result;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding before connect makes the connection leave from the chosen loopback address instead
    // of one the system picks.
    if (!options.source.empty()) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, options.source.c_str(), &from.sin_addr);
      ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(options.port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // A failed connect returns with connected still false; the caller counts it as refused and
    // waits 1 ms.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      return result;
    }
    // Turns off Nagle's delay so the request goes out at once.
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    result.connected = true;
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    // Sends "localhost" as the server name; the certificate is checked against the CA file loaded
    // into the shared context.
    SSL_set_tlsext_host_name(ssl, "localhost");
    // The whole request must go out in one SSL_write; a short write leaves ok false. The read loop
    // then runs until SSL_read returns 0 or less, which is when the server closes after
    // "Connection: close".
    if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) ==
                                     static_cast<int>(request.size())) {
      char buffer[65536];
      for (;;) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        result.answer.append(buffer, static_cast<std::size_t>(n));
      }
      // The answer is judged only after the stream has ended.
      result.ok = complete(result.answer);
    }
    SSL_free(ssl);
    ::close(fd);
    // Clears this thread's OpenSSL error queue so that one failed exchange leaves nothing for the
    // next one on the same thread.
    ERR_clear_error();
    return result;
  }

  // A 200 answer whose body is as long as announced and holds the expected text.
  bool complete(const std::string& answer) const {
    if (answer.compare(0, 12, "HTTP/1.1 200") != 0) return false;
    std::size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    std::string head = answer.substr(0, headEnd);
    // Headers are lowercased in a copy so that Content-Length matches in any letter case.
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The body is everything after the blank line. For example, with a 120-byte answer and the
    // separator at 80, the body is 120 - 80 - 4 = 36 bytes, and Content-Length must be 36. If
    // there is no Content-Length header, this check is skipped.
    std::size_t length = head.find("content-length:");
    if (length != std::string::npos &&
        std::stoull(head.substr(length + 15)) != answer.size() - headEnd - 4) {
      return false;
    }
    // The expected text is searched for from the separator onward, so it must appear in the body;
    // an empty --expect accepts any body.
    return options.expect.empty() || answer.find(options.expect, headEnd) != std::string::npos;
  }
};

std::string request(const Options& options, const std::string& body, const std::string& cookie) {
  // A get sends no body and no cookie, whatever was prepared.
  if (options.kind == "get") {
    return "GET " + options.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  }
  std::string text = "POST " + options.path +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: " +
                     std::to_string(body.size()) + "\r\n";
  // The cookie header is added only after a login has produced a session.
  if (!cookie.empty()) text += "Cookie: " + cookie + "\r\n";
  return text + "\r\n" + body;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_server_load --port P --ca CA.pem [--clients N] [--seconds S] "
               "[--requests R] [--kind login|update|history|get] [--path /loader] [--user U] "
               "[--password PW] [--expect TEXT]\n");
  // Exit status 2 marks a usage error; 1 marks a failed login or save.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--port")
      options.port = std::stoi(value);
    else if (name == "--path")
      options.path = value;
    else if (name == "--ca")
      options.ca = value;
    else if (name == "--clients")
      options.clients = std::stoi(value);
    else if (name == "--seconds")
      options.seconds = std::stod(value);
    else if (name == "--requests")
      options.requests = std::stol(value);
    else if (name == "--kind")
      options.kind = value;
    else if (name == "--user")
      options.user = value;
    else if (name == "--password")
      options.password = value;
    else if (name == "--expect")
      options.expect = value;
    else if (name == "--save")
      options.save = value;
    else if (name == "--bare")
      options.bare = value == "1";
    else if (name == "--source")
      options.source = value;
    else
      return usage();
  }
  // An even argc means an odd number of arguments after the program name. The loop above stops
  // before a trailing name that has no value, so this check catches it; for example,
  // "bench_server_load --port" has argc 2 and prints the usage.
  if (options.port <= 0 || options.ca.empty() || argc % 2 == 0) return usage();

  // One context is shared by every thread.
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(context, options.ca.c_str(), nullptr);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // A full handshake every time, as a new loader process makes.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  // With no session cache and no tickets, every connection makes a full handshake.
  SSL_CTX_set_options(context, SSL_OP_NO_TICKET | SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Shared by all threads; run is const and keeps its state in locals.
  Client client{context, options};

  std::string body;
  std::string cookie;
  const Fields login = {{"operation", "login"},
                        {"username", options.user},
                        {"password", options.password},
                        {"timestamp", "1"}};
  if (options.kind == "login") {
    body = formBody(login);
  } else if ((options.kind == "update" || options.kind == "history") && options.bare) {
    body =
        options.kind == "update"
            ? formBody(updateFields(options.user))
            : formBody({{"operation", "history"}, {"username", options.user}, {"timestamp", "1"}});
  } else if (options.kind == "update" || options.kind == "history") {
    // The login uses its own copy of the options, so its check needs "VALID" in the body while the
    // main run keeps the user's --expect.
    Options loginOptions = options;
    loginOptions.expect = "VALID";
    Exchange first = Client{context, loginOptions}.run(request(loginOptions, formBody(login), ""));
    // The search covers the whole answer; the cookie is the "tarrowby_session=" pair up to the
    // following ';'.
    std::size_t at = first.answer.find("tarrowby_session=");
    if (!first.ok || at == std::string::npos) {
      std::fprintf(stderr, "bench_server_load: the login failed\n%s\n", first.answer.c_str());
      return 1;
    }
    cookie = first.answer.substr(at, first.answer.find(';', at) - at);
    body =
        options.kind == "update"
            ? formBody(updateFields(options.user))
            : formBody({{"operation", "history"}, {"username", options.user}, {"timestamp", "1"}});
  } else if (options.kind != "get") {
    // Any kind other than login, update, history or get ends here.
    return usage();
  }
  // Built once; every thread sends these same bytes on each request.
  const std::string text = request(options, body, cookie);

  // Guards lastAnswer and latencies; the counters are atomics instead.
  std::mutex mutex;
  std::string lastAnswer;
  std::vector<double> latencies;
  std::atomic<long> errors{0}, refused{0};
  std::atomic<unsigned long long> bytes{0};
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(options.seconds));
  std::vector<std::thread> threads;
  for (int c = 0; c < options.clients; ++c) {
    threads.emplace_back([&] {
      std::vector<double> mine;
      // A nonzero --requests sets a fixed count per client and ignores the time limit. Otherwise a
      // client starts requests until the deadline, and a request started before the deadline still
      // finishes after it.
      for (long n = 0; options.requests ? n < options.requests : Clock::now() < end; ++n) {
        Clock::time_point sent = Clock::now();
        Exchange exchange = client.run(text);
        // In the fixed-count mode, refused and failed attempts still use up one of the client's
        // requests.
        if (!exchange.connected) {
          ++refused;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        if (!exchange.ok) {
          ++errors;
          continue;
        }
        // Only successful answers add bytes, which keeps bytes_per_answer a per-answer average.
        bytes += exchange.answer.size();
        if (!options.save.empty()) {
          std::lock_guard<std::mutex> lock(mutex);
          // With several clients, the answer kept is from whichever thread stored last.
          lastAnswer = std::move(exchange.answer);
        }
        // The latency covers connect, handshake, request and the whole answer.
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      }
      // Each thread merges its own list once, at its end, so the lock is not taken on each
      // request.
      std::lock_guard<std::mutex> lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (!options.save.empty()) {
    std::size_t bodyStart = lastAnswer.find("\r\n\r\n");
    std::FILE* file = std::fopen(options.save.c_str(), "wb");
    // If no request succeeded, there is no answer to save and the program exits with 1.
    if (!file || bodyStart == std::string::npos) return 1;
    std::fwrite(lastAnswer.data() + bodyStart + 4, 1, lastAnswer.size() - bodyStart - 4, file);
    std::fclose(file);
  }
  // The elapsed time includes the wait for the last requests, so rps is successful answers over
  // the whole run.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  // Takes the element at index floor(p × n), clamped to the last. For example, with 200 latencies,
  // p50 is index 100 and p99 is index 198; with 1 latency, both are index 0.
  auto percentile = [&](double p) {
    return latencies.empty() ? 0.0
                             : latencies[std::min(latencies.size() - 1,
                                                  static_cast<std::size_t>(p * latencies.size()))];
  };
  double mean = 0;
  for (double l : latencies) mean += l;
  if (!latencies.empty()) mean /= static_cast<double>(latencies.size());
  // The requests figure counts only successful answers; refused connections and errors are
  // reported apart.
  std::printf(
      "kind=%s clients=%d requests=%zu rps=%.1f mean_ms=%.2f p50_ms=%.2f p99_ms=%.2f errors=%ld "
      "refused=%ld bytes_per_answer=%llu max_ms=%.2f\n",
      options.kind.c_str(), options.clients, latencies.size(),
      static_cast<double>(latencies.size()) / elapsed, mean, percentile(0.5), percentile(0.99),
      errors.load(), refused.load(), latencies.empty() ? 0ULL : bytes.load() / latencies.size(),
      latencies.empty() ? 0.0 : latencies.back());
  SSL_CTX_free(context);
  return 0;
}
