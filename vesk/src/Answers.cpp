/*
 * Validates the phone's answers by their shape only. The directory walk jumps from record to
 * record using the length byte at offset 2. The device-information check splits the text at '@'
 * into eight fields and range-checks the first four as numbers.
 */
#include "Answers.h"

namespace vesk {

bool isValidDirectory(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  while (pos < size) {
    if (size - pos < 3) return false;
    const std::size_t l = data[pos + 2];
    // With L=5 a record spans 13 bytes. A record that runs past the end, or one with L=0 (a name
    // of -1 bytes), makes the whole buffer invalid.
    if (l == 0 || size - pos < l + 8) return false;
    pos += l + 8;
  }
  return true;
}

bool isValidDeviceInfo(const std::string& text) {
  if (text.size() > 1024) return false;
  std::size_t start = 0;
  for (int item = 0; item < 8; ++item) {
    const std::size_t at = text.find('@', start);
    const bool last = item == 7;
    // The first seven fields must end at an '@' and the eighth must not, so exactly seven '@'
    // pass.
    if (last != (at == std::string::npos)) return false;
    const std::string part = text.substr(start, last ? std::string::npos : at - start);
    if (part.empty() || part.find('\0') != std::string::npos) return false;
    if (item < 4) {
      // A decimal that fits a signed 32-bit integer, as the program scans it with %d.
      const bool negative = part[0] == '-';
      std::size_t i = negative ? 1 : 0;
      if (i == part.size() || part.size() - i > 10) return false;
      long long value = 0;
      for (; i < part.size(); ++i) {
        if (part[i] < '0' || part[i] > '9') return false;
        value = value * 10 + (part[i] - '0');
      }
      // Ten digits can reach 9999999999, so the limit is checked after the loop. "-2147483648"
      // passes and "2147483648" does not.
      if (value > (negative ? 2147483648LL : 2147483647LL)) return false;
    }
    start = at + 1;
  }
  return true;
}

}  // namespace vesk
