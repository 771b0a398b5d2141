// A bench of phones as a build server sees it: what is connected and who each phone is,
// phones picked by IMEI, ports that are not phones left alone, a port held by another program,
// and installs already on the phone counted as done.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include "CliWorld.h"
#include "tests/support/phone/DeviceTree.h"

namespace tarrowby::test {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// A pseudo-terminal standing for a serial device that is not a phone; the test reads what
// reaches it.
struct WatchedLine {
  WatchedLine() {
    openpty(&master, &slave, name, nullptr, nullptr);
    tcgetattr(slave, &before);
  }
  ~WatchedLine() {
    close(master);
    close(slave);
  }
  // Bytes that have reached the line so far.
  std::string received() const {
    std::string bytes;
    pollfd p{master, POLLIN, 0};
    char buffer[256];
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, std::size_t(n));
    }
    return bytes;
  }
  bool settingsUnchanged() const {
    termios now{};
    tcgetattr(slave, &now);
    return now.c_cflag == before.c_cflag && now.c_lflag == before.c_lflag &&
           now.c_iflag == before.c_iflag && cfgetospeed(&now) == cfgetospeed(&before);
  }
  int master = -1, slave = -1;
  char name[256] = {};
  termios before{};
};

// One linked virtual phone at COM3, a phone known only as a USB device (an adapter with a
// serial number), a USB GPS receiver and the machine's built-in port ttyS0 (its console).
class CliBench : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.plugBuiltIn("ttyS0", true, console.name);
    PhoneOptions o;
    o.port = 9;
    o.portsDir = world.temp.folder("usb-phone-ports");
    o.profileText = "imei = " + std::string(kUsbImeiDigits) + "\n";
    usbPhone = std::make_unique<VirtualPhone>(o);
    usbPhone->start();
    tree.plugUsb({.name = "ttyUSB0",
                  .vendor = "0403",
                  .product = "6001",
                  .serial = "BENCH1",
                  .productName = "Bench",
                  .target = usbPhone->devicePath()},
                 1);
    tree.plugUsb({.name = "ttyACM0",
                  .vendor = "1546",
                  .product = "01a7",
                  .productName = "GPS",
                  .target = gps.name},
                 2);
  }

  static constexpr const char* kUsbImeiDigits = "35123456789099";
  CliWorld world{{3}};
  DeviceTree tree;
  WatchedLine console, gps;
  std::unique_ptr<VirtualPhone> usbPhone;
};

QJsonObject portOfKind(const QJsonObject& doc, const std::string& kind) {
  for (const QJsonValue& p : doc["ports"].toArray())
    if (Str(p.toObject()["kind"]) == kind) return p.toObject();
  return {};
}

