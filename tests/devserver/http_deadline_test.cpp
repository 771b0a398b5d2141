// A client that stops taking its answer: the server cuts the connection once a piece of the
// answer has waited the write time, on a TLS address as on a plain one, gives the connection's
// place back and logs the cut with the client's address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "devserver/http/HttpServer.h"
#include "devserver/http/Metrics.h"
#include "devserver/http/RequestLog.h"
#include "devserver/http/Routes.h"

namespace tarrowby::devserver {
namespace {

using Clock = std::chrono::steady_clock;

// A self-signed certificate and its key, for a TLS address the client does not judge.
void writeSelfSigned(const std::string& certFile, const std::string& keyFile) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  std::FILE* out = std::fopen(certFile.c_str(), "w");
  PEM_write_X509(out, cert);
  std::fclose(out);
  out = std::fopen(keyFile.c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
}

// A connection whose client takes in almost nothing: a receive buffer of a few kilobytes.
int connectNarrow(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  return fd;
}

TEST(HttpDeadlineTest, AClientThatStopsReadingIsCutAtTheWriteTime) {
  char folder[] = "/tmp/tarrowby-deadline-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string certFile = std::string(folder) + "/server.pem";
  const std::string keyFile = std::string(folder) + "/server-key.pem";
  writeSelfSigned(certFile, keyFile);
  // Far more than the socket buffers on both sides hold.
  auto block = std::make_shared<const std::string>(32 << 20, 'x');

  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    std::ostringstream logText;
    RequestLog log{logText, LogFormat::Text};
    Metrics metrics{{"block"}, {}};
    Routes routes;
    routes.add("GET", "/block", [block](HttpRequest, const Responder& responder) {
      HttpReply reply;
      reply.contentType = "application/octet-stream";
      reply.sharedBody = block;
      reply.operation = "block";
      responder.send(std::move(reply));
    });
    RequestBounds bounds;
    bounds.writeTime = std::chrono::milliseconds(500);
    HttpServer server{bounds, log, metrics};
    ListenPoint point;
    point.routes = &routes;
    if (tls) {
      point.certFile = certFile;
      point.keyFile = keyFile;
    }
    std::string error;
    const int port = server.listen(point, error);
    ASSERT_GT(port, 0) << error;
    std::thread serving([&server] { server.run(2); });

    const int fd = connectNarrow(port);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    const std::string request = "GET /block HTTP/1.1\r\nHost: x\r\n\r\n";
    if (tls) {
      SSL_set_fd(ssl, fd);
      ASSERT_EQ(SSL_connect(ssl), 1);
      ASSERT_EQ(SSL_write(ssl, request.data(), static_cast<int>(request.size())),
                static_cast<int>(request.size()));
    } else {
      ASSERT_EQ(::send(fd, request.data(), request.size(), 0),
                static_cast<ssize_t>(request.size()));
    }
    // The client reads nothing more; the server, once it has taken the connection, ends it at
    // the write time.
    const Clock::time_point asked = Clock::now();
    while (server.openConnections() == 0 && Clock::now() - asked < std::chrono::seconds(2)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(server.openConnections(), 1u);
    while (server.openConnections() > 0 && Clock::now() - asked < std::chrono::seconds(6)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto waited = Clock::now() - asked;
    EXPECT_EQ(server.openConnections(), 0u);
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_LT(waited, std::chrono::seconds(4));

    server.stop();
    serving.join();
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
    EXPECT_NE(logText.str().find("127.0.0.1: it did not take its answer in time"),
              std::string::npos)
        << logText.str();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarrowby::devserver
