// EnumerateComPorts through libvesk over real pseudo-terminals published as COM ports in a
// ports folder of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "prefs/ComPorts.h"
#include "tests/support/common/TempFolder.h"
#include "vesk/vesk_table.h"

using namespace tarrowby;
namespace fs = std::filesystem;

namespace {

// A pseudo-terminal whose other end stays open for the life of the object.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
  }
  ~Pty() {
    if (holder_ >= 0) close(holder_);
    if (master_ >= 0) close(master_);
  }
  const std::string& path() const { return path_; }
  // Another user of the line: holds its lock as a connected program would.
  bool hold() {
    holder_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return holder_ >= 0 && flock(holder_, LOCK_EX | LOCK_NB) == 0;
  }

 private:
  int master_ = -1;
  int holder_ = -1;
  std::string path_;
};

class ComPortsTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TARROWBY_PORTS", folder_.path().c_str(), 1); }
  void TearDown() override { unsetenv("TARROWBY_PORTS"); }
  void publish(int port, const std::string& device) {
    fs::create_symlink(device, folder_.file("COM" + std::to_string(port)));
  }
  test::TempFolder folder_{"tarrowby-ports"};
};

TEST_F(ComPortsTest, ListsTheFreePortsInOrder) {
  Pty com3, com5, com7, com100;
  ASSERT_FALSE(com3.path().empty());
  ASSERT_TRUE(com7.hold());
  publish(3, com3.path());
  publish(5, com5.path());
  publish(7, com7.path());
  publish(100, com100.path());
  // Every other port is listed but leads nowhere, so it cannot be used.
  for (int port = 1; port <= 100; ++port)
    if (port != 3 && port != 5 && port != 7 && port != 100)
      publish(port, "/nonexistent/tty" + std::to_string(port));

  EXPECT_EQ(EnumerateComPorts(vesk_library_table()), (std::vector<std::uint8_t>{3, 5, 100}));
}

TEST_F(ComPortsTest, NoUsablePortGivesAnEmptyList) {
  for (int port = 1; port <= 100; ++port) publish(port, "/nonexistent/tty" + std::to_string(port));
  EXPECT_TRUE(EnumerateComPorts(vesk_library_table()).empty());
  EXPECT_TRUE(EnumerateComPorts(nullptr).empty());
}

}  // namespace
