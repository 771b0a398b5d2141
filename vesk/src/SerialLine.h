#pragma once
// One open serial port speaking the line protocol: opened raw at a baud rate and locked
// for this process, and one request/reply exchange at a time with a deadline on every
// wait, so a silent or vanished phone ends a call with a status instead of a hang.
#include <termios.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "vesk/wire/Frame.h"
#include "vesk/wire/LineProtocol.h"
#include "vesk/wire/Messages.h"

namespace vesk {

// Baud codes 1..8 stand for 1200 .. 115200 bit/s; 0 for any other code.
int baudRateOfCode(int code);

enum class OpenStatus { Ok, CannotOpen, NoPermission, InUse, BadBaud };
enum class LineStatus { Ok, Timeout, HungUp, Garbled };

class SerialLine {
 public:
  SerialLine() = default;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  ~SerialLine() { close(); }

  OpenStatus open(int port, int baudCode);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  const std::string& device() const { return device_; }
  // True once a read or write found the line hung up, until the next open; any thread.
  bool droppedSinceOpen() const { return dropped_; }
  // True when the other side has hung up the open line now (looks, reads nothing).
  bool hungUpNow() const;

  // Sends one request and waits for its reply. The wait restarts while the phone keeps
  // sending, up to ten times the time-out in all. A reply of code 12 (the phone saw a
  // damaged frame) makes the request go again, twice at most.
  LineStatus exchange(wire::Kind kind, const std::uint8_t* payload, std::size_t size, int timeoutMs,
                      wire::Reply& reply);
  // The same for a payload the caller wrote into payloadSpace(size) first, so a piece of a
  // file is read straight into the frame that carries it.
  std::uint8_t* payloadSpace(std::size_t size);
  LineStatus exchangePrepared(wire::Kind kind, std::size_t size, int timeoutMs, wire::Reply& reply);

 private:
  LineStatus send(const std::uint8_t* bytes, std::size_t size, int timeoutMs);
  LineStatus await(std::uint8_t kind, std::uint8_t seq, int timeoutMs, wire::Reply& reply);
  int transmitMs(std::size_t bytes) const;

  LineStatus noteHangUp(LineStatus status);

  int fd_ = -1;
  termios saved_{};  // the port's settings before we opened it, put back at close
  std::atomic<bool> dropped_{false};
  int baud_ = 0;
  std::uint8_t seq_ = 0;
  std::string device_;
  wire::FrameParser parser_;
  std::vector<std::uint8_t> request_;  // the frame being sent, kept for its capacity
};

}  // namespace vesk
