/*
 * Answers what a COM number leads to and which numbers are in use, using the ports folder, the
 * serial devices found now and the saved number table. A link in the ports folder wins, then a
 * built-in port's own number, then a device numbered in the table, and /dev/ttyS<n-1> last.
 * resolveComPort only reads the saved table, while listComPorts may give out and save new numbers
 * through assignComNumbers. Both settle shared identities before looking numbers up, so devices
 * with cloned serial numbers are looked up under the same keys they were saved under.
 */
#include "ComPortMap.h"

#include <sys/stat.h>

#include <map>

#include "ComNumbers.h"
#include "SerialDevices.h"
#include "vesk/vplcomm.h"
#include "vesk/wire/PortsFolder.h"

namespace vesk {
namespace {

bool linkExists(const std::string& folder, int port) { return wire::hasLiveLink(folder, port); }

// A built-in port's fixed number comes first; otherwise the number is found in the table by
// identity. 0 means no number, and it never equals a port from 1 to VESK_MAX_PORTS.
int numberOf(const SerialDevice& device, const ComNumberTable& numbers) {
  if (device.fixedPort) return device.fixedPort;
  const auto it = numbers.find(device.identity);
  return it == numbers.end() ? 0 : it->second.number;
}

// COM1 is ttyS0, so port 3 gives deviceRoot() + "/dev/ttyS2".
std::string builtInDevice(int port) {
  return deviceRoot() + "/dev/ttyS" + std::to_string(port - 1);
}

// Without the kernel's device list (no sysfs), every /dev/ttyS file counts as a port.
bool sysfsListsDevices() {
  struct stat st;
  return stat((deviceRoot() + "/sys/class/tty").c_str(), &st) == 0;
}

// Devices that share a serial identity: the one at the path saved for it keeps it, the others
// take their path identity; all note the identity they share.
void settleSharedIdentities(std::vector<SerialDevice>& devices, const ComNumberTable& saved) {
  // Only USB devices with a serial number are grouped, and a group of one is left alone. For
  // example, two adapters report identity X and the table saved X at path "1-2": the adapter at
  // "1-2" keeps X and the other is known by its path. With no saved path, both are known by their
  // paths.
  std::map<std::string, std::vector<SerialDevice*>> byIdentity;
  for (SerialDevice& d : devices)
    if (d.usb && d.hasSerialNumber) byIdentity[d.identity].push_back(&d);
  for (auto& [identity, group] : byIdentity) {
    if (group.size() < 2) continue;
    const auto it = saved.find(identity);
    const std::string keeperPath = it == saved.end() ? "" : it->second.path;
    for (SerialDevice* d : group) {
      d->sharedIdentity = identity;
      if (keeperPath.empty() || d->pathIdentity != keeperPath) d->identity = d->pathIdentity;
    }
  }
}

// Devices with a fixed port are left out, so built-in ports never get a number in the table.
std::vector<SeenDevice> seenDevices(const std::vector<SerialDevice>& devices) {
  std::vector<SeenDevice> seen;
  for (const SerialDevice& d : devices)
    if (!d.fixedPort) seen.push_back({d.identity, d.pathIdentity});
  return seen;
}

ComPortInfo infoOf(const SerialDevice& d) {
  ComPortInfo info;
  info.device = d.node;
  info.label = d.label;
  info.usb = d.usb;
  info.kind = d.usb ? PortKind::Usb : PortKind::BuiltIn;
  info.identity = d.identity;
  info.usbPath = d.pathIdentity;
  info.usbId = d.usbId;
  info.sharedIdentity = d.sharedIdentity;
  return info;
}

}  // namespace

ComPortInfo resolveComPort(int port) {
  ComPortInfo info;
  if (linkExists(wire::portsFolder(), port)) {
    info.link = true;
    info.kind = PortKind::Link;
    info.device = wire::portDevice(port);
    info.usb = wire::portIsUsb(port);
    info.label = std::string(info.usb ? "Link (USB): " : "Link: ") + info.device;
    return info;
  }
  const auto numbers = loadComNumbers();
  auto devices = findSerialDevices();
  settleSharedIdentities(devices, numbers);
  // A built-in port keeps its own number even over a device given it earlier.
  for (int pass = 0; pass < 2; ++pass) {
    for (const SerialDevice& d : devices) {
      if ((pass == 0) != (d.fixedPort != 0) || numberOf(d, numbers) != port) continue;
      return infoOf(d);
    }
  }
  // Nothing matched, but the device path is still filled in for the description. The kind stays
  // None unless there is no sysfs and the ttyS file exists.
  info.device = builtInDevice(port);
  struct stat st;
  if (!sysfsListsDevices() && stat(info.device.c_str(), &st) == 0) info.kind = PortKind::BuiltIn;
  return info;
}

std::vector<int> listComPorts() {
  const std::string folder = wire::portsFolder();
  auto devices = findSerialDevices();
  // Indexed by COM number, with index 0 unused. Links and built-in ports are marked before
  // assigning, so a new device is never given their numbers.
  std::vector<bool> taken(VESK_MAX_PORTS + 1, false);
  for (int n = 1; n <= VESK_MAX_PORTS; ++n) taken[std::size_t(n)] = linkExists(folder, n);
  for (const SerialDevice& d : devices)
    if (d.fixedPort) taken[std::size_t(d.fixedPort)] = true;
  // Shared identities are settled before assigning, so cloned adapters are saved under their path
  // identities.
  settleSharedIdentities(devices, loadComNumbers());
  const auto numbers = assignComNumbers(seenDevices(devices), taken);

  // Only numbers held by devices present now are marked; table entries for unplugged devices are
  // not listed.
  std::vector<bool> present(VESK_MAX_PORTS + 1, false);
  for (const SerialDevice& d : devices)
    if (const int n = numberOf(d, numbers); n >= 1 && n <= VESK_MAX_PORTS)
      present[std::size_t(n)] = true;
  const bool sysfs = sysfsListsDevices();
  std::vector<int> ports;
  struct stat st;
  for (int n = 1; n <= VESK_MAX_PORTS; ++n)
    if (taken[std::size_t(n)] || present[std::size_t(n)] ||
        (!sysfs && stat(builtInDevice(n).c_str(), &st) == 0))
      ports.push_back(n);
  return ports;
}

bool anyUsbPort() {
  // Published ports are checked first, which can spare the device scan.
  if (wire::anyUsbPortPublished()) return true;
  for (const SerialDevice& d : findSerialDevices())
    if (d.usb) return true;
  return false;
}

}  // namespace vesk
