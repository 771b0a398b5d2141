#pragma once
// The phone's end of the line: a pseudo-terminal whose other side is published in the ports
// folder as COMn, so libvesk finds it as a serial port. The port is claimed with a lock on
// COMn.lock that the phone holds while it lives, so a second phone cannot take it over and a
// link left by a phone that died is known as stale.
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::virtualphone {

class PtyPort {
 public:
  PtyPort() = default;
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;
  ~PtyPort();

  // Takes COMn in the folder for this phone. False with a reason when a live phone holds it.
  bool claim(const std::string& folder, int port, std::string& error);
  // A new pseudo-terminal in raw mode (the one before, if any, goes once publish has pointed
  // the link at the new one).
  // The phone does not keep the other side open, so it sees the library hang up.
  bool open(std::string& error);
  // Links COMn to the device, replacing any link left behind (and marks it USB-attached when
  // asked). Needs the claim.
  bool publish(bool usb, std::string& error);
  // Removes the link and mark if they still name this device, and gives up the claim.
  void unpublish();
  void close();

  enum class Input {
    Data,     // bytes from the library
    None,     // nothing to read now
    HungUp,   // no one has the other side open
    Flushed,  // the library flushed the line: what came before is not part of what follows
    Failed,
  };
  // One read of the line; for Data, `got` bytes follow the status byte at buffer[0].
  Input read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got);
  // After HungUp: waits until someone opens the other side (or a second passes), with the
  // signal mask given in place while waiting.
  void waitForOpen(const sigset_t* mask);

  int master() const { return master_; }
  const std::string& device() const { return device_; }

 private:
  int master_ = -1;
  // The line a new open replaced, kept until publish has pointed the link at the new one: a
  // library that sees the old line hang up then finds the port already on the new line.
  int retired_ = -1;
  int opens_ = -1;  // inotify watch for opens of the other side
  int lock_ = -1;
  std::string device_;
  std::string folder_;
  std::string link_;
  std::string lockPath_;
};

}  // namespace vesk::virtualphone
