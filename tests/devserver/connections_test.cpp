// Idle, slow and too many connections against the real server: none of them keeps a normal
// login waiting, slow requests are cut off, and connections past the caps are refused at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LoaderPeer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

using Clock = std::chrono::steady_clock;

// A TCP connection to the server from a loopback source address of the test's choice, so
// the server sees distinct clients.
struct Connection {
  int fd = -1;
  Connection(const char* source, int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  }
  ~Connection() { ::close(fd); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // True when the server closed the connection within the time.
  bool closedWithin(std::chrono::milliseconds time) const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(time.count())) <= 0) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
  }
};

// TLS client settings that trust the test server's certificate authority.
struct ClientContext {
  SSL_CTX* ssl = SSL_CTX_new(TLS_client_method());
  bool trusted;
  explicit ClientContext(const std::string& caFile)
      : trusted(SSL_CTX_load_verify_locations(ssl, caFile.c_str(), nullptr) == 1) {}
  ~ClientContext() { SSL_CTX_free(ssl); }
  ClientContext(const ClientContext&) = delete;
  ClientContext& operator=(const ClientContext&) = delete;
};

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(ConnectionsTest, IdleAndTricklingClientsDelayNoLogin) {
  DevServer server;
  server.addUser("alice", "alice-pw", true, true);
  server.start();

  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 50; ++i)
    idle.push_back(std::make_unique<Connection>("127.0.0.2", server.port()));

  // Eight TLS clients that send their request one byte every 300 ms until the server ends
  // them; each notes how long that took.
  ClientContext context(server.caFile());
  ASSERT_TRUE(context.trusted);
  const Clock::time_point start = Clock::now();
  std::vector<std::chrono::milliseconds> lasted(8);
  std::vector<std::thread> tricklers;
  for (int i = 0; i < 8; ++i) {
    tricklers.emplace_back([&, i] {
      Connection connection("127.0.0.3", server.port());
      SSL* ssl = SSL_new(context.ssl);
      SSL_set_fd(ssl, connection.fd);
      if (SSL_connect(ssl) == 1) {
        const std::string head = "POST /loader HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 9";
        for (std::size_t at = 0; since(start) < std::chrono::seconds(9);
             at = (at + 1) % head.size()) {
          if (SSL_write(ssl, head.data() + at, 1) <= 0) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
      }
      lasted[i] = since(start);
      SSL_free(ssl);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const Clock::time_point asked = Clock::now();
  LoaderPeer peer(server.siteUrl(), server.caFile());
  EXPECT_EQ(answerVar(peer.login("alice", "alice-pw").body, "status"), "VALID");
  EXPECT_LT(since(asked), std::chrono::seconds(2));

  for (std::thread& thread : tricklers) thread.join();
  // The server gives a request 5 seconds from its connection; the tricklers were cut off.
  for (std::chrono::milliseconds time : lasted) {
    EXPECT_GE(time, std::chrono::milliseconds(4500));
    EXPECT_LT(time, std::chrono::milliseconds(8000));
  }
  // So were the idle ones, and the log says so in a line or two, not one per connection.
  for (const auto& connection : idle)
    EXPECT_TRUE(connection->closedWithin(std::chrono::seconds(1)));
  server.stop();
  const std::string log = server.log();
  std::size_t notes = 0;
  for (std::size_t at = 0; (at = log.find("did not arrive in time", at)) != std::string::npos;
       ++at) {
    ++notes;
  }
  EXPECT_GE(notes, 1u) << log;
  EXPECT_LE(notes, 4u) << log;
}

TEST(ConnectionsTest, ConnectionsPastTheCapsAreRefusedAtOnce) {
  DevServer server;
  server.addUser("alice", "alice-pw", true, true);
  server.start({"--max-connections", "6", "--max-per-address", "4"});

  std::vector<std::unique_ptr<Connection>> held;
  for (int i = 0; i < 4; ++i)
    held.push_back(std::make_unique<Connection>("127.0.0.2", server.port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A fifth from the same address is closed at once; another address still gets in.
  Connection fifth("127.0.0.2", server.port());
  EXPECT_TRUE(fifth.closedWithin(std::chrono::milliseconds(1000)));
  for (int i = 0; i < 2; ++i)
    held.push_back(std::make_unique<Connection>("127.0.0.3", server.port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const auto& connection : held)
    EXPECT_FALSE(connection->closedWithin(std::chrono::milliseconds(0)));
  // Six are open: the server is full for everyone.
  Connection seventh("127.0.0.4", server.port());
  EXPECT_TRUE(seventh.closedWithin(std::chrono::milliseconds(1000)));

  held.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  LoaderPeer peer(server.siteUrl(), server.caFile());
  EXPECT_EQ(answerVar(peer.login("alice", "alice-pw").body, "status"), "VALID");
  server.stop();
  const std::string log = server.log();
  EXPECT_NE(log.find("refused a connection from 127.0.0.2: the limit of connections from one "
                     "address is reached"),
            std::string::npos)
      << log;
}

// One TLS read within the time: what one record held ("" on time-out or close).
std::string readRecord(SSL* ssl, int fd, std::chrono::milliseconds time) {
  pollfd p{fd, POLLIN, 0};
  if (SSL_has_pending(ssl) != 1 && ::poll(&p, 1, static_cast<int>(time.count())) <= 0) return "";
  char buffer[65536];
  int n = SSL_read(ssl, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

// A TLS client on its own connection from 127.0.0.1.
struct TlsClient {
  Connection connection;
  SSL* ssl;
  TlsClient(const ClientContext& context, int port)
      : connection("127.0.0.1", port), ssl(SSL_new(context.ssl)) {
    SSL_set_fd(ssl, connection.fd);
  }
  ~TlsClient() { SSL_free(ssl); }
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // True when the whole text went out.
  bool send(const std::string& text) {
    return SSL_write(ssl, text.data(), static_cast<int>(text.size())) ==
           static_cast<int>(text.size());
  }

  // Everything up to the server's close.
  std::string readAll() {
    std::string all;
    for (std::string piece;
         !(piece = readRecord(ssl, connection.fd, std::chrono::seconds(3))).empty();) {
      all += piece;
    }
    return all;
  }
};

// Connects, asks for /loader/health with "Connection: close" and reads up to the server's
// close; empty when the handshake or the request failed.
std::string healthThenClose(TlsClient& client) {
  const std::string get =
      "GET /loader/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (SSL_connect(client.ssl) != 1 || !client.send(get)) return "";
  return client.readAll();
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
    ++found;
  return found;
}

TEST(ConnectionsTest, InterimAnswerComesBeforeTheBodyAndTheAnswerInOneRecord) {
  DevServer server;
  server.addUser("alice", "alice-pw", true, true);
  server.start();
  ClientContext context(server.caFile());
  ASSERT_TRUE(context.trusted);
  TlsClient client(context, server.port());
  SSL* ssl = client.ssl;
  const int fd = client.connection.fd;
  ASSERT_EQ(SSL_connect(ssl), 1);

  // A client that asks first waits for the interim answer before it sends its body: the
  // server must not hold that answer back while it waits for the body.
  const std::string body =
      loaderFormBody({{"operation", "login"}, {"username", "alice"}, {"password", "alice-pw"}});
  const std::string head =
      "POST /loader HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n"
      "Expect: 100-continue\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  ASSERT_TRUE(client.send(head));
  const std::string interim = readRecord(ssl, fd, std::chrono::milliseconds(3000));
  EXPECT_EQ(interim.rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << interim;

  // The short answer's head and body come in one record.
  ASSERT_TRUE(client.send(body));
  const std::string answer = readRecord(ssl, fd, std::chrono::milliseconds(3000));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_EQ(answerVar(answer.substr(answer.find("\r\n\r\n") + 4), "status"), "VALID") << answer;
  EXPECT_NE(answer.find("</wddxPacket>"), std::string::npos) << answer;
  // Then the server's close notify and the end of the connection.
  EXPECT_EQ(readRecord(ssl, fd, std::chrono::milliseconds(3000)), "");
  EXPECT_EQ(SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN, SSL_RECEIVED_SHUTDOWN);
  server.stop();
}

// The records of several requests, sealed first and then sent in one write.
std::string sealed(SSL* ssl, const std::vector<std::string>& requests) {
  BIO* socket = SSL_get_wbio(ssl);
  BIO_up_ref(socket);
  SSL_set0_wbio(ssl, BIO_new(BIO_s_mem()));
  for (const std::string& request : requests) {
    SSL_write(ssl, request.data(), static_cast<int>(request.size()));
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(SSL_get_wbio(ssl), &data);
  std::string records(data, static_cast<std::size_t>(size));
  SSL_set0_wbio(ssl, socket);
  return records;
}

TEST(ConnectionsTest, RequestsSentTogetherAreAllAnswered) {
  DevServer server;
  server.start();
  ClientContext context(server.caFile());
  ASSERT_TRUE(context.trusted);
  // The second and third requests arrive with the first, already read from the socket: the
  // server must answer them without waiting for the socket to bring more.
  const std::string get = "GET /loader/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string last = get + "Connection: close\r\n\r\n";
  for (bool recordEach : {false, true}) {
    SCOPED_TRACE(recordEach ? "a record each, in one write" : "in one record");
    TlsClient client(context, server.port());
    ASSERT_EQ(SSL_connect(client.ssl), 1);
    if (recordEach) {
      const std::string records = sealed(client.ssl, {get + "\r\n", get + "\r\n", last});
      ASSERT_EQ(::send(client.connection.fd, records.data(), records.size(), 0),
                static_cast<ssize_t>(records.size()));
    } else {
      ASSERT_TRUE(client.send(get + "\r\n" + get + "\r\n" + last));
    }
    const std::string answers = client.readAll();
    EXPECT_EQ(count(answers, "HTTP/1.1 200 OK\r\n"), 3u) << answers;
    EXPECT_EQ(SSL_get_shutdown(client.ssl) & SSL_RECEIVED_SHUTDOWN, SSL_RECEIVED_SHUTDOWN);
  }
  server.stop();
}

// A client that asked to close gets the server's close notify and the end of the connection
// without sending its own; one the server closes on (here after a refusal) gets the time to
// send its close notify first.
TEST(ConnectionsTest, TheServerWaitsForTheClientsCloseOnlyWhenItEndsTheConnection) {
  DevServer server;
  server.start();
  ClientContext context(server.caFile());
  ASSERT_TRUE(context.trusted);

  TlsClient asked(context, server.port());
  EXPECT_EQ(healthThenClose(asked).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(SSL_get_shutdown(asked.ssl) & SSL_RECEIVED_SHUTDOWN, SSL_RECEIVED_SHUTDOWN);
  // Waiting for a close notify that never comes would hold the connection for 2 s.
  EXPECT_TRUE(asked.connection.closedWithin(std::chrono::milliseconds(1000)));

  TlsClient refused(context, server.port());
  ASSERT_EQ(SSL_connect(refused.ssl), 1);
  const std::string notAForm =
      "POST /loader HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
      "Content-Length: 2\r\n\r\nhi";
  ASSERT_TRUE(refused.send(notAForm));
  EXPECT_EQ(refused.readAll().rfind("HTTP/1.1 400", 0), 0u);
  EXPECT_FALSE(refused.connection.closedWithin(std::chrono::milliseconds(500)))
      << "the server closed before the client could answer its close notify";
  EXPECT_EQ(SSL_shutdown(refused.ssl), 1);
  EXPECT_TRUE(refused.connection.closedWithin(std::chrono::milliseconds(2000)));
  server.stop();
}

TEST(ConnectionsTest, BrokenHandshakesEndTheirConnectionOnly) {
  DevServer server;
  server.addUser("alice", "alice-pw", true, true);
  server.start();
  ClientContext context(server.caFile());
  ASSERT_TRUE(context.trusted);

  // Plain HTTP on the TLS address is closed at once, not left to its time.
  Connection plain("127.0.0.2", server.port());
  const std::string request = "GET /loader/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(plain.fd, request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  EXPECT_TRUE(plain.closedWithin(std::chrono::milliseconds(2000)));

  // Clients that go away in the middle of a handshake, or right after it, or that reset the
  // connection, take nothing down with them.
  for (int i = 0; i < 20; ++i) {
    {
      Connection half("127.0.0.3", server.port());
      const char start[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01};
      ::send(half.fd, start, sizeof start, 0);
    }
    {
      TlsClient done(context, server.port());
      EXPECT_EQ(SSL_connect(done.ssl), 1);
    }
    Connection reset("127.0.0.4", server.port());
    ::send(reset.fd, "\x16\x03\x01", 3, 0);
    linger abort{1, 0};
    ::setsockopt(reset.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }

  LoaderPeer peer(server.siteUrl(), server.caFile());
  EXPECT_EQ(answerVar(peer.login("alice", "alice-pw").body, "status"), "VALID");
  TlsClient after(context, server.port());
  EXPECT_EQ(healthThenClose(after).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  server.stop();
}

}  // namespace
}  // namespace tarrowby::test
