// The request-channel library against a real tarrowby-phone over a pseudo-terminal:
// start, device information, directory, the three install shapes, the phone's refusals and
// the line faults.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "VeskTestHelpers.h"

using namespace vesk::test;
using tarrowby::test::PhoneOptions;

namespace {

// Adds nothing to PhoneTest; each test starts one phone with startPhone, opens its channel through
// openChannel and talks to it with lib(), the phone and the files folder.
class ChannelTest : public PhoneTest {};

TEST_F(ChannelTest, DeviceInformationComesFromTheProfile) {
  // With nothing stored, each free figure equals its total, so data 5000 and program 90000 each
  // appear twice, followed by the amp, jam, kvm and sw versions in that order.
  startPhone({.profileText =
                  "amp_version = 01.99.00\njam_version = MIDP-2.0\nkvm_version = CLDC-1.1\n"
                  "sw_version = S10.20.30\ndata_total = 5000\nprogram_total = 90000\n"});
  // Baud code 5 on port 1 without the USB flag, which is why the phone logs the settings text "5 1
  // 0".
  ASSERT_EQ(openChannel(5), 0) << lib().VUSBGetLastResponse();
  EXPECT_EQ(deviceInfoText(), "5000@5000@90000@90000@01.99.00@MIDP-2.0@CLDC-1.1@S10.20.30");
  // The settings text reaches the phone as given.
  EXPECT_TRUE(phone->waitForLog("request start \"5 1 0\" -> 0"));
  // A short buffer gets the text cut, always terminated.
  char small[10];
  // Ten bytes hold nine characters and the terminator, so the text stops at "5000@5000", exactly
  // the first two fields.
  ASSERT_EQ(lib().VUSBGetDeviceInfo(small, sizeof small), 0);
  EXPECT_STREQ(small, "5000@5000");
}

TEST_F(ChannelTest, StartIsRefusedForBadSettingsAndPorts) {
  startPhone();
  // COM7 is a link to nothing, so the settings "8 7 0" name a port that exists in the folder but
  // cannot be opened.
  std::filesystem::create_symlink("/nonexistent/tty", phone->portsDir() + "/COM7");
  struct Case {
    const char* settings;
    std::int32_t code;
  };
  // Baud codes outside 1 to 8 (0, 9 and -1) are refused, and so is port 0. The USB flag is refused
  // here because this phone was started without usb, unlike the USB-flag test.
  const Case cases[] = {
      {"0 1 0", VUSB_ERR_INVALID_BAUD},  {"9 1 0", VUSB_ERR_INVALID_BAUD},
      {"-1 1 0", VUSB_ERR_INVALID_BAUD}, {"8 1 1", VUSB_ERR_NOT_USB_PORT},
      {"8 7 0", VUSB_ERR_INVALID_PORT},  {"8 0 0", VUSB_ERR_INVALID_PORT},
  };
  // Initialised once; each case only changes the settings text and tries to start again.
  lib().VUSBInitDLL(nullptr);
  for (const auto& c : cases) {
    ASSERT_EQ(lib().VUSBSetInfo(c.settings), 0);
    EXPECT_EQ(lib().VUSBStartConn(), c.code) << c.settings;
    // Closed after every refusal so the next case begins from a closed channel; the
    // incompatible-answer test shows that a failed start can still hold the port.
    lib().VUSBClose();
  }
  // Nothing reached the phone.
  EXPECT_EQ(phone->log().find("request start"), std::string::npos);
  // Requests on a channel that never started.
  char text[64];
  const std::uint8_t* buffer;
  std::uint32_t length;
  EXPECT_EQ(lib().VUSBGetDeviceInfo(text, sizeof text), VUSB_ERR_NOT_CONNECTED);
  EXPECT_EQ(lib().VUSBGetDevices(&buffer, &length), VUSB_ERR_NOT_CONNECTED);
  // The file "x" was never written, yet the answer is NOT_CONNECTED rather than READ_FILE, so the
  // connection check comes before the file is read.
  EXPECT_EQ(installApplication(files.file("x")), VUSB_ERR_NOT_CONNECTED);
}

TEST_F(ChannelTest, ChannelRunsAtTheBaudRateOfItsSettings) {
  startPhone();
  // Indexed by baud code minus one: code 1 is 1200 bit/s and code 8 is 115200.
  const speed_t speeds[] = {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};
  for (int code = 1; code <= 8; ++code) {
    ASSERT_EQ(openChannel(code), 0) << "baud code " << code;
    // A second descriptor on the same terminal reads the settings the library applied. O_NOCTTY
    // keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK keeps the
    // open from waiting.
    const int fd = open(phone->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speeds[code - 1]) << "baud code " << code;
    close(fd);
    // Closed before the next code, so every round opens the port afresh at its own speed.
    lib().VUSBClose();
  }
}

TEST_F(ChannelTest, UsbFlagWorksOnAUsbAttachedPort) {
  // The flag "8 1 1" is accepted only because the phone is started as USB-attached; without that,
  // the same settings give NOT_USB_PORT.
  startPhone({.usb = true});
  EXPECT_EQ(openChannel(8, 1), 0) << lib().VUSBGetLastResponse();
  EXPECT_TRUE(phone->waitForLog("request start \"8 1 1\" -> 0"));
}

TEST_F(ChannelTest, PortHeldByAnotherProcessGives30) {
  startPhone();
  {
    // While this lock is held the library's start must give up with PORT_IN_USE. Once the scope
    // ends and the lock is released, the same start succeeds.
    LockHolder holder(phone->devicePath());
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(openChannel(), VUSB_ERR_PORT_IN_USE);
  }
  EXPECT_EQ(openChannel(), 0);
}

TEST_F(ChannelTest, IncompatibleAnswerLeavesTheChannelForTheCallerToClose) {
  // The phone answers the start with code 44, which the library reports as INCOMPATIBLE, and the
  // library keeps the port open.
  startPhone({.faultsText = "start code 44\n"});
  EXPECT_EQ(openChannel(), VUSB_ERR_INCOMPATIBLE);
  // The port stays held by the library until VUSBClose.
  const int fd = open(phone->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // A non-blocking exclusive flock fails while the library still holds its lock on the device, and
  // succeeds once VUSBClose has let it go.
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  lib().VUSBClose();
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

TEST_F(ChannelTest, DirectoryListsWhatWasInstalledWithStatesAndBigEndianSizes) {
  startPhone();
  ASSERT_EQ(openChannel(), 0);
  EXPECT_TRUE(directory().empty());
  const auto before = parseDeviceInfo(deviceInfoText());

  // The arguments are the file base name, MIDlet name, version and .jar size in bytes. Its
  // directory entry is named after the base with ".jar" added.
  ASSERT_EQ(installApplication(writeApplication(files, "Game", "Game", "1.0.0", 70000)), 0)
      << lib().VUSBGetLastResponse();
  ASSERT_EQ(sendContent("Bell", midiFile(0, 300), VUSB_REQUEST_RINGTONE), 0)
      << lib().VUSBGetLastResponse();
  ASSERT_EQ(sendContent("Sun.gif", gifFile(1200), VUSB_REQUEST_WALLPAPER), 0)
      << lib().VUSBGetLastResponse();

  const std::uint8_t* buffer = nullptr;
  std::uint32_t length = 0;
  ASSERT_EQ(lib().VUSBGetDevices(&buffer, &length), 0);
  const auto entries = readDirectory(buffer, length);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "Game.jar");
  EXPECT_EQ(entries[0].state, 'I');
  EXPECT_EQ(entries[0].size, 70000u);
  EXPECT_EQ(entries[1].name, "Bell");
  EXPECT_EQ(entries[1].size, 300u);
  EXPECT_EQ(entries[2].name, "Sun.gif");
  EXPECT_EQ(entries[2].size, 1200u);
  // L is the name length plus one: 9 for the eight-letter Game.jar, 5 for Bell and 8 for Sun.gif,
  // so the total is 17 + 13 + 16 = 46 bytes.
  EXPECT_EQ(length, (9 + 8) + (5 + 8) + (8 + 8)) << "each record takes L + 8 bytes";
  // The first record's size field, most significant byte first: 70000 = 0x00011170.
  const std::uint8_t* size = buffer + 3 + 9 + 1;
  EXPECT_EQ(std::vector<std::uint8_t>(size, size + 4),
            (std::vector<std::uint8_t>{0x00, 0x01, 0x11, 0x70}));

  const auto after = parseDeviceInfo(deviceInfoText());
  // The program space shrinks by the .jar's 70000 bytes, and the data space by the ring tone's 300
  // plus the wallpaper's 1200.
  EXPECT_EQ(after.programFree, before.programFree - 70000);
  EXPECT_EQ(after.dataFree, before.dataFree - 1500);
  EXPECT_EQ(after.programTotal, before.programTotal);
  EXPECT_EQ(after.dataTotal, before.dataTotal);
}

// Versions compare part by part as numbers: 1.10 splits into 1 and 10, so its second part 10 beats
// 9, although as text "1.10" sorts before "1.9".
TEST_F(ChannelTest, ApplicationVersionsDecideUpdateOlderAndAlreadyInstalled) {
  startPhone();
  ASSERT_EQ(openChannel(), 0);
  ASSERT_EQ(installApplication(writeApplication(files, "Chess", "Chess", "1.9", 4000)), 0);
  EXPECT_EQ(findEntry(directory(), "Chess.jar")->state, 'I');

  // 1.10 is newer than 1.9: an update over the installed version.
  ASSERT_EQ(installApplication(writeApplication(files, "Chess", "Chess", "1.10", 5000)), 0)
      << lib().VUSBGetLastResponse();
  auto entries = directory();
  ASSERT_EQ(entries.size(), 1u);
  // 'U' marks an update over an installed version, 'I' a fresh install and 'N' an application
  // uninstalled on the phone.
  EXPECT_EQ(entries[0].state, 'U');
  EXPECT_EQ(entries[0].size, 5000u);

  EXPECT_EQ(installApplication(writeApplication(files, "Chess", "Chess", "1.9", 4000)),
            VUSB_ERR_OLDER);
  // The refusal text names the version already installed.
  EXPECT_NE(std::string(lib().VUSBGetLastResponse()).find("1.10"), std::string::npos);
  EXPECT_EQ(installApplication(writeApplication(files, "Chess", "Chess", "1.10", 5000)),
            VUSB_ERR_ALREADY_INSTALLED);
  EXPECT_EQ(directory()[0].size, 5000u);

  // Uninstalled on the phone: listed as N and its space is free again; a new install is fresh.
  const auto full = parseDeviceInfo(deviceInfoText());
  // An uninstall done on the phone keeps the entry but frees its room, as the next free figure
  // shows.
  phone->uninstall("Chess.jar");
  entries = directory();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].state, 'N');
  EXPECT_EQ(parseDeviceInfo(deviceInfoText()).programFree, full.programFree + 5000);
  // Version 1.0 is older than the uninstalled 1.10 but is taken as a fresh install, so an 'N'
  // entry plays no part in the version check.
  ASSERT_EQ(installApplication(writeApplication(files, "Chess", "Chess", "1.0", 3000)), 0);
  entries = directory();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].state, 'I');
  EXPECT_EQ(entries[0].size, 3000u);
}

