/*
 * Builds the text for a phone serial port that the current user may not open. PortPermissionText
 * fills the numbered placeholders of the IDS_PORT_NO_PERMISSION pattern with the COM name, device,
 * group and user in that order. PortPermissionMessage first asks the library table to describe the
 * port and looks the user's name up by uid.
 */
#include "PortAccess.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "common/StringTable.h"

namespace tarrowby {
namespace {

// Replaces every %1 .. %9 by the matching value.
std::string fillIn(const std::string& pattern, const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Guarded so that a % as the last character is copied as it is.
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    // Only %1..%9 with a matching value are replaced: with four values, "%3" becomes the group,
    // while "%7" stays as written.
    if (pattern[i] == '%' && next >= '1' && next <= '9' &&
        std::size_t(next - '1') < values.size()) {
      out += values[std::size_t(next - '1')];
      // Skips the digit that was just consumed.
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string currentUser() {
  passwd entry;
  passwd* found = nullptr;
  // If 4096 bytes cannot hold the entry's strings, getpwuid_r fails and the fallback below is
  // used.
  std::vector<char> buffer(4096);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return entry.pw_name;
  return "$USER";
}

}  // namespace

std::string PortPermissionText(int port, const std::string& device, const std::string& group,
                               const std::string& user) {
  const std::string groupText = group.empty() ? "the device's group" : group;
  return fillIn(text(IDS_PORT_NO_PERMISSION),
                {"COM" + std::to_string(port), device, groupText, user});
}

std::string PortPermissionMessage(const VeskLibraryTable& libs, int port) {
  VeskPortDescription d{};
  // The describe entry is optional in the table; when it is absent, d keeps its zero-initialised
  // value.
  if (libs.VeskDescribeSerialPort) libs.VeskDescribeSerialPort(std::uint32_t(port), &d);
  return PortPermissionText(port, d.device, d.group, currentUser());
}

}  // namespace tarrowby
