// tarrowby-samples: writes content to try the loaders with into a folder: two J2ME
// applications (each a .jad descriptor with its .jar archive beside it), a Type 0 MIDI ring
// tone and a GIF wallpaper. Every file is built byte by byte here; nothing is fetched.
//
//   tarrowby-samples DIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits of v low byte first, the order ZIP and GIF fields use: 0x0102 goes out as
// 02 01.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
// Little-endian 32-bit value built from two put16 halves, low half first, so 0x04034b50 becomes 50
// 4b 03 04.
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Big-endian, as MIDI chunk lengths need: 6 becomes 00 00 00 06.
void put32be(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back((v >> shift) & 0xFF);
}
void append(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

// Bitwise CRC-32 with the reflected polynomial 0xEDB88320, starting from all ones and inverted at
// the end, the checksum ZIP entries carry.
std::uint32_t crc32(const Bytes& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : data) {
    crc ^= byte;
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // folded in only after shifting out a 1 bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Truncates any existing file; the stream stays failed if opening failed, so the single check
// after the write covers both opening and writing.
bool write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) std::fprintf(stderr, "tarrowby-samples: cannot write %s\n", path.c_str());
  return bool(out);
}

// A ZIP archive of stored (uncompressed) entries.
Bytes zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Central directory records are collected alongside the entries and appended once every local
  // entry is written, because the end record must give the directory's offset.
  Bytes out, directory;
  for (const auto& [name, text] : entries) {
    const Bytes content(text.begin(), text.end());
    const std::uint32_t crc = crc32(content);
    const auto size = std::uint32_t(content.size());
    const auto offset = std::uint32_t(out.size());
    // Local header: version 10 needed, no flags, method 0 (stored) and fixed time and date fields,
    // so the same entries always give the same bytes.
    put32(out, 0x04034b50);
    put16(out, 10);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc);
    // Compressed and uncompressed sizes are equal because the content is stored as is.
    put32(out, size);
    put32(out, size);
    put16(out, std::uint32_t(name.size()));
    put16(out, 0);
    append(out, name);
    out.insert(out.end(), content.begin(), content.end());

    // Central record repeats the local header's fields, adds zeroed comment, disk and attribute
    // fields, and points back through offset to its local header.
    put32(directory, 0x02014b50);
    put16(directory, 20);
    put16(directory, 10);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, std::uint32_t(name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    append(directory, name);
  }
  const auto directoryOffset = std::uint32_t(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  // End record: the entry count appears twice (this disk and in total), then the directory's size
  // and start, and an empty comment.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, std::uint32_t(entries.size()));
  put16(out, std::uint32_t(entries.size()));
  put32(out, std::uint32_t(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

// Name.jad and Name.jar: the archive holds the manifest and a short read-me; the descriptor
// names the archive and its exact size.
bool writeApplication(const std::filesystem::path& dir, const std::string& name,
                      const std::string& description, const std::string& version) {
  // The manifest uses CRLF line endings; the descriptor below uses plain LF.
  const std::string manifest =
      "Manifest-Version: 1.0\r\nMIDlet-Name: " + name + "\r\nMIDlet-Version: " + version +
      "\r\nMIDlet-Vendor: Norvane Samples\r\nMIDlet-1: " + name + ", , " + name +
      "\r\nMicroEdition-Profile: MIDP-1.0\r\n"
      "MicroEdition-Configuration: CLDC-1.0\r\n";
  // The archive is built first because the descriptor must state its exact byte count in
  // MIDlet-Jar-Size.
  const Bytes jar =
      zip({{"META-INF/MANIFEST.MF", manifest}, {"README.txt", name + ": " + description + "\r\n"}});
  const std::string jad = "MIDlet-Name: " + name +
                          "\nMIDlet-Vendor: Norvane Samples\nMIDlet-Version: " + version +
                          "\nMIDlet-Description: " + description + "\nMIDlet-Jar-URL: " + name +
                          ".jar\nMIDlet-Jar-Size: " + std::to_string(jar.size()) +
                          "\nMIDlet-1: " + name + ", , " + name + "\n";
  // If writing the .jad fails, && skips the .jar.
  return write(dir / (name + ".jad"), Bytes(jad.begin(), jad.end())) &&
         write(dir / (name + ".jar"), jar);
}

// A Standard MIDI File of format 0: one track, a short rising chime.
Bytes chime() {
  // Every event is preceded by a one-byte delta time, which holds because each delta is below
  // 0x80.
  Bytes track;
  // Tempo: 500000 microseconds a quarter note.
  for (std::uint8_t b : {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) track.push_back(b);
  for (std::uint8_t b : {0x00, 0xC0, 0x0E}) track.push_back(b);  // tubular bells
  const std::uint8_t notes[] = {72, 76, 79, 84, 79, 84};
  // Each note is a note-on at velocity 0x60 followed, 0x60 ticks later, by its note-off; with 96
  // ticks a quarter note and the tempo above, each lasts half a second, about three seconds in
  // all.
  for (std::uint8_t note : notes) {
    for (std::uint8_t b : {0x00, 0x90, int(note), 0x60}) track.push_back(b);
    for (std::uint8_t b : {0x60, 0x80, int(note), 0x40}) track.push_back(b);
  }
  // End-of-track meta event, which a track must close with.
  for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);
  Bytes midi;
  append(midi, "MThd");
  put32be(midi, 6);
  // Format 0, one track, 0x60 = 96 ticks a quarter note.
  for (std::uint8_t b : {0x00, 0x00, 0x00, 0x01, 0x00, 0x60}) midi.push_back(b);
  append(midi, "MTrk");
  // The track length is known only now, after all its events were appended.
  put32be(midi, std::uint32_t(track.size()));
  midi.insert(midi.end(), track.begin(), track.end());
  return midi;
}

// Packs variable-width codes into GIF's little-endian bit stream.
class CodeWriter {
 public:
  // Stacks the code above the bits still pending and emits whole bytes lowest first; count_ stays
  // below 8 between calls, so a 12-bit code never overflows the 32 bits. A 9-bit 256 emits 0x00
  // and leaves one bit pending.
  void put(int code, int width) {
    bits_ |= std::uint32_t(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      bytes.push_back(std::uint8_t(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  // Pads the last partial byte with zero bits; call once, after the last code.
  void flush() {
    if (count_ > 0) bytes.push_back(std::uint8_t(bits_ & 0xFF));
    bits_ = 0;
    count_ = 0;
  }
  Bytes bytes;

 private:
  std::uint32_t bits_ = 0;
  int count_ = 0;
};

// GIF's variable-width LZW over 8-bit pixels: codes grow from 9 to 12 bits; when the table
// is full a clear code starts it again.
Bytes lzw(const std::vector<std::uint8_t>& pixels) {
  // With 8-bit pixels the clear and end codes are 256 and 257, so new strings start at 258.
  const int clear = 256, end = 257;
  CodeWriter codes;
  // Maps a string, as (code of its prefix, next pixel), to its code.
  std::map<std::pair<int, int>, int> table;
  int next = 258, width = 9;
  codes.put(clear, width);
  int prefix = -1;
  for (std::uint8_t p : pixels) {
    if (prefix < 0) {
      prefix = p;
      continue;
    }
    // While prefix plus pixel is known, the prefix grows; otherwise the prefix's code is sent and
    // the longer string gets the next code.
    const auto found = table.find({prefix, p});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    codes.put(prefix, width);
    if (next < 4095) {
      table[{prefix, p}] = next++;
      // Width grows once a code above the current width's range has been assigned: assigning 512
      // makes next 513 and width 10.
      if (next > (1 << width) && width < 12) ++width;
    } else {
      // Table full: the clear code goes out at the current width of 12, and coding restarts at 9
      // bits.
      codes.put(clear, width);
      table.clear();
      next = 258;
      width = 9;
    }
    prefix = p;
  }
  // Sends the last pending string; an empty image gives only the clear and end codes.
  if (prefix >= 0) codes.put(prefix, width);
  codes.put(end, width);
  codes.flush();
  return codes.bytes;
}

// A 120x160 GIF87a, the phone's wallpaper size: a harbour at dusk in 52 colours.
Bytes harbour() {
  const int w = 120, h = 160;
  // Palette: 0..31 sky from deep blue to amber, 32..47 sea, 48 hill, 49 sun, 50 lights, 51 hull.
  std::vector<std::uint8_t> palette(256 * 3, 0);
  auto setColour = [&](int i, int r, int g, int b) {
    palette[i * 3] = std::uint8_t(r);
    palette[i * 3 + 1] = std::uint8_t(g);
    palette[i * 3 + 2] = std::uint8_t(b);
  };
  // Sky ramp interpolated linearly: entry 0 is 0x12,0x30,0x52, entry 31 is 0xf2,0xa9,0x6b.
  for (int i = 0; i < 32; ++i) {
    const double t = i / 31.0;
    setColour(i, int(0x12 + t * (0xf2 - 0x12)), int(0x30 + t * (0xa9 - 0x30)),
              int(0x52 + t * (0x6b - 0x52)));
  }
  for (int i = 0; i < 16; ++i) {
    const double t = i / 15.0;
    setColour(32 + i, int(0x0c + t * 0x10), int(0x5a + t * 0x30), int(0x6a + t * 0x30));
  }
  setColour(48, 0x08, 0x1b, 0x2e);
  setColour(49, 0xff, 0xe0, 0x9a);
  setColour(50, 0xff, 0xd2, 0x5a);
  setColour(51, 0x2a, 0x2a, 0x30);

  const int horizon = 104;
  std::vector<std::uint8_t> pixels(std::size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t c;
      if (y < horizon) {
        // Sky colour by row: y = 0 gives 0, y = 103 gives 103*32/104 = 31.
        c = std::uint8_t(std::min(31, y * 32 / horizon));
        const double dx = x - 84, dy = y - 88;
        if (dx * dx + dy * dy < 14 * 14) c = 49;
        // A wavy hill line about 18 rows above the horizon, painted only left of x = 70.
        const double hill = horizon - 18 - 14 * std::sin(x / 19.0) - 6 * std::cos(x / 7.0);
        if (y > hill && x < 70) c = 48;
      } else {
        // Sea rows split into 16 bands: 56 rows, so y = 159 gives 55*16/56 = 15; pixels where (x +
        // 3y) % 11 is 0 take the next band, clamped at 15.
        const int band = (y - horizon) * 16 / (h - horizon);
        c = std::uint8_t(32 + std::min(15, band + ((x + y * 3) % 11 == 0 ? 1 : 0)));
        // The sun's path on the water.
        if (std::abs(x - 84) < 10 - (y - horizon) / 8 && (y % 3) == 0) c = 49;
      }
      pixels[std::size_t(y) * w + x] = c;
    }
  }
  // A boat and the harbour lights.
  for (int y = 112; y < 118; ++y)
    for (int x = 24 + (y - 112); x < 52 - (y - 112); ++x) pixels[std::size_t(y) * w + x] = 51;
  // Boat's mast on column 37, above its trapezoid hull, which narrows by one pixel on each side
  // per row.
  for (int y = 92; y < 112; ++y) pixels[std::size_t(y) * w + 37] = 51;
  // Harbour lights every 9 pixels, x = 6..60, on the row 3 above the horizon.
  for (int x = 6; x < 66; x += 9) pixels[std::size_t(horizon - 3) * w + x] = 50;

  Bytes gif;
  append(gif, "GIF87a");
  put16(gif, w);
  put16(gif, h);
  gif.push_back(0xF7);  // global colour table of 256 entries, 8 bits a colour
  gif.push_back(0);
  gif.push_back(0);
  gif.insert(gif.end(), palette.begin(), palette.end());
  // Image descriptor covering the whole screen at 0,0, with no local colour table and no
  // interlacing.
  gif.push_back(0x2C);
  put16(gif, 0);
  put16(gif, 0);
  put16(gif, w);
  put16(gif, h);
  gif.push_back(0);
  gif.push_back(8);  // minimum code size: 8-bit pixels
  const Bytes data = lzw(pixels);
  // GIF image data goes in sub-blocks of at most 255 bytes, each preceded by its length; the zero
  // after ends them and 0x3B ends the file.
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    gif.push_back(std::uint8_t(n));
    gif.insert(gif.end(), data.begin() + long(at), data.begin() + long(at + n));
  }
  gif.push_back(0);
  gif.push_back(0x3B);
  return gif;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarrowby-samples DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code error;
  // Makes missing parent folders too; a folder that already exists is not an error.
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "tarrowby-samples: cannot make %s: %s\n", dir.c_str(),
                 error.message().c_str());
    return 1;
  }
  // Files are written in order, and the first failure skips the rest.
  const bool ok = writeApplication(dir, "Skyrunner", "Run along the rooftops", "1.0.2") &&
                  writeApplication(dir, "Tiles", "Slide the tiles into order", "2.1") &&
                  write(dir / "Chime.mid", chime()) && write(dir / "Harbour.gif", harbour());
  return ok ? 0 : 1;
}
