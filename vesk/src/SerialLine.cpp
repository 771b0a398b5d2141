/*
 * Runs one serial line for the protocol. open maps a COM number to a device through
 * resolveComPort, opens it non-blocking and takes an exclusive flock. It then saves the termios
 * settings and switches the port to raw mode at the chosen baud. exchange, or payloadSpace
 * followed by exchangePrepared, builds a frame in request_, numbers it from seq_, writes it with
 * send and waits in await. await feeds what it reads to parser_ until the reply with the same kind
 * and seq arrives. A HungUp result sets dropped_ until the next open, and close puts back the
 * saved settings.
 */
#include "SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "ComPortMap.h"

namespace vesk {

namespace {

struct BaudEntry {
  int rate;
  speed_t speed;
};
// Indexed by baud code minus one: code 1 is 1200 and code 8 is 115200.
constexpr BaudEntry kBauds[] = {{1200, B1200},   {2400, B2400},    {4800, B4800},
                                {9600, B9600},   {19200, B19200},  {38400, B38400},
                                {57600, B57600}, {115200, B115200}};

using Clock = std::chrono::steady_clock;

// Rounded up, so a wait never ends before its deadline.
int msUntil(Clock::time_point t) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - Clock::now()).count();
  if (us <= 0) return 0;
  // 1200 µs left gives 2 ms. A passed deadline gives 0, and the result is capped to fit poll's
  // int.
  const auto ms = (us + 999) / 1000;
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : int(ms);
}

}  // namespace

int baudRateOfCode(int code) { return code >= 1 && code <= 8 ? kBauds[code - 1].rate : 0; }

OpenStatus SerialLine::open(int port, int baudCode) {
  // Closing first releases any port and lock this object already held.
  close();
  if (baudCode < 1 || baudCode > 8) return OpenStatus::BadBaud;
  device_ = resolveComPort(port).device;
  // O_NONBLOCK keeps open from waiting on modem lines and makes reads and writes return EAGAIN,
  // which send and await wait out with poll.
  const int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return errno == EACCES || errno == EPERM ? OpenStatus::NoPermission : OpenStatus::CannotOpen;
  // LOCK_NB fails at once with EWOULDBLOCK when another open file description holds the lock,
  // including one in this process; that is reported as InUse.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? OpenStatus::InUse : OpenStatus::CannotOpen;
  }
  termios t;
  if (tcgetattr(fd, &t) != 0) {
    ::close(fd);  // not a terminal, or a serial device without hardware behind it
    return OpenStatus::CannotOpen;
  }
  // Saved before cfmakeraw changes the settings, so close can restore the original.
  saved_ = t;
  cfmakeraw(&t);
  // CLOCAL ignores the modem control lines and CREAD enables the receiver. VMIN and VTIME of 0
  // make read return at once with whatever is waiting.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, kBauds[baudCode - 1].speed);
  cfsetospeed(&t, kBauds[baudCode - 1].speed);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    ::close(fd);
    return OpenStatus::CannotOpen;
  }
  // Whatever waited on the line from an earlier conversation is not for us.
  tcflush(fd, TCIOFLUSH);
  fd_ = fd;
  dropped_ = false;
  baud_ = kBauds[baudCode - 1].rate;
  // Drops any partial frame left from an earlier port.
  parser_.clear();
  return OpenStatus::Ok;
}

void SerialLine::close() {
  if (fd_ >= 0) {
    // The port is left as we found it (speed, echo, line discipline) for whoever uses it next.
    tcsetattr(fd_, TCSANOW, &saved_);
    ::close(fd_);  // closing also drops the lock
  }
  fd_ = -1;
  parser_.clear();
}

int SerialLine::transmitMs(std::size_t bytes) const {
  // 10 bit times per byte (start, 8 data, stop) at the chosen rate.
  return baud_ > 0 ? int((bytes * 10 * 1000) / std::size_t(baud_)) : 0;
}

LineStatus SerialLine::send(const std::uint8_t* bytes, std::size_t size, int timeoutMs) {
  // The deadline covers the caller's time-out plus the line time of everything to be written.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs + transmitMs(size));
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n > 0) {
      done += std::size_t(n);
      continue;
    }
    // A zero write, EAGAIN or EINTR falls through to a poll wait; any other error means the line
    // is gone.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return LineStatus::HungUp;
    const int left = msUntil(deadline);
    if (left == 0) return LineStatus::Timeout;
    pollfd p{fd_, POLLOUT, 0};
    // A hang-up or error without POLLOUT ends the send. On a poll timeout the loop writes again,
    // and then msUntil returns 0 and the send times out.
    if (poll(&p, 1, left) > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLOUT))
      return LineStatus::HungUp;
  }
  return LineStatus::Ok;
}

