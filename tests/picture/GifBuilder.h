#pragma once
// Builds GIF files byte by byte for the tests: header, logical screen, colour tables and any
// sequence of blocks, with image data really LZW-coded (in its simplest form: a clear code
// before the code width would grow), so Qt's reader decodes what the scanner cuts out.
#include <cstdint>
#include <string>
#include <vector>

namespace tarrowby::test {

using Bytes = std::vector<std::uint8_t>;
using Palette = std::vector<std::uint32_t>;  // 0xRRGGBB entries; padded to a power of two

class GifBuilder {
 public:
  // A header with the given version ("89a", "87a" or anything else) and a logical screen of
  // the given size, with a global colour table when the palette is not empty.
  GifBuilder(int width, int height, const Palette& globalColours, std::string version = "89a");

  // A graphic control extension: delay in hundredths, disposal method, transparent index
  // (negative for none).
  GifBuilder& GraphicControl(int delay, int disposal, int transparentIndex = -1);
  // An image of colour indexes, one byte per pixel, row by row; a local colour table when the
  // palette is not empty.
  GifBuilder& Image(int left, int top, int width, int height, const Bytes& pixels,
                    const Palette& localColours = {});
  // As Image, with the rows stored in the four interlaced passes and the interlace flag set.
  GifBuilder& InterlacedImage(int left, int top, int width, int height, const Bytes& pixels);
  // A w x h image of one colour index.
  GifBuilder& FilledImage(int left, int top, int width, int height, int index);
  GifBuilder& Comment(const std::string& text);
  GifBuilder& Application(const std::string& identifier, const Bytes& data);
  GifBuilder& PlainText(const std::string& text);
  GifBuilder& Raw(const Bytes& bytes);
  GifBuilder& Trailer();

  const Bytes& bytes() const { return m_bytes; }

  // Data split into sub-blocks of at most 255 bytes, with the terminator.
  static Bytes SubBlocks(const Bytes& data);

 private:
  void Word(int value);
  void ColourTable(const Palette& colours, int sizeField);
  Bytes m_bytes;
  int m_globalSizeField = 0;
  bool m_hasGlobal = false;
};

// The packed size field (0..7) of a table that holds the given number of colours.
int ColourTableSizeField(std::size_t colours);

}  // namespace tarrowby::test
