#include "ComPortMap.h"

#include <sys/stat.h>

#include "ComNumbers.h"
#include "SerialDevices.h"
#include "vesk/vplcomm.h"
#include "vesk/wire/PortsFolder.h"

namespace vesk {
namespace {

bool linkExists(const std::string& folder, int port) { return wire::hasLiveLink(folder, port); }

int numberOf(const SerialDevice& device, const std::map<std::string, int>& numbers) {
  if (device.fixedPort) return device.fixedPort;
  const auto it = numbers.find(device.identity);
  return it == numbers.end() ? 0 : it->second;
}

std::string builtInDevice(int port) {
  return deviceRoot() + "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace

ComPortInfo resolveComPort(int port) {
  ComPortInfo info;
  if (linkExists(wire::portsFolder(), port)) {
    info.link = true;
    info.device = wire::portDevice(port);
    info.usb = wire::portIsUsb(port);
    info.label = std::string(info.usb ? "Link (USB): " : "Link: ") + info.device;
    return info;
  }
  const auto numbers = loadComNumbers();
  const auto devices = findSerialDevices();
  // A built-in port keeps its own number even over a device given it earlier.
  for (int pass = 0; pass < 2; ++pass) {
    for (const SerialDevice& d : devices) {
      if ((pass == 0) != (d.fixedPort != 0) || numberOf(d, numbers) != port) continue;
      info.device = d.node;
      info.label = d.label;
      info.usb = d.usb;
      return info;
    }
  }
  info.device = builtInDevice(port);
  return info;
}

std::vector<int> listComPorts() {
  const std::string folder = wire::portsFolder();
  const auto devices = findSerialDevices();
  std::vector<bool> taken(VESK_MAX_PORTS + 1, false);
  std::vector<std::string> identities;
  for (int n = 1; n <= VESK_MAX_PORTS; ++n) taken[std::size_t(n)] = linkExists(folder, n);
  for (const SerialDevice& d : devices) {
    if (d.fixedPort)
      taken[std::size_t(d.fixedPort)] = true;
    else
      identities.push_back(d.identity);
  }
  const auto numbers = assignComNumbers(identities, taken);

  std::vector<bool> present(VESK_MAX_PORTS + 1, false);
  for (const SerialDevice& d : devices)
    if (const int n = numberOf(d, numbers); n >= 1 && n <= VESK_MAX_PORTS)
      present[std::size_t(n)] = true;
  std::vector<int> ports;
  struct stat st;
  for (int n = 1; n <= VESK_MAX_PORTS; ++n)
    if (taken[std::size_t(n)] || present[std::size_t(n)] ||
        stat(builtInDevice(n).c_str(), &st) == 0)
      ports.push_back(n);
  return ports;
}

bool anyUsbPort() {
  if (wire::anyUsbPortPublished()) return true;
  for (const SerialDevice& d : findSerialDevices())
    if (d.usb) return true;
  return false;
}

}  // namespace vesk
