// RegistryKey over real INI files in per-test folders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TempConfig.h"
#include "prefs/MachineSettings.h"
#include "prefs/RegistryKey.h"

using namespace tarrowby;
using namespace tarrowby::registry_error;
using tarrowby::test::TempConfig;

namespace {

// The key path every test opens. Each test gets a fresh TempConfig, so no test starts with this
// key already stored.
const char* kKey = "Software\\Norvane\\Quillon";

class RegistryKeyTest : public ::testing::Test {
 protected:
  // A new TempConfig is built for each test. Its userFile() and machineFile(i) paths are the files
  // RegistryKey reads and writes, and the tests inspect or prepare them directly.
  TempConfig config;
};

TEST_F(RegistryKeyTest, ValuesKeepTheirTypeAndTextAcrossKeys) {
  struct Case {
    const char* name;
    bool dword;
    std::uint32_t number;
    std::string text;
  };
  // Besides plain values, some strings are shaped like the stored DWORD form ("dword:..."), and
  // some hold quotes, separators, "=" and a backslash. All of them must still read back as the
  // exact text written.
  const Case cases[] = {
      {"Zero", true, 0, ""},
      {"Large", true, 0xfffffffeu, ""},
      {"Plain", false, 0, "https://127.0.0.1:8443/loader"},
      {"Empty", false, 0, ""},
      {"LooksLikeNumber", false, 0, "dword:00000003"},
      {"LooksLikeTag", false, 0, "sz:abc"},
      {"Punctuation", false, 0, "a,b; \"c\" @d = e\\f"},
      {"Digits", false, 0, "42"},
  };
  {
    // Writing happens in an inner scope that ends with an explicit Close. The reads below
    // therefore go through a second key that gets its values from the file, not from the object
    // that wrote them.
    RegistryKey key;
    ASSERT_EQ(key.Open(RegistryRoot::CurrentUser, kKey, RegistryAccess::Full), 1);
    for (const auto& c : cases) {
      long error = -1;
      int r = c.dword ? key.WriteDword(c.name, c.number, &error)
                      : key.WriteString(c.name, c.text, &error);
      EXPECT_EQ(r, 1) << c.name;
      EXPECT_EQ(error, kSuccess) << c.name;
    }
    EXPECT_EQ(key.Close(), 1);
  }
  // The two-argument constructor opens the key for reading. AKeyOpenedForReadingRefusesWrites
  // shows a write through such a key failing with kAccessDenied.
  RegistryKey key(RegistryRoot::CurrentUser, kKey);
  ASSERT_TRUE(key.IsOpen());
  for (const auto& c : cases) {
    std::uint32_t number = 12345;
    std::string text = "unchanged";
    long numberError = -1, textError = -1;
    // Every value is read as both types. The matching type returns 1; the other returns 0 with
    // kInvalidData, so "42" is never read as a number and a DWORD is never read as text.
    int asNumber = key.ReadDword(c.name, number, &numberError);
    int asText = key.ReadString(c.name, text, 260, &textError);
    if (c.dword) {
      EXPECT_EQ(asNumber, 1) << c.name;
      EXPECT_EQ(number, c.number) << c.name;
      EXPECT_EQ(asText, 0) << c.name;
      EXPECT_EQ(textError, kInvalidData) << c.name;
    } else {
      EXPECT_EQ(asText, 1) << c.name;
      EXPECT_EQ(text, c.text) << c.name;
      EXPECT_EQ(asNumber, 0) << c.name;
      EXPECT_EQ(numberError, kInvalidData) << c.name;
    }
  }
  // The values really are in the user's file.
  std::string file = TempConfig::readFile(config.userFile());
  // 0xfffffffe is stored as eight lowercase hex digits after "dword:" in the user file.
  EXPECT_NE(file.find("dword:fffffffe"), std::string::npos) << file;
  EXPECT_NE(file.find("127.0.0.1:8443"), std::string::npos) << file;
}

TEST_F(RegistryKeyTest, MissingValuesAndMalformedNamesFailWithTheirCodes) {
  RegistryKey key;
  ASSERT_EQ(key.Open(RegistryRoot::CurrentUser, kKey, RegistryAccess::Full), 1);
  struct Case {
    const char* name;
    long code;
  };
  // Only a well-formed name that is not stored gives kFileNotFound. An empty name, a name holding
  // '/' or '\\', and "." each give kInvalidParameter.
  const Case cases[] = {
      {"Absent", kFileNotFound},   {"", kInvalidParameter},  {"a/b", kInvalidParameter},
      {"a\\b", kInvalidParameter}, {".", kInvalidParameter},
  };
  for (const auto& c : cases) {
    std::uint32_t n = 0;
    long error = 0;
    EXPECT_EQ(key.ReadDword(c.name, n, &error), 0) << c.name;
    EXPECT_EQ(error, c.code) << c.name;
    // The same code is also kept as LastError(), so it is available even when no error pointer is
    // passed.
    EXPECT_EQ(key.LastError(), c.code) << c.name;
  }
  // The malformed names are refused for writes as well, with the same kInvalidParameter.
  for (const char* bad : {"a/b", "a\\b", "."}) {
    long error = 0;
    EXPECT_EQ(key.WriteDword(bad, 1, &error), 0) << bad;
    EXPECT_EQ(error, kInvalidParameter) << bad;
  }
}

TEST_F(RegistryKeyTest, MalformedKeyPathsAreRefused) {
  // Refused paths: an empty path, a doubled backslash, a forward slash, and a trailing or a
  // leading backslash. Open and the static CreateKey both refuse them, and the key stays closed.
  for (const char* path :
       {"", "Software\\\\Norvane", "Software/Norvane", "Software\\", "\\Software"}) {
    RegistryKey key;
    EXPECT_EQ(key.Open(RegistryRoot::CurrentUser, path, RegistryAccess::Full), 0) << path;
    EXPECT_EQ(key.LastError(), kInvalidParameter) << path;
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(RegistryKey::CreateKey(RegistryRoot::CurrentUser, path), 0) << path;
  }
}

TEST_F(RegistryKeyTest, OperationsOnAClosedKeyFail) {
  RegistryKey key;
  std::uint32_t n = 7;
  std::string text;
  long error = 0;
  EXPECT_FALSE(key.IsOpen());
  // A key that was never opened fails every read and write with kInvalidHandle. It leaves the
  // output untouched, so n is still 7 at the end.
  EXPECT_EQ(key.ReadDword("COM Port", n, &error), 0);
  EXPECT_EQ(error, kInvalidHandle);
  EXPECT_EQ(key.ReadString("SITE_URL", text, 260, &error), 0);
  EXPECT_EQ(key.WriteDword("COM Port", 1, &error), 0);
  EXPECT_EQ(key.WriteString("SITE_URL", "x", &error), 0);
  EXPECT_EQ(error, kInvalidHandle);
  // Closing a key that is not open returns 0.
  EXPECT_EQ(key.Close(), 0);

  ASSERT_EQ(key.Open(RegistryRoot::CurrentUser, kKey, RegistryAccess::Full), 1);
  EXPECT_EQ(key.Close(), 1);
  // After Close the key is back in the closed state, so writes fail exactly as they did before any
  // Open.
  EXPECT_EQ(key.WriteDword("COM Port", 1, &error), 0);
  EXPECT_EQ(error, kInvalidHandle);
  EXPECT_EQ(n, 7u);
}

TEST_F(RegistryKeyTest, AKeyOpenedForReadingRefusesWrites) {
  RegistryKey key(RegistryRoot::CurrentUser, kKey);
  ASSERT_TRUE(key.IsOpen());
  long error = 0;
  EXPECT_EQ(key.WriteDword("COM Port", 3, &error), 0);
  // A read-only key refuses writes with kAccessDenied, not kInvalidHandle.
  EXPECT_EQ(error, kAccessDenied);
  RegistryKey again(RegistryRoot::CurrentUser, kKey);
  std::uint32_t n = 0;
  // The refused write stored nothing, so a second reader finds no "COM Port".
  EXPECT_EQ(again.ReadDword("COM Port", n, &error), 0);
  EXPECT_EQ(error, kFileNotFound);
}

TEST_F(RegistryKeyTest, OpeningAMissingUserKeyCreatesItEmpty) {
  RegistryKey key;
  // Opening a missing user key succeeds even with Read access. The key is created with no values,
  // so reads from it give kFileNotFound.
  ASSERT_EQ(key.Open(RegistryRoot::CurrentUser, kKey, RegistryAccess::Read), 1);
  EXPECT_TRUE(key.IsOpen());
  std::uint32_t n = 0;
  long error = 0;
  EXPECT_EQ(key.ReadDword("COM Port", n, &error), 0);
  EXPECT_EQ(error, kFileNotFound);
  key.Close();
  // It exists now, empty: it can be deleted once, not twice.
  EXPECT_EQ(RegistryKey::DeleteKey(RegistryRoot::CurrentUser, kKey), 1);
  EXPECT_EQ(RegistryKey::DeleteKey(RegistryRoot::CurrentUser, kKey), 0);
}

TEST_F(RegistryKeyTest, AMissingMachineKeyOpensWithoutAKeyAndLeavesAnEmptyUserKey) {
  RegistryKey key;
  // For a missing machine key, Open still returns 1 but IsOpen stays false. Reads then fail with
  // kInvalidHandle rather than kFileNotFound.
  EXPECT_EQ(key.Open(RegistryRoot::LocalMachine, kKey, RegistryAccess::Read), 1);
  EXPECT_FALSE(key.IsOpen());
  std::string url;
  long error = 0;
  EXPECT_EQ(key.ReadString("SITE_URL", url, 260, &error), 0);
  EXPECT_EQ(error, kInvalidHandle);
  // That Open left an empty user key with the same path, which this DeleteKey finds and removes.
  EXPECT_EQ(RegistryKey::DeleteKey(RegistryRoot::CurrentUser, kKey), 1);

  MachineSettings machine;
  // With no machine key in any folder, ReadMachineSettings returns 0.
  EXPECT_EQ(ReadMachineSettings(machine), 0);
}

TEST_F(RegistryKeyTest, TheMachineKeyIsReadFromTheFirstFolderThatHasIt) {
  // The first machine folder has another key only; the second has ours, written by hand.
  TempConfig::writeFile(config.machineFile(0), "[Software\\Other]\nSITE_URL=https://wrong/\n");
  // The section name is the key path, and SITE_URL and CA_FILE are its values. machineFile(1) is
  // the second folder searched.
  TempConfig::writeFile(config.machineFile(1),
                        "[Software\\Norvane\\Quillon]\n"
                        "SITE_URL=https://127.0.0.1:8443/loader\n"
                        "CA_FILE=/tmp/ca.pem\n");
  MachineSettings machine;
  ASSERT_EQ(ReadMachineSettings(machine), 1);
  EXPECT_EQ(machine.siteUrl, "https://127.0.0.1:8443/loader");
  EXPECT_EQ(machine.caFile, "/tmp/ca.pem");

  // Found in a folder that is not the one written: no write access.
  RegistryKey key;
  // A machine key found only in a later folder can be read, but Open with Full access fails and
  // records kAccessDenied.
  EXPECT_EQ(key.Open(RegistryRoot::LocalMachine, kKey, RegistryAccess::Full), 0);
  EXPECT_EQ(key.LastError(), kAccessDenied);

  // Once the first folder has it, that one wins.
  ASSERT_EQ(RegistryKey::CreateKey(RegistryRoot::LocalMachine, kKey), 1);
  ASSERT_EQ(key.Open(RegistryRoot::LocalMachine, kKey, RegistryAccess::Full), 1);
  ASSERT_EQ(key.WriteString("SITE_URL", "https://localhost:9443/x"), 1);
  key.Close();
  // The second folder is no longer consulted. CA_FILE comes back empty, although only SITE_URL was
  // written to the first folder.
  ASSERT_EQ(ReadMachineSettings(machine), 1);
  EXPECT_EQ(machine.siteUrl, "https://localhost:9443/x");
  EXPECT_EQ(machine.caFile, "");
}

TEST_F(RegistryKeyTest, TextsLongerThanTheBufferAreRefused) {
  struct Case {
    size_t length;
    int result;
    long error;
  };
  // The buffer is 260 bytes: 259 characters plus the terminating null fit. At 260 characters or
  // more the read fails with kMoreData.
  const Case cases[] = {
      {0, 1, kSuccess}, {259, 1, kSuccess}, {260, 0, kMoreData}, {1000, 0, kMoreData}};
  for (const auto& c : cases) {
    RegistryKey w;
    ASSERT_EQ(w.Open(RegistryRoot::CurrentUser, kKey, RegistryAccess::Full), 1);
    std::string text(c.length, 'u');
    ASSERT_EQ(w.WriteString("Text", text), 1);
    char buffer[260];
    // Filled with 'x' so the check below can tell whether a failed read cleared every byte.
    std::memset(buffer, 'x', sizeof buffer);
    long error = -1;
    EXPECT_EQ(w.ReadString("Text", buffer, sizeof buffer, &error), c.result) << c.length;
    EXPECT_EQ(error, c.error) << c.length;
    if (c.result) {
      EXPECT_EQ(std::string(buffer), text);
    } else {
      // A refused read zeroes all 260 bytes instead of leaving a truncated prefix.
      for (char ch : buffer) ASSERT_EQ(ch, '\0') << "buffer left with bytes at length " << c.length;
    }
  }
}

TEST_F(RegistryKeyTest, ASiteUrlTooLongForItsBufferEndsTheMachineRead) {
  TempConfig::writeFile(config.machineFile(0),
                        "[Software\\Norvane\\Quillon]\nSITE_URL=https://localhost/" +
                            std::string(260 - 18, 'p') + "\n");
  MachineSettings machine;
  // The read fails as in TextsLongerThanTheBufferAreRefused. ReadMachineSettings returns 0 and
  // siteUrl stays empty instead of holding a cut-down URL.
  EXPECT_EQ(ReadMachineSettings(machine), 0);
  EXPECT_EQ(machine.siteUrl, "");
}

TEST_F(RegistryKeyTest, DeletingAKeyTouchesNothingElse) {
  // The subkey path is the parent path, a backslash, then the subkey's name.
  const std::string recent = std::string(kKey) + "\\Recent Applications";
  {
    // Both keys close when this block ends, before any DeleteKey runs.
    RegistryKey settings;
    ASSERT_EQ(settings.Open(RegistryRoot::CurrentUser, kKey, RegistryAccess::Full), 1);
    ASSERT_EQ(settings.WriteDword("COM Port", 3), 1);
    RegistryKey list;
    ASSERT_EQ(list.Open(RegistryRoot::CurrentUser, recent, RegistryAccess::Full), 1);
    ASSERT_EQ(list.WriteString("File1", "/home/dev/a.jad"), 1);
  }
  // A key with a subkey is not deleted.
  EXPECT_EQ(RegistryKey::DeleteKey(RegistryRoot::CurrentUser, kKey), 0);

  // Delete and re-create the list: its old values are gone, the parent's stay.
  ASSERT_EQ(RegistryKey::DeleteKey(RegistryRoot::CurrentUser, recent), 1);
  // The recreated subkey is empty: File1 does not come back with it.
  ASSERT_EQ(RegistryKey::CreateKey(RegistryRoot::CurrentUser, recent), 1);
  RegistryKey list;
  ASSERT_EQ(list.Open(RegistryRoot::CurrentUser, recent, RegistryAccess::Read), 1);
  std::string text;
  long error = 0;
  EXPECT_EQ(list.ReadString("File1", text, 260, &error), 0);
  EXPECT_EQ(error, kFileNotFound);
  RegistryKey settings(RegistryRoot::CurrentUser, kKey);
  std::uint32_t port = 0;
  // The parent's DWORD survived the subkey's deletion and recreation.
  ASSERT_EQ(settings.ReadDword("COM Port", port), 1);
  EXPECT_EQ(port, 3u);
}

TEST_F(RegistryKeyTest, AnUnwritableSettingsFileRefusesWriteAccess) {
  // A folder where the file should be: nothing can be written there, even by root.
  std::filesystem::create_directories(config.userFile());
  RegistryKey key;
  // Full access is then refused with kAccessDenied, and CreateKey fails too.
  EXPECT_EQ(key.Open(RegistryRoot::CurrentUser, kKey, RegistryAccess::Full), 0);
  EXPECT_EQ(key.LastError(), kAccessDenied);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(RegistryKey::CreateKey(RegistryRoot::CurrentUser, kKey), 0);
}

}  // namespace
