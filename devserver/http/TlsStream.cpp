#include "http/TlsStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tarrowby::devserver {

namespace {

void addressText(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
}

}  // namespace

std::string peerAddress(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  std::string ip;
  int port = 0;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    addressText(address, ip, port);
  }
  return ip.empty() ? "?" : ip;
}

TlsStream::TlsStream(SSL_CTX* context, int socket, Clock::time_point readDeadline,
                     std::chrono::milliseconds writeTimeout)
    : socket_(socket), ssl_(SSL_new(context)), readDeadline_(readDeadline),
      writeTimeout_(writeTimeout) {
  ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
  if (ssl_) SSL_set_fd(ssl_.get(), socket_);
}

TlsStream::~TlsStream() {
  // A close notify when the handshake was made; never waiting for the peer's.
  if (ssl_ && handshakeDone_) SSL_shutdown(ssl_.get());
  ssl_.reset();
  ::shutdown(socket_, SHUT_RDWR);
  ::close(socket_);
}

bool TlsStream::wait(int sslError, Clock::time_point deadline) const {
  short events = sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{socket_, events, 0};
    int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool TlsStream::handshake() {
  if (!ssl_) return false;
  for (;;) {
    int result = SSL_accept(ssl_.get());
    if (result == 1) {
      handshakeDone_ = true;
      return true;
    }
    int error = SSL_get_error(ssl_.get(), result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
    if (!wait(error, readDeadline_)) return false;
  }
}

bool TlsStream::is_readable() const {
  return SSL_pending(ssl_.get()) > 0 || wait(SSL_ERROR_WANT_READ, readDeadline_);
}

bool TlsStream::is_writable() const {
  return wait(SSL_ERROR_WANT_WRITE, Clock::now() + writeTimeout_);
}

ssize_t TlsStream::read(char* ptr, size_t size) {
  int wanted = static_cast<int>(std::min<size_t>(size, INT_MAX));
  for (;;) {
    int result = SSL_read(ssl_.get(), ptr, wanted);
    if (result > 0) return result;
    int error = SSL_get_error(ssl_.get(), result);
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return -1;
    if (!wait(error, readDeadline_)) return -1;
  }
}

ssize_t TlsStream::write(const char* ptr, size_t size) {
  int wanted = static_cast<int>(std::min<size_t>(size, INT_MAX));
  for (;;) {
    // A retried write must pass the same bytes, as it does here.
    int result = SSL_write(ssl_.get(), ptr, wanted);
    if (result > 0) return result;
    int error = SSL_get_error(ssl_.get(), result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return -1;
    if (!wait(error, Clock::now() + writeTimeout_)) return -1;
  }
}

void TlsStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    addressText(address, ip, port);
  }
}

void TlsStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    addressText(address, ip, port);
  }
}

}  // namespace tarrowby::devserver
