#pragma once
// The serial devices of this machine as the kernel lists them in /sys/class/tty: only those
// with a driver behind them, each with a stable identity (its /dev/serial/by-id name, else the
// USB vendor, product and serial number, else its kernel name) and a line saying what it is.
// Tests point $TARROWBY_DEVICE_ROOT at a folder shaped like / (sys/class/tty, dev/serial/by-id,
// dev) to stand for the machine.
#include <string>
#include <vector>

namespace vesk {

struct SerialDevice {
  std::string name;      // kernel name: ttyUSB0
  std::string node;      // the device file: /dev/ttyUSB0 (under the root)
  std::string identity;  // stable across unplugging: usb-Acme_Phone_0042-if00-port0
  std::string label;     // "USB serial: Acme Phone (ttyUSB0)"
  bool usb = false;      // attached through USB
  int fixedPort = 0;     // built-in ttyS<n-1> ports keep COM n; 0 for the others
};

// "" normally; the folder that stands for / in tests.
std::string deviceRoot();

// The devices in kernel-name order.
std::vector<SerialDevice> findSerialDevices();

}  // namespace vesk
