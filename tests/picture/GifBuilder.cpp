/*
 * Builds GIF byte streams for tests. The constructor writes the header, the logical screen and an
 * optional global colour table; each block method then appends its bytes to m_bytes in call order
 * and returns the builder for chaining. Image turns pixel indexes into LZW codes through LzwEncode
 * and BitWriter, then frames them with SubBlocks. The global table's size field is kept so that
 * images without a local table derive their code size from it. Nothing checks block order, so a
 * complete file needs Trailer called last.
 */
#include "GifBuilder.h"

#include <algorithm>

namespace tarrowby::test {

namespace {

// LZW codes packed least significant bit first.
class BitWriter {
 public:
  // Each code is ORed in above the bits still pending, and every full byte is flushed at once, so
  // fewer than 8 bits remain between calls. For example, Put(4, 3) then Put(1, 3) leaves 0b001100
  // with 6 bits pending.
  void Put(int code, int width) {
    m_buffer |= static_cast<std::uint32_t>(code) << m_bits;
    m_bits += width;
    while (m_bits >= 8) {
      m_out.push_back(static_cast<std::uint8_t>(m_buffer & 0xFF));
      m_buffer >>= 8;
      m_bits -= 8;
    }
  }
  Bytes Finish() {
    // A partial last byte goes out with its high bits zero; the 6 pending bits above become 0x0C.
    if (m_bits > 0) m_out.push_back(static_cast<std::uint8_t>(m_buffer & 0xFF));
    return m_out;
  }

 private:
  Bytes m_out;
  std::uint32_t m_buffer = 0;
  int m_bits = 0;
};

// Every pixel as a literal code; a clear code comes back before the decoder's table would
// reach the next code width, so the width never changes.
Bytes LzwEncode(const Bytes& pixels, int minCodeSize) {
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  const int width = minCodeSize + 1;
  // A run of clear − 2 literals keeps the decoder's next code below 2 × clear. For example,
  // minCodeSize 2 gives clear 4, end 5, width 3 and run 2, so pixels 0, 1, 2 become codes 4, 0, 1,
  // 4, 2, 5. Image never passes less than 2, so run stays positive for the modulo. Pixel indexes
  // must stay below clear.
  const std::size_t run = static_cast<std::size_t>(clear - 2);
  BitWriter writer;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (i % run == 0) writer.Put(clear, width);
    writer.Put(pixels[i], width);
  }
  // Even with no pixels, the stream holds a clear code before the end code.
  if (pixels.empty()) writer.Put(clear, width);
  writer.Put(end, width);
  return writer.Finish();
}

}  // namespace

// Finds the smallest field whose table of 2 << field entries holds the colours, capped at 7. For
// example, with 5 colours, 2 << 1 = 4 is too small and 2 << 2 = 8 fits, giving 2; zero to two
// colours give 0.
int ColourTableSizeField(std::size_t colours) {
  int field = 0;
  while ((std::size_t{2} << field) < colours && field < 7) ++field;
  return field;
}

GifBuilder::GifBuilder(int width, int height, const Palette& globalColours, std::string version) {
  const std::string header = "GIF" + version;
  m_bytes.assign(header.begin(), header.end());
  Word(width);
  Word(height);
  m_hasGlobal = !globalColours.empty();
  // For example, 4 colours give field 1, and the packed byte below becomes 0x80 | 0x70 | 1 = 0xF1.
  m_globalSizeField = m_hasGlobal ? ColourTableSizeField(globalColours.size()) : 0;
  // Global table flag, colour resolution 8 bits, table size.
  m_bytes.push_back(static_cast<std::uint8_t>((m_hasGlobal ? 0x80 : 0) | 0x70 | m_globalSizeField));
  m_bytes.push_back(0);  // background colour index
  m_bytes.push_back(0);  // pixel aspect ratio
  if (m_hasGlobal) ColourTable(globalColours, m_globalSizeField);
}

// Little-endian, low byte first; only the low 16 bits of value are written.
void GifBuilder::Word(int value) {
  m_bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  m_bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Writes 2 << sizeField entries as R, G, B bytes taken from 0xRRGGBB, padding missing entries with
// black and dropping any palette entries beyond the table.
void GifBuilder::ColourTable(const Palette& colours, int sizeField) {
  const std::size_t entries = std::size_t{2} << sizeField;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint32_t rgb = i < colours.size() ? colours[i] : 0;
    m_bytes.push_back(static_cast<std::uint8_t>(rgb >> 16));
    m_bytes.push_back(static_cast<std::uint8_t>(rgb >> 8));
    m_bytes.push_back(static_cast<std::uint8_t>(rgb));
  }
}

