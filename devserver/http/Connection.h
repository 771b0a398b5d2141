#pragma once
// One accepted connection, TLS or plain, driven by the I/O threads: handshake, the request's
// head and body within their bounds, the route, the answer in pieces, then the next request
// on a kept-alive connection or the end. Only HttpServer.cpp and Connection.cpp see it.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "devserver/http/ConnectionLimits.h"
#include "devserver/http/HttpServer.h"

namespace tarrowby::devserver {

// Largest part of an answer handed to the connection at once, each within the write time.
constexpr std::size_t kAnswerPiece = 256 * 1024;

// What the connections of one listening address share; lives as long as the server.
struct AddressContext {
  RequestBounds bounds;
  RequestLog& log;
  Metrics& metrics;
  const Routes& routes;
  ConnectionLimits& limits;
  boost::asio::ssl::context* tls = nullptr;  // nullptr: plain HTTP
};

// Starts serving the socket on its executor, the I/O thread it stays on; the place is given back
// when the connection ends.
void startConnection(boost::asio::ip::tcp::socket socket, std::string peer,
                     ConnectionLimits::Place place, AddressContext& context);

}  // namespace tarrowby::devserver
