#pragma once
// The serial devices of this machine as the kernel lists them in /sys/class/tty: only those
// with hardware behind them (a driver, and for a built-in UART a known UART type: the kernel's
// placeholder ttyS ports have type 0), each with what it is and how it is known across
// unplugging. Tests point $TARROWBY_DEVICE_ROOT at a folder shaped like / (sys/class/tty, dev)
// to stand for the machine.
//
// How a USB device is known (its identity):
//  - with a serial number: vendor, product, serial number, USB interface number and, for a
//    usb-serial port, its port number: "usb-0403_6011_FT1234-if02-port0". It keeps its number
//    whichever USB socket it is plugged into.
//  - without one: where it is plugged, as /dev/serial/by-path names it:
//    "pci-0000:00:14.0-usb-0:1.4:1.2-port0". Two identical adapters, or the ports of one
//    adapter, are told apart by their socket and interface.
// Two devices with the same serial identity at once (cloned serial numbers) are told apart by
// their USB paths; see ComPortMap.h.
#include <string>
#include <vector>

namespace vesk {

struct SerialDevice {
  std::string name;              // kernel name: ttyUSB0
  std::string node;              // the device file: /dev/ttyUSB0 (under the root)
  std::string identity;          // the serial identity, else the path identity, else the name
  std::string pathIdentity;      // the USB path identity; "" for a built-in port
  std::string label;             // "USB serial: Acme Phone (ttyUSB0)"
  std::string usbId;             // "0403:6001"; "" for a built-in port
  bool usb = false;              // attached through USB
  bool hasSerialNumber = false;  // identity is the serial identity
  int fixedPort = 0;             // built-in ttyS<n-1> ports keep COM n; 0 for the others
  std::string sharedIdentity;    // set by ComPortMap: the serial identity another present
                                 // device has too (this one is then known by its path)
};

// "" normally; the folder that stands for / in tests.
std::string deviceRoot();

// The devices in kernel-name order.
std::vector<SerialDevice> findSerialDevices();

}  // namespace vesk
