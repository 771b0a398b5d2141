/*
 * Parses what the guest's serial-port programs print, with each command run through
 * KernelGuest::run. listPorts reads fixed-column lines and listDevices reads tab-separated lines.
 * portOf and deviceOf look up an entry by its /dev path, and usbPathOf walks the guest's sysfs. A
 * line of the wrong shape adds a non-fatal gtest failure and is skipped, so the test still sees
 * every well-formed entry.
 */
#include "GuestPorts.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarrowby::test {
namespace {

// Single-quotes text for the guest's sh, turning each embedded quote into '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string asUser(const std::string& user, const std::string& command) {
  // -s /bin/sh gives the command a shell whatever the user's login shell is, and the whole command
  // reaches -c as one argument.
  return "su -s /bin/sh " + user + " -c " + quoted(command);
}

std::vector<ListedPort> listPorts(KernelGuest& guest, const std::string& user) {
  const std::string command = "tarrowby-phonectl ports";
  const GuestResult r = guest.run(user.empty() ? command : asUser(user, command));
  EXPECT_EQ(r.status, 0) << r.output;
  // "COM3   free             /dev/ttyUSB0  USB serial: FTDI FT232R (ttyUSB0)"
  std::vector<ListedPort> ports;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind at position 0 is a prefix test; a line shorter than 24 characters cannot reach the
    // device column, which starts at offset 24.
    if (line.rfind("COM", 0) != 0 || line.size() < 24) {
      ADD_FAILURE() << "not a port line: " << line << "\n" << r.output;
      continue;
    }
    ListedPort p;
    // atoi stops at the first non-digit, so "COM12  free" gives 12.
    p.number = std::atoi(line.c_str() + 3);
    p.state = line.substr(7, 16);
    while (!p.state.empty() && p.state.back() == ' ') p.state.pop_back();
    const std::string rest = line.substr(24);
    // Device and label are split at the first two-space gap; with no gap the whole rest is the
    // device and the label stays empty.
    const auto gap = rest.find("  ");
    p.device = rest.substr(0, gap);
    if (gap != std::string::npos) p.label = rest.substr(gap + 2);
    ports.push_back(p);
  }
  return ports;
}

const ListedPort* portOf(const std::vector<ListedPort>& ports, const std::string& device) {
  for (const ListedPort& p : ports)
    if (p.device == device) return &p;
  return nullptr;
}

std::vector<ListedDevice> listDevices(KernelGuest& guest, const std::string& arguments) {
  // Progress goes to standard error on a terminal, as the guest's command line is.
  const GuestResult r = guest.run("tarrowby-cli devices " + arguments + " 2>/run/devices.err");
  EXPECT_EQ(r.status, 0) << r.output << guest.run("cat /run/devices.err").output;
  // "COM3\tusb\t/dev/ttyUSB0\tphone\tusbId=0403:6001\tusbPath=...\timei=...": tab-separated,
  // four columns, then name=value fields.
  std::vector<ListedDevice> devices;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> columns;
    std::istringstream cells(line);
    // Columns stay in position because an empty cell between two adjacent tabs is kept as an empty
    // string.
    for (std::string cell; std::getline(cells, cell, '\t');) columns.push_back(cell);
    if (columns.size() < 4 || columns[0].rfind("COM", 0) != 0) {
      ADD_FAILURE() << "not a device line: " << line << "\n" << r.output;
      continue;
    }
    ListedDevice d;
    d.number = std::atoi(columns[0].c_str() + 3);
    d.kind = columns[1];
    d.device = columns[2];
    d.state = columns[3];
    for (std::size_t i = 4; i < columns.size(); ++i) {
      const auto equals = columns[i].find('=');
      // A field without '=' is ignored; a name given twice keeps its last value.
      if (equals != std::string::npos)
        d.fields[columns[i].substr(0, equals)] = columns[i].substr(equals + 1);
    }
    devices.push_back(d);
  }
  return devices;
}

const ListedDevice* deviceOf(const std::vector<ListedDevice>& devices, const std::string& device) {
  for (const ListedDevice& d : devices)
    if (d.device == device) return &d;
  return nullptr;
}

std::string usbPathOf(KernelGuest& guest, const std::string& tty) {
  // Up from the tty's device to the USB device, the folder that has idVendor:
  // /sys/devices/pci0000:00/0000:00:03.0/usb1/1-2 for ttyUSB0 at 1-2/1-2:1.0/ttyUSB0.
  const GuestResult r = guest.run("d=$(readlink -f /sys/class/tty/" + tty +
                                  "/device); while [ ! -e $d/idVendor ] && [ $d != / ]; do "
                                  "d=$(dirname $d); done; basename $d");
  EXPECT_EQ(r.status, 0) << r.output;
  // run ends every output line with a newline, which would otherwise stay on the path.
  std::string path = r.output;
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

}  // namespace tarrowby::test
