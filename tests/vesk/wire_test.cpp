// The parsers of outside bytes on both ends of the line, and the phone's own rules.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "VeskTestHelpers.h"
#include "vesk/src/Answers.h"
#include "vesk/virtualphone/ContentChecks.h"
#include "vesk/virtualphone/Faults.h"
#include "vesk/virtualphone/LinePace.h"
#include "vesk/virtualphone/Profile.h"
#include "vesk/wire/Frame.h"
#include "vesk/wire/Messages.h"

using namespace vesk;
using vesk::wire::Frame;
using vesk::wire::FrameParser;

namespace {

// Encodes a frame whose payload is the bytes of the string, so tests can write payloads as text.
std::vector<std::uint8_t> frameOf(std::uint8_t kind, std::uint8_t seq, const std::string& payload) {
  return wire::encodeFrame(kind, seq, reinterpret_cast<const std::uint8_t*>(payload.data()),
                           payload.size());
}

// Pulls results until the parser reports None and returns the sound frames in order. Corrupt
// results are left out and only counted, when a counter is given. `f` is reused for every call,
// and each frame is copied into `out`.
std::vector<Frame> drain(FrameParser& p, int* corrupt = nullptr) {
  std::vector<Frame> out;
  Frame f;
  for (;;) {
    const auto r = p.next(f);
    if (r == FrameParser::Result::None) break;
    if (r == FrameParser::Result::Corrupt) {
      if (corrupt) ++*corrupt;
      continue;
    }
    out.push_back(f);
  }
  return out;
}

TEST(Crc16, MatchesTheCcittCheckValueAndABitByBitSumAtEveryLengthAndStart) {
  const std::string check = "123456789";
  EXPECT_EQ(wire::crc16(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0x29B1);
  // The polynomial applied one bit at a time, as the line's definition states it.
  const auto bitwise = [](const std::uint8_t* p, std::size_t n, std::uint16_t crc) {
    // Each byte is XORed into the high byte, then shifted out most significant bit first, XORing
    // 0x1021 whenever the top bit falls off. With n = 0 the starting value comes back unchanged,
    // so crc16 must do the same.
    for (std::size_t i = 0; i < n; ++i) {
      crc ^= std::uint16_t(p[i] << 8);
      for (int b = 0; b < 8; ++b)
        crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
  };
  // Seven spare bytes beyond 4096 leave room for the largest start, 3, plus the longest length,
  // 4096.
  std::vector<std::uint8_t> bytes(4096 + 7);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 2654435761u) >> 11);
  // Three starts and lengths from 0 to 9 plus 4096 give unaligned beginnings and every short tail.
  // Each is compared with the bitwise sum for both starting values.
  for (std::size_t start : {0, 1, 3}) {
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 4096}) {
      EXPECT_EQ(wire::crc16(bytes.data() + start, n), bitwise(bytes.data() + start, n, 0xFFFF))
          << start << "+" << n;
      // The third argument is the starting remainder, so a value other than 0xFFFF must flow
      // through just as the bitwise loop carries it.
      EXPECT_EQ(wire::crc16(bytes.data() + start, n, 0x1D0F),
                bitwise(bytes.data() + start, n, 0x1D0F));
    }
  }
}

TEST(FrameParser, FindsFramesAmongNoiseAndSplitReads) {
  // Lone and doubled 0xA5 bytes look like the start of a header (0xA5 0x5A, as the hand-built
  // header below shows) but must not produce a frame.
  std::vector<std::uint8_t> stream = {0x00, 0xA5, 0x13, 0xA5, 0xA5, 0x5A};  // noise, false starts
  const auto a = frameOf(0x11, 7, "first");
  const auto b = frameOf(0x92, 8, std::string(5000, 'x'));
  stream.insert(stream.end(), a.begin(), a.end());
  // A stray byte between the two frames, which the parser must skip.
  stream.push_back(0x42);
  stream.insert(stream.end(), b.begin(), b.end());

  // Feeding one byte, three bytes, 64 bytes or everything at once must give the same two frames.
  // The parser has to keep a partial frame across feeds, and `std::min` trims the last piece.
  for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(64), stream.size()}) {
    FrameParser p;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      p.feed(stream.data() + at, std::min(piece, stream.size() - at));
      for (auto& f : drain(p)) frames.push_back(f);
    }
    ASSERT_EQ(frames.size(), 2u) << "pieces of " << piece;
    EXPECT_EQ(frames[0].kind, 0x11);
    EXPECT_EQ(frames[0].seq, 7);
    EXPECT_EQ(std::string(frames[0].payload.begin(), frames[0].payload.end()), "first");
    EXPECT_EQ(frames[1].kind, 0x92);
    EXPECT_EQ(frames[1].payload.size(), 5000u);
  }
}

