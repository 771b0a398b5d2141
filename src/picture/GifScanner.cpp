/*
 * Walks GIF blocks by bounds-checked offsets into the caller's buffer. The constructor checks the
 * signature, reads the screen size and the global colour table size, and places the read position
 * at the first block. BlockType, BlockLength and SkipBlock step through one block at a time, and
 * SkipFrame and ExtractFrame build frames from those steps. The read position moves only in
 * ResetReadPosition and SkipBlock, so a failed scan stops at the start of the block it could not
 * pass.
 */
#include "GifScanner.h"

#include <cstring>

namespace tarrowby {

namespace {

constexpr std::int64_t kHeaderBytes = 6;
constexpr std::int64_t kScreenDescriptorBytes = 7;
// The 6-byte signature plus the 7-byte screen descriptor: where the global colour table, if any,
// begins.
constexpr std::int64_t kPrefixBytes = kHeaderBytes + kScreenDescriptorBytes;  // 13

constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;

// Fixed parts of the blocks, in bytes, before their sub-block chains.
constexpr std::int64_t kApplicationFixed = 14;
// Introducer and label only; the comment text is all sub-blocks.
constexpr std::int64_t kCommentFixed = 2;
// Introducer, label, the size byte 4, four data bytes and the terminator: a fixed-size block with
// no chain.
constexpr std::int64_t kGraphicControlBytes = 8;
// Introducer, label, the size byte 12 and 12 bytes of text grid data.
constexpr std::int64_t kPlainTextFixed = 15;
constexpr std::int64_t kImageDescriptorBytes = 10;  // separator, left, top, width, height, packed

// Bytes of a colour table whose packed fields carry flag bit 7 and size bits 0..2.
std::int64_t ColourTableBytes(std::uint8_t packed) {
  if ((packed & 0x80) == 0) return 0;
  // Size bits n give 2^(n+1) entries of three bytes: n = 7 gives 3 * 256 = 768 bytes, and n = 0
  // gives 6.
  return 3 * (std::int64_t{2} << (packed & 0x07));
}

}  // namespace

GifScanner::GifScanner(const std::uint8_t* data, std::size_t size)
    : m_data(data), m_dataSize(data ? static_cast<std::int64_t>(size) : 0) {
  m_isGif = IsGifData(data, size);
  if (!m_isGif) m_dataSize = 0;  // nothing to scan
  // The screen fields are read only when all 13 prefix bytes are present, which keeps Word in
  // bounds.
  if (m_dataSize >= kPrefixBytes) {
    m_screenWidth = Word(kHeaderBytes);
    m_screenHeight = Word(kHeaderBytes + 2);
    // Byte 10 is the screen descriptor's packed field.
    m_globalTableBytes = ColourTableBytes(ByteAt(kHeaderBytes + 4));
  }
  // Too short for its screen descriptor: the read position lies past the end, no block is found.
  ResetReadPosition();
}

bool GifScanner::IsGifData(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < static_cast<std::size_t>(kHeaderBytes)) return false;
  return std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0;
}

std::uint16_t GifScanner::Word(std::int64_t pos) const {
  // Little-endian: the bytes 0x40 0x01 give 0x0140, which is 320.
  return static_cast<std::uint16_t>(ByteAt(pos) | (ByteAt(pos + 1) << 8));
}

// With a 768-byte global table, the first block is at 13 + 768 = 781. Data shorter than that
// leaves the position past the end.
void GifScanner::ResetReadPosition() { m_readPos = kPrefixBytes + m_globalTableBytes; }

GifBlock GifScanner::BlockType() const {
  if (m_readPos < 0 || m_readPos >= m_dataSize) return GifBlock::Unrecognised;
  switch (ByteAt(m_readPos)) {
    case kImageSeparator:
      return GifBlock::Image;
    case kTrailer:
      return GifBlock::Trailer;
    case kExtensionIntroducer:
      break;
    default:
      return GifBlock::Unrecognised;
  }
  // An introducer as the last byte has no label to read.
  if (m_readPos + 1 >= m_dataSize) return GifBlock::Unrecognised;
  switch (ByteAt(m_readPos + 1)) {
    case 0xFF:
      return GifBlock::Application;
    case 0xFE:
      return GifBlock::Comment;
    case 0xF9:
      return GifBlock::GraphicControl;
    case 0x01:
      return GifBlock::PlainText;
    default:
      return GifBlock::Unrecognised;
  }
}

// Each sub-block is a size byte and that many data bytes. For example, the sizes 3 then 0 give (3
// + 1) + 1 = 5.
std::int64_t GifScanner::SubBlocksLength(std::int64_t pos) const {
  if (pos < 0) return -1;
  std::int64_t length = 0;
  for (;;) {
    if (pos >= m_dataSize) return -1;  // the chain runs past the end
    const std::uint8_t size = ByteAt(pos);
    if (size == 0) return length + 1;
    length += size + 1;
    pos += size + 1;
  }
}

