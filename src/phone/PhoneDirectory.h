#pragma once
// The phone's directory as the request channel returns it: records of L + 8 bytes with no
// header and no terminator. One record: 2 bytes not read, L, L-1 name bytes, the state
// character, 1 byte not read, the size as 4 bytes, most significant first.
#include <cstdint>
#include <string>
#include <vector>

#include "phone/DirectoryList.h"

namespace tarrowby {

struct DirectoryRow {
  std::string text;      // name followed by the state suffix
  std::string sizeText;  // "%6.2f KBytes"
  int itemData = 0;      // the row number
};

// Parses whole records only: a record with L = 0, or one that would run past the buffer's
// end, ends the parse after the last whole record. Names stop at a zero byte.
void ParseDirectory(const std::uint8_t* buffer, std::uint32_t length,
                    std::vector<DirectoryRow>& rows);

// A size in bytes as kilobytes with two decimals, right-aligned in six characters; a size that
// would show as 0.00 shows as 0.01.
std::string SizeText(std::uint32_t bytes);

// The suffix for a state character; empty for a character without one.
std::string StateSuffix(char state);

// Replaces the rows of a directory list with these.
void FillDirectoryList(DirectoryList& list, const std::vector<DirectoryRow>& rows);

}  // namespace tarrowby
