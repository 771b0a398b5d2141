// LoadSettings and SaveSettings against real settings files, including a load in a freshly
// started process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "LoadProbe.h"
#include "TempConfig.h"
#include "common/RevealText.h"
#include "prefs/RegistryKey.h"
#include "prefs/SettingsStore.h"

using namespace tarrowby;
using tarrowby::test::describe;
using tarrowby::test::loadInFreshProcess;
using tarrowby::test::TempConfig;

namespace {

// Writes each pair as a DWORD under the settings key, taking the key path and value names from
// RevealText of the Protected ids. A failed ASSERT returns from this helper only.
void store(std::initializer_list<std::pair<Protected, std::uint32_t>> values) {
  RegistryKey key;
  ASSERT_EQ(key.Open(RegistryRoot::CurrentUser, RevealText(Protected::SettingsKeyPath),
                     RegistryAccess::Full),
            1);
  for (auto [name, value] : values) ASSERT_EQ(key.WriteDword(RevealText(name), value), 1);
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  TempConfig config;
};

TEST_F(SettingsStoreTest, NoKeyGivesTheDefaults) {
  // The argument lists the COM port numbers usable now. With no key stored, comPort falls back to
  // 1, baudCode to 5, and the rest to 0.
  AppSettings s = LoadSettings({1, 3});
  EXPECT_EQ(s.comPort, 1);
  EXPECT_EQ(s.baudCode, 5);
  EXPECT_EQ(s.phoneType, 0);
  EXPECT_EQ(s.usb, 0);
  EXPECT_EQ(s.loginPolicy, 0);
}

TEST_F(SettingsStoreTest, StoredComPortIsKeptOnlyWhenUsable) {
  struct Case {
    std::uint32_t stored;
    std::vector<std::uint8_t> usable;
    int expected;
  };
  // A stored port is kept only if the whole 32-bit value is in the usable list; otherwise comPort
  // becomes 1. So 0x103 is not read as 3, and 256 is not read as 0.
  const Case cases[] = {
      {3, {1, 3}, 3},    {3, {1, 2}, 1},
      {3, {}, 1},        {0x103, {3}, 1},  // only the whole stored number counts, not its low byte
      {255, {255}, 255}, {256, {0}, 1},
  };
  for (const auto& c : cases) {
    store({{Protected::ValueComPort, c.stored}});
    EXPECT_EQ(LoadSettings(c.usable).comPort, c.expected) << "stored " << c.stored;
  }
}

TEST_F(SettingsStoreTest, BaudCodeIsTheStoredLowByteUnchecked) {
  struct Case {
    std::uint32_t stored;
    int expected;
  };
  // Unlike the port, the baud code is the stored value's low byte with no check. 0x105 gives 5,
  // and 0xffffffff gives 255.
  for (const Case& c :
       {Case{0, 0}, Case{9, 9}, Case{8, 8}, Case{0x105, 5}, Case{0xffffffff, 255}}) {
    store({{Protected::ValueBaudRate, c.stored}});
    EXPECT_EQ(LoadSettings({}).baudCode, c.expected) << "stored " << c.stored;
  }
}

TEST_F(SettingsStoreTest, EachUnreadableValueTakesItsOwnDefault) {
  // Three values stored, one missing, one stored as text (the wrong type).
  store({{Protected::ValueComPort, 3},
         {Protected::ValuePhoneType, 2},
         {Protected::ValueLoginMode, 1}});
  RegistryKey key;
  ASSERT_EQ(key.Open(RegistryRoot::CurrentUser, RevealText(Protected::SettingsKeyPath),
                     RegistryAccess::Full),
            1);
  // Stored as the text "6", so the DWORD read fails and baudCode alone takes its default of 5. The
  // other values still load.
  ASSERT_EQ(key.WriteString(RevealText(Protected::ValueBaudRate), "6"), 1);
  key.Close();

  AppSettings s = LoadSettings({3});
  EXPECT_EQ(s.comPort, 3);
  EXPECT_EQ(s.baudCode, 5);
  EXPECT_EQ(s.phoneType, 2);
  EXPECT_EQ(s.usb, 0);
  EXPECT_EQ(s.loginPolicy, 1);
}

TEST_F(SettingsStoreTest, SavedSettingsLoadAgainAfterARestart) {
  AppSettings saved;
  saved.comPort = 3;
  saved.baudCode = 8;
  saved.phoneType = 0;
  saved.usb = 1;
  saved.loginPolicy = kLoginWhenApplicationStarts;
  ASSERT_EQ(SaveSettings(saved), 1);  // no key before: created with all five values

  // The load runs in a new process given the usable ports as "1 3", and its result is compared
  // with describe(saved). The values must therefore come from the file.
  EXPECT_EQ(loadInFreshProcess("1 3"), describe(saved));
  // COM3 gone from the machine: COM1.
  AppSettings without3 = saved;
  without3.comPort = 1;
  EXPECT_EQ(loadInFreshProcess("1 2"), describe(without3));

  // The file holds the five values under their names.
  std::string file = TempConfig::readFile(config.userFile());
  for (Protected name :
       {Protected::ValueComPort, Protected::ValueBaudRate, Protected::ValuePhoneType,
        Protected::ValueUseUsb, Protected::ValueLoginMode}) {
    std::string encoded = RevealText(name);
    // Spaces in a value name are written as %20 in the file, so the search uses that form.
    for (size_t at = 0; (at = encoded.find(' ', at)) != std::string::npos;)
      encoded.replace(at, 1, "%20");
    EXPECT_NE(file.find(encoded + "=dword:"), std::string::npos) << encoded << "\n" << file;
  }
}

TEST_F(SettingsStoreTest, SavingFailsWhenTheFileCannotBeWritten) {
  // SaveSettings returns 0 when the file cannot be written. A later load finds no stored port and
  // gives 1.
  std::filesystem::create_directories(config.userFile());
  AppSettings s;
  s.comPort = 3;
  EXPECT_EQ(SaveSettings(s), 0);
  EXPECT_EQ(LoadSettings({3}).comPort, 1);
}

}  // namespace
