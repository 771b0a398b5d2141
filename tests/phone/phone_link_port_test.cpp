// The phone link and the phone's port: a port this user may not open explained once, in the
// identity stage and at the channel's start, and the device watch that notices the phone's
// device going away.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LinkTestSupport.h"
#include "common/StringTable.h"
#include "phone/DeviceWatch.h"
#include "phone/PortAccess.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

std::string deviceGroup(const std::string& device) {
  struct stat st;
  if (stat(device.c_str(), &st) != 0) return "";
  const group* g = getgrgid(st.st_gid);
  return g ? g->gr_name : "";
}

}  // namespace

TEST(PortPermissionText, NamesThePortDeviceGroupAndHowToJoin) {
  EXPECT_EQ(PortPermissionText(3, "/dev/ttyUSB0", "dialout", "ann"),
            "You do not have permission to open the phone's port COM3 (/dev/ttyUSB0).\n\n"
            "The device belongs to the group \"dialout\".  Add yourself to that group, for "
            "example with\n\n    sudo usermod -aG dialout ann\n\nthen log out and log in again: "
            "the new group takes effect only at a new login.");
  // A group without a name still leaves a readable text.
  const std::string unnamed = PortPermissionText(1, "/dev/ttyS0", "", "ann");
  EXPECT_NE(unnamed.find("group \"the device's group\""), std::string::npos) << unnamed;
  EXPECT_EQ(unnamed.find('%'), std::string::npos) << unnamed;
}

TEST_F(LinkFixture, PortThatMayNotBeOpenedIsExplainedOnceWithoutRetries) {
  // The libraries' answer for a device this user may not open, at the identity stage's open
  // and at the channel's start (the real refusal, as another user, is in the vesk tests).
  struct Case {
    const char* faults;
    int result;
    int connects;
  };
  for (const Case& c : {Case{"connect code 32", 0, 1}, Case{"start code 32", -1, 1}}) {
    startPhone({2, false, "", c.faults});
    link->SetLoggedIn(1);
    const std::size_t before = prompter.script.prompts().size();
    EXPECT_EQ(link->Connect(), c.result) << c.faults << phone->log();
    const std::string expected = PortPermissionMessage(*vesk_library_table(), 2);
    EXPECT_NE(expected.find("COM2 (" + phone->devicePath() + ")"), std::string::npos) << expected;
    EXPECT_NE(expected.find("\"" + deviceGroup(phone->devicePath()) + "\""), std::string::npos)
        << expected;
    const auto prompts = prompter.script.prompts();
    ASSERT_EQ(prompts.size(), before + 1) << c.faults;
    EXPECT_EQ(prompts.back().text, expected);
    EXPECT_EQ(prompts.back().buttons, Buttons::Ok);
    EXPECT_EQ(prompter.depths().back(), 0) << "shown with the wait taken down";
    EXPECT_EQ(countInLog(*phone, "request connect"), c.connects) << c.faults;
    EXPECT_EQ(wait.depth(), 0);
    EXPECT_EQ(link->IsConnected(), 0);
    TearDown();
  }
}

TEST_F(LinkFixture, DeviceWatchNoticesThePortGoingAndTheLineDropping) {
  startPhone({4, false, "", ""});
  const VeskLibraryTable* libs = vesk_library_table();
  const std::string portLink = phone->portsDir() + "/COM4";
  const std::string device = phone->devicePath();

  DeviceWatch watch(libs);
  EXPECT_FALSE(watch.gone()) << "not watching";
  watch.start(4);
  EXPECT_TRUE(watch.active());
  EXPECT_FALSE(watch.gone());
  // The port's link removed: gone; put back to the same device: there again.
  std::filesystem::remove(portLink);
  EXPECT_TRUE(watch.gone());
  std::filesystem::create_symlink(device, portLink);
  EXPECT_FALSE(watch.gone());
  // The phone ended: gone.
  phone->stop();
  EXPECT_TRUE(watch.gone());
  watch.stop();
  EXPECT_FALSE(watch.gone());

  // Connected, the phone ends and comes back at once (perhaps on a line of the same number):
  // the open line is hung up.
  phone->start();
  link->SetLoggedIn(1);
  ASSERT_EQ(link->Connect(), 1) << phone->log();
  watch.start(4);
  EXPECT_FALSE(watch.gone());
  phone->restart();
  EXPECT_TRUE(watch.gone());
  EXPECT_EQ(libs->VeskChannelDropped(), 1);
  link->Disconnect();

  // The phone hangs up during a request and comes back on a new line: the libraries saw the
  // line drop.
  ASSERT_EQ(link->Connect(), 1) << phone->log();
  watch.start(4);
  EXPECT_FALSE(watch.gone());
  EXPECT_EQ(libs->VeskChannelDropped(), 0);
  phone->setFaults("dir hangup once\n");
  EXPECT_EQ(link->ReadDirectory(), 0);
  EXPECT_EQ(libs->VeskChannelDropped(), 1);
  EXPECT_TRUE(watch.gone());
  link->Disconnect();
  // A new connection starts with a sound line.
  ASSERT_EQ(link->Connect(), 1) << phone->log();
  EXPECT_EQ(libs->VeskChannelDropped(), 0);
}
