#pragma once
// What COM port n is: a link in the ports folder (which wins), else the serial device given
// that number (see ComNumbers.h and SerialDevices.h), else /dev/ttyS<n-1>.
#include <string>
#include <vector>

namespace vesk {

struct ComPortInfo {
  std::string device;  // the device file COM n opens
  std::string label;   // what it is, for the user; "" when nothing is known
  bool usb = false;    // USB-attached
  bool link = false;   // a link of the ports folder
};

// Looks only; gives no numbers.
ComPortInfo resolveComPort(int port);

// The COM numbers 1..100 that lead somewhere (a link, a device, or an existing /dev/ttyS<n-1>),
// giving numbers to devices seen for the first time.
std::vector<int> listComPorts();

// True when some published port or found device is USB-attached.
bool anyUsbPort();

}  // namespace vesk
