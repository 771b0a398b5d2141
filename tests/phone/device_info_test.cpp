// The device-information text, the channel settings text and the minimum software check.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "phone/DeviceInfo.h"

using namespace tarrowby;

namespace {

// A record whose counters and version slots hold marks, so a test sees what a parse wrote.
PhoneIdentity markedRecord() {
  PhoneIdentity id;
  id.clear();
  id.total_fdi = id.fdi_space = id.total_dav = id.dav_space = -7;
  setSlot(id.amp_version, "old-amp");
  setSlot(id.jam_version, "old-jam");
  setSlot(id.kvm_version, "old-kvm");
  setSlot(id.sw_ver, "old-sw");
  return id;
}

}  // namespace

TEST(ParseDeviceInfoText, ItemsGoToTheirFields) {
  struct Case {
    const char* text;
    int stored;
    std::int32_t totalFdi, fdiSpace, totalDav, davSpace;
    const char *amp, *jam, *kvm, *sw;
  };
  const Case cases[] = {
      {"1000@200@3000@400@A1@B2@C3@D4", 8, 1000, 200, 3000, 400, "A1", "B2", "C3", "D4"},
      // Items longer than their 10-byte slots are cut to nine characters.
      {"1@2@3@4@AMPVERSION-LONG@JAMVERSION-LONG@KVMVERSION-LONG@SWVERSION-LONG", 8, 1, 2, 3, 4,
       "AMPVERSIO", "JAMVERSIO", "KVMVERSIO", "SWVERSION"},
      {"1@2@3@4@123456789@b@c@d", 8, 1, 2, 3, 4, "123456789", "b", "c", "d"},
      // Blanks before a number are skipped; a sign is taken.
      {" -5@ 6@+7@8@x y@j@k@s", 8, -5, 6, 7, 8, "x y", "j", "k", "s"},
      // A parse stops at the first item that does not match; later fields keep their values.
      {"1@2@3", 3, 1, 2, 3, -7, "old-amp", "old-jam", "old-kvm", "old-sw"},
      {"1@2@3@4@@B@C@D", 4, 1, 2, 3, 4, "old-amp", "old-jam", "old-kvm", "old-sw"},
      {"1@2@3@4@A@B@C", 7, 1, 2, 3, 4, "A", "B", "C", "old-sw"},
      {"abc", 0, -7, -7, -7, -7, "old-amp", "old-jam", "old-kvm", "old-sw"},
      {"", 0, -7, -7, -7, -7, "old-amp", "old-jam", "old-kvm", "old-sw"},
      // The last item ends at the next '@' as the others do.
      {"1@2@3@4@a@b@c@d@e", 8, 1, 2, 3, 4, "a", "b", "c", "d"},
      // Numbers beyond 32 bits stop at the largest value rather than wrapping.
      {"99999999999@-99999999999@0@0@a@b@c@d", 8, INT_MAX, INT_MIN, 0, 0, "a", "b", "c", "d"},
  };
  for (const auto& c : cases) {
    PhoneIdentity id = markedRecord();
    EXPECT_EQ(ParseDeviceInfoText(c.text, id), c.stored) << c.text;
    EXPECT_EQ(id.total_fdi, c.totalFdi) << c.text;
    EXPECT_EQ(id.fdi_space, c.fdiSpace) << c.text;
    EXPECT_EQ(id.total_dav, c.totalDav) << c.text;
    EXPECT_EQ(id.dav_space, c.davSpace) << c.text;
    EXPECT_EQ(slotText(id.amp_version), c.amp) << c.text;
    EXPECT_EQ(slotText(id.jam_version), c.jam) << c.text;
    EXPECT_EQ(slotText(id.kvm_version), c.kvm) << c.text;
    EXPECT_EQ(slotText(id.sw_ver), c.sw) << c.text;
  }
}

TEST(ParseDeviceInfoText, OverLongItemsStayInsideTheirSlots) {
  PhoneIdentity id;
  std::memset(&id, 0x33, sizeof id);
  PhoneIdentity before;
  std::memcpy(&before, &id, sizeof id);
  const std::string longItem(300, 'Q');
  ParseDeviceInfoText("1@2@3@4@" + longItem + "@" + longItem + "@" + longItem + "@" + longItem, id);
  // Only the four counters and the four version slots changed; each slot ends with its zero.
  const auto* a = reinterpret_cast<const std::uint8_t*>(&before);
  const auto* b = reinterpret_cast<const std::uint8_t*>(&id);
  for (std::size_t i = 0; i < sizeof id; ++i) {
    const bool versionOrCounter =
        (i >= offsetof(PhoneIdentity, sw_ver) && i < offsetof(PhoneIdentity, cp_ver)) ||
        i >= offsetof(PhoneIdentity, fdi_space);
    if (!versionOrCounter) {
      EXPECT_EQ(a[i], b[i]) << "byte " << i;
    }
  }
  for (const char* slot : {id.amp_version, id.jam_version, id.kvm_version, id.sw_ver}) {
    EXPECT_EQ(std::string(slot, 9), std::string(9, 'Q'));
    EXPECT_EQ(slot[9], '\0');
  }
}

TEST(ParseDeviceInfoSpace, ReadsOnlyTheCounters) {
  std::int32_t totalFdi = -1, fdiSpace = -1, totalDav = -1, davSpace = -1;
  EXPECT_EQ(ParseDeviceInfoSpace("10@20@30@40@whatever follows",
                                 {&totalFdi, &fdiSpace, &totalDav, &davSpace}),
            4);
  EXPECT_EQ(totalFdi, 10);
  EXPECT_EQ(fdiSpace, 20);
  EXPECT_EQ(totalDav, 30);
  EXPECT_EQ(davSpace, 40);
  EXPECT_EQ(ParseDeviceInfoSpace("11@x", {&totalFdi, &fdiSpace, &totalDav, &davSpace}), 1);
  EXPECT_EQ(totalFdi, 11);
  EXPECT_EQ(fdiSpace, 20);
}

TEST(ChannelSettingsText, BaudPortAndUsbSeparatedByBlanks) {
  struct Case {
    LinkSettings settings;
    const char* expected;
  };
  const Case cases[] = {
      {{1, 5, 0}, "5 1 0"},
      {{12, 8, 1}, "8 12 1"},
      {{3, 1, 1}, "1 3 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChannelSettingsText(c.settings), c.expected);
}

TEST(PhoneSoftwareIsRecentEnough, ComparesAsTextIgnoringCase) {
  struct Case {
    const char* amp;
    const char* minimum;
    bool recent;
  };
  const Case cases[] = {
      {"02.00.00", "02.00.00", true},
      {"02.00.01", "02.00.00", true},
      {"10.00.00", "02.00.00", true},
      {"01.99.99", "02.00.00", false},
      {"", "02.00.00", false},
      {"02.00", "02.00.00", false},  // a prefix sorts first
      {"02.00.00b", "02.00.00", true},
      {"02.00.0a", "02.00.0A", true},  // letter case does not count
      {"02.00.0a", "02.00.0B", false},
      {"R2", "02.00.00", true},  // text, not numbers
  };
  for (const auto& c : cases)
    EXPECT_EQ(PhoneSoftwareIsRecentEnough(c.amp, c.minimum), c.recent)
        << c.amp << " vs " << c.minimum;
}