// Each refusal leaves the phone's directory as it was.
TEST_F(ChannelTest, PhoneRefusesWhatAPhoneWouldRefuse) {
  // These totals are chosen so that a 150000-byte .jar overflows the program space and a
  // 30000-byte GIF overflows the data space.
  startPhone({.profileText = "program_total = 100000\ndata_total = 20000\n"});
  ASSERT_EQ(openChannel(), 0);
  struct Case {
    const char* what;
    std::function<std::int32_t()> send;
    std::int32_t code;
  };
  const Case cases[] = {
      {"jad size differs from the jar",
       [&] { return installApplication(writeApplication(files, "Odd", "Odd", "1.0", 1000, 1001)); },
       VUSB_ERR_INVALID_JAR},
      {"application name of 17 characters",
       [&] {
         // The name checked is the entry name: 13 letters plus ".jar" make 17 and are refused,
         // while the 12-letter base below makes exactly 16 and is taken.
         return installApplication(writeApplication(files, "ABCDEFGHIJKLM", "Long", "1.0", 1000));
       },
       VUSB_ERR_NAME_TOO_LONG},
      {"application larger than the program space",
       [&] { return installApplication(writeApplication(files, "Huge", "Huge", "1.0", 150000)); },
       VUSB_ERR_FULL},
      {"ring tone name of 17 characters",
       [&] { return sendContent("ABCDEFGHIJKLMNOPQ", midiFile(0, 100), VUSB_REQUEST_RINGTONE); },
       VUSB_ERR_NAME_TOO_LONG},
      {"wallpaper name of 17 characters",
       [&] { return sendContent("ABCDEFGHIJKLM.gif", gifFile(100), VUSB_REQUEST_WALLPAPER); },
       VUSB_ERR_NAME_TOO_LONG},
      {"ring tone in MIDI format 1",
       [&] { return sendContent("Tune", midiFile(1, 100), VUSB_REQUEST_RINGTONE); },
       VUSB_ERR_UNSUPPORTED_TYPE},
      {"ring tone that is a GIF",
       [&] { return sendContent("Tune", gifFile(100), VUSB_REQUEST_RINGTONE); },
       VUSB_ERR_UNSUPPORTED_TYPE},
      {"wallpaper that is a MIDI file",
       [&] { return sendContent("Pic.gif", midiFile(0, 100), VUSB_REQUEST_WALLPAPER); },
       VUSB_ERR_UNSUPPORTED_TYPE},
      {"content type 5", [&] { return sendContent("Thing", gifFile(100), 5); },
       VUSB_ERR_UNSUPPORTED_TYPE},
      {"wallpaper larger than the data space",
       [&] { return sendContent("Big.gif", gifFile(30000), VUSB_REQUEST_WALLPAPER); },
       VUSB_ERR_FULL},
      {"name with a path in it",
       [&] { return sendContent("../x.gif", gifFile(100), VUSB_REQUEST_WALLPAPER); },
       VUSB_ERR_PERMISSION_DENIED},
  };
  // The empty directory after each case shows that no refusal stored anything.
  for (const auto& c : cases) {
    EXPECT_EQ(c.send(), c.code) << c.what << ": " << lib().VUSBGetLastResponse();
    EXPECT_TRUE(directory().empty()) << c.what;
  }
  // Names of exactly 16 characters are taken.
  EXPECT_EQ(installApplication(writeApplication(files, "ABCDEFGHIJKL", "Sixteen", "1.0", 1000)), 0);
  EXPECT_EQ(sendContent("ABCDEFGHIJKLMNOP", midiFile(0, 100), VUSB_REQUEST_RINGTONE), 0);
  EXPECT_EQ(sendContent("ABCDEFGHIJKL.gif", gifFile(100), VUSB_REQUEST_WALLPAPER), 0);
  EXPECT_EQ(directory().size(), 3u);
}

