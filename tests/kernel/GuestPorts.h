#pragma once
// What the guest's programs make of its serial devices: the COM ports tarrowby-phonectl
// lists, and where a device sits on the guest's USB.
#include <map>
#include <string>
#include <vector>

#include "KernelGuest.h"

namespace tarrowby::test {

struct ListedPort {
  int number = 0;      // n of COMn
  std::string state;   // "free", "in use", "no permission", "cannot be opened"
  std::string device;  // /dev/ttyUSB0
  std::string label;   // "USB serial: ... (ttyUSB0)"
};

// `tarrowby-phonectl ports` in the guest (as `user` when not empty); fails the test when it
// does not end well.
std::vector<ListedPort> listPorts(KernelGuest& guest, const std::string& user = "");

// The port listed for a device; nullptr when none is.
const ListedPort* portOf(const std::vector<ListedPort>& ports, const std::string& device);

struct ListedDevice {
  int number = 0;                             // n of COMn
  std::string kind;                           // "usb", "link", "built-in"
  std::string device;                         // /dev/ttyUSB0
  std::string state;                          // "phone", "no-phone", "busy", ...
  std::map<std::string, std::string> fields;  // usbId, usbPath, identity, imei, model, ...
};

// `tarrowby-cli devices` in the guest; fails the test when it does not end well.
std::vector<ListedDevice> listDevices(KernelGuest& guest, const std::string& arguments = "");

// The entry listed for a device; nullptr when none is.
const ListedDevice* deviceOf(const std::vector<ListedDevice>& devices, const std::string& device);

// The USB path of a tty device of the guest ("1-2" for ttyUSB0 on the controller's port 2).
std::string usbPathOf(KernelGuest& guest, const std::string& tty);

// Runs a command line as `user` in the guest, through su.
std::string asUser(const std::string& user, const std::string& command);

}  // namespace tarrowby::test
