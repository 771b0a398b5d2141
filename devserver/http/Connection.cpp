/*
 * Serves one accepted TCP connection, over TLS or plain TCP, as a shared object kept alive by the
 * handlers it queues. It handshakes (TLS only), reads the request head and then the body under one
 * deadline, and hands the request to the address's routes. The reply comes back through ReplySink:
 * either whole, written in pieces, or as chunks written from a worker through Chunks. After an
 * answer, a kept-alive connection reads its next request; otherwise the connection closes with a
 * TLS shutdown, or drains input briefly first after a refusal. deliver and Chunks post their work
 * onto the connection's executor instead of touching its state directly.
 */
#include "devserver/http/Connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <future>
#include <iterator>
#include <memory>
#include <type_traits>

#include "devserver/http/Metrics.h"
#include "devserver/http/RequestLog.h"
#include "devserver/http/Responder.h"
#include "devserver/http/TlsSocket.h"

namespace tarrowby::devserver {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

using TlsStream = TlsSocket;
using PlainStream = beast::tcp_stream;

// The TLS close at the end of an answer waits this long for the client's side of it.
constexpr std::chrono::seconds kShutdownTime{2};
// After a refusal, what the client still sends is read and dropped for this long, so the
// refusal reaches it instead of a reset.
constexpr std::chrono::seconds kDrainTime{1};
// The size of each read while draining; the buffer is cleared before every piece.
constexpr std::size_t kDrainPiece = 4096;
// A request is read this much at a time from the start: a loader's form fits in one read,
// where an empty buffer would be filled 512 bytes first and then in doubling steps, each a
// pass through the event loop.
constexpr std::size_t kReadPiece = 4096;

// Returns the layer that carries the timers and the close: TlsSocket itself for TLS, the
// tcp_stream for plain connections.
TlsSocket& lowest(TlsStream& stream) { return stream; }
beast::tcp_stream& lowest(PlainStream& stream) { return stream; }

// Errors meaning the peer went away or the operation was cancelled. readFailed closes on these
// without sending 400.
bool isClientGone(const beast::error_code& error) {
  return error == http::error::end_of_stream || error == net::error::eof ||
         error == net::error::connection_reset || error == net::ssl::error::stream_truncated ||
         error == net::error::operation_aborted;
}

template <class Stream>
class Connection : public ReplySink, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  // The buffer starts with room for headBytes + 4096. The deadline is set here, so the TLS
  // handshake and the first request share one requestTime.
  Connection(Stream stream, std::string peer, ConnectionLimits::Place place,
             AddressContext& context)
      : stream_(std::move(stream)),
        peer_(std::move(peer)),
        place_(std::move(place)),
        context_(context),
        buffer_(context.bounds.headBytes + kDrainPiece),
        deadline_(Clock::now() + context.bounds.requestTime) {}