TEST_F(CliBench, DevicesListsThePhonesWithWhoTheyAreAndLeavesOtherPortsAlone) {
  const CommandResult r = CliWorld::runCli({"devices", "--json", "--match", "0403:6001"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  const QJsonObject doc = JsonOf(r);
  EXPECT_EQ(Str(doc["command"]), "devices");
  ASSERT_EQ(doc["ports"].toArray().size(), 2) << r.out;

  const QJsonObject linked = portOfKind(doc, "link");
  EXPECT_EQ(linked["port"].toInt(), 3);
  EXPECT_EQ(Str(linked["state"]), "phone");
  EXPECT_EQ(Str(linked["phone"].toObject()["imei"]), ImeiForPort(3));
  EXPECT_TRUE(linked["usbPath"].isNull());

  const QJsonObject usb = portOfKind(doc, "usb");
  EXPECT_EQ(Str(usb["device"]), tree.node("ttyUSB0"));
  EXPECT_EQ(Str(usb["usbId"]), "0403:6001");
  EXPECT_EQ(Str(usb["identity"]), "usb-0403_6001_BENCH1-if00-port0");
  EXPECT_EQ(Str(usb["usbPath"]), "pci-0000:00:14.0-usb-0:1:1.0-port0");
  EXPECT_EQ(Str(usb["state"]), "phone");
  const QJsonObject phone = usb["phone"].toObject();
  EXPECT_EQ(Str(phone["imei"]), std::string(kUsbImeiDigits) + "0");
  EXPECT_EQ(Str(phone["model"]), "TP-100");
  EXPECT_GT(phone["freeData"].toInteger(), 0);

  // The plain listing says the same, one line a port.
  const CommandResult lines = CliWorld::runCli({"devices", "--match", "0403:6001"});
  EXPECT_THAT(lines.out, HasSubstr("COM3\tlink\t"));
  EXPECT_THAT(lines.out, HasSubstr("\tusb\t" + tree.node("ttyUSB0") + "\tphone\t"));
  EXPECT_THAT(lines.out, HasSubstr("imei=" + std::string(kUsbImeiDigits) + "0"));

  // Neither the console nor the GPS receiver got a byte or a changed setting.
  EXPECT_EQ(console.received(), "");
  EXPECT_EQ(gps.received(), "");
  EXPECT_TRUE(console.settingsUnchanged());
  EXPECT_TRUE(gps.settingsUnchanged());
}

TEST_F(CliBench, AllPortsLoadsTheLinkedAndUsbPhonesAndNeverTheBuiltInPort) {
  const CommandResult r =
      world.run({"install", world.wallpaper, "--all-ports", "--match", "0403:6001", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  const QJsonObject doc = JsonOf(r);
  EXPECT_EQ(doc["reported"].toInt(), 2);
  std::vector<std::string> imeis;
  for (const QJsonValue& p : doc["phones"].toArray())
    imeis.push_back(Str(p.toObject()["identity"].toObject()["imei"]));
  EXPECT_THAT(imeis, UnorderedElementsAre(ImeiForPort(3), std::string(kUsbImeiDigits) + "0"));
  EXPECT_EQ(console.received(), "");
  EXPECT_EQ(gps.received(), "");
  EXPECT_TRUE(console.settingsUnchanged());
}

TEST_F(CliBench, APortHeldByAnotherProgramIsListedAsBusyAndNotLoaded) {
  const int fd = ::open(world.phone(0).devicePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const CommandResult listed = CliWorld::runCli({"devices", "--json", "--match", "0403:6001"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  const QJsonObject linked = portOfKind(JsonOf(listed), "link");
  EXPECT_EQ(Str(linked["state"]), "busy");
  EXPECT_TRUE(linked["phone"].isNull());

  const CommandResult r = world.run({"install", world.wallpaper, "--port", "3", "--json"});
  EXPECT_EQ(r.exitCode, 11) << r.err << r.out;
  const QJsonObject phone = PhoneOf(JsonOf(r), 3);
  EXPECT_EQ(Str(phone["reason"]), "port-busy");
  EXPECT_THAT(Str(phone["message"]), HasSubstr("in use by another program"));
  EXPECT_EQ(world.phone(0).log().find("request connect"), std::string::npos);
  close(fd);
}

// Phones picked by IMEI wherever they are plugged; an IMEI no port answers with is an error
// for that phone alone.
TEST(CliPhones, PicksPhonesByImeiAndNamesOneThatIsAbsent) {
  CliWorld w({3, 5, 7});
  DeviceTree noOtherDevices;
  const std::string absent = "351234567890999";
  const CommandResult r =
      w.run({"install", w.ringTone, "--phone",
             ImeiDigitsForPort(5) + "," + ImeiForPort(7) + "," + absent, "--json"});
  EXPECT_EQ(r.exitCode, 5) << r.err << r.out;
  const QJsonObject doc = JsonOf(r);
  EXPECT_EQ(doc["reported"].toInt(), 2);
  for (int port : {5, 7})
    EXPECT_EQ(Str(PhoneOf(doc, port)["files"].toArray().at(0).toObject()["status"]), "installed");
  EXPECT_TRUE(PhoneOf(doc, 3).isEmpty());
  EXPECT_TRUE(CliWorld::installedOn(w.phone(0)).empty());
  const QJsonObject missing = PhoneOf(doc, 0);
  EXPECT_EQ(Str(missing["reason"]), "phone-absent");
  EXPECT_EQ(Str(missing["wantedImei"]), absent);
  EXPECT_EQ(Str(missing["status"]), "absent");

  // identify reads only the phones asked for.
  const CommandResult id = CliWorld::runCli({"identify", "--phone", ImeiForPort(3), "--json"});
  EXPECT_EQ(id.exitCode, 0) << id.err;
  ASSERT_EQ(JsonOf(id)["phones"].toArray().size(), 1);
  EXPECT_EQ(Str(PhoneOf(JsonOf(id), 3)["identity"].toObject()["imei"]), ImeiForPort(3));
}

// --skip-installed: what the phone already holds counts as done and is not reported again.
TEST(CliPhones, SkipInstalledCountsWhatThePhoneHoldsAsDone) {
  CliWorld w({3});
  ASSERT_EQ(w.run({"install", w.app.jad, "--port", "3"}).exitCode, 0);
  const CommandResult again = w.run({"install", w.app.jad, "--port", "3", "--json"});
  EXPECT_EQ(again.exitCode, 6) << again.err;
  const CommandResult r =
      w.run({"install", w.app.jad, "--port", "3", "--skip-installed", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
  const QJsonObject file = PhoneOf(JsonOf(r), 3)["files"].toArray().at(0).toObject();
  EXPECT_EQ(Str(file["status"]), "already-installed");
  EXPECT_FALSE(file["reported"].toBool());
  EXPECT_TRUE(file["reason"].isNull());
  EXPECT_EQ(w.serverDownloadImeis().size(), 1u);
}

}  // namespace
}  // namespace tarrowby::test
