// The server's bounds and rules for the open internet, against the real server over TLS: the
// request head's size and lines (431, on the metrics address too), idle kept-alive
// connections, connections past the old select() limit, the per-address login rate (429),
// the login queue (503 at once), lock-outs per client address and the daily limit, and every
// refused request logged with its client's address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LoaderPeer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

using Clock = std::chrono::steady_clock;

// A TCP connection from a loopback source address of the test's choice, optionally in TLS.
class RawClient {
 public:
  // The socket is bound to the chosen loopback source before connecting, so the server counts this
  // connection under that client address; a failed connect is only recorded in connected_, and the
  // socket is still kept and closed by the destructor.
  RawClient(const char* source, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  // The SSL object is freed before the context it was made from, and the socket is closed here
  // because SSL_set_fd leaves its closing to the caller.
  ~RawClient() {
    if (ssl_) SSL_free(ssl_);
    if (context_) SSL_CTX_free(context_);
    ::close(fd_);
  }
  // Copies are deleted because the object owns the descriptor and both TLS objects, and a copy
  // would close and free them twice.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Loads the server's CA file into a fresh context and runs the handshake over the already
  // connected socket; true only when SSL_connect completes. From then on send, receive and
  // closedWithin go through ssl_ instead of the raw socket.
  bool startTls(const std::string& caFile) {
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context_, caFile.c_str(), nullptr);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    return SSL_connect(ssl_) == 1;
  }
  // Sends all of it; false when the server closed or reset the connection meanwhile.
  bool send(const std::string& data) {
    // at counts the bytes already written, because ::send may take only part of the buffer in one
    // call.
    std::size_t at = 0;
    while (at < data.size()) {
      // MSG_NOSIGNAL makes a send on a connection the server has reset fail with -1 instead of
      // raising SIGPIPE, which would end the whole test process.
      int n = ssl_
                  ? SSL_write(ssl_, data.data() + at, static_cast<int>(data.size() - at))
                  : static_cast<int>(::send(fd_, data.data() + at, data.size() - at, MSG_NOSIGNAL));
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  // What arrives until the server ends the connection or the time is up.
  std::string receive(std::chrono::milliseconds time) {
    std::string got;
    const auto deadline = Clock::now() + time;
    for (;;) {
      // OpenSSL may already hold decrypted bytes read off the socket, which poll cannot see, so
      // poll is skipped while SSL_has_pending reports them; otherwise a complete buffered answer
      // would sit until the deadline.
      if (!(ssl_ && SSL_has_pending(ssl_) == 1)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd_, POLLIN, 0};
        // The time left is recomputed on each turn, so the whole call stays within time; it ends
        // when the time is spent or poll sees nothing.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      }
      char buffer[16384];
      int n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer)
                   : static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
      // A read of 0 or less ends the answer, but on a kept-alive connection the server does not
      // close, so the loop ends at the deadline instead and callers pass short times there.
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // True when the server closed the connection within the time.
  bool closedWithin(std::chrono::milliseconds time) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout of 0 polls without waiting. Readable with nothing to read means the server closed;
    // if a byte does arrive, the connection counts as open and that byte is consumed and lost.
    if (::poll(&p, 1, static_cast<int>(time.count())) <= 0) return false;
    char byte;
    if (ssl_) return SSL_read(ssl_, &byte, 1) <= 0;
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
  }

 private:
  // context_ and ssl_ stay null for plain TCP clients, and that null is what send, receive and
  // closedWithin branch on.
  int fd_ = -1;
  bool connected_ = false;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
};

// extraHeaders goes just before the blank line that ends the head, so tests can grow the head
// without touching the body. Without keepAlive the request asks for Connection: close, so receive
// returns as soon as the server closes.
std::string loginRequest(const std::string& extraHeaders, bool keepAlive = false) {
  const std::string body =
      loaderFormBody({{"operation", "login"}, {"username", "alice"}, {"password", "alice-pw"}});
  return "POST /loader HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         std::string(keepAlive ? "" : "Connection: close\r\n") +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// loginRequest adds four header lines of its own (Host, Connection, Content-Type, Content-Length).
// So 95 lines make 99 and 101 lines make 105, either side of the 100-line bound.
std::string headerLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "X-Line-" + std::to_string(i) + ": x\r\n";
  return lines;
}

// rfind at position 0 tests for the prefix, and the number is read at offset 9, so "HTTP/1.1 431
// ..." gives 431; an empty or cut answer gives 0.
int statusOf(const std::string& answer) {
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// The status of a login as alice from a loopback address ("" for the usual one).
std::string loginFrom(const DevServer& server, const std::string& source,
                      const std::string& password) {
  // A new peer per call, so each login uses its own connection and session.
  LoaderPeer peer(server.siteUrl(), server.caFile());
  if (!source.empty()) peer.useSourceAddress(source);
  return answerVar(peer.login("alice", password).body, "status");
}

class LimitsTest : public ::testing::Test {
 protected:
  // SetUp only adds alice; each test starts the server itself so it can pass its own flags.
  void SetUp() override { server.addUser("alice", "alice-pw", true, true); }
  DevServer server;
};

TEST_F(LimitsTest, TheRequestHeadIsBoundedInBytesAndLines) {
  // The JSON log format is needed for the field-by-field match on the refusal line below.
  server.start({"--log-format", "json"});
  struct Case {
    const char* what;
    std::string extra;
    int status;
  } cases[] = {
      {"95 header lines", headerLines(95), 200},
      {"101 header lines", headerLines(101), 431},
      {"a head of 16 KiB and more", "X-Pad: " + std::string(17 * 1024, 'a') + "\r\n", 431},
      {"a head streamed past its bound", headerLines(3000), 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client("127.0.0.2", server.port());
    ASSERT_TRUE(client.startTls(server.caFile()));
    // The send result is ignored because the server may answer 431 and close before the whole
    // request is written; only the answer counts.
    client.send(loginRequest(c.extra));
    const std::string answer = client.receive(std::chrono::seconds(5));
    EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 200);
    if (c.status == 431) {
      EXPECT_NE(answer.find("at most 16384 bytes and 100 header lines"), std::string::npos);
    }
  }
  server.stop();
  // Each refusal is logged with the client's address.
  const std::string log = server.log();
  // The pattern needs these fields adjacent and in this order, so changing the order of the log's
  // JSON fields breaks the match.
  EXPECT_TRUE(
      std::regex_search(log, std::regex("\"peer\":\"127\\.0\\.0\\.2\",\"op\":\"\",\"user\":\"\","
                                        "\"outcome\":\"431 request head too large")))
      << log;
}

TEST_F(LimitsTest, TheMetricsAddressBoundsItsRequestsToo) {
  // With port 0 the port is not known in advance, so it is read back from the line the server
  // logs.
  const int metricsPort = 0;
  server.start({"--metrics-listen", "127.0.0.1:" + std::to_string(metricsPort)});
  const std::string log = server.log();
  std::smatch found;
  ASSERT_TRUE(std::regex_search(log, found, std::regex("metrics on http://127\\.0\\.0\\.1:(\\d+)")))
      << log;
  const int port = std::stoi(found[1]);
  {
    // A well-formed request, in its own scope so its connection closes first, shows that the
    // address serves metrics at all.
    RawClient client("127.0.0.3", port);
    client.send("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string answer = client.receive(std::chrono::seconds(5));
    EXPECT_EQ(statusOf(answer), 200);
    EXPECT_NE(answer.find("tarrowby_open_connections"), std::string::npos);
  }
  RawClient client("127.0.0.3", port);
  std::string head = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
  const auto start = Clock::now();
  bool refused = false;
  // A client that keeps sending header lines is answered and cut after 16 KiB.
  while (!refused && Clock::now() - start < std::chrono::seconds(6)) {
    // Each turn sends 690 bytes, so the 16384-byte bound is passed in about the 24th turn; a send
    // fails once the server has answered and cut the connection. The 6-second cap keeps a server
    // that never cuts from hanging the test.
    refused = !client.send(headerLines(50));
  }
  const std::string answer = client.receive(std::chrono::seconds(3));
  // Either the cut was seen while sending or a 431 answer is still readable; both pass.
  EXPECT_TRUE(refused || statusOf(answer) == 431) << answer.substr(0, 200);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
}

TEST_F(LimitsTest, AnIdleKeptAliveConnectionIsClosedAfterAFewSeconds) {
  server.start();
  RawClient client("127.0.0.1", server.port());
  ASSERT_TRUE(client.startTls(server.caFile()));
  // Without Connection: close the server keeps the connection open, so each receive returns at its
  // 1500 ms deadline with the answer.
  ASSERT_TRUE(client.send(loginRequest("", /*keepAlive=*/true)));
  const std::string first = client.receive(std::chrono::milliseconds(1500));
  EXPECT_EQ(statusOf(first), 200) << first;
  // Kept alive: a second request on it is answered.
  ASSERT_TRUE(client.send(loginRequest("", /*keepAlive=*/true)));
  EXPECT_EQ(statusOf(client.receive(std::chrono::milliseconds(1500))), 200);
  const auto idleFrom = Clock::now();
  EXPECT_TRUE(client.closedWithin(std::chrono::seconds(8)));
  // The connection has been idle for up to 1.5 s longer than measured here, because of the receive
  // above. So closing between 3 and 8 s bounds the idle timeout from both sides.
  EXPECT_GE(Clock::now() - idleFrom, std::chrono::seconds(3));
}

TEST_F(LimitsTest, ConnectionsPastTheOldThousandAreServed) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  // The soft limit is raised only when the hard limit allows it, since 1100 client sockets need
  // more than the usual default of 1024.
  if (files.rlim_cur < 1400 && files.rlim_max >= 1400) {
    files.rlim_cur = 1400;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < 1400) GTEST_SKIP() << "this process may not open 1400 files";
  // Both bounds are set to 2000 so they do not refuse 1100 connections from one address.
  server.start({"--max-connections", "2000", "--max-per-address", "2000"});
  std::vector<std::unique_ptr<RawClient>> idle;
  // Plain TCP connections with no TLS and no request; the vector keeps them open until the test
  // ends.
  for (int i = 0; i < 1100; ++i) {
    idle.push_back(std::make_unique<RawClient>("127.0.0.4", server.port()));
  }
  // The server holds all of them (each a socket numbered past 1024 on its side by now) and
  // still answers a login at once, on a connection of its own.
  RawClient last("127.0.0.5", server.port());
  ASSERT_TRUE(last.startTls(server.caFile()));
  const auto asked = Clock::now();
  ASSERT_TRUE(last.send(loginRequest("")));
  const std::string answer = last.receive(std::chrono::seconds(5));
  EXPECT_EQ(statusOf(answer), 200) << answer;
  // The body starts after the first blank line, and the +4 skips the "\r\n\r\n".
  EXPECT_EQ(answerVar(answer.substr(answer.find("\r\n\r\n") + 4), "status"), "VALID");
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));
  // None of the idle connections may have been closed to make room for the login.
  for (const auto& client : idle) EXPECT_FALSE(client->closedWithin(std::chrono::milliseconds(0)));
}

TEST_F(LimitsTest, LoginsPerAddressAreRateLimited) {
  server.start({"--logins-per-minute", "3"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loginFrom(server, "127.0.0.6", "alice-pw"), "VALID");
  // A peer of its own, so the test can read the HTTP status 429 and not just the status word.
  LoaderPeer fourth(server.siteUrl(), server.caFile());
  fourth.useSourceAddress("127.0.0.6");
  HttpAnswer refused = fourth.login("alice", "alice-pw");
  EXPECT_EQ(refused.status, 429);
  EXPECT_NE(refused.body.find("too many logins from this address"), std::string::npos);
  // Other addresses, and other operations from that one, go on.
  EXPECT_EQ(loginFrom(server, "127.0.0.7", "alice-pw"), "VALID");
  LoaderPeer other(server.siteUrl(), server.caFile());
  other.useSourceAddress("127.0.0.7");
  other.login("alice", "alice-pw");
  other.useSourceAddress("127.0.0.6");
  EXPECT_EQ(answerVar(other.history("alice").body, "status"), "VALID");
  server.stop();
  // This line is in the default log format, unlike the JSON in the first test.
  EXPECT_NE(server.log().find("127.0.0.6 op=\"login\" user=\"alice\" -> \"429 too many logins"),
            std::string::npos)
      << server.log();
}

TEST_F(LimitsTest, AFullLoginQueueAnswers503AtOnceAndOtherRequestsGoOn) {
  // The rate limit is set high enough never to answer 429, so only the queue can refuse these
  // logins.
  server.start({"--logins-per-minute", "100000"});
  LoaderPeer developer(server.siteUrl(), server.caFile());
  ASSERT_EQ(answerVar(developer.login("alice", "alice-pw").body, "status"), "VALID");

  // Forty logins with unknown names at once: each takes a password check's time.
  std::vector<long> statuses(40);
  std::vector<std::thread> flood;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    flood.emplace_back([&, i] {
      LoaderPeer peer(server.siteUrl(), server.caFile());
      peer.useSourceAddress("127.0.0." + std::to_string(20 + i % 10));
      statuses[i] = peer.login("nobody-" + std::to_string(i), "x").status;
    });
  }
  std::vector<std::chrono::milliseconds> took;
  // History requests made while the flood runs must each finish within a second.
  for (int i = 0; i < 5; ++i) {
    const auto asked = Clock::now();
    EXPECT_EQ(answerVar(developer.history("alice").body, "status"), "VALID");
    took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked));
  }
  for (std::thread& thread : flood) thread.join();
  // The queue must both refuse some logins with 503 and serve some; an unknown name is still
  // answered with HTTP 200.
  EXPECT_GT(std::count(statuses.begin(), statuses.end(), 503L), 0);
  EXPECT_GT(std::count(statuses.begin(), statuses.end(), 200L), 0);
  for (std::chrono::milliseconds time : took) EXPECT_LT(time, std::chrono::seconds(1));
}

