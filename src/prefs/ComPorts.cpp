#include "ComPorts.h"

#include <algorithm>
#include <array>

namespace tarrowby {

std::vector<std::uint8_t> EnumerateComPorts(const VeskLibraryTable* libs) {
  std::vector<std::uint8_t> ports;
  if (!libs || !libs->VeskRegisterApp || !libs->VeskEnumerateSerialPorts ||
      !libs->VeskGetSerialPortProperties || !libs->VeskDeRegisterApp)
    return ports;

  VeskAppRegistration registration{};
  registration.window = 0;  // the desktop window
  registration.one = 1;
  libs->VeskRegisterApp(&registration);

  std::uint32_t count = 0;
  std::array<std::uint32_t, VESK_MAX_PORTS> ids{};
  libs->VeskEnumerateSerialPorts(registration.appId, &count, ids.data());
  // The array holds at most 100 identifiers whatever count says.
  count = std::min<std::uint32_t>(count, VESK_MAX_PORTS);

  // Identifier n stands for COM n + 1. The list may leave ports out (only those present are
  // listed), so each position is asked about by the identifier it holds.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t id = ids[i];
    if (id >= 255) continue;  // beyond what a port number byte can hold
    std::uint32_t inUse = 1;
    const std::int32_t code = libs->VeskGetSerialPortProperties(registration.appId, id, &inUse);
    if ((code == 0 && inUse == 0) || code == VESK_ERR_PORT_PERMISSION)
      ports.push_back(static_cast<std::uint8_t>(id + 1));
  }
  libs->VeskDeRegisterApp(registration.appId);
  return ports;
}

std::vector<std::uint8_t> WithPortsKept(std::vector<std::uint8_t> listed,
                                        const std::vector<int>& keep) {
  for (int port : keep) {
    if (port < 1 || port > 255) continue;
    const auto number = static_cast<std::uint8_t>(port);
    if (std::find(listed.begin(), listed.end(), number) != listed.end()) continue;
    const auto at =
        std::find_if(listed.begin(), listed.end(), [number](std::uint8_t p) { return p > number; });
    listed.insert(at, number);
  }
  return listed;
}

std::string ComPortLabel(const VeskLibraryTable* libs, int port) {
  std::string label = "COM" + std::to_string(port);
  VeskPortDescription d{};
  if (libs && libs->VeskDescribeSerialPort &&
      libs->VeskDescribeSerialPort(std::uint32_t(port), &d) == 0 && d.label[0] != '\0')
    label += std::string(" \u2014 ") + d.label;
  return label;
}

}  // namespace tarrowby
