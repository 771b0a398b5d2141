// The identity library against a real tarrowby-phone over a pseudo-terminal.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "VeskTestHelpers.h"

using namespace vesk::test;
using tarrowby::test::PhoneOptions;

namespace {

// A profile that sets every field to a value unlike the default phone's.
std::string fullProfile() {
  return "model = Quillon X7\n"
         "serial = QX70000042\n"
         "imei = 49015420323751\n"
         "sw_type = 12\n"
         "flashstrap = STRAP-9\n"
         "cpinfo = 0xA1B2C3D4\n"
         "rom = 31 4\n"
         "cp_ver = 9f.e0\n"
         "csd_ver = c04.05.06\n"
         "sw_ver = T07.08.09\n"
         "bandmaptype = 200\n"
         "bandmap_ver = 17\n"
         "spc1 = none\n"
         "spc2 = beef\n"
         "spc3 = 0a0b\n"
         "imsi = 11223344\n"
         "imsi_pos = 21\n"
         "imsi_posmin = 22\n"
         "imsi_posmax = 23\n"
         "imsi_value = 24\n"
         "subsidy = 25\n"
         "plmn = 55667788\n"
         "home_mmn = 99aabbcc\n"
         "sim_type = 26\n"
         "sub_id = Z\n"
         "sim_id = fedcba9876543201\n"
         "phone_number = +44 20 7946 0000\n"
         "tiering = 1122334455667788\n";
}

class IdentityTest : public PhoneTest {
 protected:
  // Connects to the started phone's port with baud code 8 and the serial connect unless told
  // otherwise, storing the new handle in the fixture so TearDown can release it; returns the
  // library's code, 0 on success.
  std::int32_t connect(int baudCode = 8, bool usb = false) {
    const auto params = connectParams(phone->port(), baudCode);
    return usb ? lib().VFLUSBConnect(&handle, params.data())
               : lib().VFLConnect(&handle, params.data());
  }
  // Disconnects only when a handle is held, so tests that already disconnected must zero the
  // handle first or the library sees a second disconnect.
  void TearDown() override {
    if (handle) lib().VFLDisconnect(handle);
    PhoneTest::TearDown();
  }
  // Zero means no open connection; failed connects are expected to leave it at zero.
  std::uint16_t handle = 0;
};

TEST_F(IdentityTest, InformationBlockCarriesEveryProfileField) {
  startPhone({.profileText = fullProfile()});
  ASSERT_EQ(connect(), 0);
  std::uint8_t info[VFL_PHONE_INFO_SIZE];
  // Prefilling with 0xEE means a string check passes only if the library wrote the terminating
  // zero itself, not because the buffer happened to be clear.
  std::memset(info, 0xEE, sizeof info);
  ASSERT_EQ(lib().VFLGetPhoneInfo(handle, info), 0);

  EXPECT_STREQ(reinterpret_cast<const char*>(info + 1), "Quillon X7");
  EXPECT_STREQ(reinterpret_cast<const char*>(info + 37), "QX70000042");
  // The 14 IMEI digits are packed two per byte, so "49015420323751" becomes 0x49, 0x01, ... 0x51
  // across seven bytes at offset 30.
  const std::uint8_t imei[] = {0x49, 0x01, 0x54, 0x20, 0x32, 0x37, 0x51};
  EXPECT_EQ(0, std::memcmp(info + 30, imei, 7));
  // sw_type "12" is kept as the two characters '1' and '2', not as a number.
  EXPECT_EQ(info[48], '1');
  EXPECT_EQ(info[49], '2');
  EXPECT_STREQ(reinterpret_cast<const char*>(info + 50), "STRAP-9");
  std::uint32_t cpinfo;
  // Copied rather than cast because offset 67 is not 4-byte aligned; the comparison assumes the
  // library stores the value in host byte order.
  std::memcpy(&cpinfo, info + 67, 4);
  EXPECT_EQ(cpinfo, 0xA1B2C3D4u);
  EXPECT_EQ(info[19], 31);
  EXPECT_EQ(info[20], 4);
  // cp_ver "9f.e0" lands in bytes 26 and 28; byte 27 between them is not checked.
  EXPECT_EQ(info[26], 0x9f);
  EXPECT_EQ(info[28], 0xe0);
  EXPECT_EQ(info[71], 4);
  EXPECT_EQ(info[72], 5);
  EXPECT_EQ(info[73], 6);
  // sw_ver "T07.08.09" puts its numbers 7, 8, 9 at 107 to 109 and its leading letter after them at
  // 110.
  EXPECT_EQ(info[107], 7);
  EXPECT_EQ(info[108], 8);
  EXPECT_EQ(info[109], 9);
  EXPECT_EQ(info[110], 'T');
  EXPECT_EQ(info[74], 200);
  EXPECT_EQ(info[75], 17);
  // Each code takes a four-byte slot from offset 77 and only its first three bytes are checked:
  // "none" gives 0, 0, 0 and "beef" gives 1, 0xbe, 0xef, so the first byte is 1 only when a code
  // is set.
  const std::uint8_t spc[] = {0, 0, 0, 1, 0xbe, 0xef, 1, 0x0a, 0x0b};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(info[77 + 4 * i + k], spc[3 * i + k]) << "spc" << i + 1 << " byte " << k;
  const std::uint8_t imsi[] = {0x11, 0x22, 0x33, 0x44}, plmn[] = {0x55, 0x66, 0x77, 0x88},
                     home[] = {0x99, 0xaa, 0xbb, 0xcc};
  EXPECT_EQ(0, std::memcmp(info + 88, imsi, 4));
  EXPECT_EQ(0, std::memcmp(info + 97, plmn, 4));
  EXPECT_EQ(0, std::memcmp(info + 101, home, 4));
  // imsi_pos through subsidy (21 to 25 in the profile) fill bytes 92 to 96 in profile order.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(info[92 + i], 21 + i);
  EXPECT_EQ(info[105], 26);
  EXPECT_EQ(info[106], 'Z');
}

TEST_F(IdentityTest, SimNumberAndTieringComeFromTheProfile) {
  startPhone({.profileText = fullProfile()});
  ASSERT_EQ(connect(), 0);
  std::uint8_t sim[8];
  ASSERT_EQ(lib().VFLReadSIMID(handle, sim), 0);
  const std::uint8_t wantSim[] = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x01};
  EXPECT_EQ(0, std::memcmp(sim, wantSim, 8));

