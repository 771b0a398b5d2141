#include "devserver/store/AuditTrail.h"

#include <ctime>

namespace tarrowby::devserver {

std::string isoTime(std::int64_t seconds) {
  // A lock-out that lasts until it is lifted by hand ends at the largest time there is.
  constexpr std::int64_t kLastSecond = 253402300799;  // 9999-12-31T23:59:59Z
  if (seconds > kLastSecond) seconds = kLastSecond;
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

namespace {

// The digits at text[at..at+count) as a number within [low, high].
bool digits(std::string_view text, std::size_t at, std::size_t count, int low, int high,
            int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return value >= low && value <= high;
}

}  // namespace

bool parseIsoTime(std::string_view text, std::int64_t& seconds) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  std::tm utc{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(text, 0, 4, 1970, 9999, year) || text.size() < 10 || text[4] != '-' ||
      !digits(text, 5, 2, 1, 12, month) || text[7] != '-' || !digits(text, 8, 2, 1, 31, day)) {
    return false;
  }
  if (text.size() > 10) {
    if ((text[10] != 'T' && text[10] != ' ') || !digits(text, 11, 2, 0, 23, hour) ||
        text.size() < 16 || text[13] != ':' || !digits(text, 14, 2, 0, 59, minute)) {
      return false;
    }
    if (text.size() > 16 &&
        (text.size() != 19 || text[16] != ':' || !digits(text, 17, 2, 0, 60, second))) {
      return false;
    }
  }
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  std::time_t time = timegm(&utc);
  // timegm moves a day past the month's end into the next month: refused.
  if (utc.tm_mday != day) return false;
  seconds = static_cast<std::int64_t>(time);
  return true;
}

}  // namespace tarrowby::devserver
