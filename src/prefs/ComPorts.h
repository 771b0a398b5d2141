#pragma once
// The serial ports that can be used, found once at start-up through the serial-port library.
#include <cstdint>
#include <vector>

#include "vesk/vesk_table.h"

namespace tarrowby {

// Registers with the serial-port library, lists its ports and keeps, in list order, the number
// of each port (identifier + 1) whose properties read without error and show it not in use;
// deregisters again.
// Nothing is reported on failure: an empty list is allowed.
std::vector<std::uint8_t> EnumerateComPorts(const VeskLibraryTable* libs);

}  // namespace tarrowby
