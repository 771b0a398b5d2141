/*
 * Lists the machine's serial ports from /sys/class/tty under deviceRoot() and returns them sorted
 * by kernel name. Entries without a driver are skipped, and so are built-in UARTs whose type is 0.
 * For a USB-attached tty, findUsbPlace walks up its sysfs path and fills a UsbPlace with the
 * interface, the USB device's attributes and the host controller. The serial identity, path
 * identity and label are built from that UsbPlace. A built-in ttyS port gets a fixed COM number
 * one above its index, and every identity goes through oneToken.
 */
#include "SerialDevices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vesk {
namespace {

// How far up from a tty device its USB device and host controller may sit (port, interface,
// device, hubs, root hub).
constexpr int kUsbSearchDepth = 12;

// Reads only the first line of a sysfs attribute and strips trailing newlines, carriage returns
// and spaces. A missing or unreadable file gives "".
std::string readAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

// Uses the error_code overload, so a path that cannot be checked counts as absent instead of
// throwing.
bool hasAttribute(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec);
}

// Kept to one token for the COM-number file: spaces and controls become '_'.
std::string oneToken(std::string text) {
  // Any byte up to space (0x20), and DEL, becomes '_', so "Acme Phone" gives "Acme_Phone". The
  // unsigned cast keeps bytes above 0x7f from comparing as negative and being replaced.
  for (char& c : text)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '_';
  return text;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  // rfind starting at position 0 can only match at the very start.
  return text.rfind(prefix, 0) == 0;
}

bool isPciName(const std::string& name) {
  // 0000:00:14.0
  if (name.size() != 12 || name[4] != ':' || name[7] != ':' || name[10] != '.') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u})
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Filled by findUsbPlace. A field the walk never reaches keeps its default: "" for strings, 0 for
// the interface number and -1 for the port number.
struct UsbPlace {
  std::string vendor, product, serial, manufacturer, productName;
  std::string interfaceName;  // 1-1.4:1.2
  int interfaceNumber = 0;
  int portNumber = -1;     // a usb-serial port's number on its interface; -1 for others
  std::string controller;  // pci-0000:00:14.0
};

// Walks up from the tty's device to its interface, its USB device (the one with idVendor) and
// the host controller above its root hub.
bool findUsbPlace(const fs::path& device, UsbPlace& usb) {
  std::error_code ec;
  const fs::path start = fs::canonical(device, ec);
  if (ec) return false;
  bool found = false;
  fs::path dir = start;
  // Stops at the filesystem root or after kUsbSearchDepth steps up, whichever comes first.
  for (int up = 0; up < kUsbSearchDepth && dir.has_relative_path(); ++up, dir = dir.parent_path()) {
    const std::string name = dir.filename().string();
    // Only the first directory upward whose name holds ':' and that has bInterfaceNumber is taken
    // as the interface.
    if (usb.interfaceName.empty() && name.find(':') != std::string::npos &&
        hasAttribute(dir / "bInterfaceNumber")) {
      usb.interfaceName = name;
      usb.interfaceNumber =
          int(std::strtol(readAttribute(dir / "bInterfaceNumber").c_str(), nullptr, 16));
      // If the tty sits below its interface (a usb-serial port), its port_number is used, or 0
      // when there is none. If the tty device is the interface itself, portNumber stays -1 and no
      // "-port" suffix is added.
      if (dir != start && hasAttribute(start / "port_number"))
        usb.portNumber = std::atoi(readAttribute(start / "port_number").c_str());
      else if (dir != start)
        usb.portNumber = 0;
    }
    // The first ancestor with idVendor is the USB device. Hubs further up also have idVendor, but
    // found keeps them from overwriting it.
    if (!found && hasAttribute(dir / "idVendor")) {
      found = true;
      usb.vendor = readAttribute(dir / "idVendor");
      usb.product = readAttribute(dir / "idProduct");
      usb.serial = readAttribute(dir / "serial");
      usb.manufacturer = readAttribute(dir / "manufacturer");
      usb.productName = readAttribute(dir / "product");
    }
    // A root hub is named "usb" plus digits, such as usb1, and its parent is the controller.
    // "0000:00:14.0" gives "pci-0000:00:14.0"; any other name gives "platform-" plus that name.
    if (found && startsWith(name, "usb") && name.size() > 3 &&
        std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const std::string parent = dir.parent_path().filename().string();
      usb.controller = (isPciName(parent) ? "pci-" : "platform-") + parent;
      break;
    }
  }
  // Returns true once a USB device is found, even if no root hub was reached; controller then
  // stays "".
  return found;
}

