// What a COM port is, for the user's lists and messages.
#include <grp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ComPortMap.h"
#include "vesk/vesk_ports.h"
#include "vesk/vplcomm.h"
#include "vesk/vusb.h"

namespace {

// Copies at most N - 1 bytes and always ends with a zero, so longer text is cut. With N = 8,
// "ttyUSB10" keeps its first 7 characters.
template <std::size_t N>
void copyCut(char (&field)[N], const std::string& text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The group lookup uses a fixed 4096-byte buffer. A failed lookup, an unknown gid or a buffer too
// small (getgrgid_r then returns an error) all give "".
std::string groupName(gid_t gid) {
  group entry;
  group* found = nullptr;
  std::vector<char> buffer(4096);
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return "";
  return entry.gr_name;
}

}  // namespace

extern "C" int32_t VeskDescribeSerialPort(uint32_t port, VeskPortDescription* description) {
  if (!description) return VUSB_ERR_APPLICATION;
  // Zeroed first, so every field is defined even when an invalid port makes the function return
  // early.
  std::memset(description, 0, sizeof *description);
  if (port < 1 || port > VESK_MAX_PORTS) return VUSB_ERR_INVALID_PORT;
  const vesk::ComPortInfo info = vesk::resolveComPort(int(port));
  copyCut(description->device, info.device);
  copyCut(description->label, info.label);
  description->usb = info.usb ? 1 : 0;
  description->kind = static_cast<uint32_t>(info.kind);
  copyCut(description->identity, info.identity);
  copyCut(description->usbPath, info.usbPath);
  copyCut(description->sharedIdentity, info.sharedIdentity);
  // usbId has the form "vendor:product" in hex, so "0403:6001" gives 0x0403 and 0x6001. Without a
  // colon, both values stay 0.
  if (const std::size_t colon = info.usbId.find(':'); colon != std::string::npos) {
    description->usbVendor =
        uint16_t(std::strtoul(info.usbId.substr(0, colon).c_str(), nullptr, 16));
    description->usbProduct =
        uint16_t(std::strtoul(info.usbId.substr(colon + 1).c_str(), nullptr, 16));
  }
  struct stat st;
  // present, the device numbers and the group are filled in only when the device file exists now.
  // The group is the file's owning group, named by its gid.
  if (stat(info.device.c_str(), &st) == 0) {
    description->present = 1;
    description->deviceNumber = st.st_rdev;
    description->inode = st.st_ino;
    copyCut(description->group, groupName(st.st_gid));
  }
  return VUSB_OK;
}
