// The serial-port library and the USB check against published virtual phones.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "VeskTestHelpers.h"

using namespace vesk::test;

namespace {

class PortsTest : public PhoneTest {
 protected:
  std::uint16_t registerApp() {
    VeskAppRegistration r{};
    r.one = 1;
    EXPECT_EQ(lib().VeskRegisterApp(&r), 0);
    EXPECT_NE(r.appId, 0);
    return r.appId;
  }
  std::vector<std::uint32_t> enumerate(std::uint16_t app) {
    std::uint32_t count = 0;
    std::vector<std::uint32_t> ids(VESK_MAX_PORTS, 0xFFFFFFFF);
    EXPECT_EQ(lib().VeskEnumerateSerialPorts(app, &count, ids.data()), 0);
    EXPECT_LE(count, std::uint32_t(VESK_MAX_PORTS));
    ids.resize(count);
    return ids;
  }
  static bool contains(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
};

TEST_F(PortsTest, EnumerationMarksHeldPortsAsInUse) {
  startPhone({.port = 4});
  std::filesystem::create_symlink("/nonexistent/tty", phone->portsDir() + "/COM9");
  const std::uint16_t app = registerApp();
  const auto ids = enumerate(app);
  // Identifier n stands for COM n+1.
  EXPECT_TRUE(contains(ids, 3));
  EXPECT_TRUE(contains(ids, 8));

  std::uint32_t inUse = 99;
  EXPECT_EQ(lib().VeskGetSerialPortProperties(app, 3, &inUse), 0);
  EXPECT_EQ(inUse, 0u) << "the phone's port is free";
  {
    LockHolder holder(phone->devicePath());
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(lib().VeskGetSerialPortProperties(app, 3, &inUse), 0);
    EXPECT_EQ(inUse, 1u) << "held by another process";
  }
  EXPECT_EQ(lib().VeskGetSerialPortProperties(app, 3, &inUse), 0);
  EXPECT_EQ(inUse, 0u) << "free again once released";

  // Held by this process's own open channel.
  ASSERT_EQ(openChannel(), 0);
  EXPECT_EQ(lib().VeskGetSerialPortProperties(app, 3, &inUse), 0);
  EXPECT_EQ(inUse, 1u);
  lib().VUSBClose();

  // A link to nothing is listed but cannot be used.
  EXPECT_EQ(lib().VeskGetSerialPortProperties(app, 8, &inUse), VUSB_ERR_INVALID_PORT);
  EXPECT_EQ(inUse, 1u);
  EXPECT_EQ(lib().VeskGetSerialPortProperties(app, VESK_MAX_PORTS, &inUse), VUSB_ERR_INVALID_PORT);
  EXPECT_EQ(lib().VeskDeRegisterApp(app), 0);
}

TEST_F(PortsTest, UnregisteredApplicationsAreRefused) {
  startPhone();
  const std::uint16_t app = registerApp();
  ASSERT_EQ(lib().VeskDeRegisterApp(app), 0);
  std::uint32_t count = 7, ids[VESK_MAX_PORTS], inUse = 0;
  EXPECT_NE(lib().VeskEnumerateSerialPorts(app, &count, ids), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_NE(lib().VeskGetSerialPortProperties(app, 0, &inUse), 0);
  EXPECT_EQ(inUse, 1u);
  EXPECT_NE(lib().VeskDeRegisterApp(app), 0);
}

TEST_F(PortsTest, UsbDriverCountsAsInstalledWhenAUsbPortIsPublished) {
  startPhone({.usb = true});
  lib().USBCheckPrepare();
  EXPECT_NE(lib().USBCheckDriverInstalled(), 0);

  // A serial-only phone: installed only if this machine itself has USB serial support.
  startPhone();
  struct stat st;
  bool machineHasUsbSerial = false;
  for (const char* path : {"/sys/bus/usb-serial", "/sys/module/cdc_acm", "/sys/module/usbserial"})
    machineHasUsbSerial = machineHasUsbSerial || stat(path, &st) == 0;
  EXPECT_EQ(lib().USBCheckDriverInstalled() != 0, machineHasUsbSerial);
}

// A second tarrowby-phone against the test phone's ports folder; ended after three seconds
// if it keeps running.
CommandRun runPhone(const tarrowby::test::VirtualPhone& first, int port,
                    const std::string& storage) {
  return runCommand(tarrowby::test::VirtualPhone::programPath() + " --port " +
                        std::to_string(port) + " --ports " + first.portsDir() + " --storage " +
                        storage,
                    3);
}

TEST_F(PortsTest, SecondPhoneOnALivePhonesPortIsRefused) {
  startPhone({.port = 5});
  const std::string device = phone->devicePath();
  const CommandRun second = runPhone(*phone, 5, files.file("second"));
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_NE(second.output.find("COM5 belongs to a live phone (process " +
                               std::to_string(phone->pid()) + ")"),
            std::string::npos)
      << second.output;
  // The first phone keeps its port and still answers on it.
  EXPECT_EQ(phone->devicePath(), device);
  EXPECT_EQ(openChannel(), 0) << lib().VUSBGetLastResponse();
  lib().VUSBClose();
  // Another port in the same folder is free.
  const CommandRun other = runPhone(*phone, 6, files.file("other"));
  EXPECT_EQ(other.status, 124) << "ran until stopped:\n" << other.output;
  EXPECT_NE(other.output.find("published COM6"), std::string::npos) << other.output;
  // It removed its own link and lock as it stopped, and nothing of the first phone's.
  EXPECT_FALSE(std::filesystem::is_symlink(phone->portsDir() + "/COM6"));
  EXPECT_FALSE(std::filesystem::exists(phone->portsDir() + "/COM6.lock"));
  EXPECT_EQ(phone->devicePath(), device);
  EXPECT_TRUE(std::filesystem::exists(phone->portsDir() + "/COM5.lock"));
}

TEST_F(PortsTest, LinkOfAPhoneThatDiedIsNotFollowedAndIsReplacedByTheNextPhone) {
  startPhone({.port = 5});
  const std::string link = phone->portsDir() + "/COM5";
  ASSERT_EQ(kill(phone->pid(), SIGKILL), 0);
  phone->stop();
  // The link is left behind. Its pseudo-terminal number may go to another phone: point it
  // at one, as the system would after reusing the number.
  tarrowby::test::VirtualPhone other({.port = 6});
  other.start();
  std::filesystem::remove(link);
  std::filesystem::create_symlink(other.devicePath(), link);
  EXPECT_EQ(openChannel(), VUSB_ERR_INVALID_PORT);
  lib().VUSBClose();
  EXPECT_EQ(other.log().find("request start"), std::string::npos)
      << "COM5 reached the phone of COM6";
  std::uint16_t handle = 0;
  EXPECT_EQ(lib().VFLConnect(&handle, connectParams(5, 8).data()), VUSB_ERR_INVALID_PORT);

  // The next phone on COM5 takes the port over.
  phone->start();
  EXPECT_NE(phone->devicePath(), other.devicePath());
  ASSERT_EQ(openChannel(), 0) << lib().VUSBGetLastResponse();
  EXPECT_EQ(lib().VUSBEndConn(), 0);
}

}  // namespace
