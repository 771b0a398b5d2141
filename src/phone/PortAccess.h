#pragma once
// The message for a phone port this user may not open: which port and device, the device's
// group and how to join it.
#include <string>

#include "vesk/vesk_table.h"

namespace tarrowby {

// The text of IDS_PORT_NO_PERMISSION for the port, its device, the device's group and the
// user. An unknown group is named "the device's group".
std::string PortPermissionText(int port, const std::string& device, const std::string& group,
                               const std::string& user);

// The same for COM port `port` as the libraries describe it, for the user running the program.
std::string PortPermissionMessage(const VeskLibraryTable& libs, int port);

}  // namespace tarrowby
