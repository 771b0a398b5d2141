// A phone that is itself a USB device of the CDC-ACM class, as phones with a USB socket are:
// the guest's dummy_hcd controller with the g_serial gadget on it makes a real ttyACM device
// under the kernel's cdc_acm driver, and tarrowby-phone serves the gadget's end (ttyGS0).
#include <gtest/gtest.h>

#include <string>

#include "GuestPorts.h"
#include "KernelGuest.h"
#include "tests/vesk/VeskTestHelpers.h"

using namespace tarrowby::test;

namespace {

TEST(KernelCdcAcmTest, APhoneOnCdcAcmIsFoundAsUsbAndWorks) {
  KernelGuest guest;
  GuestResult r = guest.run(
      "insmod /lib/modules/dummy_hcd.ko && insmod /lib/modules/g_serial.ko idVendor=0x1a2b "
      "idProduct=0x3c4d iManufacturer=Norvane iProduct=Quillon iSerialNumber=QX7000123");
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(guest.waitUntil("[ -c /dev/ttyACM0 ] && [ -c /dev/ttyGS0 ]"));
  EXPECT_EQ(guest.run("basename $(readlink /sys/class/tty/ttyACM0/device/driver)").output,
            "cdc_acm\n");

  // The phone's side: tarrowby-phone on a pseudo-terminal of its own, joined to the gadget.
  r = guest.run(
      "mkdir -p /run/phone && tarrowby-phone --port 1 --usb --ports /run/phone/ports "
      "--storage /run/phone/storage >/run/phone/log 2>&1 &");
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(guest.waitUntil("[ -L /run/phone/ports/COM1 ]"))
      << guest.run("cat /run/phone/log").output;
  r = guest.run(
      "line=$(readlink /run/phone/ports/COM1); "
      "(stty raw -echo; exec cat >$line) </dev/ttyGS0 >/dev/null 2>&1 & "
      "cat $line >/dev/ttyGS0 2>/dev/null &");
  ASSERT_EQ(r.status, 0) << r.output;

  const auto ports = listPorts(guest);
  const ListedPort* phone = portOf(ports, "/dev/ttyACM0");
  ASSERT_NE(phone, nullptr);
  EXPECT_EQ(phone->label, "USB serial: Norvane Quillon (ttyACM0)");
  const std::string phonectl = "tarrowby-phonectl --usb --port " + std::to_string(phone->number);

  r = guest.run(phonectl + " identify");
  EXPECT_EQ(r.status, 0) << r.output << guest.run("cat /run/phone/log").output;
  EXPECT_NE(r.output.find("model:        TP-100"), std::string::npos) << r.output;

  const auto tone = vesk::test::midiFile(0, 300);
  guest.put("/tmp/Bell.mid", std::string(tone.begin(), tone.end()));
  r = guest.run(phonectl + " ringtone /tmp/Bell.mid");
  EXPECT_EQ(r.status, 0) << r.output << guest.run("cat /run/phone/log").output;
  r = guest.run(phonectl + " dir");
  EXPECT_NE(r.output.find("Bell              I        300"), std::string::npos) << r.output;
}

}  // namespace
