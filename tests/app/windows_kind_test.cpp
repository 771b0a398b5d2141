// The Windows-kind table, and which kinds the preferences accept USB on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/WindowsKind.h"
#include "prefs/PrefsForm.h"

using namespace tarrowby;

namespace {

// Builds a record with only the platform, major, minor and service pack set; strncpy copies at
// most one byte less than the field's size, so the text is cut short if it is longer.
VersionRecord record(std::uint32_t platform, std::uint32_t major, std::uint32_t minor,
                     const char* servicePack = "") {
  VersionRecord v;
  v.platformId = platform;
  v.majorVersion = major;
  v.minorVersion = minor;
  std::strncpy(v.servicePack, servicePack, sizeof v.servicePack - 1);
  return v;
}

TEST(WindowsKind, FollowsTheVersionTable) {
  struct Case {
    std::uint32_t platform, major, minor;
    const char* sp;
    int kind;
  };
  // Platform 2 rows pick the kind by major and minor version; platform 1 rows pick it by minor
  // version and, for minor 10, by the service pack's letter.
  const Case cases[] = {
      {2, 4, 0, "Service Pack 6", kWindowsNT4},
      {2, 4, 9, "", kWindowsNT4},
      {2, 5, 0, "Service Pack 4", kWindows2000},
      {2, 5, 1, "Service Pack 2", kWindowsXP},
      {2, 5, 2, "", kWindowsUnknown},
      {2, 6, 0, "", kWindowsUnknown},
      {2, 3, 51, "", kWindowsUnknown},
      {1, 4, 0, "", kWindows95},
      {1, 4, 0, " C", kWindows95},
      {1, 4, 10, " A ", kWindows98SE},
      {1, 4, 10, "", kWindows98SE},
      {1, 4, 10, " C ", kWindows98},
      {1, 4, 10, "c", kWindows98},   // compared after conversion to upper case
      {1, 9, 10, "", kWindows98SE},  // the 9x rows look at the minor version only
      {1, 4, 90, "", kWindowsMe},
      {1, 4, 3, "", kWindowsUnknown},
      {0, 3, 10, "", kWindowsUnknown},
      {3, 5, 1, "", kWindowsUnknown},
  };
  for (const auto& c : cases) {
    // A failing row prints its platform, version and quoted service pack so the case can be found.
    EXPECT_EQ(GetWindowsKind(record(c.platform, c.major, c.minor, c.sp)), c.kind)
        << c.platform << " " << c.major << "." << c.minor << " \"" << c.sp << "\"";
  }
}

TEST(WindowsKind, ServicePackTextEndsAtItsZeroOrItsLastByte) {
  VersionRecord afterZero = record(1, 4, 10, "A");
  afterZero.servicePack[5] = 'C';  // beyond the terminator: not part of the text
  EXPECT_EQ(GetWindowsKind(afterZero), kWindows98SE);

  VersionRecord full = record(1, 4, 10);
  // With no zero byte, the whole field is read as the text.
  std::memset(full.servicePack, 'A', sizeof full.servicePack);  // no terminator at all
  EXPECT_EQ(GetWindowsKind(full), kWindows98SE);
  // Only the final byte changes, from 'A' to 'C', yet the kind moves to Windows 98, so that last
  // byte is read.
  full.servicePack[sizeof full.servicePack - 1] = 'C';
  EXPECT_EQ(GetWindowsKind(full), kWindows98);
}

TEST(WindowsKind, UsbIsOfferedOnTheSupportedKindsAndOnThisPlatform) {
  // Each value from 0 through 8 is tried, and USB is expected only for the four kinds named.
  for (int kind = 0; kind <= 8; ++kind) {
    bool expected =
        kind == kWindows98SE || kind == kWindows2000 || kind == kWindowsMe || kind == kWindowsXP;
    EXPECT_EQ(UsbAllowedOnWindowsKind(kind), expected) << kind;
  }
  VersionRecord running = RunningSystemVersion();
  // The running system's record must carry 148 in its size field and map to a kind that allows
  // USB.
  EXPECT_EQ(running.size, 148u);
  EXPECT_TRUE(UsbAllowedOnWindowsKind(GetWindowsKind(running)));
}

}  // namespace