GifBuilder& GifBuilder::GraphicControl(int delay, int disposal, int transparentIndex) {
  m_bytes.insert(m_bytes.end(), {0x21, 0xF9, 0x04});
  // Disposal goes in bits 2 to 4 and the transparency flag in bit 0; disposal 2 with index 3 gives
  // 0x09.
  m_bytes.push_back(
      static_cast<std::uint8_t>(((disposal & 0x07) << 2) | (transparentIndex >= 0 ? 1 : 0)));
  Word(delay);
  m_bytes.push_back(static_cast<std::uint8_t>(transparentIndex >= 0 ? transparentIndex : 0));
  m_bytes.push_back(0);
  return *this;
}

GifBuilder& GifBuilder::Image(int left, int top, int width, int height, const Bytes& pixels,
                              const Palette& localColours) {
  m_bytes.push_back(0x2C);
  Word(left);
  Word(top);
  Word(width);
  Word(height);
  const bool local = !localColours.empty();
  const int sizeField = local ? ColourTableSizeField(localColours.size()) : m_globalSizeField;
  // With no local table the packed byte is 0, yet sizeField still comes from the global table, so
  // the code size below matches it.
  m_bytes.push_back(static_cast<std::uint8_t>(local ? 0x80 | sizeField : 0));
  if (local) ColourTable(localColours, sizeField);
  // At least 2. For example, a 4-colour global table gives sizeField 1 and minCodeSize 2.
  const int minCodeSize = std::max(2, sizeField + 1);
  m_bytes.push_back(static_cast<std::uint8_t>(minCodeSize));
  const Bytes chain = SubBlocks(LzwEncode(pixels, minCodeSize));
  m_bytes.insert(m_bytes.end(), chain.begin(), chain.end());
  return *this;
}

GifBuilder& GifBuilder::InterlacedImage(int left, int top, int width, int height,
                                        const Bytes& pixels) {
  Bytes stored;
  stored.reserve(pixels.size());
  // For example, height 5 stores rows 0, 4, 2, 1, 3. The pixels must hold width × height bytes.
  const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};  // first row, step
  for (const auto& pass : passes)
    for (int row = pass[0]; row < height; row += pass[1]) {
      const auto from = pixels.begin() + static_cast<std::ptrdiff_t>(row) * width;
      stored.insert(stored.end(), from, from + width);
    }
  const std::size_t descriptor = m_bytes.size();
  Image(left, top, width, height, stored);
  // The descriptor's packed byte sits after the separator and four two-byte words, at offset 9.
  // Setting 0x40 there marks the image interlaced after Image has written it.
  m_bytes[descriptor + 9] |= 0x40;
  return *this;
}

// The index is truncated to a byte and repeated width × height times.
GifBuilder& GifBuilder::FilledImage(int left, int top, int width, int height, int index) {
  return Image(left, top, width, height,
               Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                     static_cast<std::uint8_t>(index)));
}

GifBuilder& GifBuilder::Comment(const std::string& text) {
  m_bytes.insert(m_bytes.end(), {0x21, 0xFE});
  const Bytes chain = SubBlocks(Bytes(text.begin(), text.end()));
  m_bytes.insert(m_bytes.end(), chain.begin(), chain.end());
  return *this;
}

GifBuilder& GifBuilder::Application(const std::string& identifier, const Bytes& data) {
  m_bytes.insert(m_bytes.end(), {0x21, 0xFF, 0x0B});
  std::string id = identifier;
  // Padded with spaces or cut to the 11 bytes that the 0x0B block size announces.
  id.resize(11, ' ');
  m_bytes.insert(m_bytes.end(), id.begin(), id.end());
  const Bytes chain = SubBlocks(data);
  m_bytes.insert(m_bytes.end(), chain.begin(), chain.end());
  return *this;
}

// A fixed 12-byte header, as its size byte 0x0C says, followed by the text in sub-blocks.
GifBuilder& GifBuilder::PlainText(const std::string& text) {
  // Grid position and size, cell size, foreground and background indexes.
  m_bytes.insert(m_bytes.end(), {0x21, 0x01, 0x0C, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0});
  const Bytes chain = SubBlocks(Bytes(text.begin(), text.end()));
  m_bytes.insert(m_bytes.end(), chain.begin(), chain.end());
  return *this;
}

// Appends the bytes unchanged with no framing, so tests can place any sequence in the stream.
GifBuilder& GifBuilder::Raw(const Bytes& bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}

GifBuilder& GifBuilder::Trailer() {
  m_bytes.push_back(0x3B);
  return *this;
}

Bytes GifBuilder::SubBlocks(const Bytes& data) {
  Bytes out;
  // For example, 300 bytes become a 255-byte sub-block, a 45-byte sub-block and the 0 terminator;
  // empty data gives the terminator alone.
  for (std::size_t pos = 0; pos < data.size(); pos += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - pos);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
               data.begin() + static_cast<std::ptrdiff_t>(pos + n));
  }
  out.push_back(0);
  return out;
}

}  // namespace tarrowby::test
