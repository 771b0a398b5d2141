// The HTTP room on its own, linked without the loader's protocol or a store: routes on a
// plain address, a body written in pieces from a worker (chunked), a route that never
// answers (500, so no client hangs), 404 and 405, and a refusal logged with its address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>

#include "devserver/http/HttpServer.h"
#include "devserver/http/Metrics.h"
#include "devserver/http/RequestLog.h"
#include "devserver/http/Routes.h"

namespace tarrowby::devserver {
namespace {

// Sends the request and reads until the server closes the connection (at most 5 s).
std::string exchange(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

class HttpRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    routes.add("GET", "/chunks", [](HttpRequest, const Responder& responder) {
      // A worker writes the body piece by piece, each sent before the next is made.
      std::thread([responder] {
        HttpReply head;
        head.contentType = "text/xml";
        head.operation = "chunks";
        head.outcome = "3 pieces";
        std::unique_ptr<ChunkWriter> body = responder.sendChunked(std::move(head));
        for (const char* piece : {"<a>", "<b/>", "</a>"}) body->write(piece);
        body->finish();
      }).detach();
    });
    routes.add("GET", "/silent", [](HttpRequest, const Responder&) {});
    routes.add("POST", "/only-post",
               [](HttpRequest, const Responder& responder) { responder.send(HttpReply{}); });
    std::string error;
    ListenPoint point;
    point.routes = &routes;
    port = server.listen(point, error);
    ASSERT_GT(port, 0) << error;
    serving = std::thread([this] { server.run(2); });
  }
  void TearDown() override {
    server.stop();
    serving.join();
  }

  std::ostringstream logText;
  RequestLog log{logText, LogFormat::Json};
  Metrics metrics{{"chunks"}, {}};
  Routes routes;
  HttpServer server{RequestBounds{}, log, metrics};
  int port = 0;
  std::thread serving;
};

TEST_F(HttpRoomTest, ABodyWrittenInPiecesArrivesChunked) {
  const std::string answer =
      exchange(port, "GET /chunks HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\r\n\r\n3\r\n<a>\r\n4\r\n<b/>\r\n4\r\n</a>\r\n0\r\n\r\n"),
            std::string::npos)
      << answer;
}

TEST_F(HttpRoomTest, RoutesAnswerWhatTheyCannotServe) {
  struct Case {
    const char* request;
    const char* status;
  } cases[] = {
      {"GET /silent HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 500"},
      {"GET /nowhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 404"},
      {"GET /only-post HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 405"},
      {"NOT HTTP\r\n\r\n", "HTTP/1.1 400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(exchange(port, c.request).rfind(c.status, 0), 0u);
  }
  EXPECT_NE(logText.str().find("\"peer\":\"127.0.0.1\",\"op\":\"\",\"user\":\"\",\"outcome\":\"400 "
                               "bad request\""),
            std::string::npos)
      << logText.str();
}

}  // namespace
}  // namespace tarrowby::devserver
