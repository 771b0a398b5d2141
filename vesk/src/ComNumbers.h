#pragma once
// The COM number each serial device was given, kept in the user's settings so a phone keeps
// its number across unplugging and restarts: $XDG_CONFIG_HOME/tarrowby/com-ports
// ($HOME/.config when unset), one "<number> <identity> <last seen> <USB path>" line per device
// (the last two may be missing in older files).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vesk {

struct ComNumber {
  int number = 0;
  std::int64_t lastSeen = 0;  // seconds since the epoch, refreshed coarsely; 0: unknown
  std::string path;           // the USB path identity it was last seen at; "" unknown
};
// By identity.
using ComNumberTable = std::map<std::string, ComNumber>;

// A device present now: its identity and where it is plugged.
struct SeenDevice {
  std::string identity;
  std::string path;
};

std::string comNumbersFile();

// Empty when the file is missing or unreadable.
ComNumberTable loadComNumbers();

// Gives each seen device without a number the lowest number that is neither held by another
// identity nor in `taken` (ports-folder links, built-in ports). When every number is held, the
// number of the device not seen for the longest time is given back (a line on standard error
// says which). Notes when and where each seen device was seen, and saves the file when
// something changed. Returns the whole table.
ComNumberTable assignComNumbers(const std::vector<SeenDevice>& seen,
                                const std::vector<bool>& taken);

}  // namespace vesk
