/*
 * Wraps one accepted socket in an OpenSSL server connection on a non-blocking descriptor, with
 * poll doing every wait. The handshake and reads wait against one fixed deadline, sends against a
 * fresh write time-out per wait. write() collects small pieces in pending_; flush() hands them to
 * send(), and read() and the destructor flush first.
 */
#include "devserver/http/TlsStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace tarrowby::devserver {

namespace {

// Writes are gathered up to one TLS record's worth of plain text.
constexpr std::size_t kGatherBytes = 16 * 1024;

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
  // An empty ip, from a failed lookup or another address family, shows as "?".
  return ip.empty() ? "?" : ip;
}

TlsStream::TlsStream(SSL_CTX* context, int socket, Clock::time_point readDeadline,
                     std::chrono::milliseconds writeTimeout)
    : socket_(socket),
      ssl_(SSL_new(context)),
      readDeadline_(readDeadline),
      writeTimeout_(writeTimeout) {
  ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
  // Without an SSL object, handshake() returns false at once.
  if (ssl_) SSL_set_fd(ssl_.get(), socket_);
}

TlsStream::~TlsStream() {
  // What was gathered goes out first; then a close notify when the handshake was made, never
  // waiting for the peer's.
  if (ssl_ && handshakeDone_ && flush()) SSL_shutdown(ssl_.get());
  ssl_.reset();
  ::shutdown(socket_, SHUT_RDWR);
  ::close(socket_);
}

bool TlsStream::wait(int sslError, Clock::time_point deadline) const {
  short events = sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
  for (;;) {
    // The time left is measured again on each pass, so a poll cut short by a signal (EINTR)
    // resumes with only the remainder; 0 ms or less left counts as a time-out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{socket_, events, 0};
    // poll takes an int of milliseconds, so a far deadline is clamped to INT_MAX and the loop
    // polls again.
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
  // With read-ahead, bytes may wait in TLS's buffer that no longer wait in the socket.
  return SSL_has_pending(ssl_.get()) == 1 || wait(SSL_ERROR_WANT_READ, readDeadline_);
}

bool TlsStream::is_writable() const {
  return wait(SSL_ERROR_WANT_WRITE, Clock::now() + writeTimeout_);
}

ssize_t TlsStream::read(char* ptr, size_t size) {
  // A peer may wait for what was written before it sends more (an interim 100 Continue).
  if (!flush()) return -1;
  // SSL_read takes an int, so a larger buffer gets at most INT_MAX bytes per call; a short count
  // is normal.
  int wanted = static_cast<int>(std::min<size_t>(size, INT_MAX));
  for (;;) {
    int result = SSL_read(ssl_.get(), ptr, wanted);
    if (result > 0) return result;
    int error = SSL_get_error(ssl_.get(), result);
    // The peer's close notify reads as 0, the end of the stream.
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return -1;
    if (!wait(error, readDeadline_)) return -1;
  }
}

ssize_t TlsStream::write(const char* ptr, size_t size) {
  if (failed_) return -1;
  // Example: with 10,000 bytes pending, a 6,000-byte write is gathered (16,000 ≤ 16,384) and
  // reported as written without reaching TLS.
  if (pending_.size() + size <= kGatherBytes) {
    pending_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  if (!pending_.empty()) {
    // Top the gathered bytes up to a full record and send them; the caller passes the rest.
    std::size_t taken = std::min(size, kGatherBytes - pending_.size());
    pending_.append(ptr, taken);
    if (!flush()) return -1;
    if (taken > 0) return static_cast<ssize_t>(taken);
  }
  // Reached by a large write with nothing gathered, or when pending_ was exactly full and took
  // nothing.
  return send(ptr, size);
}

bool TlsStream::flush() {
  std::size_t sent = 0;
  // send() may take fewer bytes than offered, so this repeats until all of pending_ is out.
  while (sent < pending_.size()) {
    ssize_t result = send(pending_.data() + sent, pending_.size() - sent);
    if (result < 0) return false;
    sent += static_cast<std::size_t>(result);
  }
  pending_.clear();
  return true;
}

ssize_t TlsStream::send(const char* ptr, size_t size) {
  if (failed_) return -1;
  int wanted = static_cast<int>(std::min<size_t>(size, INT_MAX));
  for (;;) {
    // A retried write must pass the same bytes, as it does here.
    int result = SSL_write(ssl_.get(), ptr, wanted);
    if (result > 0) return result;
    int error = SSL_get_error(ssl_.get(), result);
    if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) ||
        !wait(error, Clock::now() + writeTimeout_)) {
      // The failure sticks: later write() and send() calls return -1 at once.
      failed_ = true;
      return -1;
    }
  }
}

void TlsStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // On failure, ip and port keep what the caller passed in.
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