std::int64_t GifScanner::BlockLength() const {
  const std::int64_t pos = m_readPos;
  std::int64_t length = -1;
  // A chained block: its fixed part must fit before the chain is read.
  auto chained = [&](std::int64_t fixed) -> std::int64_t {
    // Only the fixed part is checked here; SubBlocksLength bounds-checks each size byte of the
    // chain.
    if (pos + fixed > m_dataSize) return -1;
    const std::int64_t chain = SubBlocksLength(pos + fixed);
    return chain < 0 ? -1 : fixed + chain;
  };
  switch (BlockType()) {
    case GifBlock::Application:
      length = chained(kApplicationFixed);
      break;
    case GifBlock::Comment:
      length = chained(kCommentFixed);
      break;
    case GifBlock::GraphicControl:
      // A fixed size; whether all 8 bytes are present is left to the test after the switch.
      length = kGraphicControlBytes;
      break;
    case GifBlock::PlainText:
      length = chained(kPlainTextFixed);
      break;
    case GifBlock::Image: {
      if (pos + kImageDescriptorBytes > m_dataSize) return -1;
      // The descriptor's packed byte is its tenth, at pos + 9. With a 6-byte local table, the
      // chain starts at pos + 10 + 6 + 1 = pos + 17.
      const std::int64_t localTable = ColourTableBytes(ByteAt(pos + kImageDescriptorBytes - 1));
      // Descriptor, local colour table, then the code size byte before the data chain.
      length = chained(kImageDescriptorBytes + localTable + 1);
      break;
    }
    case GifBlock::Trailer:
      length = 1;
      break;
    case GifBlock::Unrecognised:
      return -1;
  }
  // The fixed graphic control and trailer sizes are proven to fit only here.
  if (length < 1 || pos + length > m_dataSize) return -1;
  return length;
}

bool GifScanner::SkipBlock() {
  // For null or non-GIF data the size is 0, so nothing is ever skipped.
  if (m_dataSize <= 0) return false;
  const std::int64_t length = BlockLength();
  if (length < 1 || m_readPos + length > m_dataSize) return false;
  m_readPos += length;
  return true;
}

bool GifScanner::SkipToFrameBlock() {
  for (;;) {
    const GifBlock type = BlockType();
    // Any other type, including Unrecognised and Trailer, is returned as success; the caller
    // judges it.
    if (type != GifBlock::Application && type != GifBlock::Comment) return true;
    if (!SkipBlock()) return false;
  }
}

bool GifScanner::SkipToFrameImage() {
  for (;;) {
    const GifBlock type = BlockType();
    if (type == GifBlock::Image || type == GifBlock::PlainText) return true;
    // Other extensions, such as a second graphic control, are skipped on the way to the image.
    if (type == GifBlock::Unrecognised || type == GifBlock::Trailer) return false;
    if (!SkipBlock()) return false;
  }
}

bool GifScanner::SkipFrame() {
  if (!SkipToFrameBlock()) return false;
  const GifBlock type = BlockType();
  if (type == GifBlock::Unrecognised || type == GifBlock::Trailer) return false;
  // A truncated block fails here, before anything has moved.
  if (BlockLength() < 1) return false;
  if (type == GifBlock::GraphicControl) {
    // The final SkipBlock then passes the image or plain text block that the graphic control
    // belongs to.
    if (!SkipBlock() || !SkipToFrameImage()) return false;
  }
  return SkipBlock();
}

std::optional<GifFrameBytes> GifScanner::ExtractFrame() {
  if (m_dataSize <= 0) return std::nullopt;
  GifFrameBytes frame;
  if (!SkipToFrameBlock()) return std::nullopt;
  GifBlock type = BlockType();
  if (type == GifBlock::Unrecognised || type == GifBlock::Trailer) return std::nullopt;
  // The frame starts at its graphic control if it has one, so the cut-out keeps its delay and
  // disposal.
  const std::int64_t frameStart = m_readPos;
  if (BlockLength() < 1) return std::nullopt;  // also proves the whole block is in the data

  // For example, packed byte 0x09 gives disposal (0x09 >> 2) & 7 = 2, and the delay bytes 0x0A
  // 0x00 give 10 hundredths.
  if (type == GifBlock::GraphicControl) {
    // Packed fields at byte 4, delay at bytes 5 and 6 (little-endian), counting from 1.
    frame.disposal = (ByteAt(m_readPos + 3) >> 2) & 0x07;
    frame.delay = Word(m_readPos + 4);
    if (!SkipBlock() || !SkipToFrameImage()) return std::nullopt;
    type = BlockType();
  } else {
    frame.delay = kNoDelay;
  }

  // A plain text frame keeps size and position 0.
  if (type == GifBlock::Image && m_readPos + kImageDescriptorBytes <= m_dataSize) {
    frame.left = Word(m_readPos + 1);
    frame.top = Word(m_readPos + 3);
    frame.width = Word(m_readPos + 5);
    frame.height = Word(m_readPos + 7);
  }
  // Passing the image also proves that its whole chain lies inside the data before it is copied.
  if (!SkipBlock()) return std::nullopt;

  // Header, screen descriptor and global colour table, the frame's blocks, the trailer.
  const std::size_t prefix = static_cast<std::size_t>(kPrefixBytes + m_globalTableBytes);
  // The span from frameStart to just past the image data, extensions between them included.
  const std::size_t body = static_cast<std::size_t>(m_readPos - frameStart);
  // The extra byte is for the trailer added below.
  frame.gif.reserve(prefix + body + 1);
  // The prefix is copied unchanged, so each frame keeps the source's screen size and global colour
  // table.
  frame.gif.insert(frame.gif.end(), m_data, m_data + prefix);
  frame.gif.insert(frame.gif.end(), m_data + frameStart, m_data + m_readPos);
  frame.gif.push_back(kTrailer);
  return frame;
}

int GifScanner::CountFrames() {
  // Counting always starts from the first block, and it leaves the position at the block where
  // SkipFrame failed.
  ResetReadPosition();
  int frames = 0;
  while (SkipFrame()) ++frames;
  return frames;
}

}  // namespace tarrowby