  void start() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      lowest(stream_).expires_at(deadline_);
      // A failed handshake goes through readFailed with no parser. It is noted as cut on a
      // timeout, since served_ is 0, and is always closed without an answer.
      stream_.async_handshake([self = this->shared_from_this()](beast::error_code error) {
        if (error) return self->readFailed(error);
        self->readHead();
      });
    } else {
      readHead();
    }
  }

  // May be called from any thread; the write itself runs on the connection's executor.
  void deliver(HttpReply reply) override {
    net::post(stream_.get_executor(),
              [self = this->shared_from_this(), reply = std::move(reply)]() mutable {
                self->write(std::move(reply));
              });
  }

  std::unique_ptr<ChunkWriter> beginChunks(HttpReply head) override;

 private:
  class Chunks;

  const RequestBounds& bounds() const { return context_.bounds; }

  void readHead() {
    // Reserved only once; later requests reuse the capacity.
    if (buffer_.capacity() < kReadPiece) buffer_.reserve(kReadPiece);
    // A fresh parser for each request, with the head and body limits applied before reading.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(bounds().headBytes));
    parser_->body_limit(bounds().bodyBytes);
    // readBody sets no timer of its own, so this one deadline covers the head and body together.
    lowest(stream_).expires_at(deadline_);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code error, std::size_t) {
          if (error) return self->readFailed(error);
          self->onHead();
        });
  }

  void onHead() {
    const auto& request = parser_->get();
    // Counts the header fields; more than headLines gives 431, even when the head is within
    // headBytes.
    if (static_cast<std::size_t>(std::distance(request.begin(), request.end())) >
        bounds().headLines) {
      return refuse(431, headLimitText());
    }
    if (beast::iequals(request[http::field::expect], "100-continue")) {
      // A client that asks first sends its body only after this interim answer.
      interim_.emplace(http::status::continue_, 11);
      http::async_write(stream_, *interim_,
                        [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                          // The interim response is released before the body is read. A write
                          // error closes the connection without an answer.
                          self->interim_.reset();
                          if (error) return self->closeNow();
                          self->readBody();
                        });
      return;
    }
    readBody();
  }

  void readBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                       if (error) return self->readFailed(error);
                       self->dispatch();
                     });
  }

  std::string headLimitText() const {
    return "request head too large (at most " + std::to_string(bounds().headBytes) + " bytes and " +
           std::to_string(bounds().headLines) + " header lines)";
  }

  // Maps a read error to an outcome: head limits give 431, the body limit gives 413, a timeout or
  // a client that went away closes the connection, and any other parse error gives 400.
  void readFailed(const beast::error_code& error) {
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
      return refuse(431, headLimitText());
    }
    if (error == http::error::body_limit) {
      return refuse(413, "request body too large (the limit is " +
                             std::to_string(bounds().bodyBytes) + " bytes)");
    }
    // True when some bytes of the current request have arrived.
    const bool begun = parser_ && parser_->got_some();
    if (error == beast::error::timeout) {
      // A kept-alive connection that stays idle is simply closed; anything else was cut.
      if (begun || served_ == 0) {
        context_.limits.noteEnded(peer_, "its request did not arrive in time");
      }
      return closeNow();
    }
    // Without a parser (a failed handshake), there is no request to refuse.
    if (isClientGone(error) || !parser_) return closeNow();
    return refuse(400, "bad request");
  }

  void dispatch() {
    auto& request = parser_->get();
    HttpRequest out;
    out.method = std::string(request.method_string());
    std::string_view target = request.target();
    // The query string is dropped, so "/loader?x=1" routes as "/loader".
    out.target = std::string(target.substr(0, target.find('?')));
    out.peer = peer_;
    out.contentType = std::string(request[http::field::content_type]);
    for (auto range = request.equal_range(http::field::cookie); range.first != range.second;
         ++range.first) {
      out.cookies.emplace_back(range.first->value());
    }
    out.body = std::move(request.body());
    clientCloses_ = !request.keep_alive();
    // served_ counts requests. With a bound of 3, the third request makes served_ 3, keepAlive_
    // turns false, and that answer ends the connection.
    keepAlive_ = !clientCloses_ && ++served_ < bounds().requestsPerConnection;
    parser_.reset();
    started_ = Clock::now();
    // Nothing is read or written while the route works; the route answers in its own time.
    lowest(stream_).expires_never();
    context_.routes.dispatch(std::move(out), Responder(this->shared_from_this()));
  }

  // Answers a request that broke a bound or the protocol, then ends the connection.
  void refuse(int status, std::string text) {
    // Without a parser, as after a failed handshake, the connection closes without an answer.
    if (!parser_) return closeNow();
    parser_.reset();
    keepAlive_ = false;
    // Makes answered drain the client's remaining input instead of reading another request.
    refusing_ = true;
    started_ = Clock::now();
    write(errorReply(status, std::move(text)));
  }

  void record(const HttpReply& reply) {
    // The time from dispatch (or refuse) to the start of the write.
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    context_.metrics.countRequest(reply.operation, reply.outcome, seconds);
    if (!reply.quiet) context_.log.request(peer_, reply.operation, reply.user, reply.outcome);
  }

  void write(HttpReply reply) {
    if (closed_) return;
    // Any status of 400 or above except 404 and 405 ends the connection after the answer; a 404
    // keeps it open.
    if (reply.status >= 400 && reply.status != 404 && reply.status != 405) keepAlive_ = false;
    record(reply);
    reply_ = std::move(reply);
    // The span body points into reply_, which is why reply_ is a member that lives until answered
    // resets it.
    const std::string& body = reply_.sharedBody ? *reply_.sharedBody : reply_.body;
    response_.emplace(static_cast<http::status>(reply_.status), 11);
    response_->set(http::field::content_type, reply_.contentType);
    for (const auto& [name, value] : reply_.headers) response_->insert(name, value);
    response_->keep_alive(keepAlive_ && !reply_.cutShort);
    if (reply_.cutShort) {
      // Announce the whole length, send half of it and stop.
      response_->content_length(body.size());
      // For example, a 1000-byte body announces 1000 but sends 500; the connection then closes.
      response_->body() = http::span_body<const char>::value_type(body.data(), body.size() / 2);
      cutAfterWrite_ = true;
    } else {
      response_->body() = http::span_body<const char>::value_type(body.data(), body.size());
      response_->prepare_payload();
    }
    serializer_.emplace(*response_);
    // Each async_write_some sends at most kAnswerPiece, and writePiece restarts the timer per
    // piece, so writeTime bounds each piece rather than the whole answer.
    serializer_->limit(kAnswerPiece);
    writePiece();
  }

  void writePiece() {
    lowest(stream_).expires_after(bounds().writeTime);
    http::async_write_some(stream_, *serializer_,
                           [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                             if (error) return self->writeFailed(error);
                             if (!self->serializer_->is_done()) return self->writePiece();
                             self->answered();
                           });
  }

  void writeFailed(const beast::error_code& error) {
    if (error == beast::error::timeout) {
      // Only a timeout is reported to the limits; other write errors just close.
      context_.limits.noteEnded(peer_, "it did not take its answer in time");
    }
    closeNow();
  }

  void answered() {
    // Reset in dependency order: the serializer refers to response_, whose body spans reply_.
    serializer_.reset();
    response_.reset();
    reply_ = HttpReply();
    if (cutAfterWrite_) return closeNow();
    if (refusing_) return drainAndClose();
    if (keepAlive_) {
      // Each kept-alive request gets a full requestTime of its own.
      deadline_ = Clock::now() + bounds().requestTime;
      return readHead();
    }
    shutdown();
  }

  void shutdown() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      lowest(stream_).expires_after(kShutdownTime);
      // A client that asked to close sends nothing more, so its close is not waited for, as
      // HTTP allows; a client the server closes on gets the two-way close.
      stream_.async_shutdown(!clientCloses_, [self = this->shared_from_this()](beast::error_code) {
        self->closeNow();
      });
    } else {
      closeNow();
    }
  }

  // The answer is out; what the client still sends is dropped until it stops or the time is
  // up, so it reads the refusal rather than a reset.
  void drainAndClose() {
    beast::error_code ignored;
    // Only the sending half is shut, so the refusal is delivered while the client can still send.
    lowest(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
    drainUntil_ = Clock::now() + kDrainTime;
    drain();
  }

  void drain() {
    // Cleared before each read, so draining never grows the buffer.
    buffer_.clear();
    lowest(stream_).expires_at(drainUntil_);
    lowest(stream_).async_read_some(
        buffer_.prepare(kDrainPiece),
        [self = this->shared_from_this()](beast::error_code error, std::size_t) {
          if (error) return self->closeNow();
          self->drain();
        });
  }

  void closeNow() {
    // Makes the close happen once and stops write from starting after it.
    if (closed_) return;
    closed_ = true;
    lowest(stream_).close();
  }

  Stream stream_;
  const std::string peer_;
  ConnectionLimits::Place place_;
  AddressContext& context_;
  beast::flat_buffer buffer_;
  Clock::time_point deadline_;
  Clock::time_point drainUntil_;
  Clock::time_point started_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::empty_body>> interim_;
  HttpReply reply_;
  std::optional<http::response<http::span_body<const char>>> response_;
  std::optional<http::response_serializer<http::span_body<const char>>> serializer_;
  std::optional<http::response<http::empty_body>> chunkHead_;
  std::optional<http::response_serializer<http::empty_body>> chunkSerializer_;
  std::string chunk_;
  // The number of requests dispatched on this connection, compared with requestsPerConnection.
  std::size_t served_ = 0;
  bool keepAlive_ = false;
  bool clientCloses_ = false;  // the last request asked to close after its answer
  bool refusing_ = false;
  bool cutAfterWrite_ = false;
  bool closed_ = false;
};

