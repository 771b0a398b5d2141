// A phone on the host behind a USB serial adapter of the guest: the guest's programs reach it
// through the kernel's own ftdi_sio driver, and QEMU carries the adapter's line to the
// phone's pseudo-terminal. Identify and install, a cable pulled while connected, and a user
// the device's group leaves out.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "GuestPorts.h"
#include "KernelGuest.h"
#include "tests/support/common/TempFolder.h"
#include "tests/support/phone/VirtualPhone.h"
#include "tests/vesk/VeskTestHelpers.h"

using namespace tarrowby::test;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class KernelPhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    phone.start();
    guest = std::make_unique<KernelGuest>(std::vector<FtdiAdapter>{adapter()});
    ASSERT_TRUE(guest->waitUntil("[ -c /dev/ttyUSB0 ]"));
    port = numberOf("/dev/ttyUSB0");
    ASSERT_NE(port, 0);
  }

  FtdiAdapter adapter() const {
    return {.id = "cable", .usbPort = 1, .serial = "FT4711", .line = phone.devicePath()};
  }
  // The COM number the guest's programs give a device; 0 when it is not listed.
  int numberOf(const std::string& device, const std::string& user = "") {
    const auto ports = listPorts(*guest, user);
    const ListedPort* p = portOf(ports, device);
    return p ? p->number : 0;
  }
  std::string phonectl(const std::string& arguments, int onPort = 0) const {
    return "tarrowby-phonectl --port " + std::to_string(onPort ? onPort : port) + " " + arguments;
  }

  VirtualPhone phone{{.port = 4, .profileText = "model = Quillon X7\nimei = 49015420323751\n"}};
  std::unique_ptr<KernelGuest> guest;
  int port = 0;
};

TEST_F(KernelPhoneTest, IdentifyAndInstallThroughTheKernelsDriver) {
  EXPECT_EQ(guest->run("basename $(readlink /sys/class/tty/ttyUSB0/device/driver)").output,
            "ftdi_sio\n");
  const auto ports = listPorts(*guest);
  ASSERT_NE(portOf(ports, "/dev/ttyUSB0"), nullptr);
  EXPECT_EQ(portOf(ports, "/dev/ttyUSB0")->label.rfind("USB serial: ", 0), 0u)
      << portOf(ports, "/dev/ttyUSB0")->label;

  GuestResult r = guest->run(phonectl("identify"));
  EXPECT_EQ(r.status, 0) << r.output << phone.log();
  EXPECT_NE(r.output.find("model:        Quillon X7"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("imei:         490154203237510"), std::string::npos) << r.output;
  // What is plugged in, and who the phone is: the adapter's USB identity and the phone's own.
  const auto devices = listDevices(*guest);
  const ListedDevice* listed = deviceOf(devices, "/dev/ttyUSB0");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->number, port);
  EXPECT_EQ(listed->kind, "usb");
  EXPECT_EQ(listed->state, "phone");
  std::map<std::string, std::string> fields = listed->fields;
  EXPECT_EQ(fields["usbId"], "0403:6001");
  EXPECT_EQ(fields["identity"], "usb-0403_6001_FT4711-if00-port0");
  EXPECT_NE(fields["usbPath"].find("-usb-0:1:1.0-port0"), std::string::npos) << fields["usbPath"];
  EXPECT_EQ(fields["imei"], "490154203237510");
  EXPECT_EQ(fields["model"], "Quillon X7");
  // And a phone is found by its IMEI wherever it is plugged.
  r = guest->run("tarrowby-cli identify --phone 490154203237510");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("COM" + std::to_string(port)), std::string::npos) << r.output;

  TempFolder files;
  const std::string base = vesk::test::writeApplication(files, "Snake", "Snake", "1.2", 5000);
  guest->put("/tmp/Snake.jad", readFile(base + ".jad"));
  guest->put("/tmp/Snake.jar", readFile(base + ".jar"));
  r = guest->run(phonectl("install /tmp/Snake.jad"));
  EXPECT_EQ(r.status, 0) << r.output << phone.log();
  EXPECT_NE(r.output.find("installed Snake.jar (I)"), std::string::npos) << r.output;
  r = guest->run(phonectl("dir"));
  EXPECT_NE(r.output.find("Snake.jar         I       5000"), std::string::npos) << r.output;
  // The phone kept it: it is in the phone's own store on the host.
  EXPECT_TRUE(phone.waitForLog("Snake")) << phone.log();
}

TEST_F(KernelPhoneTest, UnplugWhileConnectedIsNoticedAndThePhoneWorksOnceBack) {
  ASSERT_EQ(
      guest->run("kernel-device-watch " + std::to_string(port) + " >/tmp/watch.log 2>&1 &").status,
      0);
  ASSERT_TRUE(guest->waitUntil("grep -q watching /tmp/watch.log", 20000))
      << guest->run("cat /tmp/watch.log").output << phone.log();

  const auto pulled = std::chrono::steady_clock::now();
  guest->unplug("cable");
  const bool noticed = guest->waitUntil("grep -q gone /tmp/watch.log", 5000);
  const auto took = std::chrono::steady_clock::now() - pulled;
  EXPECT_TRUE(noticed) << guest->run("cat /tmp/watch.log").output;
  // What the window promises: a pulled cable is noticed within two seconds.
  EXPECT_LT(took, std::chrono::seconds(2))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  // The watch closed the channel and ended.
  EXPECT_TRUE(guest->waitUntil("! pidof kernel-device-watch", 5000));

  guest->plug(adapter());
  ASSERT_TRUE(guest->waitUntil("[ -c /dev/ttyUSB0 ]"));
  EXPECT_EQ(numberOf("/dev/ttyUSB0"), port);
  const GuestResult r = guest->run(phonectl("identify"));
  EXPECT_EQ(r.status, 0) << r.output << phone.log();
  EXPECT_NE(r.output.find("model:        Quillon X7"), std::string::npos) << r.output;
}

TEST_F(KernelPhoneTest, AUserOutsideTheDevicesGroupIsToldToJoinIt) {
  // As a distribution's udev rule leaves a USB serial device: root's, open to its group.
  ASSERT_EQ(guest->run("chgrp dialout /dev/ttyUSB0 && chmod 0660 /dev/ttyUSB0").status, 0);
  const auto ports = listPorts(*guest, "phoneuser");
  const ListedPort* listed = portOf(ports, "/dev/ttyUSB0");
  ASSERT_NE(listed, nullptr) << "listed all the same, so the user can pick it";
  EXPECT_EQ(listed->state, "no permission");

  const std::string identify = phonectl("identify", listed->number);
  GuestResult r = guest->run(asUser("phoneuser", identify));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("connect failed: result 32: no permission to open the port's device"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("/dev/ttyUSB0 belongs to the group dialout: join it "
                          "(sudo usermod -aG dialout $USER), then log out and in again"),
            std::string::npos)
      << r.output;
  // The loader's own flow says the same, in the window's words, to the user by name.
  r = guest->run(asUser(
      "phoneuser", "tarrowby-cli identify --port " + std::to_string(listed->number) + " 2>&1"));
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("The device belongs to the group \"dialout\""), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("sudo usermod -aG dialout phoneuser"), std::string::npos) << r.output;
  EXPECT_EQ(phone.log().find("request connect"), std::string::npos) << phone.log();

  // Doing what it says is enough.
  ASSERT_EQ(guest->run("sed -i 's/^dialout:x:20:$/dialout:x:20:phoneuser/' /etc/group").status, 0);
  r = guest->run(asUser("phoneuser", identify));
  EXPECT_EQ(r.status, 0) << r.output << phone.log();
}

}  // namespace
