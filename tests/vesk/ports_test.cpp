// The serial-port library and the USB check against published virtual phones.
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

}  // namespace
