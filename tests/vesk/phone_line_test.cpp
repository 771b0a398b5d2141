// tarrowby-phone spoken to directly over its pseudo-terminal, with frames libvesk would
// never send: noise, damaged frames, hostile transfer headers.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "VeskTestHelpers.h"
#include "vesk/wire/Frame.h"
#include "vesk/wire/Messages.h"

using namespace vesk;
using namespace vesk::test;

namespace {

class PhoneLineTest : public PhoneTest {
 protected:
  void SetUp() override {
    startPhone({.profileText = "program_total = 100000\n"});
    openLine();
  }
  // Opens the phone's line as the library would, but without flushing it.
  void openLine() {
    parser.clear();
    fd = open(phone->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  void hangUp() {
    close(fd);
    fd = -1;
  }
  void TearDown() override {
    if (fd >= 0) close(fd);
    PhoneTest::TearDown();
  }
  void writeBytes(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  std::vector<std::uint8_t> frame(wire::Kind kind, std::uint8_t seq,
                                  const std::vector<std::uint8_t>& payload = {}) {
    return wire::encodeFrame(std::uint8_t(kind), seq, payload.data(), payload.size());
  }
  // The next whole frame from the phone; false after two seconds.
  bool readFrame(wire::Frame& out) {
    for (int waited = 0; waited < 2000; waited += 10) {
      if (parser.next(out) == wire::FrameParser::Result::Frame) return true;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        std::uint8_t buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) parser.feed(buffer, std::size_t(n));
      }
    }
    return false;
  }
  wire::Reply reply(std::uint8_t kind, std::uint8_t seq) {
    wire::Frame f;
    wire::Reply r;
    r.code = -999;
    EXPECT_TRUE(readFrame(f));
    EXPECT_EQ(f.kind, kind | wire::kReplyBit);
    EXPECT_EQ(f.seq, seq);
    EXPECT_TRUE(wire::decodeReply(f.payload.data(), f.payload.size(), r));
    return r;
  }

  int fd = -1;
  wire::FrameParser parser;
};

TEST_F(PhoneLineTest, NoiseBeforeARequestIsSkipped) {
  writeBytes({0x00, 0xA5, 0xFF, 0xA5, 0x5A, 0x10, 0x13});
  writeBytes(frame(wire::Kind::DevInfo, 9));
  const auto r = reply(std::uint8_t(wire::Kind::DevInfo), 9);
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(r.data.empty());
}

TEST_F(PhoneLineTest, DamagedFrameIsAnsweredWithCode12) {
  auto damaged = frame(wire::Kind::Dir, 5, {1, 2, 3});
  damaged[wire::kHeaderSize] ^= 0x40;
  writeBytes(damaged);
  EXPECT_EQ(reply(std::uint8_t(wire::Kind::Dir), 5).code, 12);
}

TEST_F(PhoneLineTest, HostileTransferHeadersAreRefused) {
  struct Case {
    const char* what;
    wire::TransferHeader header;
    std::int32_t code;
  };
  const Case cases[] = {
      {"a .jad of 4 GiB", {0, {{"A.jad", 0xFFFFFFFFu}, {"A.jar", 10}}}, 14},
      {"one file for an application", {0, {{"A.jar", 10}}}, 9},
      {"two files for a ring tone", {6, {{"A", 10}, {"B", 10}}}, 9},
      {"an empty name", {9, {{"", 10}}}, 27},
      {"a name with a line break", {9, {{"a\nb.gif", 10}}}, 27},
  };
  std::uint8_t seq = 1;
  for (const auto& c : cases) {
    writeBytes(frame(wire::Kind::Begin, seq, wire::encodeTransferHeader(c.header)));
    EXPECT_EQ(reply(std::uint8_t(wire::Kind::Begin), seq).code, c.code) << c.what;
    ++seq;
  }
  // Pieces and commits without an accepted header.
  writeBytes(frame(wire::Kind::Data, seq, {1, 2, 3}));
  EXPECT_EQ(reply(std::uint8_t(wire::Kind::Data), seq++).code, 21);
  writeBytes(frame(wire::Kind::Commit, seq));
  EXPECT_EQ(reply(std::uint8_t(wire::Kind::Commit), seq++).code, 21);
  // More bytes than announced, and a commit before all bytes came.
  writeBytes(frame(wire::Kind::Begin, seq, wire::encodeTransferHeader({9, {{"A.gif", 4}}})));
  EXPECT_EQ(reply(std::uint8_t(wire::Kind::Begin), seq++).code, 0);
  writeBytes(frame(wire::Kind::Data, seq, {1, 2, 3, 4, 5}));
  EXPECT_EQ(reply(std::uint8_t(wire::Kind::Data), seq++).code, 12);
  writeBytes(frame(wire::Kind::Begin, seq, wire::encodeTransferHeader({9, {{"A.gif", 40}}})));
  EXPECT_EQ(reply(std::uint8_t(wire::Kind::Begin), seq++).code, 0);
  writeBytes(frame(wire::Kind::Commit, seq));
  EXPECT_EQ(reply(std::uint8_t(wire::Kind::Commit), seq++).code, 11);
  // Still serving, nothing stored.
  writeBytes(frame(wire::Kind::Dir, seq));
  const auto dir = reply(std::uint8_t(wire::Kind::Dir), seq);
  EXPECT_EQ(dir.code, 0);
  EXPECT_TRUE(dir.data.empty());
}

TEST_F(PhoneLineTest, HangUpInTheMiddleOfAFrameLeavesNothingForTheNextRequest) {
  // Half a request, then the line is dropped: the phone must not keep the half.
  auto half = frame(wire::Kind::Dir, 7, std::vector<std::uint8_t>(200, 0x33));
  half.resize(half.size() / 2);
  writeBytes(half);
  hangUp();
  ASSERT_TRUE(phone->waitForLog("the host hung up"));
  // Back on the line (no flush): the next request is read as itself.
  openLine();
  writeBytes(frame(wire::Kind::DevInfo, 8));
  EXPECT_EQ(reply(std::uint8_t(wire::Kind::DevInfo), 8).code, 0);

  // Again, and this time the library reconnects at once: its first request succeeds.
  writeBytes(half);
  hangUp();
  ASSERT_EQ(openChannel(), 0) << lib().VUSBGetLastResponse();
  EXPECT_EQ(parseDeviceInfo(deviceInfoText()).programTotal, 100000);
  lib().VUSBClose();
  std::uint16_t handle = 0;
  openLine();
  writeBytes(half);
  hangUp();
  ASSERT_EQ(lib().VFLConnect(&handle, connectParams(phone->port(), 8).data()), 0);
  std::uint8_t sim[8];
  EXPECT_EQ(lib().VFLReadSIMID(handle, sim), 0);
  lib().VFLDisconnect(handle);
}

TEST_F(PhoneLineTest, HangUpInTheMiddleOfATransferDropsIt) {
  writeBytes(frame(wire::Kind::Begin, 1, wire::encodeTransferHeader({9, {{"A.gif", 8}}})));
  EXPECT_EQ(reply(std::uint8_t(wire::Kind::Begin), 1).code, 0);
  writeBytes(frame(wire::Kind::Data, 2, {'G', 'I', 'F', '8'}));
  EXPECT_EQ(reply(std::uint8_t(wire::Kind::Data), 2).code, 0);
  hangUp();
  ASSERT_TRUE(phone->waitForLog("the host hung up"));
  openLine();
  // The rest of the bytes find no transfer to belong to.
  writeBytes(frame(wire::Kind::Data, 3, {'9', 'a', 0, 0}));
  EXPECT_EQ(reply(std::uint8_t(wire::Kind::Data), 3).code, 21);
}

}  // namespace