TEST(FrameParser, DamagedPayloadIsReportedAndTheNextFrameStillFound) {
  auto damaged = frameOf(0x14, 3, "some data");
  // Flips one bit inside the payload, leaving the header intact. The parser can then still report
  // the kind and sequence with the Corrupt result.
  damaged[wire::kHeaderSize + 2] ^= 0x01;
  const auto good = frameOf(0x15, 4, "");
  FrameParser p;
  p.feed(damaged.data(), damaged.size());
  p.feed(good.data(), good.size());
  Frame f;
  ASSERT_EQ(p.next(f), FrameParser::Result::Corrupt);
  EXPECT_EQ(f.kind, 0x14);
  EXPECT_EQ(f.seq, 3);
  ASSERT_EQ(p.next(f), FrameParser::Result::Frame);
  EXPECT_EQ(f.kind, 0x15);
  // Once both frames are taken, nothing is left and None is returned.
  EXPECT_EQ(p.next(f), FrameParser::Result::None);
}

TEST(FrameParser, ImplausibleHeadersAreSkippedNotWaitedOn) {
  // A header whose length is over the limit, and one whose check byte is wrong: both would
  // otherwise make the receiver wait for bytes that never come.
  std::vector<std::uint8_t> huge = {0xA5, 0x5A, 0x12, 1, 0x00, 0x20, 0x00, 0x00, 0};
  // The check byte is computed over the header from index 2, so only the length is implausible.
  huge[8] = wire::headerCheck(&huge[2]);
  auto badCheck = frameOf(0x12, 2, "abc");
  // Inverting the check byte makes an otherwise ordinary header fail its check.
  badCheck[8] ^= 0xFF;
  const auto good = frameOf(0x12, 3, "ok");
  FrameParser p;
  p.feed(huge.data(), huge.size());
  p.feed(badCheck.data(), badCheck.size());
  p.feed(good.data(), good.size());
  // If either bad header were believed, the parser would wait for its payload and swallow the good
  // frame. Only sequence 3 may come out.
  const auto frames = drain(p);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].seq, 3);
}

TEST(FrameParser, AfterALineStartsOverBytesFromBeforeCannotSwallowTheNextFrame) {
  const auto stale = frameOf(0x12, 7, std::string(200, 'x'));
  // The first 105 bytes of a 200-byte payload frame, leaving a parser that saw them in the middle
  // of a payload.
  const auto half = std::vector<std::uint8_t>(stale.begin(), stale.begin() + 105);
  const auto request = frameOf(0x11, 1, "");
  struct Case {
    const char* what;
    std::vector<std::vector<std::uint8_t>> reads;
  };
  auto damaged = stale;
  damaged[20] ^= 1;
  const Case cases[] = {
      {"half a frame, then the request in the same read", {[&] {
         auto v = half;
         v.insert(v.end(), request.begin(), request.end());
         return v;
       }()}},
      {"half a frame, then the request", {half, request}},
      {"half a frame, then the request a byte at a time",
       [&] {
         std::vector<std::vector<std::uint8_t>> v{half};
         for (auto b : request) v.push_back({b});
         return v;
       }()},
      {"a whole damaged frame, then the request", {damaged, request}},
  };
  // Each case starts a parser, calls clear() as when a line starts over, and replays its reads.
  // The request must come out alone, and the stale bytes must not be reported as corrupt.
  for (const auto& c : cases) {
    FrameParser p;
    p.clear();
    std::vector<Frame> got;
    int corrupt = 0;
    for (const auto& r : c.reads) {
      p.feed(r.data(), r.size());
      for (auto& f : drain(p, &corrupt)) got.push_back(f);
    }
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].kind, 0x11) << c.what;
    EXPECT_EQ(got[0].seq, 1) << c.what;
    EXPECT_EQ(corrupt, 0) << c.what;
  }
  // Once a sound frame came, a damaged one is reported again, so it can be sent anew.
  FrameParser p;
  // Here the sound request comes first, so the damaged frame after it counts once as Corrupt.
  p.clear();
  p.feed(request.data(), request.size());
  p.feed(damaged.data(), damaged.size());
  int corrupt = 0;
  EXPECT_EQ(drain(p, &corrupt).size(), 1u);
  EXPECT_EQ(corrupt, 1);
}

