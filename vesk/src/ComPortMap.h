#pragma once
// What COM port n is: a link in the ports folder (which wins), else the serial device given
// that number (see ComNumbers.h and SerialDevices.h), else /dev/ttyS<n-1>.
//
// Devices that share a serial identity (adapters with cloned serial numbers) are never merged:
// the one plugged where that identity was last seen keeps it and its number; every other one
// is known by its USB path, and all of them report the identity they share.
#include <string>
#include <vector>

namespace vesk {

enum class PortKind { None, Link, Usb, BuiltIn };

struct ComPortInfo {
  std::string device;  // the device file COM n opens
  std::string label;   // what it is, for the user; "" when nothing is known
  bool usb = false;    // USB-attached
  bool link = false;   // a link of the ports folder
  PortKind kind = PortKind::None;
  std::string identity;        // the device's identity; "" for a link or nothing
  std::string usbPath;         // the USB path identity; "" when not USB
  std::string usbId;           // "0403:6001"; "" when not a USB device
  std::string sharedIdentity;  // see above; "" normally
};

// Looks only; gives no numbers.
ComPortInfo resolveComPort(int port);

// The COM numbers 1..100 that lead somewhere (a link, or a device with hardware behind it),
// giving numbers to devices seen for the first time.
std::vector<int> listComPorts();

// True when some published port or found device is USB-attached.
bool anyUsbPort();

}  // namespace vesk