TEST_F(ChannelTest, NoRoomCountsWhatIsAlreadyInstalled) {
  startPhone({.profileText = "program_total = 100000\ndata_total = 1000\n"});
  ASSERT_EQ(openChannel(), 0);
  // 60000 + 60000 exceeds the 100000-byte program space. Once First is uninstalled its room is
  // free again, so Second then fits.
  ASSERT_EQ(installApplication(writeApplication(files, "First", "First", "1.0", 60000)), 0);
  EXPECT_EQ(installApplication(writeApplication(files, "Second", "Second", "1.0", 60000)),
            VUSB_ERR_FULL);
  phone->uninstall("First.jar");
  EXPECT_EQ(installApplication(writeApplication(files, "Second", "Second", "1.0", 60000)), 0);

  ASSERT_EQ(sendContent("Ring", midiFile(0, 600), VUSB_REQUEST_RINGTONE), 0);
  // Data: the 600-byte ring tone plus a 600-byte wallpaper make 1200, more than the 1000
  // available.
  EXPECT_EQ(sendContent("Wall.gif", gifFile(600), VUSB_REQUEST_WALLPAPER), VUSB_ERR_FULL);
  // A ring tone sent again under its name replaces the old one, so its room counts.
  EXPECT_EQ(sendContent("Ring", midiFile(0, 900), VUSB_REQUEST_RINGTONE), 0);
  // The replaced tone counts as 900 instead of 600 + 900 = 1500, so it fits within 1000.
  EXPECT_EQ(findEntry(directory(), "Ring")->size, 900u);
}

