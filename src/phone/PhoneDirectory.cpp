/*
 * Turns the raw directory buffer into display rows and puts them into a DirectoryList.
 * ParseDirectory walks the records and builds each row's text from the name and StateSuffix, and
 * its size column from SizeText. FillDirectoryList then replaces the list's rows with these.
 */
#include "PhoneDirectory.h"

#include <cstdio>

#include "common/StringTable.h"

namespace tarrowby {
namespace {

std::string formatKilobytes(double kilobytes) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, text(IDS_SIZE_FORMAT), kilobytes);
  return buffer;
}

}  // namespace

std::string StateSuffix(char state) {
  switch (state) {
    case 'I':
      return text(IDS_STATE_INSTALLED);
    case 'N':
      return text(IDS_STATE_UNINSTALLED);
    case 'U':
      return text(IDS_STATE_UPDATE);
    default:
      return {};
  }
}

std::string SizeText(std::uint32_t bytes) {
  // Example: 5 bytes is about 0.0049 KB, which two decimals show as 0.00, so 0.01 is shown
  // instead.
  const std::string shown = formatKilobytes(bytes / 1024.0);
  // A file of a few bytes would read as empty; it shows as the least size instead.
  if (shown == formatKilobytes(0.0)) return formatKilobytes(0.01);
  return shown;
}

void ParseDirectory(const std::uint8_t* buffer, std::uint32_t length,
                    std::vector<DirectoryRow>& rows) {
  rows.clear();
  // 64-bit so that pos + l + 8 cannot wrap.
  std::uint64_t pos = 0;
  while (pos < length) {
    if (pos + 3 > length) break;  // not even the length byte
    const std::uint32_t l = buffer[pos + 2];
    // L = 0 would make l - 1 wrap below. Example L = 5: name at pos+3..6, state at pos+7, size at
    // pos+9..12, next record at pos+13.
    if (l == 0 || pos + l + 8 > length) break;
    const std::uint8_t* name = buffer + pos + 3;
    std::size_t nameLength = 0;
    while (nameLength < l - 1 && name[nameLength] != 0) ++nameLength;
    const char state = static_cast<char>(name[l - 1]);
    const std::uint8_t* size = name + l + 1;
    const std::uint32_t bytes = (std::uint32_t{size[0]} << 24) | (std::uint32_t{size[1]} << 16) |
                                (std::uint32_t{size[2]} << 8) | std::uint32_t{size[3]};
    DirectoryRow row;
    row.text = std::string(reinterpret_cast<const char*>(name), nameLength) + StateSuffix(state);
    row.sizeText = SizeText(bytes);
    row.itemData = static_cast<int>(rows.size());
    rows.push_back(std::move(row));
    pos += l + 8;
  }
}

void FillDirectoryList(DirectoryList& list, const std::vector<DirectoryRow>& rows) {
  list.deleteAllRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i);
    list.insertRow(row, rows[i].text, rows[i].itemData);
    list.setSizeText(row, rows[i].sizeText);
  }
}

}  // namespace tarrowby
