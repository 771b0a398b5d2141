#pragma once
// The settings a command-line run uses: the window's machine settings (SITE_URL, CA_FILE) and
// user settings (COM port, baud rate, USB), each overridden by its option, and the phones'
// ports: the --port list; the links and USB devices not held by another program (--all-ports,
// --phone; devices lists held ones too), see PhonePorts.h; or the user's COM port.
#include <string>
#include <vector>

#include "CliOptions.h"

namespace tarrowby {

struct RunSettings {
  std::string siteUrl;  // empty when neither the settings nor the options name a server
  std::string caFile;
  std::vector<int> ports;
  int baudCode = 5;
  int usb = 0;
};

RunSettings ResolveSettings(const CliOptions& options);

}  // namespace tarrowby
