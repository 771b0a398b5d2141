#pragma once
// A TLS connection run by OpenSSL straight on the accepted socket: records are read from and
// written to the socket itself, and the I/O threads only wait for it to become ready. No copy
// goes through memory buffers between the two, and an idle connection holds no TLS buffers.
// It reads and writes like a Beast stream, with the same deadline calls as beast::tcp_stream:
// an operation still waiting when its deadline passes fails with beast::error::timeout.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace tarrowby::devserver {

class TlsSocket {
 public:
  using executor_type = boost::asio::any_io_executor;
  using error_code = boost::system::error_code;

  // The socket's executor runs every operation and the deadline, one at a time.
  TlsSocket(boost::asio::ip::tcp::socket socket, SSL_CTX* context);

  executor_type get_executor() { return state_->socket.get_executor(); }
  boost::asio::ip::tcp::socket& socket() { return state_->socket; }

  void expires_at(std::chrono::steady_clock::time_point when);
  void expires_after(std::chrono::steady_clock::duration after) {
    expires_at(std::chrono::steady_clock::now() + after);
  }
  void expires_never();
  void close();

  template <class Token>
  auto async_handshake(Token&& token) {
    // Waits for the client's first bytes before OpenSSL sets up its buffers: a connection
    // that never sends costs only the socket.
    return runUncounted([](SSL* ssl, std::size_t&) { return SSL_do_handshake(ssl); }, token, true);
  }

  // Sends this side's close; with awaitClient, then waits for the client's.
  template <class Token>
  auto async_shutdown(bool awaitClient, Token&& token) {
    return runUncounted(
        [awaitClient](SSL* ssl, std::size_t&) {
          int result = SSL_shutdown(ssl);  // 0: sent, the client's not yet read
          if (result != 0) return result;
          return awaitClient ? SSL_shutdown(ssl) : 1;
        },
        token);
  }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    boost::asio::mutable_buffer into = firstOf(buffers);
    return run(
        [into](SSL* ssl, std::size_t& done) {
          return into.size() == 0 ? 1 : SSL_read_ex(ssl, into.data(), into.size(), &done);
        },
        token);
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    boost::asio::const_buffer from = gather(buffers);
    return run(
        [from](SSL* ssl, std::size_t& done) {
          return from.size() == 0 ? 1 : SSL_write_ex(ssl, from.data(), from.size(), &done);
        },
        token);
  }

 private:
  struct State {
    State(boost::asio::ip::tcp::socket socket, SSL_CTX* context);
    ~State();
    boost::asio::ip::tcp::socket socket;
    SSL* ssl;
    boost::asio::steady_timer deadline;
    unsigned deadlineCount = 0;  // tells a stale expiry from the current one
    bool expired = false;
    std::vector<unsigned char> gathered;  // small pieces of a write, sent as one record
  };

  // One TLS step retried each time the socket is ready, until it is done or fails.
  // Reads and writes complete with the bytes moved; the handshake and the close without.
  template <class Step, bool Counted>
  struct Operation {
    std::shared_ptr<State> state;
    Step step;
    bool waitFirst = false;  // wait until the socket is readable before the first try
    enum { starting, waiting, finishing } phase = starting;
    error_code failure = {};
    std::size_t done = 0;

    template <class Self>
    void finish(Self& self) {
      if constexpr (Counted) {
        self.complete(failure, failure ? 0 : done);
      } else {
        self.complete(failure);
      }
    }

    template <class Self>
    void operator()(Self& self, error_code waited = {}) {
      if (phase == finishing) return finish(self);
      if (phase == waiting && (state->expired || waited)) {
        failure = state->expired ? error_code(boost::beast::error::timeout) : waited;
        return finish(self);
      }
      const bool first = phase == starting;
      if (first && waitFirst && !state->expired && state->socket.is_open()) {
        phase = waiting;
        return state->socket.async_wait(boost::asio::socket_base::wait_read, std::move(self));
      }
      if (state->expired) {
        failure = boost::beast::error::timeout;
      } else {
        int wait = attempt(*state, step, done, failure);
        if (wait >= 0) {
          phase = waiting;
          return state->socket.async_wait(static_cast<boost::asio::socket_base::wait_type>(wait),
                                          std::move(self));
        }
      }
      if (!first) return finish(self);
      // Done at once: the handler still runs from the executor, never inside this call.
      phase = finishing;
      boost::asio::post(state->socket.get_executor(), std::move(self));
    }
  };

  template <class Step, class Token>
  auto run(Step step, Token& token) {
    return boost::asio::async_compose<Token, void(error_code, std::size_t)>(
        Operation<Step, true>{state_, std::move(step)}, token, state_->socket);
  }
  template <class Step, class Token>
  auto runUncounted(Step step, Token& token, bool waitFirst = false) {
    return boost::asio::async_compose<Token, void(error_code)>(
        Operation<Step, false>{state_, std::move(step), waitFirst}, token, state_->socket);
  }

  // Runs the step once: the socket state to wait for (a wait_type), or -1 when it is over,
  // with failure set if it failed.
  template <class Step>
  static int attempt(State& state, Step& step, std::size_t& done, error_code& failure) {
    if (!state.socket.is_open()) {
      // The handle may already belong to another connection: OpenSSL must not touch it.
      failure = boost::asio::error::bad_descriptor;
      return -1;
    }
    ERR_clear_error();
    errno = 0;
    int result = step(state.ssl, done);
    if (result > 0) return -1;
    return classify(state.ssl, result, errno, failure);
  }
  static int classify(SSL* ssl, int result, int systemError, error_code& failure);

  template <class Buffers>
  static boost::asio::mutable_buffer firstOf(const Buffers& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      if (boost::asio::mutable_buffer piece(*it); piece.size() > 0) return piece;
    }
    return {};
  }

  // The bytes to send in one write: the first piece when it is large, else the small pieces
  // together, up to one record, so a head and a short body leave in one record.
  template <class Buffers>
  boost::asio::const_buffer gather(const Buffers& buffers) {
    constexpr std::size_t kRecord = 16 * 1024;
    auto it = boost::asio::buffer_sequence_begin(buffers);
    const auto end = boost::asio::buffer_sequence_end(buffers);
    while (it != end && boost::asio::const_buffer(*it).size() == 0) ++it;
    if (it == end) return {};
    boost::asio::const_buffer first(*it);
    auto next = it;
    if (first.size() >= kRecord || ++next == end) return first;
    std::vector<unsigned char>& out = state_->gathered;
    out.clear();
    for (; it != end && out.size() < kRecord; ++it) {
      boost::asio::const_buffer piece(*it);
      const std::size_t take = std::min(piece.size(), kRecord - out.size());
      const auto* bytes = static_cast<const unsigned char*>(piece.data());
      out.insert(out.end(), bytes, bytes + take);
    }
    return boost::asio::buffer(out);
  }

  std::shared_ptr<State> state_;
};

}  // namespace tarrowby::devserver
