/*
 * Tests for GifScanner, which walks a GIF's blocks where they lie: it classifies the block at the
 * read position, measures and skips it, counts frames and cuts each frame out as a one-frame GIF.
 * Inputs come from GifBuilder or from hand-written bytes. Most are copied by GuardedBytes so that
 * they end just before an inaccessible page, which turns any read past the data into an immediate
 * crash rather than a silent pass. CountFrames and ExtractAll scan the same bytes in two ways, and
 * most cases require both to give the same count, even on data that is cut short or corrupt.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "GifBuilder.h"
#include "picture/GifScanner.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

// Bytes placed so that the byte after the last one is the first byte of an inaccessible page:
// a read past the end of the data faults at once.
class GuardedBytes {
 public:
  // Rounds the data up to whole pages and maps one extra page behind them. With 4096-byte pages,
  // 5000 bytes take two data pages, so 12288 bytes are mapped and the third page becomes the
  // guard. The copy then starts at 8192 - 5000 = 3192, which puts its last byte directly before
  // the guard.
  explicit GuardedBytes(const Bytes& bytes) : m_size(bytes.size()) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // This is a ceiling division. Empty input gives zero data pages, so the mapping is only the
    // guard page and m_data points at its first byte, where any read faults.
    const std::size_t dataPages = (bytes.size() + page - 1) / page;
    m_total = (dataPages + 1) * page;
    m_base = static_cast<std::uint8_t*>(
        mmap(nullptr, m_total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (m_base == MAP_FAILED) throw std::runtime_error("mmap failed");
    // Only the page after the data loses access. The data pages stay writable so that memcpy can
    // fill them.
    mprotect(m_base + dataPages * page, page, PROT_NONE);
    // The end of the data is aligned to the guard, not its start, so a one-byte overrun faults.
    // The bytes before m_data in the first page are never used.
    m_data = m_base + dataPages * page - bytes.size();
    // The copy is skipped for empty input, whose data() may be null.
    if (!bytes.empty()) std::memcpy(m_data, bytes.data(), bytes.size());
  }
  // Both the data pages and the guard page are unmapped in one call. Copying is deleted, so two
  // objects can never unmap the same mapping.
  ~GuardedBytes() { munmap(m_base, m_total); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  const std::uint8_t* data() const { return m_data; }
  std::size_t size() const { return m_size; }

 private:
  // Start and length of the whole mapping, guard page included; these are what munmap needs.
  std::uint8_t* m_base = nullptr;
  // Where the caller's bytes begin, somewhere inside the first data page.
  std::uint8_t* m_data = nullptr;
  std::size_t m_total = 0;
  // The caller's length, kept apart from m_total because m_total is rounded up to pages.
  std::size_t m_size;
};

// The four-entry global colour table for builder-made test GIFs; its 12 bytes follow the 13-byte
// header.
const Palette kFour = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// A 13-byte header and screen descriptor without a global colour table, then the bytes given.
Bytes BareGif(const Bytes& rest, const char* version = "GIF89a") {
  // The signature is followed by width 16 and height 8, both little-endian, and a zero flags byte
  // that declares no global table. The block under test therefore starts at offset 13.
  Bytes out(version, version + 6);
  out.insert(out.end(), {16, 0, 8, 0, 0x00, 0, 0});
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Half-open range [from, to); callers keep to within bytes.size().
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// The first length bytes, used to cut a file short at every possible offset.
Bytes Cut(const Bytes& bytes, std::size_t length) { return Slice(bytes, 0, length); }

int CountFrames(const Bytes& bytes) {
  // The guarded copy is declared before the scanner, so it outlives every read the scanner makes.
  GuardedBytes guarded(bytes);
  GifScanner scanner(guarded.data(), guarded.size());
  return scanner.CountFrames();
}

// Counts frames by extracting them until ExtractFrame yields no value, as a cross-check on
// CountFrames.
int ExtractAll(const Bytes& bytes) {
  GuardedBytes guarded(bytes);
  GifScanner scanner(guarded.data(), guarded.size());
  int frames = 0;
  while (scanner.ExtractFrame()) ++frames;
  return frames;
}

}  // namespace

TEST(GifScanner, ClassifiesTheBlockAtTheReadPosition) {
  struct Case {
    const char* name;
    Bytes block;
    GifBlock type;
  };
  // An introducer byte with no label after it, and an empty rest, must both classify as
  // Unrecognised without the scanner touching the guard page.
  const Case cases[] = {
      {"application", {0x21, 0xFF, 0x0B}, GifBlock::Application},
      {"comment", {0x21, 0xFE, 0x00}, GifBlock::Comment},
      {"graphic control", {0x21, 0xF9, 0x04}, GifBlock::GraphicControl},
      {"plain text", {0x21, 0x01, 0x0C}, GifBlock::PlainText},
      {"image", {0x2C, 0x00}, GifBlock::Image},
      {"trailer", {0x3B}, GifBlock::Trailer},
      {"other extension label", {0x21, 0x02, 0x00}, GifBlock::Unrecognised},
      {"other first byte", {0x00, 0x2C}, GifBlock::Unrecognised},
      {"introducer as the last byte", {0x21}, GifBlock::Unrecognised},
      {"end of data", {}, GifBlock::Unrecognised},
  };
  for (const auto& c : cases) {
    GuardedBytes data(BareGif(c.block));
    GifScanner scanner(data.data(), data.size());
    EXPECT_EQ(scanner.BlockType(), c.type) << c.name;
  }
}

TEST(GifScanner, BlockLengthIsTheBytesTheBlockTakes) {
  // Each case appends one block; its length must be exactly what the builder wrote.
  struct Case {
    const char* name;
    std::function<void(GifBuilder&)> add;
  };
  const Case cases[] = {
      {"application, no data", [](GifBuilder& b) { b.Application("NETSCAPE2.0", {}); }},
      {"application, loop count",
       [](GifBuilder& b) {
         b.Application("NETSCAPE2.0", {1, 0, 0});
       }},
      {"application, 300 bytes", [](GifBuilder& b) { b.Application("XMPDataXMP", Bytes(300, 7)); }},
      {"comment, empty", [](GifBuilder& b) { b.Comment(""); }},
      {"comment, 600 characters", [](GifBuilder& b) { b.Comment(std::string(600, 'c')); }},
      {"graphic control", [](GifBuilder& b) { b.GraphicControl(20, 1, 3); }},
      {"plain text", [](GifBuilder& b) { b.PlainText("Hello"); }},
      {"image", [](GifBuilder& b) { b.FilledImage(0, 0, 3, 2, 1); }},
      {"image of many sub-blocks", [](GifBuilder& b) { b.FilledImage(0, 0, 60, 50, 2); }},
      {"image with 2-colour table",
       [](GifBuilder& b) {
         b.Image(1, 1, 2, 2, Bytes(4, 1), {0, 0xFFFFFF});
       }},
      {"image with 16-colour table",
       [](GifBuilder& b) { b.Image(0, 0, 4, 4, Bytes(16, 9), Palette(16, 0x123456)); }},
      {"image with 256-colour table",
       [](GifBuilder& b) {
         b.Image(0, 0, 4, 1, {0, 1, 254, 255}, Palette(256, 0x654321));
       }},
      {"trailer", [](GifBuilder& b) { b.Trailer(); }},
  };
  // start is taken after the builder has written its header and table, so it is where the scanner
  // begins. With kFour that is 13 + 12 = 25.
  for (const auto& c : cases) {
    GifBuilder builder(16, 8, kFour);
    const std::size_t start = builder.bytes().size();
    c.add(builder);
    const std::size_t length = builder.bytes().size() - start;
    // The trailer gives SkipBlock a following block to land on.
    builder.Trailer();
    GuardedBytes data(builder.bytes());
    GifScanner scanner(data.data(), data.size());
    ASSERT_EQ(scanner.ReadPosition(), static_cast<std::int64_t>(start)) << c.name;
    EXPECT_EQ(scanner.BlockLength(), static_cast<std::int64_t>(length)) << c.name;
    // Skipping must succeed and advance by exactly the measured length.
    EXPECT_TRUE(scanner.SkipBlock()) << c.name;
    EXPECT_EQ(scanner.ReadPosition(), static_cast<std::int64_t>(start + length)) << c.name;
  }
}

TEST(GifScanner, GlobalColourTableSizeComesFromTheScreenDescriptor) {
  for (int field = 0; field <= 7; ++field) {
    // A size field n means 2 << n entries. Field 0 gives 2 entries (6 bytes) and field 7 gives 256
    // (768 bytes). For field 2, the 8 entries put the first block at 13 + 24 = 37.
    const std::size_t entries = std::size_t{2} << field;
    GifBuilder builder(4, 4, Palette(entries, 0x808080));
    builder.FilledImage(0, 0, 4, 4, 0).Trailer();
    GuardedBytes data(builder.bytes());
    GifScanner scanner(data.data(), data.size());
    EXPECT_EQ(scanner.GlobalTableBytes(), static_cast<std::int64_t>(3 * entries)) << field;
    EXPECT_EQ(scanner.ReadPosition(), static_cast<std::int64_t>(13 + 3 * entries)) << field;
    EXPECT_EQ(scanner.BlockType(), GifBlock::Image) << field;
  }
  // An empty palette writes no table. This case scans the builder's own buffer, with no guard
  // page.
  GifBuilder bare(4, 4, {});
  bare.FilledImage(0, 0, 4, 4, 0).Trailer();
  GifScanner scanner(bare.bytes().data(), bare.bytes().size());
  EXPECT_EQ(scanner.GlobalTableBytes(), 0);
  EXPECT_EQ(scanner.ScreenWidth(), 4);
  EXPECT_EQ(scanner.ScreenHeight(), 4);
}

TEST(GifScanner, CountsFramesAcrossExtensionBlocks) {
  struct Case {
    const char* name;
    std::function<void(GifBuilder&)> build;
    int frames;
  };
  const Case cases[] = {
      {"one image", [](GifBuilder& b) { b.FilledImage(0, 0, 4, 4, 1).Trailer(); }, 1},
      {"three controlled images",
       [](GifBuilder& b) {
         for (int i = 0; i < 3; ++i) b.GraphicControl(10, 1).FilledImage(i, 0, 2, 2, i);
         b.Trailer();
       },
       3},
      {"loop extension and comments around the frames",
       [](GifBuilder& b) {
         b.Application("NETSCAPE2.0", {1, 0, 0}).Comment("first");
         b.GraphicControl(5, 2).FilledImage(0, 0, 2, 2, 1).Comment("between");
         b.FilledImage(2, 2, 2, 2, 2).Comment("last").Trailer();
       },
       2},
      {"comment between control and image",
       [](GifBuilder& b) {
         b.GraphicControl(5, 0).Comment("x").FilledImage(0, 0, 2, 2, 1).Trailer();
       },
       1},
      {"two controls before one image",
       [](GifBuilder& b) {
         b.GraphicControl(5, 0).GraphicControl(9, 2).FilledImage(0, 0, 2, 2, 1).Trailer();
       },
       1},
      {"plain text counts as a frame",
       [](GifBuilder& b) {
         // A plain text extension is counted as a frame of its own, so this case has two.
         b.GraphicControl(5, 0).PlainText("hi").FilledImage(0, 0, 2, 2, 1).Trailer();
       },
       2},
      {"no image", [](GifBuilder& b) { b.Comment("nothing to see").Trailer(); }, 0},
      {"control then trailer", [](GifBuilder& b) { b.GraphicControl(5, 0).Trailer(); }, 0},
      {"unknown extension stops the count",
       [](GifBuilder& b) {
         // The extension label is unknown, so the scan stops there and the image after it is not
         // counted.
         b.FilledImage(0, 0, 2, 2, 1).Raw({0x21, 0x77, 0x01, 0x00, 0x00});
         b.FilledImage(0, 0, 2, 2, 2).Trailer();
       },
       1},
      {"no trailer", [](GifBuilder& b) { b.FilledImage(0, 0, 2, 2, 1).FilledImage(0, 0, 2, 2, 2); },
       2},
  };
  // Each case is scanned twice, and both the counting path and the extracting path must match the
  // expected count.
  for (const auto& c : cases) {
    GifBuilder builder(8, 8, kFour);
    c.build(builder);
    EXPECT_EQ(CountFrames(builder.bytes()), c.frames) << c.name;
    EXPECT_EQ(ExtractAll(builder.bytes()), c.frames) << c.name;
  }
  // The 87a version scans the same way.
  GifBuilder old(8, 8, kFour, "87a");
  old.FilledImage(0, 0, 2, 2, 1).FilledImage(2, 2, 2, 2, 1).Trailer();
  EXPECT_EQ(CountFrames(old.bytes()), 2);
}

TEST(GifScanner, ExtractsEachFrameAsAOneFrameGifWithItsTimingAndPlace) {
  GifBuilder b(40, 30, kFour);
  // prefix is measured before the loop extension and the first comment. Each cut-out therefore
  // carries only the header and global table, not those blocks.
  const std::size_t prefix = b.bytes().size();
  b.Application("NETSCAPE2.0", {1, 0, 0}).Comment("before the first frame");
  const std::size_t firstStart = b.bytes().size();
  b.GraphicControl(7, 2, 1).FilledImage(1, 2, 3, 4, 2);
  const std::size_t firstEnd = b.bytes().size();
  b.Comment("between frames");
  const std::size_t secondStart = b.bytes().size();
  b.Image(5, 6, 2, 2, {0, 1, 1, 0}, {0x000000, 0xFFFFFF});
  const std::size_t secondEnd = b.bytes().size();
  // The third frame starts right where the second ends. Its control, comment and application
  // extension all lie between start and end, so they belong to its cut-out.
  const std::size_t thirdStart = b.bytes().size();
  b.GraphicControl(300, 3)
      .Comment("inside")
      .Application("ABCDEFGH1.0", {9})
      .FilledImage(0, 0, 40, 30, 3);
  const std::size_t thirdEnd = b.bytes().size();
  b.Trailer();
  const Bytes& all = b.bytes();

  struct Expected {
    std::size_t start, end;
    std::uint32_t delay, disposal;
    int left, top, width, height;
  };
  // The second frame has no control extension, so it gets kNoDelay and disposal 0.
  const Expected expected[] = {
      {firstStart, firstEnd, 7, 2, 1, 2, 3, 4},
      {secondStart, secondEnd, GifScanner::kNoDelay, 0, 5, 6, 2, 2},
      {thirdStart, thirdEnd, 300, 3, 0, 0, 40, 30},
  };

  GuardedBytes data(all);
  GifScanner scanner(data.data(), data.size());
  for (const auto& e : expected) {
    const auto frame = scanner.ExtractFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->delay, e.delay);
    EXPECT_EQ(frame->disposal, e.disposal);
    EXPECT_EQ(frame->left, e.left);
    EXPECT_EQ(frame->top, e.top);
    EXPECT_EQ(frame->width, e.width);
    EXPECT_EQ(frame->height, e.height);
    // The expected one-frame GIF is the prefix, then the frame's own bytes, then the 0x3B trailer.
    Bytes gif = Slice(all, 0, prefix);
    const Bytes body = Slice(all, e.start, e.end);
    gif.insert(gif.end(), body.begin(), body.end());
    gif.push_back(0x3B);
    EXPECT_EQ(frame->gif, gif);
    // The cut-out is itself a GIF of one frame on the same screen.
    GifScanner single(frame->gif.data(), frame->gif.size());
    EXPECT_EQ(single.ScreenWidth(), 40);
    EXPECT_EQ(single.ScreenHeight(), 30);
    EXPECT_EQ(single.CountFrames(), 1);
  }
  // After the third frame only the trailer is left, so extraction must report no further frame.
  EXPECT_FALSE(scanner.ExtractFrame().has_value());
}

TEST(GifScanner, DisposalIsReadFromBitsTwoToFourOfTheControlFlags) {
  struct Case {
    std::uint8_t flags;
    std::uint32_t disposal;
  };
  // Disposal is (flags >> 2) & 7. 0x0E = 0b1110 gives 3, while 0xE0 and 0x03 set only bits outside
  // that field and give 0.
  const Case cases[] = {{0x00, 0}, {0x04, 1}, {0x05, 1}, {0x08, 2}, {0x0C, 3},
                        {0x0E, 3}, {0x1C, 7}, {0x03, 0}, {0xE0, 0}, {0xFF, 7}};
  for (const auto& c : cases) {
    GifBuilder b(8, 8, kFour);
    // The control block is written raw so that every flags byte can be tried. Its delay bytes
    // 0x34, 0x12 are little-endian, giving 0x1234.
    b.Raw({0x21, 0xF9, 0x04, c.flags, 0x34, 0x12, 0x00, 0x00}).FilledImage(0, 0, 2, 2, 1).Trailer();
    GifScanner scanner(b.bytes().data(), b.bytes().size());
    const auto frame = scanner.ExtractFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->disposal, c.disposal) << int(c.flags);
    EXPECT_EQ(frame->delay, 0x1234u);
  }
}

TEST(GifScanner, TruncatedDataCountsOnlyTheFramesItHoldsWhole) {
  GifBuilder b(20, 10, kFour);
  b.Application("NETSCAPE2.0", {1, 0, 0});
  std::vector<std::size_t> ends;
  b.GraphicControl(10, 1, 0).FilledImage(0, 0, 20, 10, 1);
  ends.push_back(b.bytes().size());
  // The plain text block added next counts as a frame too, so ends holds four offsets.
  b.Comment("c").GraphicControl(10, 2).Image(3, 3, 4, 2, Bytes(8, 2), Palette(8, 0x00FF00));
  ends.push_back(b.bytes().size());
  b.PlainText("text");
  ends.push_back(b.bytes().size());
  b.GraphicControl(10, 3).FilledImage(5, 5, 15, 5, 3);
  ends.push_back(b.bytes().size());
  b.Trailer();

  // Every cut length from empty up to the complete file is tried. A frame counts only if its last
  // byte lies within the cut, so cutting one byte before ends[1] must give exactly 1.
  for (std::size_t n = 0; n <= b.bytes().size(); ++n) {
    int whole = 0;
    for (std::size_t end : ends) whole += end <= n ? 1 : 0;
    const Bytes cut = Cut(b.bytes(), n);
    EXPECT_EQ(CountFrames(cut), whole) << "cut at " << n;
    EXPECT_EQ(ExtractAll(cut), whole) << "cut at " << n;
  }
}

TEST(GifScanner, CorruptLengthsEndTheScanInsideTheData) {
  // One good frame followed by a malformed second block. Each case expects the scan to keep the
  // first frame and stop inside the data.
  auto twoFrames = [](const Bytes& second) {
    GifBuilder b(8, 8, kFour);
    b.FilledImage(0, 0, 2, 2, 1).Raw(second);
    return b.bytes();
  };
  struct Case {
    const char* name;
    Bytes bytes;
    int frames;
  };
  const Case cases[] = {
      {"sub-block longer than the data",
       twoFrames({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x00, 2, 200, 1, 2, 3}), 1},
      {"chain without its terminator",
       twoFrames({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x00, 2, 2, 0x44, 0x01}), 1},
      {"local colour table past the end", twoFrames({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x87, 1, 2, 3}),
       1},
      {"image descriptor cut short", twoFrames({0x2C, 0, 0, 0, 0, 2}), 1},
      {"graphic control cut short", twoFrames({0x21, 0xF9, 0x04, 0x04, 0x0A}), 1},
      {"application header cut short", twoFrames({0x21, 0xFF, 0x0B, 'N', 'E', 'T'}), 1},
      {"plain text header cut short", twoFrames({0x21, 0x01, 0x0C, 0, 0}), 1},
      {"comment chain past the end", twoFrames({0x21, 0xFE, 0xFF, 'a', 'b'}), 1},
      {"global colour table past the end",
       Bytes{'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0xF7, 0, 0, 0x2C, 0, 0}, 0},
      {"descriptor shorter than 7 bytes", Bytes{'G', 'I', 'F', '8', '9', 'a', 8, 0, 8}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountFrames(c.bytes), c.frames) << c.name;
    EXPECT_EQ(ExtractAll(c.bytes), c.frames) << c.name;
  }
}

TEST(GifScanner, DataThatIsNotAGifHasNoFrames) {
  GifBuilder future(8, 8, kFour, "88a");
  future.FilledImage(0, 0, 2, 2, 1).Trailer();
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"version 88a", future.bytes()},
      {"PNG signature", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0, 0, 0x2C}},
      {"five bytes of header", Bytes{'G', 'I', 'F', '8', '9'}},
      {"empty", Bytes{}},
  };
  for (const auto& c : cases) {
    GuardedBytes data(c.bytes);
    GifScanner scanner(data.data(), data.size());
    EXPECT_FALSE(scanner.IsGif()) << c.name;
    EXPECT_EQ(scanner.CountFrames(), 0) << c.name;
    // The read position is reset so that extraction starts afresh after CountFrames. None of these
    // calls may read past the guard.
    scanner.ResetReadPosition();
    EXPECT_FALSE(scanner.ExtractFrame().has_value()) << c.name;
    EXPECT_FALSE(scanner.SkipBlock()) << c.name;
  }
  // A null pointer with a non-zero size must still scan as no GIF with no frames.
  GifScanner none(nullptr, 100);
  EXPECT_FALSE(none.IsGif());
  EXPECT_EQ(none.CountFrames(), 0);
}