TEST_F(ChannelTest, FileSizeLimitIsAFullStoreAndLeavesNothingBehind) {
  // A phone whose files may not grow past 32 KiB (as under "ulimit -f 32").
  startPhone({.fileSizeLimit = 32 << 10});
  ASSERT_EQ(openChannel(), 0);
  ASSERT_EQ(sendContent("Keep.gif", gifFile(100), VUSB_REQUEST_WALLPAPER), 0);
  const std::string storage = phone->storageDir();
  const auto index = [&] {
    std::ifstream in(storage + "/index.txt");
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  const std::string indexBefore = index();
  // A MIDlet-Name that fits its .jad but, escaped, not the index.
  const std::string wideName(12000, '%');
  struct Case {
    const char* what;
    std::function<std::int32_t()> send;
  };
  const Case cases[] = {
      {"a .jar past the limit",
       [&] { return installApplication(writeApplication(files, "Big", "Big", "1.0", 40000)); }},
      {"a wallpaper past the limit",
       [&] { return sendContent("Wide.gif", gifFile(40000), VUSB_REQUEST_WALLPAPER); }},
      {"an index past the limit",
       [&] { return installApplication(writeApplication(files, "Wide", wideName, "1.0", 1000)); }},
  };
  // Every way past the limit must report FULL and roll back: only Keep.gif stays in the files
  // folder, no index.txt.tmp is left, and index.txt is unchanged byte for byte.
  for (const auto& c : cases) {
    EXPECT_EQ(c.send(), VUSB_ERR_FULL) << c.what << ": " << lib().VUSBGetLastResponse();
    // Nothing written is kept: only the wallpaper from before, and no half-saved index.
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(storage + "/files"))
      names.push_back(f.path().filename());
    EXPECT_EQ(names.size(), 1u) << c.what;
    EXPECT_FALSE(std::filesystem::exists(storage + "/index.txt.tmp")) << c.what;
    EXPECT_EQ(index(), indexBefore) << c.what;
  }
  // The phone lives on, and what fits is still stored.
  const auto entries = directory();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Keep.gif");
  // 2000 bytes is well under the limit, so the phone keeps storing after the failures.
  EXPECT_EQ(installApplication(writeApplication(files, "Small", "Small", "1.0", 2000)), 0)
      << lib().VUSBGetLastResponse();
}