TEST(Messages, RepliesAndTransferHeadersRefuseTruncation) {
  // A reply carries a signed code, a text and a data block, all of which must survive the round
  // trip.
  const auto reply = wire::encodeReply({-44, "text", {1, 2, 3}});
  wire::Reply r;
  ASSERT_TRUE(wire::decodeReply(reply.data(), reply.size(), r));
  EXPECT_EQ(r.code, -44);
  EXPECT_EQ(r.text, "text");
  EXPECT_EQ(r.data, (std::vector<std::uint8_t>{1, 2, 3}));
  // Every prefix shorter than 10 bytes must be refused rather than decoded from partial fields.
  for (std::size_t n = 0; n < 10; ++n) EXPECT_FALSE(wire::decodeReply(reply.data(), n, r)) << n;

  wire::TransferHeader h{0, {{"Game.jad", 120}, {"Game.jar", 70000}}};
  const auto bytes = wire::encodeTransferHeader(h);
  wire::TransferHeader back;
  ASSERT_TRUE(wire::decodeTransferHeader(bytes.data(), bytes.size(), back));
  ASSERT_EQ(back.files.size(), 2u);
  EXPECT_EQ(back.files[1].name, "Game.jar");
  // The total is the sum of the file sizes: 120 + 70000 = 70120.
  EXPECT_EQ(back.totalSize(), 70120u);
  // Every proper prefix is refused, and so is one extra byte at the end. The header must fill its
  // buffer exactly.
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(wire::decodeTransferHeader(bytes.data(), n, back)) << n;
  auto longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(wire::decodeTransferHeader(longer.data(), longer.size(), back));
}

TEST(Answers, DirectoryRecordsMustAddUp) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool valid;
  };
  // As the cases show, a record has three bytes ending in L, then L bytes whose last is the
  // attribute letter, then five bytes more. The two-letter case totals 3 + 2 + 5 = 10. No bytes at
  // all is a valid empty directory.
  const Case cases[] = {
      {{}, true},
      {{0, 0, 1, 'I', 0, 0, 0, 0, 9}, true},           // L = 1: empty name
      {{0, 0, 2, 'A', 'I', 0, 0, 0, 4, 0}, true},      // one record
      {{0, 0, 2, 'A', 'I', 0, 0, 0, 4}, false},        // size cut
      {{0, 0, 0, 'I', 0, 0, 0, 0}, false},             // L = 0
      {{0, 0, 2, 'A', 'I', 0, 0, 0, 4, 0, 0}, false},  // trailing byte
      {{0, 0, 255, 'A'}, false},                       // L beyond the end
  };
  for (const auto& c : cases)
    EXPECT_EQ(isValidDirectory(c.bytes.data(), c.bytes.size()), c.valid)
        << ::testing::PrintToString(c.bytes);
}

TEST(Answers, DeviceInformationTextMustHaveItsEightItems) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Eight '@'-separated items. The first four must be numbers within the signed 32-bit range,
  // −2147483648 to 2147483647, and none of the last four may be empty.
  const Case cases[] = {
      {"1000@200@3000@400@A1@B2@C3@D4", true},
      {"-1@0@2147483647@-2147483648@a@b@c@d", true},
      {"1000@200@3000@400@A1@B2@C3", false},        // seven items
      {"1000@200@3000@400@A1@B2@C3@D4@E5", false},  // nine
      {"1000@200@3000@400@@B2@C3@D4", false},       // empty text
      {"1000@2x0@3000@400@A1@B2@C3@D4", false},     // not a number
      {"2147483648@0@0@0@a@b@c@d", false},          // past 32 bits
      {"@@@@@@@", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidDeviceInfo(c.text), c.valid) << c.text;
}

