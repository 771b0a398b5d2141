// COM numbers of USB serial adapters on a real kernel's ftdi_sio driver, on a machine without
// udev (no /dev/serial links): each adapter keeps its own number when the adapters are pulled
// out and plugged back in the other order, so that the kernel hands out their ttyUSB names
// the other way round.
#include <gtest/gtest.h>

#include <map>

#include "GuestPorts.h"
#include "KernelGuest.h"

using namespace tarrowby::test;

namespace {

// COM number by USB path, for every ttyUSB device listed.
std::map<std::string, int> numbersByUsbPath(KernelGuest& guest) {
  std::map<std::string, int> numbers;
  for (const ListedPort& p : listPorts(guest)) {
    if (p.device.rfind("/dev/ttyUSB", 0) != 0) continue;
    const std::string path = usbPathOf(guest, p.device.substr(5));
    EXPECT_FALSE(numbers.count(path)) << path << " listed twice";
    numbers[path] = p.number;
  }
  return numbers;
}

// COM number and identity of every ttyUSB device by USB path, as `tarrowby-cli devices` lists
// them.
std::map<std::string, std::pair<int, std::string>> identitiesByUsbPath(KernelGuest& guest) {
  std::map<std::string, std::pair<int, std::string>> identities;
  for (const ListedDevice& d : listDevices(guest)) {
    if (d.device.rfind("/dev/ttyUSB", 0) != 0) continue;
    const auto identity = d.fields.find("identity");
    identities[usbPathOf(guest, d.device.substr(5))] = {
        d.number, identity == d.fields.end() ? "" : identity->second};
  }
  return identities;
}

struct AdapterPair {
  const char* name;
  const char* firstSerial;
  const char* secondSerial;
};

void PrintTo(const AdapterPair& pair, std::ostream* out) { *out << pair.name; }

class KernelAdaptersTest : public ::testing::TestWithParam<AdapterPair> {};

TEST_P(KernelAdaptersTest, EachKeepsItsNumberWhenPluggedBackInTheOtherOrder) {
  const FtdiAdapter first{.id = "first", .usbPort = 1, .serial = GetParam().firstSerial};
  const FtdiAdapter second{.id = "second", .usbPort = 2, .serial = GetParam().secondSerial};
  KernelGuest guest;
  // Plugged in one after the other, the loader looking each time, as on a bench.
  guest.plug(first);
  ASSERT_TRUE(guest.waitUntil("[ -c /dev/ttyUSB0 ]"));
  EXPECT_EQ(numbersByUsbPath(guest).size(), 1u);
  guest.plug(second);
  ASSERT_TRUE(guest.waitUntil("[ -c /dev/ttyUSB1 ]"));
  ASSERT_EQ(guest.run("ls /dev/serial 2>&1").status, 1) << "the guest has no udev";
  ASSERT_EQ(usbPathOf(guest, "ttyUSB0"), "1-1");

  const std::map<std::string, int> before = numbersByUsbPath(guest);
  ASSERT_EQ(before.size(), 2u) << "both adapters listed";
  EXPECT_NE(before.at("1-1"), before.at("1-2"));
  const auto identities = identitiesByUsbPath(guest);
  ASSERT_EQ(identities.size(), 2u) << "both adapters listed";
  EXPECT_NE(identities.at("1-1").second, identities.at("1-2").second);
  EXPECT_EQ(identities.at("1-1").first, before.at("1-1"));

  guest.unplug(first.id);
  guest.unplug(second.id);
  ASSERT_TRUE(guest.waitUntil("! [ -e /dev/ttyUSB0 ] && ! [ -e /dev/ttyUSB1 ]"));
  guest.plug(second);
  ASSERT_TRUE(guest.waitUntil("[ -c /dev/ttyUSB0 ]"));
  guest.plug(first);
  ASSERT_TRUE(guest.waitUntil("[ -c /dev/ttyUSB1 ]"));
  // The kernel's names went the other way round ...
  ASSERT_EQ(usbPathOf(guest, "ttyUSB0"), "1-2");
  // ... and each adapter still has its number and its identity.
  EXPECT_EQ(numbersByUsbPath(guest), before);
  EXPECT_EQ(identitiesByUsbPath(guest), identities);
}

INSTANTIATE_TEST_SUITE_P(Serials, KernelAdaptersTest,
                         ::testing::Values(AdapterPair{"DistinctSerials", "FT1001", "FT2002"},
                                           AdapterPair{"SharedSerial", "FT0001", "FT0001"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
