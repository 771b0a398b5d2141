#pragma once
// The settings' place in the user's registry: one key, five 32-bit values.
#include <cstdint>
#include <vector>

#include "AppSettings.h"

namespace tarrowby {

// Reads the five values in the order COM port, baud code, phone type, USB, login policy. A key
// that cannot be opened gives all defaults, a value that cannot be read its default. The COM
// port is kept only when the whole stored number is one of usablePorts (else 1); the baud code
// is the stored value's low byte, unchecked.
AppSettings LoadSettings(const std::vector<std::uint8_t>& usablePorts);

// Opens the key for writing (creating it when missing) and writes the five values in the
// order above, stopping at the first failure; values written before a failure stay. 1 when all
// five were written, 0 otherwise.
int SaveSettings(const AppSettings& settings);

}  // namespace tarrowby
