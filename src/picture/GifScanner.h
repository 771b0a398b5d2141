#pragma once
// Walks the blocks of a GIF held in memory: counts its frames and cuts each frame out as a
// one-frame GIF of its own (header, logical screen descriptor, global colour table, the frame's
// blocks, trailer), which an ordinary image decoder can then read.
//
// The scanner never reads past the data: a block whose fixed part, local colour table or
// sub-block chain runs past the end has no length, and the scan ends there as a failure.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarrowby {

// The block at the read position, by its first byte and, for an extension, its label.
enum class GifBlock : int {
  Unrecognised = 0,
  Application = 1,     // 0x21 0xFF
  Comment = 2,         // 0x21 0xFE
  GraphicControl = 3,  // 0x21 0xF9
  PlainText = 4,       // 0x21 0x01
  Image = 5,           // 0x2C
  Trailer = 6,         // 0x3B
};

// One frame cut out of the GIF.
struct GifFrameBytes {
  std::vector<std::uint8_t> gif;  // a complete one-frame GIF
  std::uint32_t delay = 0;        // hundredths of a second; all bits set without a graphic control
  std::uint32_t disposal = 0;     // 0 without a graphic control extension
  std::int32_t width = 0;         // from the image descriptor (0 for a plain text frame)
  std::int32_t height = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
};

class GifScanner {
 public:
  // The delay of a frame that has no graphic control extension.
  static constexpr std::uint32_t kNoDelay = 0xFFFFFFFFu;

  // The data must stay alive and unchanged while the scanner is used.
  GifScanner(const std::uint8_t* data, std::size_t size);

  // True when the data starts with "GIF87a" or "GIF89a".
  static bool IsGifData(const std::uint8_t* data, std::size_t size);

  bool IsGif() const { return m_isGif; }
  // The logical screen size (0 when the data is too short to hold its descriptor).
  int ScreenWidth() const { return m_screenWidth; }
  int ScreenHeight() const { return m_screenHeight; }
  // Byte size of the global colour table, 0 when there is none.
  std::int64_t GlobalTableBytes() const { return m_globalTableBytes; }
  std::int64_t ReadPosition() const { return m_readPos; }

  // Puts the read position just after the header, screen descriptor and global colour table.
  void ResetReadPosition();
  // The kind of block at the read position.
  GifBlock BlockType() const;
  // Bytes of the sub-block chain starting at pos, its terminator included; -1 when the chain
  // runs past the end of the data.
  std::int64_t SubBlocksLength(std::int64_t pos) const;
  // Bytes of the block at the read position; -1 for an unrecognised block or one that does not
  // fit in the data.
  std::int64_t BlockLength() const;
  // Moves past the block at the read position; false (and no move) when it cannot.
  bool SkipBlock();
  // Moves past the next frame: an image or plain text block, with the graphic control
  // extension before it if there is one. False at the trailer, an unrecognised block or a
  // block that cannot be skipped.
  bool SkipFrame();
  // Cuts out the next frame; nothing where SkipFrame would fail.
  std::optional<GifFrameBytes> ExtractFrame();
  // Frames in the data: SkipFrame from the start until it fails.
  int CountFrames();

 private:
  std::uint8_t ByteAt(std::int64_t pos) const { return m_data[static_cast<std::size_t>(pos)]; }
  std::uint16_t Word(std::int64_t pos) const;
  // Skips application and comment extensions up to the next block of another kind; false
  // when one of them cannot be skipped.
  bool SkipToFrameBlock();
  // From a graphic control extension's end, skips to the image or plain text block it
  // belongs to; false at the trailer, an unrecognised block or a block that cannot be skipped.
  bool SkipToFrameImage();

  const std::uint8_t* m_data;
  std::int64_t m_dataSize;
  bool m_isGif = false;
  int m_screenWidth = 0;
  int m_screenHeight = 0;
  std::int64_t m_globalTableBytes = 0;
  std::int64_t m_readPos = 0;
};

}  // namespace tarrowby
