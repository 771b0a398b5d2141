// The machine's serial devices as libvesk finds them (a device tree of the test's own): which
// are listed, the COM numbers they keep across unplugging and restarts, the links of the ports
// folder that win over them, what each is called, the USB checks, and a device this user may
// not open.
#include <grp.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gmock/gmock.h>

#include "VeskTestHelpers.h"
#include "tests/support/phone/DeviceTree.h"
#include "vesk/vesk_codes.h"

using namespace vesk::test;
using tarrowby::test::DeviceTree;
using tarrowby::test::UsbSerial;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const UsbSerial kAcme{.name = "ttyUSB0",
                      .vendor = "0403",
                      .product = "6001",
                      .serial = "0042",
                      .manufacturer = "Acme",
                      .productName = "Acme Phone",
                      .byId = "usb-Acme_Acme_Phone_0042-if00-port0"};
const UsbSerial kModem{.name = "ttyACM0",
                       .vendor = "22b8",
                       .product = "2a64",
                       .serial = "77",
                       .manufacturer = "Norvane",
                       .productName = "Modem"};

std::string runProgram(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  const int s = pclose(p);
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

std::string phonectl() {
  const char* bin = std::getenv("TARROWBY_BIN_DIR");
  return std::string(bin ? bin : ".") + "/tarrowby-phonectl";
}

class DevicesTest : public PhoneTest {
 protected:
  std::vector<int> enumerate() {
    VeskAppRegistration r{};
    r.one = 1;
    lib().VeskRegisterApp(&r);
    std::uint32_t count = 0, ids[VESK_MAX_PORTS];
    EXPECT_EQ(lib().VeskEnumerateSerialPorts(r.appId, &count, ids), 0);
    lib().VeskDeRegisterApp(r.appId);
    std::vector<int> ports;
    for (std::uint32_t i = 0; i < count; ++i) ports.push_back(int(ids[i]) + 1);
    return ports;
  }
  VeskPortDescription describe(int port) {
    VeskPortDescription d{};
    EXPECT_EQ(lib().VeskDescribeSerialPort(std::uint32_t(port), &d), 0);
    return d;
  }
  std::string comNumbersFile() const { return config.path() + "/tarrowby/com-ports"; }
  // The COM number each listed device has now, by kernel name.
  std::map<std::string, int> numbersByName() {
    std::map<std::string, int> numbers;
    for (int port : enumerate()) {
      const std::string device = describe(port).device;
      numbers[device.substr(device.rfind('/') + 1)] = port;
    }
    return numbers;
  }

  DeviceTree tree;
  TempFolder portsDir{"vesk-test"}, config{"vesk-test"};
  ScopedEnv portsEnv{"TARROWBY_PORTS", portsDir.path()};
  ScopedEnv configEnv{"XDG_CONFIG_HOME", config.path()};
};

TEST_F(DevicesTest, DevicesWithADriverAreListedAndNamed) {
  tree.plugBuiltIn("ttyS0", true);
  tree.plugBuiltIn("ttyS1", false);  // no hardware behind it
  tree.plugUsb(kAcme, 1);
  tree.plugUsb(kModem, 2);

  // ttyS0 keeps COM1; the USB devices take the lowest free numbers, in kernel-name order.
  EXPECT_EQ(enumerate(), (std::vector<int>{1, 2, 3}));
  struct Expected {
    int port;
    const char* name;
    std::string label;
    unsigned usb;
  };
  for (const Expected& e : {Expected{1, "ttyS0", "Serial port (ttyS0)", 0},
                            Expected{2, "ttyACM0", "USB serial: Norvane Modem (ttyACM0)", 1},
                            Expected{3, "ttyUSB0", "USB serial: Acme Phone (ttyUSB0)", 1}}) {
    const VeskPortDescription d = describe(e.port);
    EXPECT_EQ(std::string(d.device), tree.node(e.name)) << e.port;
    EXPECT_EQ(std::string(d.label), e.label) << e.port;
    EXPECT_EQ(d.usb, e.usb) << e.port;
    EXPECT_EQ(d.present, 1u) << e.port;
  }
  // A number nothing stands behind: the built-in fallback, absent here.
  EXPECT_EQ(std::string(describe(9).device), tree.root() + "/dev/ttyS8");
  EXPECT_EQ(describe(9).present, 0u);
  VeskPortDescription d{};
  EXPECT_EQ(lib().VeskDescribeSerialPort(0, &d), VUSB_ERR_INVALID_PORT);
  EXPECT_EQ(lib().VeskDescribeSerialPort(101, &d), VUSB_ERR_INVALID_PORT);

  // The numbers are kept in the user's settings by identity: vendor, product, serial number,
  // interface and usb-serial port, with where the device was last seen.
  std::ifstream in(comNumbersFile());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_THAT(text.str(), ContainsRegex("\n3 usb-0403_6001_0042-if00-port0 [0-9]+ "
                                        "pci-0000:00:14.0-usb-0:1:1.0-port0\n"));
  EXPECT_THAT(text.str(), ContainsRegex("\n2 usb-22b8_2a64_77-if00 [0-9]+ "
                                        "pci-0000:00:14.0-usb-0:2:1.0\n"));
  const VeskPortDescription acme = describe(3);
  EXPECT_EQ(acme.kind, unsigned(VESK_PORT_USB));
  EXPECT_EQ(std::string(acme.identity), "usb-0403_6001_0042-if00-port0");
  EXPECT_EQ(std::string(acme.usbPath), "pci-0000:00:14.0-usb-0:1:1.0-port0");
  EXPECT_EQ(acme.usbVendor, 0x0403);
  EXPECT_EQ(acme.usbProduct, 0x6001);
  EXPECT_EQ(describe(1).kind, unsigned(VESK_PORT_BUILT_IN));

  // A USB-attached device counts as a USB driver being there.
  lib().USBCheckPrepare();
  EXPECT_NE(lib().USBCheckDriverInstalled(), 0);
}

TEST_F(DevicesTest, NumbersStayAcrossReplugAndRestart) {
  UsbSerial a = kAcme, b = kModem, c = kAcme;
  b.name = "ttyUSB1";
  c.serial = "0099";
  c.productName = "Other Phone";
  tree.plugUsb(a, 1);
  EXPECT_EQ(enumerate(), (std::vector<int>{1}));
  tree.plugUsb(b, 2);
  EXPECT_EQ(enumerate(), (std::vector<int>{1, 2}));

  // A pulled out: its number stays its own, so a new device takes the next one even when it
  // gets A's kernel name.
  tree.unplug("ttyUSB0");
  EXPECT_EQ(enumerate(), (std::vector<int>{2}));
  c.name = "ttyUSB0";
  tree.plugUsb(c, 3);
  EXPECT_EQ(enumerate(), (std::vector<int>{2, 3}));
  EXPECT_EQ(std::string(describe(3).label), "USB serial: Acme Other Phone (ttyUSB0)");

  // A back under another kernel name: COM1 again.
  a.name = "ttyUSB2";
  tree.plugUsb(a, 4);
  EXPECT_EQ(enumerate(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(std::string(describe(1).label), "USB serial: Acme Phone (ttyUSB2)");
  // B is known by vendor, product and serial number, also under a new name.
  tree.unplug("ttyUSB1");
  b.name = "ttyUSB3";
  tree.plugUsb(b, 2);
  EXPECT_EQ(std::string(describe(2).device), tree.node("ttyUSB3"));

  // Another program started afresh reads the same numbers.
  int status = -1;
  const std::string listed = runProgram(phonectl() + " ports", &status);
  EXPECT_EQ(status, 0) << listed;
  EXPECT_NE(listed.find(tree.node("ttyUSB2") + "  USB serial: Acme Phone (ttyUSB2)"),
            std::string::npos)
      << listed;
  for (const std::string& line : {"COM1 ", "COM2 ", "COM3 "})
    EXPECT_NE(listed.find(line), std::string::npos) << listed;
  std::istringstream lines(listed);
  std::string first;
  std::getline(lines, first);
  EXPECT_NE(first.find("ttyUSB2"), std::string::npos) << listed;
}

TEST_F(DevicesTest, PortsFolderLinksKeepTheirNumbersAndWin) {
  const std::string linked = files.file("linked-tty");
  writeText(linked, "");
  std::filesystem::create_symlink(linked, portsDir.path() + "/COM1");
  tree.plugUsb(kAcme, 1);
  // The link holds COM1, so the device takes COM2.
  EXPECT_EQ(enumerate(), (std::vector<int>{1, 2}));
  EXPECT_EQ(std::string(describe(1).device), linked);
  EXPECT_EQ(std::string(describe(1).label), "Link: " + linked);
  EXPECT_EQ(std::string(describe(2).device), tree.node("ttyUSB0"));

  // A link made later on the device's number wins over the device; removed, the device is back.
  std::filesystem::create_symlink(linked, portsDir.path() + "/COM2");
  writeText(portsDir.path() + "/COM2.usb", "");
  EXPECT_EQ(std::string(describe(2).device), linked);
  EXPECT_EQ(std::string(describe(2).label), "Link (USB): " + linked);
  EXPECT_EQ(enumerate(), (std::vector<int>{1, 2}));
  std::filesystem::remove(portsDir.path() + "/COM2");
  EXPECT_EQ(std::string(describe(2).label), "USB serial: Acme Phone (ttyUSB0)");
}

TEST_F(DevicesTest, AUsbDeviceFoundByItselfReachesThePhoneOverUsb) {
  startPhone({.port = 7});
  // The phone is known only as a USB device of the machine, not through its link.
  ports = std::make_unique<ScopedEnv>("TARROWBY_PORTS", portsDir.path());
  UsbSerial device = kAcme;
  device.target = phone->devicePath();
  tree.plugUsb(device, 1);
  ASSERT_EQ(enumerate(), (std::vector<int>{1}));

  std::uint16_t handle = 0;
  const auto params = connectParams(1, 8);
  ASSERT_EQ(lib().VFLUSBConnect(&handle, params.data()), 0) << phone->log();
  lib().VFLDisconnect(handle);
  lib().InitializeVeskLib();
  lib().VUSBInitDLL(nullptr);
  lib().VUSBSetInfo("8 1 1");
  EXPECT_EQ(lib().VUSBStartConn(), 0) << lib().VUSBGetLastResponse();
  lib().VUSBEndConn();
  lib().VUSBClose();
}

TEST_F(DevicesTest, ADeviceThisUserMayNotOpenHasItsOwnCode) {
  if (getuid() != 0 || std::system("command -v runuser >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root to run the tool as an unprivileged user";
  group* dialout = getgrnam("dialout");
  if (!dialout) GTEST_SKIP() << "no dialout group";
  startPhone({.port = 5});
  // The phone's line as a distribution's serial devices are: root's, readable by its group.
  const std::string device = phone->devicePath();
  ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(device.c_str(), 0660), 0);
  // A ports folder the other user can read.
  ASSERT_EQ(chmod(portsDir.path().c_str(), 0755), 0);
  std::filesystem::create_symlink(device, portsDir.path() + "/COM5");
  // The tool where that user can reach it: the build folder may lie where only root may
  // enter (a clone in root's home, or in a mktemp -d folder).
  TempFolder reachable{"tarrowby-reachable"};
  ASSERT_EQ(chmod(reachable.path().c_str(), 0755), 0);
  const std::string tool = reachable.path() + "/tarrowby-phonectl";
  std::filesystem::copy_file(phonectl(), tool);
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  for (const std::string& path : {tool, portsDir.path() + "/COM5"})
    if (std::system(("runuser -u nobody -- test -e " + path).c_str()) != 0)
      GTEST_SKIP() << "the user nobody cannot reach " << path
                   << " (the temporary folder lies where only root may enter; set TMPDIR)";

  // As root: the group is known, and root may open it.
  EXPECT_EQ(std::string(describe(5).group), "dialout");
  EXPECT_EQ(std::string(VeskResultText(VESK_ERR_PORT_PERMISSION)),
            "no permission to open the port's device");

  const std::string asNobody =
      "runuser -u nobody -- env HOME=/nonexistent TARROWBY_PORTS=" + portsDir.path() +
      " TARROWBY_VESK_CONNECT_TIMEOUT_MS=1000 " + tool;
  struct Case {
    const char* command;
    const char* expected;
  };
  for (const Case& c :
       {Case{"identify", "connect failed: result 32: no permission to open the port's device"},
        Case{"space",
             "channel start failed: result 32: no permission to open the port's device"}}) {
    int status = -1;
    const std::string out = runProgram(asNobody + " --port 5 " + c.command, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    EXPECT_NE(out.find(device +
                       " belongs to the group dialout: join it (sudo usermod -aG dialout $USER)"),
              std::string::npos)
        << out;
  }
  // Listed all the same, so the user can pick it and be told what to do.
  const std::string listed = runProgram(asNobody + " ports");
  EXPECT_NE(listed.find("COM5   no permission"), std::string::npos) << listed;
  EXPECT_EQ(phone->log().find("request connect"), std::string::npos) << phone->log();
}

// The kernel keeps placeholder ttyS ports with a driver but no UART (type 0): they are no
// ports, so they take no number and are listed nowhere.
TEST_F(DevicesTest, PlaceholderBuiltInPortsAreListedNowhere) {
  tree.plugBuiltIn("ttyS0", true);
  for (const char* name : {"ttyS1", "ttyS2", "ttyS3"}) tree.plugBuiltIn(name, true, "", 0);
  tree.plugUsb(kAcme, 1);
  // The USB device takes COM2, which no placeholder holds.
  EXPECT_EQ(enumerate(), (std::vector<int>{1, 2}));
  EXPECT_EQ(std::string(describe(2).device), tree.node("ttyUSB0"));
  EXPECT_EQ(describe(3).kind, unsigned(VESK_PORT_NONE));
  const std::string listed = runProgram(phonectl() + " ports");
  EXPECT_THAT(listed, HasSubstr("COM1 "));
  for (const char* port : {"COM3 ", "COM4 "}) EXPECT_THAT(listed, Not(HasSubstr(port)));
}

// Two identical adapters without serial numbers and the four ports of one adapter: each
// physical port keeps its own number whatever order they come back in.
TEST_F(DevicesTest, IdenticalAdaptersAndTheFourPortsOfOneKeepTheirNumbers) {
  struct Plug {
    UsbSerial device;
    int socket;
  };
  auto quad = [](int interface) {
    return UsbSerial{.vendor = "0403",
                     .product = "6011",
                     .serial = "FT4X",
                     .productName = "Quad",
                     .interface = interface};
  };
  const UsbSerial plain{.vendor = "067b", .product = "2303", .productName = "Cable"};
  // Physical port names: the socket and the interface.
  std::vector<Plug> plugs = {{plain, 1},   {plain, 2},   {quad(0), 3},
                             {quad(1), 3}, {quad(2), 3}, {quad(3), 3}};
  auto plugAll = [&](const std::vector<std::size_t>& order, int quadSocket) {
    std::map<std::string, std::string> physicalByName;
    int next = 0;
    for (std::size_t i : order) {
      Plug p = plugs[i];
      p.device.name = "ttyUSB" + std::to_string(next++);
      const int socket = p.socket == 3 ? quadSocket : p.socket;
      tree.plugUsb(p.device, socket);
      physicalByName[p.device.name] = std::to_string(i);
    }
    std::map<std::string, int> numbers;
    for (const auto& [name, number] : numbersByName()) numbers[physicalByName[name]] = number;
    for (std::size_t i = 0; i < plugs.size(); ++i) tree.unplug("ttyUSB" + std::to_string(i));
    return numbers;
  };
  const auto first = plugAll({0, 1, 2, 3, 4, 5}, 3);
  ASSERT_EQ(first.size(), 6u);
  std::set<int> distinct;
  for (const auto& entry : first) distinct.insert(entry.second);
  EXPECT_EQ(distinct.size(), 6u);
  // Back in the other order, so every kernel name differs; the quad adapter (it has a serial
  // number) even in another socket.
  EXPECT_EQ(plugAll({5, 4, 3, 2, 1, 0}, 4), first);
  EXPECT_EQ(plugAll({1, 3, 0, 5, 2, 4}, 3), first);
}

// Two adapters with one cloned serial number are not merged: the one in the socket where that
// identity was last seen keeps it, the other is known by its USB path, and both say so.
TEST_F(DevicesTest, ClonedSerialNumbersAreToldApartAndReported) {
  UsbSerial a{.name = "ttyUSB0", .vendor = "1a86", .product = "7523", .serial = "CLONE"};
  UsbSerial b = a;
  tree.plugUsb(a, 1);
  EXPECT_EQ(enumerate(), (std::vector<int>{1}));
  EXPECT_EQ(std::string(describe(1).sharedIdentity), "");
  b.name = "ttyUSB1";
  tree.plugUsb(b, 2);
  EXPECT_EQ(enumerate(), (std::vector<int>{1, 2}));
  EXPECT_EQ(std::string(describe(1).device), tree.node("ttyUSB0"));
  EXPECT_EQ(std::string(describe(1).identity), "usb-1a86_7523_CLONE-if00-port0");
  EXPECT_EQ(std::string(describe(2).identity), "pci-0000:00:14.0-usb-0:2:1.0-port0");
  for (int port : {1, 2})
    EXPECT_EQ(std::string(describe(port).sharedIdentity), "usb-1a86_7523_CLONE-if00-port0");

  // Both out, then back the other way round: socket 2 first.
  tree.unplug("ttyUSB0");
  tree.unplug("ttyUSB1");
  b.name = "ttyUSB0";
  a.name = "ttyUSB1";
  tree.plugUsb(b, 2);
  tree.plugUsb(a, 1);
  EXPECT_EQ(enumerate(), (std::vector<int>{1, 2}));
  EXPECT_EQ(std::string(describe(1).device), tree.node("ttyUSB1"));
  EXPECT_EQ(std::string(describe(2).device), tree.node("ttyUSB0"));
}

// When all 100 numbers are held, the device not seen for the longest time gives its number
// back, and a line on standard error says so.
TEST_F(DevicesTest, NumbersOfDevicesLongGoneAreGivenBackWhenAllAreTaken) {
  std::filesystem::create_directories(config.path() + "/tarrowby");
  {
    std::ofstream out(comNumbersFile());
    for (int n = 1; n <= 100; ++n)
      // COM37 was seen longest ago; the others later, in no particular order.
      out << n << " usb-old_" << n << "-if00 " << (n == 37 ? 1000 : 5000 + (n * 7919) % 1000)
          << " -\n";
  }
  tree.plugUsb(kAcme, 1);
  int status = -1;
  const std::string listed = runProgram(phonectl() + " ports", &status);
  EXPECT_EQ(status, 0) << listed;
  EXPECT_THAT(listed, HasSubstr("every COM number is taken: COM37 is given back by "
                                "usb-old_37-if00 (last seen 1970-01-01T00:16:40Z) to "
                                "usb-0403_6001_0042-if00-port0"));
  EXPECT_THAT(listed, HasSubstr("COM37  free"));
  EXPECT_EQ(std::string(describe(37).device), tree.node("ttyUSB0"));
  // Given once: the next listing is quiet.
  EXPECT_THAT(runProgram(phonectl() + " ports"), Not(HasSubstr("given back")));
}

// A port the library opened is left as it was found: speed, line discipline and echo.
TEST_F(DevicesTest, APortsSettingsArePutBackWhenTheLibraryClosesIt) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios before{};
  tcgetattr(slave, &before);
  cfsetispeed(&before, B9600);
  cfsetospeed(&before, B9600);
  before.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  std::filesystem::create_symlink(name, portsDir.path() + "/COM4");

  std::uint16_t handle = 0;
  const auto params = connectParams(4, 8);  // 115200 bit/s, raw, while the library has it
  EXPECT_NE(lib().VFLConnect(&handle, params.data()), 0);  // nothing answers on the line
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(cfgetospeed(&after), B9600);
  EXPECT_EQ(cfgetispeed(&after), B9600);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  close(master);
  close(slave);
}

}  // namespace