// The body of a chunked answer, written from a worker: each call hands its piece to the
// connection's I/O thread and waits until it is sent (or the connection failed).
template <class Stream>
class Connection<Stream>::Chunks : public ChunkWriter {
 public:
  explicit Chunks(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
  // A writer dropped without finish still sends the last chunk, unless it was already finished or
  // abandoned.
  ~Chunks() override { finish(); }

  // Runs step on the connection's thread with a promise it keeps; the promise's value, or false
  // when the connection does not answer within the write time.
  template <class Step>
  bool onConnectionThread(Step step) {
    if (failed_ || done_) return false;
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> result = promise->get_future();
    net::post(connection_->stream_.get_executor(),
              [connection = connection_, promise, step = std::move(step)]() mutable {
                // A connection that has already closed answers false and sends nothing.
                if (connection->closed_) return promise->set_value(false);
                step(*connection, promise);
              });
    // Waits writeTime plus one second. A timeout or a false result sets failed_, after which every
    // call returns false without posting.
    const auto wait = connection_->bounds().writeTime + std::chrono::seconds(1);
    if (result.wait_for(wait) != std::future_status::ready || !result.get()) failed_ = true;
    return !failed_;
  }

  bool head(HttpReply reply) {
    return onConnectionThread([reply = std::move(reply)](
                                  Connection& connection,
                                  std::shared_ptr<std::promise<bool>> promise) {
      connection.record(reply);
      connection.chunkHead_.emplace(static_cast<http::status>(reply.status), 11);
      connection.chunkHead_->set(http::field::content_type, reply.contentType);
      for (const auto& [name, value] : reply.headers) connection.chunkHead_->insert(name, value);
      // Uses the keep-alive decision made at dispatch.
      connection.chunkHead_->keep_alive(connection.keepAlive_);
      connection.chunkHead_->chunked(true);
      connection.chunkSerializer_.emplace(*connection.chunkHead_);
      lowest(connection.stream_).expires_after(connection.bounds().writeTime);
      http::async_write_header(
          connection.stream_, *connection.chunkSerializer_,
          [self = connection.shared_from_this(), promise](beast::error_code error, std::size_t) {
            promise->set_value(!error);
            if (error) self->writeFailed(error);
          });
    });
  }

  bool write(std::string piece) override {
    if (piece.empty()) return !failed_ && !done_;  // an empty chunk would end the body
    return onConnectionThread([piece = std::move(piece)](
                                  Connection& connection,
                                  std::shared_ptr<std::promise<bool>> promise) mutable {
      connection.chunk_ = std::move(piece);
      lowest(connection.stream_).expires_after(connection.bounds().writeTime);
      net::async_write(
          connection.stream_, http::make_chunk(net::buffer(connection.chunk_)),
          [self = connection.shared_from_this(), promise](beast::error_code error, std::size_t) {
            promise->set_value(!error);
            if (error) self->writeFailed(error);
          });
    });
  }

  bool finish() override {
    bool sent =
        onConnectionThread([](Connection& connection, std::shared_ptr<std::promise<bool>> promise) {
          lowest(connection.stream_).expires_after(connection.bounds().writeTime);
          net::async_write(connection.stream_, http::make_chunk_last(),
                           [self = connection.shared_from_this(), promise](beast::error_code error,
                                                                           std::size_t) {
                             promise->set_value(!error);
                             if (error) return self->writeFailed(error);
                             self->chunk_.clear();
                             self->chunkSerializer_.reset();
                             self->chunkHead_.reset();
                             // After the last chunk, the connection continues like any other
                             // answer: it reads the next request or shuts down.
                             self->answered();
                           });
        });
    // done_ is set even when the last chunk failed, so a later finish from the destructor returns
    // false without posting.
    done_ = true;
    return sent;
  }

  // Closes without the last chunk, so the client sees an incomplete body.
  void abandon() override {
    if (done_) return;
    done_ = true;
    net::post(connection_->stream_.get_executor(),
              [connection = connection_] { connection->closeNow(); });
  }

 private:
  std::shared_ptr<Connection> connection_;
  bool failed_ = false;
  bool done_ = false;
};

template <class Stream>
std::unique_ptr<ChunkWriter> Connection<Stream>::beginChunks(HttpReply head) {
  auto chunks = std::make_unique<Chunks>(this->shared_from_this());
  // A failed head is not returned here; it sets failed_, so every later write or finish returns
  // false.
  chunks->head(std::move(head));
  return chunks;
}

}  // namespace

void startConnection(tcp::socket socket, std::string peer, ConnectionLimits::Place place,
                     AddressContext& context) {
  // TLS is used when the address context has a TLS context.
  if (context.tls) {
    std::make_shared<Connection<TlsStream>>(
        TlsStream(std::move(socket), context.tls->native_handle()), std::move(peer),
        std::move(place), context)
        ->start();
  } else {
    std::make_shared<Connection<PlainStream>>(PlainStream(std::move(socket)), std::move(peer),
                                              std::move(place), context)
        ->start();
  }
}

}  // namespace tarrowby::devserver
