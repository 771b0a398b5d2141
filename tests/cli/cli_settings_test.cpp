// The command line reads the window's settings and lets each option override its setting;
// the recent list is the window's too, and only --remember adds to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CliWorld.h"
#include "loaders/RecentList.h"
#include "prefs/AppSettings.h"
#include "prefs/MachineSettings.h"
#include "prefs/RegistryKey.h"
#include "prefs/SettingsStore.h"

namespace tarrowby::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The machine settings as the window's installer writes them.
void WriteMachineSettings(const std::string& siteUrl, const std::string& caFile) {
  // ASSERT_EQ inside a void helper only returns from the helper, so the calling test keeps running
  // after a failed write. Each registry call is expected to return 1; the key is created before it
  // is opened with full access.
  RegistryKey key;
  ASSERT_EQ(RegistryKey::CreateKey(RegistryRoot::LocalMachine, kMachineKeyPath), 1);
  ASSERT_EQ(key.Open(RegistryRoot::LocalMachine, kMachineKeyPath, RegistryAccess::Full), 1);
  ASSERT_EQ(key.WriteString(kSiteUrlValue, siteUrl), 1);
  ASSERT_EQ(key.WriteString(kCaFileValue, caFile), 1);
}

// The first install gives no server or port options, so both come from the saved settings. The
// second run overrides the port, and the third overrides the server address.
TEST(CliSettings, TheWindowsSettingsAreUsedAndOptionsOverrideThem) {
  CliWorld w({4, 6});
  WriteMachineSettings(w.server.siteUrl(), w.server.caFile());
  AppSettings user;
  user.comPort = 4;
  user.baudCode = 8;
  // SaveSettings stores the user's port 4 and baud code; the machine settings above supply the
  // server and its CA file.
  ASSERT_EQ(SaveSettings(user), 1);

  // No server or port options: the settings name both.
  const std::vector<std::string> login{"--user", CliWorld::kUser, "--password-stdin"};
  std::vector<std::string> args{"install", w.ringTone, "--json"};
  args.insert(args.end(), login.begin(), login.end());
  // The password reaches the program on standard input with a trailing newline, as
  // --password-stdin reads it.
  CommandResult r = CliWorld::runCli(args, std::string(CliWorld::kPassword) + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  // No --port was given, so port 4 here can only have come from user.comPort.
  EXPECT_EQ(JsonOf(r)["phones"].toArray().at(0).toObject()["port"].toInt(), 4);

  // --port overrides the COM port; a wrong --site-url overrides the server and is used.
  args = {"install", w.wallpaper, "--port", "6", "--baud", "57600", "--json"};
  args.insert(args.end(), login.begin(), login.end());
  r = CliWorld::runCli(args, std::string(CliWorld::kPassword) + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  // Port 6 comes from --port, not the saved 4, and its one file must report "installed".
  EXPECT_EQ(PhoneOf(JsonOf(r), 6)["files"].toArray().at(0).toObject()["status"].toString(),
            "installed");
  args = {"history", "--site-url", "https://127.0.0.1:1/loader"};
  args.insert(args.end(), login.begin(), login.end());
  r = CliWorld::runCli(args, std::string(CliWorld::kPassword) + "\n");
  // This run points --site-url at port 1 on loopback and expects exit code 4, showing the option
  // replaced the saved address.
  EXPECT_EQ(r.exitCode, 4);
  // The server has recorded exactly two downloads, port 4's then port 6's; the history run against
  // the other address added none.
  EXPECT_EQ(w.serverDownloadImeis(), (std::vector<std::string>{ImeiForPort(4), ImeiForPort(6)}));
}

// The first install has no --remember, so the recent list must still be empty afterwards; the
// second install adds its file.
TEST(CliSettings, OnlyRememberAddsTheApplicationToTheRecentList) {
  CliWorld w({3});
  const Application other = WriteApplication(w.files, "Other");
  ASSERT_EQ(w.run({"install", other.jad, "--port", "3"}).exitCode, 0);
  RecentList recent;
  // LoadRecent reads the list from storage, so the check sees what the command line saved, not
  // state held in memory.
  recent.LoadRecent();
  EXPECT_TRUE(recent.empty());

  const CommandResult r = w.run({"install", w.app.jad, "--port", "3", "--remember"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  recent.LoadRecent();
  // After --remember the list holds exactly one entry, the jad path of the second install.
  EXPECT_THAT(recent.entries(), ElementsAre(w.app.jad));
}

// --help writes the manual to standard output with exit 0. An install with no FILE exits with 2,
// puts the message on standard error, and because of --json still prints a document that carries
// the same exit code.
TEST(CliSettings, HelpIsTheManualWithTheExitCodes) {
  const CommandResult r = CliWorld::runCli({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* part : {"SYNOPSIS", "--password-file", "--accept-new-phone", "EXIT STATUS",
                           "6  an install refused by the phone"})
    EXPECT_THAT(r.out, HasSubstr(part));
  const CommandResult bad = CliWorld::runCli({"install", "--json"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_THAT(bad.err, HasSubstr("install needs at least one FILE"));
  EXPECT_EQ(JsonOf(bad)["exitCode"].toInt(), 2);
}

// Only a login is attempted, and no --site-url is given; the run must end with exit 1 and name
// SITE_URL in its error.
TEST(CliSettings, WithoutAServerAddressALoginEndsWithTheSettingsCode) {
  CliWorld w({3});
  const CommandResult r =
      CliWorld::runCli({"history", "--user", CliWorld::kUser, "--password-stdin"}, "x\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("SITE_URL"));
}

}  // namespace
}  // namespace tarrowby::test