TEST_F(ChannelTest, BusyPhoneAnswers3) {
  // Fault lines read as a request, a fault and an optional "once": every install is refused, but
  // only the first ring tone is.
  startPhone({.faultsText = "install busy\nringtone busy once\n"});
  ASSERT_EQ(openChannel(), 0);
  EXPECT_EQ(installApplication(writeApplication(files, "Game", "Game", "1.0", 1000)),
            VUSB_ERR_BUSY);
  EXPECT_EQ(sendContent("Bell", midiFile(0, 100), VUSB_REQUEST_RINGTONE), VUSB_ERR_BUSY);
  EXPECT_EQ(sendContent("Bell", midiFile(0, 100), VUSB_REQUEST_RINGTONE), 0);
}

TEST_F(ChannelTest, SilenceGivesNotRespondingWithinTheTimeout) {
  startPhone();
  // Put in place before the channel opens, so the 300 ms wait governs every case below.
  ScopedEnv shortWait("TARROWBY_VESK_TIMEOUT_MS", "300");
  ASSERT_EQ(openChannel(), 0);
  const std::string app = writeApplication(files, "Game", "Game", "1.0", 20000);
  struct Case {
    const char* fault;
    std::function<std::int32_t()> call;
  };
  // The three install faults each silence one step of a single installApplication call: the
  // install request, a data frame and the commit.
  const Case cases[] = {
      {"devinfo silent",
       [&] {
         char t[128];
         return lib().VUSBGetDeviceInfo(t, sizeof t);
       }},
      {"dir silent",
       [&] {
         const std::uint8_t* b;
         std::uint32_t l;
         return lib().VUSBGetDevices(&b, &l);
       }},
      {"install silent", [&] { return installApplication(app); }},
      {"data silent", [&] { return installApplication(app); }},
      {"commit silent", [&] { return installApplication(app); }},
      {"ringtone silent",
       [&] { return sendContent("Bell", midiFile(0, 100), VUSB_REQUEST_RINGTONE); }},
  };
  for (const auto& c : cases) {
    // "once" silences only the next matching request, which leaves the directory request that
    // follows free to answer.
    phone->setFaults(std::string(c.fault) + " once\n");
    std::int32_t code = 0;
    const auto ms = elapsedMs([&] { code = c.call(); });
    EXPECT_EQ(code, VUSB_ERR_NOT_RESPONDING) << c.fault;
    EXPECT_GE(ms, 300) << c.fault;
    // At least the 300 ms wait, and at most 1500 ms of slack on top of it.
    EXPECT_LT(ms, 300 + 1500) << c.fault;
    // The phone answers again afterwards, over the same channel.
    EXPECT_EQ(directory().size(), 0u) << c.fault;
  }
  // The whole application after the faults: the half transfers left nothing behind.
  phone->setFaults("");
  // The first install to succeed, which shows that none of the three half-finished transfers left
  // anything stored.
  EXPECT_EQ(installApplication(app), 0) << lib().VUSBGetLastResponse();
}