TEST(Profile, DefaultPhoneIsOneTheLoaderAccepts) {
  const auto p = virtualphone::defaultProfile();
  // The model fits 16 bytes, the text from info[37] is at least 10 characters, and bytes 30 to 36
  // are not all zero.
  EXPECT_LE(p.model().size(), 16u);
  EXPECT_GE(std::strlen(reinterpret_cast<const char*>(&p.info[37])), 10u);
  bool imeiZero = true;
  for (int i = 30; i <= 36; ++i) imeiZero = imeiZero && p.info[i] == 0;
  EXPECT_FALSE(imeiZero);
  // The version is compared as a string, which orders correctly only because both sides use the
  // same zero-padded dotted form.
  EXPECT_GE(p.ampVersion, std::string("02.00.00"));
  EXPECT_TRUE(p.simPresent);
}

TEST(Profile, ValuesThatDoNotFitAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"colour = red\n", "line 1: unknown key 'colour'"},
      {"# fine\nmodel = ABCDEFGHIJKLMNOPQR\n", "line 2: value of 'model' does not fit"},
      {"serial = 12345678901\n", "value of 'serial' does not fit"},
      {"imei = 3512345678901\n", "value of 'imei' does not fit"},
      {"imei = 3512345678901g\n", "value of 'imei' does not fit"},
      {"amp_version = 02@10\n", "value of 'amp_version' does not fit"},
      {"data_total = 2147483648\n", "value of 'data_total' does not fit"},
      {"rom = 256 1\n", "value of 'rom' does not fit"},
      {"sim = maybe\n", "value of 'sim' does not fit"},
      {"line_rate = 49\n", "value of 'line_rate' does not fit"},
      {"line_rate = fast\n", "value of 'line_rate' does not fit"},
      {"line_rate = 100000001\n", "value of 'line_rate' does not fit"},
      {"just words\n", "line 1: expected key = value"},
  };
  for (const auto& c : cases) {
    virtualphone::Profile p;
    std::string error;
    EXPECT_FALSE(virtualphone::parseProfile(c.text, p, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
  }
}

TEST(LinePace, BytesTakeTenBitTimesEachDirectionOnItsOwn) {
  virtualphone::Profile p;
  std::string error;
  ASSERT_TRUE(virtualphone::parseProfile("line_rate = 115200\n", p, error)) << error;
  EXPECT_EQ(p.lineRate, 115200u);
  EXPECT_EQ(virtualphone::defaultProfile().lineRate, 0u);

  using namespace std::chrono;
  virtualphone::LinePace pace(p.lineRate);
  ASSERT_TRUE(pace.paced());
  // Ten bit times a byte: 11520 bytes × 10 bits = 115200 bits, which is one second at 115200
  // bit/s. 1152 bytes then take 100 ms.
  EXPECT_EQ(pace.lineTime(11520), seconds(1));
  const auto t0 = virtualphone::LinePace::Clock::time_point{} + hours(1);
  // Bytes behind others on the same direction wait for them; the other direction is free.
  EXPECT_EQ(pace.received(1152, t0), t0 + milliseconds(100));
  // Bytes arriving at 50 ms queue behind the first batch, which ends at 100 ms, so they end at 200
  // ms. Bytes sent at the same moment have their own direction and end at 150 ms.
  EXPECT_EQ(pace.received(1152, t0 + milliseconds(50)), t0 + milliseconds(200));
  EXPECT_EQ(pace.sent(1152, t0 + milliseconds(50)), t0 + milliseconds(150));
  // A line that stood idle starts again from the moment the bytes arrive.
  EXPECT_EQ(pace.received(1152, t0 + seconds(5)), t0 + seconds(5) + milliseconds(100));
  // A rate of zero means unpaced: every line time is zero.
  EXPECT_FALSE(virtualphone::LinePace(0).paced());
  EXPECT_EQ(virtualphone::LinePace(0).lineTime(100000),
            virtualphone::LinePace::Clock::duration::zero());
}

TEST(FaultScript, RulesCountTheirUsesAndStartAgainWhenTheFileChanges) {
  test::TempFolder dir{"vesk-test"};
  const std::string path = dir.file("faults");
  // A rule for `dir` good once, a wildcard rule good twice, and a line that cannot be read. The
  // bad line is kept as a problem and does not stop the other rules.
  test::writeText(path, "dir code 7 once\n* busy times 2\nbogus line\n");
  virtualphone::FaultScript script(path);
  auto r = script.match("dir");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 7);
  r = script.match("dir");  // the dir rule is used up: the next rule matches anything
  ASSERT_TRUE(r);
  // The wildcard's `busy` answers with code 3. Its two uses cover this `dir` and the first
  // `install`.
  EXPECT_EQ(r->code, 3);
  EXPECT_TRUE(script.match("install"));
  EXPECT_FALSE(script.match("install"));
  const auto problems = script.takeProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("line 3"), std::string::npos);

  // Rewriting the file resets every count, so the `dir` rule works once more. With no wildcard
  // left, a second `dir` matches nothing.
  test::writeText(path, "dir code 7 once\ninstall hangup\n");
  r = script.match("dir");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 7);
  r = script.match("install");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->action, virtualphone::FaultRule::Action::Hangup);
  EXPECT_FALSE(script.match("dir"));
}