  char number[VFL_PHONE_NUMBER_SIZE];
  // Filling with 'x' makes the string check fail unless a terminator is written within the buffer.
  std::memset(number, 'x', sizeof number);
  ASSERT_EQ(lib().VFLGetOwnPhoneNumber(handle, number), 0);
  EXPECT_STREQ(number, "+44 20 7946 0000");

  std::uint8_t tiering[VFL_TIERING_SIZE];
  std::memset(tiering, 0xEE, sizeof tiering);
  ASSERT_EQ(lib().VFLGetTieringFlags(handle, tiering), 0);
  const std::uint8_t flags[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // The sixteen hex digits of the profile's tiering become eight bytes at offset 12; the loop
  // below requires every other byte to be zero even though the buffer started as 0xEE.
  EXPECT_EQ(0, std::memcmp(tiering + 12, flags, 8));
  for (int i = 0; i < VFL_TIERING_SIZE; ++i) {
    if (i < 12 || i > 19) {
      EXPECT_EQ(tiering[i], 0) << "byte " << i;
    }
  }
}

// Phones that the program must refuse still hand over their bytes as they are.
TEST_F(IdentityTest, RefusableIdentitiesArriveUnchanged) {
  struct Case {
    const char* profile;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"imei = 00000000000000\n", 30, std::vector<std::uint8_t>(7, 0)},
      {"model = ABCDEFGHIJKLMNOPQ\n",
       1,
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 0}},
      {"serial = 123456789\n", 37, {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    // Each case starts a fresh phone, so the connection from the previous case is closed and the
    // handle zeroed at the end of the loop body.
    startPhone({.profileText = c.profile});
    ASSERT_EQ(connect(), 0);
    std::uint8_t info[VFL_PHONE_INFO_SIZE];
    ASSERT_EQ(lib().VFLGetPhoneInfo(handle, info), 0);
    // The library must return these bytes as sent: a 17-character model and a 9-digit serial are
    // not trimmed or padded.
    EXPECT_EQ(std::vector<std::uint8_t>(info + c.offset, info + c.offset + c.bytes.size()),
              c.bytes);
    lib().VFLDisconnect(handle);
    handle = 0;
  }
}

TEST_F(IdentityTest, PhoneWithoutSimAnswers1030) {
  startPhone({.profileText = "sim = absent\n"});
  ASSERT_EQ(connect(), 0);
  std::uint8_t sim[8];
  // Only the SIM read fails; the connection stays usable, as the next call shows.
  EXPECT_EQ(lib().VFLReadSIMID(handle, sim), VFL_ERR_NO_SIM);
  // The rest of the identity is still readable over the same connection.
  std::uint8_t info[VFL_PHONE_INFO_SIZE];
  EXPECT_EQ(lib().VFLGetPhoneInfo(handle, info), 0);
}

TEST_F(IdentityTest, LongNumberIsCutToTwentyCharacters) {
  startPhone({.profileText = "phone_number = 0123456789012345678901234\n"});
  ASSERT_EQ(connect(), 0);
  char number[VFL_PHONE_NUMBER_SIZE];
  std::memset(number, 'x', sizeof number);
  ASSERT_EQ(lib().VFLGetOwnPhoneNumber(handle, number), 0);
  // The 25-digit number is cut to its first 20 digits and terminated inside the buffer.
  EXPECT_EQ(std::string(number), "01234567890123456789");
}

TEST_F(IdentityTest, SilentPhoneGivesNoPhoneCodeWithinTheConnectTimeout) {
  startPhone({.faultsText = "connect silent\n"});
  // Shortens the connect wait to 300 ms; the upper bound allows 1500 ms of slack for scheduling.
  ScopedEnv shortWait("TARROWBY_VESK_CONNECT_TIMEOUT_MS", "300");
  std::int32_t code = 0;
  const auto ms = elapsedMs([&] { code = connect(); });
  EXPECT_EQ(code, VFL_ERR_NO_PHONE);
  EXPECT_GE(ms, 300);
  EXPECT_LT(ms, 300 + 1500);
  // A failed connect must not hand out a handle.
  EXPECT_EQ(handle, 0);
  // The failed connect let go of the port: once the phone answers again, it connects.
  phone->setFaults("");
  EXPECT_EQ(connect(), 0);
}

TEST_F(IdentityTest, PhoneFallingSilentMidReadTimesOut) {
  startPhone({.faultsText = "info silent\n"});
  ScopedEnv shortWait("TARROWBY_VESK_TIMEOUT_MS", "300");
  ASSERT_EQ(connect(), 0);
  std::uint8_t info[VFL_PHONE_INFO_SIZE];
  std::int32_t code = 0;
  const auto ms = elapsedMs([&] { code = lib().VFLGetPhoneInfo(handle, info); });
  EXPECT_EQ(code, VFL_ERR_TIMEOUT);
  EXPECT_GE(ms, 300);
  EXPECT_LT(ms, 300 + 1500);
}

TEST_F(IdentityTest, HangUpDuringAReadEndsItWithALineCode) {
  startPhone({.faultsText = "tiering hangup\n"});
  ASSERT_EQ(connect(), 0);
  std::uint8_t tiering[VFL_TIERING_SIZE];
  std::int32_t code = 0;
  const auto ms = elapsedMs([&] { code = lib().VFLGetTieringFlags(handle, tiering); });
  EXPECT_EQ(code, VFL_ERR_LINE);
  // The hang-up must end the read as a line error well before any reply time-out could.
  EXPECT_LT(ms, 1000);  // noticed at once, not after the reply time-out of 2000 ms
  EXPECT_EQ(lib().VFLDisconnect(handle), 0);
  handle = 0;
  // Like a cable put back: the phone publishes a new line and the next connect works.
  ASSERT_TRUE(phone->waitForLog("published COM", 2));
  phone->setFaults("");
  EXPECT_EQ(connect(), 0);
}

TEST_F(IdentityTest, ScriptedConnectCodesAreReturned) {
  startPhone();
  // The last code has no named constant; it shows that scripted codes are returned unchanged
  // rather than mapped.
  for (std::int32_t code : {VFL_ERR_PORT_FAILED, VFL_ERR_BAD_PARAMS, std::int32_t(-4)}) {
    phone->setFaults("connect code " + std::to_string(code) + "\n");
    EXPECT_EQ(connect(), code);
  }
}

TEST_F(IdentityTest, ConnectionParametersAreChecked) {
  startPhone();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> params;
    std::int32_t code;
  };
  const Case cases[] = {
      {"first field not 2", connectParams(1, 8, 3, 8), VFL_ERR_BAD_PARAMS},
      {"third field not 8", connectParams(1, 8, 2, 7), VFL_ERR_BAD_PARAMS},
      {"port 0", connectParams(0, 8), VUSB_ERR_INVALID_PORT},
      {"port 101", connectParams(101, 8), VUSB_ERR_INVALID_PORT},
      {"baud code 0", connectParams(1, 0), VUSB_ERR_INVALID_BAUD},
      {"baud code 9", connectParams(1, 9), VUSB_ERR_INVALID_BAUD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lib().VFLConnect(&handle, c.params.data()), c.code) << c.what;
    EXPECT_EQ(handle, 0) << c.what;
  }
  // A null parameter block is refused as bad parameters rather than read.
  EXPECT_EQ(lib().VFLConnect(&handle, nullptr), VFL_ERR_BAD_PARAMS);
}

