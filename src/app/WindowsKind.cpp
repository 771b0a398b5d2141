/*
 * Sorts a version record into a WindowsKind by platform family, then major and minor version, and
 * gives a fixed record for the running system.
 */
#include "WindowsKind.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tarrowby {
namespace {

bool servicePackHasC(const VersionRecord& v) {
  // The text may lack a terminator, so the search for 'C' stops at the first zero byte or the
  // array's end, whichever comes first; case does not matter.
  const char* end = static_cast<const char*>(std::memchr(v.servicePack, 0, sizeof v.servicePack));
  if (!end) end = v.servicePack + sizeof v.servicePack;
  return std::any_of(v.servicePack, end,
                     [](char c) { return std::toupper(static_cast<unsigned char>(c)) == 'C'; });
}

}  // namespace

int GetWindowsKind(const VersionRecord& v) {
  if (v.platformId == 2) {
    if (v.majorVersion == 4) return kWindowsNT4;
    if (v.majorVersion == 5 && v.minorVersion == 0) return kWindows2000;
    if (v.majorVersion == 5 && v.minorVersion == 1) return kWindowsXP;
    return kWindowsUnknown;
  }
  if (v.platformId == 1) {
    if (v.minorVersion == 0) return kWindows95;
    if (v.minorVersion == 10) return servicePackHasC(v) ? kWindows98 : kWindows98SE;
    if (v.minorVersion == 90) return kWindowsMe;
  }
  return kWindowsUnknown;
}

VersionRecord RunningSystemVersion() {
  VersionRecord v;
  v.platformId = 2;
  v.majorVersion = 5;
  v.minorVersion = 1;
  v.buildNumber = 2600;
  return v;
}

}  // namespace tarrowby