TEST_F(ChannelTest, SilenceAtStartGivesNotResponding) {
  startPhone({.faultsText = "start silent\n"});
  ScopedEnv shortWait("TARROWBY_VESK_TIMEOUT_MS", "300");
  std::int32_t code = 0;
  const auto ms = elapsedMs([&] { code = openChannel(); });
  EXPECT_EQ(code, VUSB_ERR_NOT_RESPONDING);
  EXPECT_LT(ms, 300 + 1500);
}

TEST_F(ChannelTest, HangUpMidTransferGivesACodeAtOnce) {
  startPhone({.faultsText = "install hangup\n"});
  ASSERT_EQ(openChannel(), 0);
  // 1 << 20 is 1048576 bytes, so the line drops while frames are still being sent.
  const std::string app = writeApplication(files, "Big", "Big", "1.0", 1 << 20);
  std::int32_t code = 0;
  const auto ms = elapsedMs([&] { code = installApplication(app); });
  EXPECT_EQ(code, VUSB_ERR_NOT_RESPONDING);
  EXPECT_LT(ms, 1000) << "a dropped line is noticed at once, not after the reply time-out";
  EXPECT_NE(std::string(lib().VUSBGetLastResponse()).find("dropped"), std::string::npos);
  EXPECT_TRUE(phone->waitForLog("hang-up in the middle of the transfer"));
  // Reconnect to the republished line: nothing of the transfer was stored.
  lib().VUSBClose();
  // The library must let the line go before the phone can publish its port again.
  ASSERT_TRUE(phone->waitForLog("published COM", 2));
  phone->setFaults("");
  ASSERT_EQ(openChannel(), 0);
  EXPECT_TRUE(directory().empty());
  EXPECT_EQ(installApplication(app), 0);
}

