#pragma once
// Helpers for the libvesk tests: connection parameters, content files as a phone would
// accept or refuse them, the directory read back record by record, and the environment
// that points libvesk at one virtual phone.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/common/ScopedEnv.h"
#include "tests/support/common/TempFolder.h"
#include "tests/support/phone/VirtualPhone.h"
#include "vesk/vesk_table.h"

namespace vesk::test {

// The 297-byte connection parameters for a port and baud code.
std::vector<std::uint8_t> connectParams(int port, int baudCode, std::int32_t tag0 = 2,
                                        std::int32_t tag8 = 8);

// One directory record as the program reads it.
struct DirEntry {
  std::uint8_t lead0 = 0, lead1 = 0;
  std::string name;
  char state = 0;
  std::uint32_t size = 0;
};
// Reads the records; fails the test when they do not add up to the length.
std::vector<DirEntry> readDirectory(const std::uint8_t* buffer, std::uint32_t length);
const DirEntry* findEntry(const std::vector<DirEntry>& entries, const std::string& name);

// Device information items.
struct DeviceInfo {
  long long dataTotal = 0, dataFree = 0, programTotal = 0, programFree = 0;
  std::string amp, jam, kvm, sw;
};
DeviceInfo parseDeviceInfo(const std::string& text);

// The folders the tests write their files into.
using tarrowby::test::TempFolder;

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void writeText(const std::string& path, const std::string& text);

// A .jar of `size` bytes (a ZIP signature and filler) and its .jad; jadJarSize < 0 writes
// the true size. Returns the install base (the path without extension).
std::string writeApplication(const TempFolder& dir, const std::string& base,
                             const std::string& midletName, const std::string& version,
                             std::uint32_t size, long long jadJarSize = -1);
// A Standard MIDI File of the given format with `size` bytes in all.
std::vector<std::uint8_t> midiFile(int format, std::size_t size);
std::vector<std::uint8_t> gifFile(std::size_t size);
// The ring tone / wallpaper request record: length byte, name, file bytes.
std::vector<std::uint8_t> contentRecord(const std::string& name,
                                        const std::vector<std::uint8_t>& bytes);

// A child process that holds the advisory lock on a device until the object goes.
class LockHolder {
 public:
  explicit LockHolder(const std::string& device);
  ~LockHolder();
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool locked_ = false;
};

// What a command printed (stdout and stderr) and its exit status (-1 when it did not exit).
struct CommandRun {
  int status = -1;
  std::string output;
};
// Runs a shell command line; one still running after `limitSeconds` is ended (status 124),
// so a command that waits on something cannot hold the test.
CommandRun runCommand(const std::string& command, int limitSeconds);

// Sets an environment variable for the lifetime of the object.
using tarrowby::test::ScopedEnv;

// A test with one virtual phone, libvesk pointed at it, and time-outs short enough for
// tests but long enough for a loaded machine.
class PhoneTest : public ::testing::Test {
 protected:
  void startPhone(tarrowby::test::PhoneOptions options = {});
  void TearDown() override;

  const VeskLibraryTable& lib() const { return *vesk_library_table(); }
  // Opens the request channel with settings "baud port usb"; returns VUSBStartConn's code.
  std::int32_t openChannel(int baudCode = 8, int usb = 0);
  std::string deviceInfoText();
  std::vector<DirEntry> directory();
  std::int32_t installApplication(const std::string& base);
  std::int32_t sendContent(const std::string& name, const std::vector<std::uint8_t>& bytes,
                           std::int32_t type);

  std::unique_ptr<tarrowby::test::VirtualPhone> phone;
  std::unique_ptr<ScopedEnv> ports;
  ScopedEnv replyTimeout{"TARROWBY_VESK_TIMEOUT_MS", "2000"};
  ScopedEnv connectTimeout{"TARROWBY_VESK_CONNECT_TIMEOUT_MS", "1000"};
  TempFolder files{"vesk-test"};
};

// Milliseconds a call took.
template <typename F>
long long elapsedMs(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace vesk::test
