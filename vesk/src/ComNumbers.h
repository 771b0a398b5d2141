#pragma once
// The COM number each serial device was given, kept in the user's settings so a phone keeps
// its number across unplugging and restarts: $XDG_CONFIG_HOME/tarrowby/com-ports
// ($HOME/.config when unset), one "<number> <identity>" line per device.
#include <map>
#include <string>
#include <vector>

namespace vesk {

std::string comNumbersFile();

// Number by identity; empty when the file is missing or unreadable.
std::map<std::string, int> loadComNumbers();

// Adds the identities that have no number yet, each taking the lowest number that is neither
// held by another identity nor in `taken` (ports-folder links, built-in ports), and saves the
// file when something was added. Returns the whole mapping.
std::map<std::string, int> assignComNumbers(const std::vector<std::string>& identities,
                                            const std::vector<bool>& taken);

}  // namespace vesk
