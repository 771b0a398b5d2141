#include "SerialDevices.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace vesk {
namespace {

// How far up from a tty device its USB device may sit (interface, port, device).
constexpr int kUsbSearchDepth = 6;

std::string readAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

// Kept to one token for the COM-number file: spaces and controls become '_'.
std::string oneToken(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '_';
  return text;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The /dev/serial/by-id names, by the kernel name they lead to.
std::map<std::string, std::string> byIdNames(const std::string& root) {
  std::map<std::string, std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root + "/dev/serial/by-id", ec)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(entry.path(), linkError);
    if (linkError) continue;
    names.emplace(target.filename().string(), entry.path().filename().string());
  }
  return names;
}

struct UsbAttributes {
  std::string vendor, product, serial, manufacturer, productName;
};

// Walks up from the tty's device to the USB device that carries idVendor.
bool findUsbDevice(const fs::path& device, UsbAttributes& usb) {
  std::error_code ec;
  fs::path dir = fs::canonical(device, ec);
  if (ec) return false;
  for (int up = 0; up < kUsbSearchDepth && dir.has_relative_path(); ++up, dir = dir.parent_path()) {
    if (!fs::exists(dir / "idVendor", ec)) continue;
    usb.vendor = readAttribute(dir / "idVendor");
    usb.product = readAttribute(dir / "idProduct");
    usb.serial = readAttribute(dir / "serial");
    usb.manufacturer = readAttribute(dir / "manufacturer");
    usb.productName = readAttribute(dir / "product");
    return true;
  }
  return false;
}

std::string usbName(const UsbAttributes& usb) {
  if (usb.productName.empty())
    return usb.manufacturer.empty() ? usb.vendor + ":" + usb.product : usb.manufacturer;
  if (usb.manufacturer.empty() || startsWith(usb.productName, usb.manufacturer))
    return usb.productName;
  return usb.manufacturer + " " + usb.productName;
}

}  // namespace

std::string deviceRoot() {
  const char* root = std::getenv("TARROWBY_DEVICE_ROOT");
  return root ? std::string(root) : std::string();
}

std::vector<SerialDevice> findSerialDevices() {
  const std::string root = deviceRoot();
  const auto byId = byIdNames(root);
  std::vector<SerialDevice> devices;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root + "/sys/class/tty", ec)) {
    const std::string name = entry.path().filename().string();
    const fs::path device = entry.path() / "device";
    std::error_code driverError;
    // Consoles and pseudo-terminals have no device; ports without hardware have no driver.
    if (!fs::exists(device / "driver", driverError)) continue;

    SerialDevice d;
    d.name = name;
    d.node = root + "/dev/" + name;
    UsbAttributes usb;
    d.usb = findUsbDevice(device, usb);
    if (const auto id = byId.find(name); id != byId.end())
      d.identity = oneToken(id->second);
    else if (d.usb)
      d.identity = oneToken("usb-" + usb.vendor + "-" + usb.product + "-" + usb.serial);
    else
      d.identity = oneToken(name);
    if (d.usb)
      d.label = "USB serial: " + usbName(usb) + " (" + name + ")";
    else
      d.label = "Serial port (" + name + ")";
    if (startsWith(name, "ttyS") && !d.usb) {
      char* end = nullptr;
      const long index = std::strtol(name.c_str() + 4, &end, 10);
      if (end && *end == '\0' && end != name.c_str() + 4 && index >= 0 && index < 100)
        d.fixedPort = int(index) + 1;
    }
    devices.push_back(std::move(d));
  }
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.name < b.name; });
  return devices;
}

}  // namespace vesk