TEST_F(LimitsTest, WrongPasswordsLockOnlyTheirAddress) {
  server.start();
  LoaderPeer developer(server.siteUrl(), server.caFile());
  ASSERT_EQ(answerVar(developer.login("alice", "alice-pw").body, "status"), "VALID");
  // Four wrong passwords only fail, and the fifth locks 127.0.0.2.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(loginFrom(server, "127.0.0.2", "wrong"), "INVALID PASSWORD");
  EXPECT_EQ(loginFrom(server, "127.0.0.2", "wrong"), "ACCOUNT LOCKED");
  EXPECT_EQ(loginFrom(server, "127.0.0.2", "alice-pw"), "ACCOUNT LOCKED");
  // The developer's session and login are untouched.
  EXPECT_EQ(answerVar(developer.history("alice").body, "status"), "VALID");
  EXPECT_EQ(loginFrom(server, "", "alice-pw"), "VALID");
  const std::string shown = server.runCommand({"user", "show", "alice"});
  EXPECT_NE(shown.find("address \"127.0.0.2\": locked until "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("address \"127.0.0.1\""), std::string::npos) << shown;

  // A lock from the session's own address ends it.
  for (int i = 0; i < 5; ++i) loginFrom(server, "", "wrong");
  // The developer's session began from the usual address, so locking that address ends it.
  EXPECT_EQ(answerVar(developer.history("alice").body, "status"), "NOT LOGGED IN");

  // The unlock lifts the locks on both addresses.
  server.runCommand({"user", "set", "alice", "--unlock"});
  EXPECT_EQ(loginFrom(server, "127.0.0.2", "alice-pw"), "VALID");
  EXPECT_EQ(loginFrom(server, "", "alice-pw"), "VALID");
}

TEST_F(LimitsTest, PastTheDaysWrongPasswordsOnlyKnownAddressesMayTry) {
  server.start({"--logins-per-minute", "100000"});
  // This good login makes the usual address a known one.
  ASSERT_EQ(loginFrom(server, "", "alice-pw"), "VALID");
  // A hundred wrong passwords from twenty addresses, five each.
  for (int address = 0; address < 20; ++address) {
    for (int i = 0; i < 5; ++i) {
      // Twenty addresses times five wrong passwords make 100, and each address's fifth also locks
      // that address.
      loginFrom(server, "127.0.1." + std::to_string(address + 1), "wrong");
    }
  }
  // A new address is refused even with the right password.
  EXPECT_EQ(loginFrom(server, "127.0.2.1", "alice-pw"), "ACCOUNT LOCKED");
  EXPECT_EQ(loginFrom(server, "", "alice-pw"), "VALID")
      << "an address with a good login in the last 30 days still logs in";
  EXPECT_NE(server.runCommand({"user", "show", "alice"}).find("wrong passwords today: 100 of 100"),
            std::string::npos);
  server.runCommand({"user", "set", "alice", "--unlock"});
  EXPECT_EQ(loginFrom(server, "127.0.2.1", "alice-pw"), "VALID");
}

}  // namespace
}  // namespace tarrowby::test
