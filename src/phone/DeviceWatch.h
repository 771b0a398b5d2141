#pragma once
// Watches the connected phone's device: the COM port's device as it was when the watch
// started, looked at again on every check. The program's watcher asks it on a light timer;
// the checks only look at the file system and an atomic flag of the libraries, so they are
// safe while a request runs on a worker.
#include <cstdint>
#include <string>

#include "vesk/vesk_table.h"

namespace tarrowby {

class DeviceWatch {
 public:
  explicit DeviceWatch(const VeskLibraryTable* libs) : libs_(libs) {}

  // How often a watcher looks, in milliseconds: four times a second, or
  // $TARROWBY_DEVICE_WATCH_MS (10..10000).
  static int checkIntervalMs();

  // Notes what COM port `port` is now.
  void start(int port);
  void stop() { active_ = false; }
  bool active() const { return active_; }
  int port() const { return port_; }

  // True when the device noted at start is gone or replaced (unplugged, its port link
  // removed), or the channel's line was dropped. False when not watching, or when the
  // libraries cannot describe ports.
  bool gone() const;

 private:
  const VeskLibraryTable* libs_;
  bool active_ = false;
  int port_ = 0;
  bool presentAtStart_ = false;
  std::string device_;
  std::uint64_t deviceNumber_ = 0;
  std::uint64_t inode_ = 0;
};

}  // namespace tarrowby
