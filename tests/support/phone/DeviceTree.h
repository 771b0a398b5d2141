#pragma once
// A machine's serial devices for tests: a folder shaped like / with sys/class/tty (the kernel's
// devices, their drivers and USB parents), dev/serial/by-id and dev, pointed at by
// $TARROWBY_DEVICE_ROOT for as long as the object lives. Devices are plugged in and pulled out
// as the kernel would show it; a device file may be a link to a real pseudo-terminal, so the
// device can be opened and spoken to.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/common/TempFolder.h"

namespace tarrowby::test {

struct UsbSerial {
  std::string name;  // kernel name: ttyUSB0, ttyACM0
  std::string vendor = "1a2b";
  std::string product = "3c4d";
  std::string serial;        // empty: the device has none
  std::string manufacturer;  // empty: none
  std::string productName;   // empty: none
  std::string byId;          // the /dev/serial/by-id name; empty: none
  std::string target;        // the device file's target (a pseudo-terminal); empty: a plain file
  int interface = 0;         // the USB interface the port hangs off (a multi-port adapter has
                             // one per port)
};

class DeviceTree {
 public:
  DeviceTree() : root_("tarrowby-devices") {
    setenv("TARROWBY_DEVICE_ROOT", root_.path().c_str(), 1);
    root_.folder("sys/class/tty");
    root_.folder("dev/serial/by-id");
    // Consoles and pseudo-terminals have no device behind them.
    const std::string virt = root_.folder("sys/devices/virtual/tty/tty0");
    link(virt, root_.path() + "/sys/class/tty/tty0");
  }
  ~DeviceTree() { unsetenv("TARROWBY_DEVICE_ROOT"); }
  DeviceTree(const DeviceTree&) = delete;
  DeviceTree& operator=(const DeviceTree&) = delete;

  const std::string& root() const { return root_.path(); }
  std::string node(const std::string& name) const { return root_.path() + "/dev/" + name; }

  // A USB serial device on USB socket `usbPort` (1-<usbPort>) of the controller 0000:00:14.0:
  // ttyUSB* through a usb-serial port, ttyACM* straight on its interface. A second port of the
  // same adapter is plugged at the same socket with another interface.
  void plugUsb(const UsbSerial& d, int usbPort) {
    const std::string usb =
        folder("sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(usbPort));
    std::error_code ec;
    for (const char* attribute : {"/serial", "/manufacturer", "/product"})
      std::filesystem::remove(usb + attribute, ec);
    write(usb + "/idVendor", d.vendor);
    write(usb + "/idProduct", d.product);
    if (!d.serial.empty()) write(usb + "/serial", d.serial);
    if (!d.manufacturer.empty()) write(usb + "/manufacturer", d.manufacturer);
    if (!d.productName.empty()) write(usb + "/product", d.productName);
    const std::string iface =
        folder(usb + "/1-" + std::to_string(usbPort) + ":1." + std::to_string(d.interface));
    char number[8];
    std::snprintf(number, sizeof number, "%02x", unsigned(d.interface));
    write(iface + "/bInterfaceNumber", number);
    const bool acm = d.name.rfind("ttyACM", 0) == 0;
    const std::string parent = acm ? iface : folder(iface + "/" + d.name);
    if (!acm) write(parent + "/port_number", "0");
    link(folder(acm ? "sys/bus/usb/drivers/cdc_acm" : "sys/bus/usb-serial/drivers/ftdi_sio"),
         parent + "/driver");
    plugTty(d.name, parent, d.target);
    if (!d.byId.empty()) link("../../" + d.name, root_.path() + "/dev/serial/by-id/" + d.byId);
  }

  // A built-in serial port (ttyS*) with its UART type (4: a 16550A). The kernel keeps
  // placeholder ports with a driver and type 0 (no UART found); a port without a driver has no
  // hardware either.
  void plugBuiltIn(const std::string& name, bool withDriver, const std::string& target = "",
                   int uartType = 4) {
    const std::string parent = folder("sys/devices/pnp0/00:0" + name.substr(4));
    if (withDriver) link(folder("sys/bus/pnp/drivers/serial"), parent + "/driver");
    plugTty(name, parent, target);
    write(parent + "/tty/" + name + "/type", std::to_string(uartType));
  }

  // Pulls a device out: its class entry, its by-id links and its device file go.
  void unplug(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path entry = root_.path() + "/sys/class/tty/" + name;
    const fs::path device = fs::canonical(entry, ec);
    fs::remove(entry, ec);
    if (!ec) fs::remove_all(device, ec);
    for (const auto& byId : fs::directory_iterator(root_.path() + "/dev/serial/by-id", ec))
      if (fs::read_symlink(byId.path(), ec).filename() == name) fs::remove(byId.path(), ec);
    fs::remove(node(name), ec);
  }

 private:
  std::string folder(const std::string& path) const {
    const std::string full = path.rfind(root_.path(), 0) == 0 ? path : root_.path() + "/" + path;
    std::filesystem::create_directories(full);
    return full;
  }
  static void write(const std::string& file, const std::string& text) {
    std::ofstream(file) << text << "\n";
  }
  static void link(const std::string& target, const std::string& at) {
    std::error_code ec;
    std::filesystem::remove(at, ec);
    std::filesystem::create_symlink(target, at);
  }
  // The tty's own folder under its parent, with its device link, its class entry and its file.
  void plugTty(const std::string& name, const std::string& parent, const std::string& target) {
    const std::string tty = folder(parent + "/tty/" + name);
    link(parent, tty + "/device");
    link(tty, root_.path() + "/sys/class/tty/" + name);
    if (target.empty())
      write(node(name), "");
    else
      link(target, node(name));
  }

  TempFolder root_;
};

}  // namespace tarrowby::test