TEST(ContentChecks, VersionsCompareByNumberPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // Parts are compared as numbers, so 1.10 is greater than 1.9 and 2 is less than 10. Missing
  // parts count as zero, so 1.0 equals 1.0.0 and an empty version equals 0. Only the sign of the
  // result is checked.
  const Case cases[] = {{"1.10", "1.9", 1},  {"1.0", "1.0.0", 0}, {"2", "10", -1},
                        {"1.0.1", "1.0", 1}, {"1.0b", "1.0a", 1}, {"", "0", 0}};
  for (const auto& c : cases) {
    const int got = virtualphone::compareVersions(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(ContentChecks, JadNeedsNameVersionAndANumericJarSize) {
  virtualphone::JadInfo info;
  // A CRLF line ending and a missing space after the colon are both accepted.
  EXPECT_TRUE(
      virtualphone::parseJad("MIDlet-Name: A\r\nMIDlet-Version:1.0\nMIDlet-Jar-Size: 12\n", info));
  EXPECT_EQ(info.name, "A");
  EXPECT_EQ(info.version, "1.0");
  EXPECT_EQ(info.jarSize, 12u);
  EXPECT_FALSE(virtualphone::parseJad("MIDlet-Name: A\nMIDlet-Version: 1.0\n", info));
  EXPECT_FALSE(
      virtualphone::parseJad("MIDlet-Name: A\nMIDlet-Version: 1.0\nMIDlet-Jar-Size: 12k\n", info));
  EXPECT_FALSE(virtualphone::parseJad("MIDlet-Version: 1.0\nMIDlet-Jar-Size: 12\n", info));
}

TEST(ContentChecks, OnlyType0MidiAndGifPass) {
  const auto midi0 = test::midiFile(0, 100), midi1 = test::midiFile(1, 100),
             gif = test::gifFile(100);
  EXPECT_TRUE(virtualphone::isMidiType0(midi0.data(), midi0.size()));
  EXPECT_FALSE(virtualphone::isMidiType0(midi1.data(), midi1.size()));
  EXPECT_FALSE(virtualphone::isMidiType0(gif.data(), gif.size()));
  // A type 0 MIDI cut to 21 bytes no longer passes, nor does a GIF cut to 12. Both checks look at
  // more than the first bytes.
  EXPECT_FALSE(virtualphone::isMidiType0(midi0.data(), 21));
  EXPECT_TRUE(virtualphone::isGif(gif.data(), gif.size()));
  EXPECT_FALSE(virtualphone::isGif(midi0.data(), midi0.size()));
  EXPECT_FALSE(virtualphone::isGif(gif.data(), 12));
}

}  // namespace
