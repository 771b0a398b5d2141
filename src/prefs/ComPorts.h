#pragma once
// The serial ports that can be used, found once at start-up through the serial-port library.
#include <cstdint>
#include <string>
#include <vector>

#include "vesk/vesk_table.h"

namespace tarrowby {

// Registers with the serial-port library, lists its ports and keeps, in list order, the number
// of each port (identifier + 1) whose properties read without error and show it not in use, and
// of each port whose device this user may not open (connecting to it explains what to do);
// deregisters again.
// Nothing is reported on failure: an empty list is allowed.
std::vector<std::uint8_t> EnumerateComPorts(const VeskLibraryTable* libs);

// The listed ports with those to keep (1..255; others are ignored) added where their number
// places them, each once.
std::vector<std::uint8_t> WithPortsKept(std::vector<std::uint8_t> listed,
                                        const std::vector<int>& keep);

// The COM list's text for a port: "COM3 — USB serial: Acme Phone (ttyUSB0)", or "COM3" when
// the libraries know nothing more of it. Its "COM%d" start is what "Apply" stores.
std::string ComPortLabel(const VeskLibraryTable* libs, int port);

}  // namespace tarrowby