TEST_F(ChannelTest, DamagedFrameIsSentAgain) {
  // Only the first data frame gets code 12. The library sends that frame again and the install
  // completes at its full 10000 bytes.
  startPhone({.faultsText = "data code 12 once\n"});
  ASSERT_EQ(openChannel(), 0);
  const std::string app = writeApplication(files, "Game", "Game", "1.0", 10000);
  EXPECT_EQ(installApplication(app), 0) << lib().VUSBGetLastResponse();
  EXPECT_EQ(findEntry(directory(), "Game.jar")->size, 10000u);
  // A line that damages every frame gives up after a few tries with the phone's code.
  phone->setFaults("data code 12\n");
  EXPECT_EQ(sendContent("Bell", midiFile(0, 100), VUSB_REQUEST_RINGTONE), VUSB_ERR_CORRUPTED);
}

TEST_F(ChannelTest, CallerFaultsGiveTheirCodes) {
  startPhone();
  ASSERT_EQ(openChannel(), 0);
  // The application's .jar is missing: the library cannot read it.
  writeText(files.file("Lonely.jad"),
            "MIDlet-Name: Lonely\nMIDlet-Version: 1\nMIDlet-Jar-Size: 5\n");
  // The .jad names a .jar that does not exist, and the refusal text names that .jar.
  EXPECT_EQ(installApplication(files.file("Lonely")), VUSB_ERR_READ_FILE);
  EXPECT_NE(std::string(lib().VUSBGetLastResponse()).find("Lonely.jar"), std::string::npos);
  EXPECT_EQ(installApplication(files.file("Nothing")), VUSB_ERR_READ_FILE);
  // A null record gives SELECT_FILE before anything is sent.
  EXPECT_EQ(lib().VUSBSendRequest(nullptr, 0, nullptr, 0, 0), VUSB_ERR_SELECT_FILE);
  // A record whose name length runs past its end.
  const std::uint8_t bad[] = {10, 'a', 'b'};
  // The first byte gives a name length of 10 but only two bytes follow, so the record is refused
  // locally and no ringtone request reaches the phone.
  EXPECT_EQ(lib().VUSBSendRequest(bad, sizeof bad, nullptr, 0, VUSB_REQUEST_RINGTONE),
            VUSB_ERR_APPLICATION);
  EXPECT_EQ(phone->log().find("request ringtone"), std::string::npos);
}

