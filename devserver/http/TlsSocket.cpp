/*
 * Builds the per-connection State (socket, OpenSSL object, deadline timer), runs deadlines that
 * cancel whatever waits on the socket, and turns the result of an OpenSSL step into either the
 * socket state to wait for or a final error_code.
 */
#include "devserver/http/TlsSocket.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

namespace tarrowby::devserver {

namespace net = boost::asio;

TlsSocket::State::State(net::ip::tcp::socket socket, SSL_CTX* context)
    : socket(std::move(socket)), ssl(SSL_new(context)), deadline(this->socket.get_executor()) {
  error_code failed;
  // OpenSSL reads and writes this descriptor itself, so it must report would-block instead of
  // stalling an I/O thread.
  this->socket.non_blocking(true, failed);
  if (failed || !ssl || SSL_set_fd(ssl, static_cast<int>(this->socket.native_handle())) != 1) {
    // Out of memory or handles: the connection fails at its first step.
    this->socket.close(failed);
    return;
  }
  SSL_set_accept_state(ssl);
}

TlsSocket::State::~State() { SSL_free(ssl); }

TlsSocket::TlsSocket(net::ip::tcp::socket socket, SSL_CTX* context)
    : state_(std::make_shared<State>(std::move(socket), context)) {}

void TlsSocket::expires_at(std::chrono::steady_clock::time_point when) {
  State& state = *state_;
  state.expired = false;
  // Each call takes a new number, so a handler from an earlier deadline that is already queued
  // finds a different count and does nothing.
  const unsigned count = ++state.deadlineCount;
  state.deadline.expires_at(when);
  // Holding the State only weakly, a pending deadline does not keep a finished connection alive.
  state.deadline.async_wait([weak = std::weak_ptr<State>(state_), count](error_code error) {
    std::shared_ptr<State> state = weak.lock();
    if (error || !state || state->deadlineCount != count) return;
    // What waits now fails with a time-out, and so does what starts later.
    state->expired = true;
    error_code ignored;
    state->socket.cancel(ignored);
  });
}

void TlsSocket::expires_never() {
  // Raising the count also disarms a handler that is already queued, which cancel() cannot recall.
  ++state_->deadlineCount;
  state_->expired = false;
  state_->deadline.cancel();
}

void TlsSocket::close() {
  state_->deadline.cancel();
  error_code ignored;
  state_->socket.close(ignored);
}

int TlsSocket::classify(SSL* ssl, int result, int systemError, error_code& failure) {
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
      return net::socket_base::wait_read;
    case SSL_ERROR_WANT_WRITE:
      return net::socket_base::wait_write;
    case SSL_ERROR_ZERO_RETURN:
      failure = net::error::eof;
      return -1;
    case SSL_ERROR_SYSCALL:
      // No error number: the client closed without ending TLS first.
      failure = systemError != 0 ? error_code(systemError, boost::system::system_category())
                                 : error_code(net::ssl::error::stream_truncated);
      // Clearing the queue keeps a stale entry from being read as the cause of a later failure.
      ERR_clear_error();
      return -1;
    default: {
      // Only the oldest queued error becomes the error_code.
      const unsigned long code = ERR_get_error();
      failure = code != 0 ? error_code(static_cast<int>(code), net::error::get_ssl_category())
                          : error_code(net::ssl::error::unspecified_system_error);
      ERR_clear_error();
      return -1;
    }
  }
}

}  // namespace tarrowby::devserver