LineStatus SerialLine::await(std::uint8_t kind, std::uint8_t seq, int timeoutMs,
                             wire::Reply& reply) {
  const auto start = Clock::now();
  // The quiet deadline moves forward whenever bytes arrive, and the hard deadline caps the whole
  // wait at ten times the time-out. Multiplying in 64 bits keeps a large time-out from
  // overflowing.
  const auto hardDeadline = start + std::chrono::milliseconds(std::int64_t(timeoutMs) * 10);
  auto quietDeadline = start + std::chrono::milliseconds(timeoutMs);
  std::uint8_t buffer[8192];
  for (;;) {
    wire::Frame frame;
    for (;;) {
      // Takes every frame already parsed before waiting for more bytes.
      const auto r = parser_.next(frame);
      if (r == wire::FrameParser::Result::None) break;
      if (r != wire::FrameParser::Result::Frame) continue;  // damaged: let the wait run out
      // A reply carries the request's kind with kReplyBit set and the same seq. Any other frame,
      // such as the late reply to an earlier request, is skipped.
      if (frame.kind != std::uint8_t(kind | wire::kReplyBit) || frame.seq != seq)
        continue;  // stale
      return wire::decodeReply(frame.payload.data(), frame.payload.size(), reply)
                 ? LineStatus::Ok
                 : LineStatus::Garbled;
    }
    const int left = std::min(msUntil(quietDeadline), msUntil(hardDeadline));
    if (left == 0) return LineStatus::Timeout;
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, left);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return LineStatus::HungUp;
    }
    // A poll timeout goes round again, and the recomputed wait of 0 returns Timeout.
    if (ready == 0) continue;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      parser_.feed(buffer, std::size_t(n));
      quietDeadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      continue;
    }
    // End of file or EIO: the other side of the line is gone.
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return LineStatus::HungUp;
    if (p.revents & (POLLHUP | POLLERR)) return LineStatus::HungUp;
  }
}

std::uint8_t* SerialLine::payloadSpace(std::size_t size) {
  // The payload goes right after the header inside a frame of kOverhead plus size bytes.
  // exchangePrepared resizes to that same size, so the bytes written here stay where they are.
  request_.resize(wire::kOverhead + size);
  return request_.data() + wire::kHeaderSize;
}

bool SerialLine::hungUpNow() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, 0, 0};
  // With no events asked for, poll still reports hang-up, error and invalid descriptor in revents.
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

LineStatus SerialLine::noteHangUp(LineStatus status) {
  if (status == LineStatus::HungUp) dropped_ = true;
  return status;
}

LineStatus SerialLine::exchange(wire::Kind kind, const std::uint8_t* payload, std::size_t size,
                                int timeoutMs, wire::Reply& reply) {
  std::uint8_t* space = payloadSpace(size);
  // A request with no payload can pass a null pointer, so the copy is skipped for size 0.
  if (size) std::memcpy(space, payload, size);
  return exchangePrepared(kind, size, timeoutMs, reply);
}

LineStatus SerialLine::exchangePrepared(wire::Kind kind, std::size_t size, int timeoutMs,
                                        wire::Reply& reply) {
  if (fd_ < 0) return LineStatus::HungUp;
  // Pre-increment gives 1 for the first request, and the uint8_t wraps from 255 to 0.
  const std::uint8_t seq = ++seq_;
  request_.resize(wire::kOverhead + size);
  wire::sealFrame(request_.data(), std::uint8_t(kind), seq, size);
  for (int attempt = 0;; ++attempt) {
    LineStatus s = noteHangUp(send(request_.data(), request_.size(), timeoutMs));
    if (s != LineStatus::Ok) return s;
    // A write ends once the bytes are queued; the phone has them only after their line time.
    s = noteHangUp(await(std::uint8_t(kind), seq, timeoutMs + transmitMs(request_.size()), reply));
    if (s != LineStatus::Ok) return s;
    // A code-12 reply sends the same frame again with the same seq, for at most three sends in
    // all. A third code-12 reply is returned as Ok, with reply.code still 12.
    if (reply.code != 12 || attempt >= 2) return LineStatus::Ok;
  }
}

}  // namespace vesk
