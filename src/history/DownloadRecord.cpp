/*
 * Fills fixed, zero-terminated text fields from any text, builds a DownloadRecord from three
 * texts, and turns a local time into the record's date text.
 */
#include "DownloadRecord.h"

#include <cstdio>
#include <cstring>

namespace tarrowby {

void CopyField(char* field, std::size_t fieldSize, std::string_view text) {
  if (fieldSize == 0) return;
  // Leaves room for the terminator: a 21-byte field and a 25-byte text give n = 20.
  std::size_t n = text.size() < fieldSize - 1 ? text.size() : fieldSize - 1;
  if (n < text.size()) {
    // Cut before a UTF-8 continuation byte rather than leave half a character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, text.data(), n);
  // Zeroes the rest, terminator included, so no bytes of an older, longer text remain.
  std::memset(field + n, 0, fieldSize - n);
}

DownloadRecord MakeDownloadRecord(std::string_view filename, std::int32_t filesize,
                                  std::string_view date) {
  DownloadRecord record;
  CopyField(record.filename, filename);
  record.filesize = filesize;
  CopyField(record.date, date);
  return record;
}

std::string FormatDownloadDate(const std::tm& t) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* month = (t.tm_mon >= 0 && t.tm_mon < 12) ? kMonths[t.tm_mon] : "???";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d-%s-%04d %02d:%02d", t.tm_mday, month, t.tm_year + 1900,
                t.tm_hour, t.tm_min);
  return buffer;
}

}  // namespace tarrowby