// Manufacturer "Acme" with product "Acme Phone" gives "Acme Phone", and with product "Phone" gives
// "Acme Phone". With no product name it gives the manufacturer, else "vendor:product".
std::string usbName(const UsbPlace& usb) {
  if (usb.productName.empty())
    return usb.manufacturer.empty() ? usb.vendor + ":" + usb.product : usb.manufacturer;
  if (usb.manufacturer.empty() || startsWith(usb.productName, usb.manufacturer))
    return usb.productName;
  return usb.manufacturer + " " + usb.productName;
}

std::string portSuffix(const UsbPlace& usb) {
  return usb.portNumber >= 0 ? "-port" + std::to_string(usb.portNumber) : "";
}

// "usb-0403_6011_FT1234-if02-port0"
std::string serialIdentity(const UsbPlace& usb) {
  char interface[8];
  // The interface number is masked to one byte and printed as two lowercase hex digits, so 2 gives
  // "02" and 10 gives "0a".
  std::snprintf(interface, sizeof interface, "%02x", unsigned(usb.interfaceNumber & 0xff));
  return oneToken("usb-" + usb.vendor + "_" + usb.product + "_" + usb.serial + "-if" + interface +
                  portSuffix(usb));
}

// "pci-0000:00:14.0-usb-0:1.4:1.2-port0", as /dev/serial/by-path names the socket.
std::string pathIdentity(const UsbPlace& usb, const std::string& name) {
  // "1-1.4:1.2" keeps "1.4:1.2" after its first dash. With no dash the tty name is used. With no
  // controller the name starts "usb-0:".
  const std::size_t dash = usb.interfaceName.find('-');
  if (dash == std::string::npos) return oneToken("usb-" + name);
  const std::string controller = usb.controller.empty() ? "usb" : usb.controller + "-usb";
  return oneToken(controller + "-0:" + usb.interfaceName.substr(dash + 1) + portSuffix(usb));
}

// A built-in UART the kernel keeps a port for without hardware: its type is 0 (unknown).
bool placeholderUart(const fs::path& classEntry) {
  const fs::path type = classEntry / "type";
  return hasAttribute(type) && readAttribute(type) == "0";
}

}  // namespace

std::string deviceRoot() {
  // Unset means "", so every path below starts at the real root.
  const char* root = std::getenv("TARROWBY_DEVICE_ROOT");
  return root ? std::string(root) : std::string();
}

std::vector<SerialDevice> findSerialDevices() {
  const std::string root = deviceRoot();
  std::vector<SerialDevice> devices;
  std::error_code ec;
  // With the error_code constructor, a missing /sys/class/tty gives no entries instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(root + "/sys/class/tty", ec)) {
    const std::string name = entry.path().filename().string();
    const fs::path device = entry.path() / "device";
    // Consoles and pseudo-terminals have no device; ports without hardware have no driver.
    if (!hasAttribute(device / "driver")) continue;

    SerialDevice d;
    d.name = name;
    d.node = root + "/dev/" + name;
    UsbPlace usb;
    d.usb = findUsbPlace(device, usb);
    // Only ports not found on USB are checked for the placeholder UART type.
    if (!d.usb && placeholderUart(entry.path())) continue;
    if (d.usb) {
      d.usbId = usb.vendor + ":" + usb.product;
      d.pathIdentity = pathIdentity(usb, name);
      d.hasSerialNumber = !usb.serial.empty();
      // A device without a serial number is known by where it is plugged.
      d.identity = d.hasSerialNumber ? serialIdentity(usb) : d.pathIdentity;
      d.label = "USB serial: " + usbName(usb) + " (" + name + ")";
    } else {
      d.identity = oneToken(name);
      d.label = "Serial port (" + name + ")";
    }
    // "ttyS3" parses to 3 and gets COM 4. "ttyS" (no digits), "ttyS1a" (trailing text) and indexes
    // of 100 or more get no fixed port.
    if (startsWith(name, "ttyS") && !d.usb) {
      char* end = nullptr;
      const long index = std::strtol(name.c_str() + 4, &end, 10);
      if (end && *end == '\0' && end != name.c_str() + 4 && index >= 0 && index < 100)
        d.fixedPort = int(index) + 1;
    }
    devices.push_back(std::move(d));
  }
  // Plain string order, so "ttyS10" sorts before "ttyS2".
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.name < b.name; });
  return devices;
}

}  // namespace vesk