TEST_F(ChannelTest, FileThatIsNotARegularFileGives10AtOnce) {
  startPhone();
  ASSERT_EQ(openChannel(), 0);
  // A FIFO would block an open until some writer came; a folder cannot be sent either.
  struct Case {
    const char* what;
    std::string base;
    std::string fifo;
  };
  writeText(files.file("Pipe.jad"), "MIDlet-Name: Pipe\nMIDlet-Version: 1\nMIDlet-Jar-Size: 5\n");
  ASSERT_EQ(mkfifo(files.file("Pipe.jar").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(files.file("Tube.jad").c_str(), 0600), 0);
  writeBytes(files.file("Tube.jar"), {'P', 'K', 3, 4, 0});
  writeText(files.file("Dir.jad"), "MIDlet-Name: Dir\nMIDlet-Version: 1\nMIDlet-Jar-Size: 5\n");
  std::filesystem::create_directory(files.file("Dir.jar"));
  const Case cases[] = {
      {"a FIFO as the .jar", files.file("Pipe"), files.file("Pipe.jar")},
      {"a FIFO as the .jad", files.file("Tube"), files.file("Tube.jad")},
      {"a folder as the .jar", files.file("Dir"), ""},
  };
  for (const auto& c : cases) {
    // Run on its own thread so that an open blocked on a FIFO cannot hang the test. A three-second
    // wait decides whether the install blocked.
    auto call = std::async(std::launch::async, [&] { return installApplication(c.base); });
    if (call.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
      // Let the blocked open go, so the test can end.
      const int writer = open(c.fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
      call.wait();
      ADD_FAILURE() << c.what << ": the install waited on the file";
      continue;
    }
    // Each case must be refused at once with READ_FILE, with "not a regular file" in the response.
    EXPECT_EQ(call.get(), VUSB_ERR_READ_FILE) << c.what;
    EXPECT_NE(std::string(lib().VUSBGetLastResponse()).find("not a regular file"),
              std::string::npos)
        << c.what << ": " << lib().VUSBGetLastResponse();
  }
  EXPECT_EQ(phone->log().find("request install"), std::string::npos);
  // The channel still serves.
  EXPECT_TRUE(directory().empty());
}

TEST_F(ChannelTest, ResponseBufferReceivesThePhonesWords) {
  startPhone();
  ASSERT_EQ(openChannel(), 0);
  const auto record = contentRecord("Sun.gif", gifFile(50));
  char response[64];
  ASSERT_EQ(lib().VUSBSendRequest(record.data(), std::uint32_t(record.size()), response,
                                  sizeof response, VUSB_REQUEST_WALLPAPER),
            0);
  // The phone's answer text is copied both into the caller's buffer and into the last response.
  EXPECT_STREQ(response, "installed Sun.gif (I)");
  EXPECT_STREQ(lib().VUSBGetLastResponse(), "installed Sun.gif (I)");
}

TEST_F(ChannelTest, StoreSurvivesARestart) {
  startPhone();
  ASSERT_EQ(openChannel(), 0);
  ASSERT_EQ(installApplication(writeApplication(files, "Keep", "Keep", "2.0", 3333)), 0);
  ASSERT_EQ(sendContent("Tone", midiFile(0, 444), VUSB_REQUEST_RINGTONE), 0);
  lib().VUSBEndConn();
  lib().VUSBClose();
  // Restarted with the same storage, the phone still lists both entries in their order and
  // remembers Keep's version 2.0.
  phone->restart();
  ASSERT_EQ(openChannel(), 0);
  const auto entries = directory();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Keep.jar");
  EXPECT_EQ(entries[0].size, 3333u);
  EXPECT_EQ(entries[1].name, "Tone");
  EXPECT_EQ(entries[1].size, 444u);
  // The installed version is remembered too.
  EXPECT_EQ(installApplication(writeApplication(files, "Keep", "Keep", "2.0", 3333)),
            VUSB_ERR_ALREADY_INSTALLED);
}

TEST_F(ChannelTest, IdentityStageThenChannelStageOnTheSamePort) {
  startPhone();
  // Three rounds show that the identity stage and the channel stage each release the port for the
  // other: connect, read the SIM id and disconnect, then open the channel.
  for (int round = 0; round < 3; ++round) {
    std::uint16_t handle = 0;
    const auto params = connectParams(phone->port(), 8);
    ASSERT_EQ(lib().VFLConnect(&handle, params.data()), 0) << "round " << round;
    std::uint8_t sim[8];
    EXPECT_EQ(lib().VFLReadSIMID(handle, sim), 0);
    lib().VFLDisconnect(handle);
    ASSERT_EQ(openChannel(), 0) << "round " << round;
    // With no profile given, the phone reports its default amp version.
    EXPECT_EQ(parseDeviceInfo(deviceInfoText()).amp, "02.10.05");
    EXPECT_EQ(lib().VUSBEndConn(), 0);
    lib().VUSBClose();
  }
}

}  // namespace
