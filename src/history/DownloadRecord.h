#pragma once
// One download and one phone's group of downloads, as the history holds them. Text fields
// are fixed-width, zero-terminated buffers; anything longer is cut to fit, never overrun.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarrowby {

struct DownloadRecord {
  char filename[21] = {};  // at most 20 characters
  std::int32_t filesize = 0;
  char date[18] = {};  // at most 17 characters, kept as the server or the loader wrote it
};

struct PhoneHistory {
  char imei[16] = {};  // at most 15 characters
  // The group's downloads in the order received. Copies of a group share this list; the
  // history that made the group empties it when it drops the group.
  std::shared_ptr<std::vector<DownloadRecord>> downloads;
};

// Copies text into a fixed field: cut to the field's width (never splitting a UTF-8
// character), zero-filled after it.
void CopyField(char* field, std::size_t fieldSize, std::string_view text);
template <std::size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  CopyField(field, N, text);
}

// A fixed field's text, up to its terminator (or the field's end).
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}

// A record made from the server's texts or a local download.
DownloadRecord MakeDownloadRecord(std::string_view filename, std::int32_t filesize,
                                  std::string_view date);

// The date text of a local download: "05-Dec-2002 14:07" (day, English month, year, 24-hour
// time), 17 characters.
std::string FormatDownloadDate(const std::tm& localTime);

}  // namespace tarrowby