TEST_F(IdentityTest, BaudCodesSetTheLineSpeed) {
  startPhone();
  // Baud codes 1 to 8 map in order to these speeds, so code 4 gives 9600 and code 8 gives 115200.
  const speed_t speeds[] = {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};
  for (int code = 1; code <= 8; ++code) {
    ASSERT_EQ(connect(code), 0) << "baud code " << code;
    // The pseudo-terminal keeps the speed the library set; read it from another descriptor.
    const int fd = open(phone->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speeds[code - 1]) << "baud code " << code;
    EXPECT_EQ(cfgetispeed(&t), speeds[code - 1]) << "baud code " << code;
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << "the line must be raw";
    close(fd);
    lib().VFLDisconnect(handle);
    handle = 0;
  }
}

TEST_F(IdentityTest, MissingPortGives28) {
  startPhone();
  // A link to nothing, and a port number with neither link nor device.
  std::filesystem::create_symlink("/nonexistent/tty", phone->portsDir() + "/COM7");
  for (int port : {7, 100}) {
    const auto params = connectParams(port, 8);
    EXPECT_EQ(lib().VFLConnect(&handle, params.data()), VUSB_ERR_INVALID_PORT) << "COM" << port;
  }
}

TEST_F(IdentityTest, PortHeldByAnotherProcessGives30) {
  startPhone();
  {
    LockHolder holder(phone->devicePath());
    ASSERT_TRUE(holder.locked());
    // While another holder has the device locked, connecting is refused; once the holder goes out
    // of scope the same connect succeeds.
    EXPECT_EQ(connect(), VUSB_ERR_PORT_IN_USE);
  }
  EXPECT_EQ(connect(), 0);
  // While this connection holds the port, a second one is refused too.
  std::uint16_t second = 0;
  const auto params = connectParams(phone->port(), 8);
  // The fixture's handle stays open here, so TearDown disconnects it; the refused second handle
  // needs no cleanup.
  EXPECT_EQ(lib().VFLConnect(&second, params.data()), VUSB_ERR_PORT_IN_USE);
}

