#pragma once
// Which Windows the program runs on, from the system's version record. The preferences view
// offers USB only on some of them (UsbAllowedOnWindowsKind, src/prefs).
#include <cstdint>

namespace tarrowby {

// The version record as the system fills it (its size field set to 148).
struct VersionRecord {
  std::uint32_t size = 148;
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
  std::uint32_t buildNumber = 0;
  std::uint32_t platformId = 0;  // 1: the 9x family; 2: the NT family
  char servicePack[128] = {};    // zero-terminated within its 128 bytes, or not at all
};

enum WindowsKind : int {
  kWindowsUnknown = 0,
  kWindows95 = 1,
  kWindows98 = 2,    // 4.10 with a "C" in its service-pack text
  kWindows98SE = 3,  // 4.10 otherwise
  kWindowsNT4 = 4,
  kWindows2000 = 5,
  kWindowsMe = 6,
  kWindowsXP = 7,
};

int GetWindowsKind(const VersionRecord& version);

// The record of the running system. On Linux the platform counts as supported for USB: the
// record is that of Windows XP (NT family, 5.1).
VersionRecord RunningSystemVersion();

}  // namespace tarrowby