TEST_F(IdentityTest, UsbConnectNeedsAUsbAttachedPort) {
  startPhone();
  // A plain serial port is refused by the USB connect with the port-failed code.
  EXPECT_EQ(connect(8, true), VFL_ERR_PORT_FAILED);
  // The first phone is destroyed before a USB-attached one is started in its place.
  phone.reset();
  startPhone({.usb = true});
  ASSERT_EQ(connect(8, true), 0);
  EXPECT_TRUE(phone->waitForLog("request connect (usb)"));
  lib().VFLDisconnect(handle);
  handle = 0;
  // A USB-attached port is still a serial port.
  EXPECT_EQ(connect(8, false), 0);
}

TEST_F(IdentityTest, ClosedOrUnknownHandlesAreRefused) {
  startPhone();
  ASSERT_EQ(connect(), 0);
  const std::uint16_t closed = handle;
  EXPECT_EQ(lib().VFLDisconnect(handle), 0);
  // Zeroed so TearDown does not disconnect the closed handle a third time.
  handle = 0;
  std::uint8_t sim[8];
  EXPECT_EQ(lib().VFLReadSIMID(closed, sim), VFL_ERR_BAD_HANDLE);
  // Disconnecting twice is refused in the same way as using the closed handle.
  EXPECT_EQ(lib().VFLDisconnect(closed), VFL_ERR_BAD_HANDLE);
}

}  // namespace
