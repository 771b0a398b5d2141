#pragma once
// Real files for the loader tests, written into a temporary folder of the test's own: J2ME
// applications (a descriptor and a stored ZIP archive beside it), Type 0 MIDI ring tones and
// GIF pictures, built byte by byte here.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/common/TempFolder.h"

namespace tarrowby::test {

using Bytes = std::vector<std::uint8_t>;

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace detail {

inline void put16(Bytes& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void put32be(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back((v >> shift) & 0xFF);
}
inline std::uint32_t crc32(const Bytes& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace detail

// A ZIP archive holding one stored (uncompressed) manifest; padding lengthens the manifest so
// tests get archives of different sizes.
inline Bytes MakeJar(const std::string& midletName, std::size_t padding = 0) {
  using namespace detail;
  const std::string entry = "META-INF/MANIFEST.MF";
  std::string text = "Manifest-Version: 1.0\r\nMIDlet-Name: " + midletName +
                     "\r\nMIDlet-Version: 1.0\r\nMIDlet-Vendor: Tarrowby Tests\r\n";
  text += "X-Padding: " + std::string(padding, 'x') + "\r\n";
  const Bytes content(text.begin(), text.end());
  const std::uint32_t crc = crc32(content);
  const auto size = static_cast<std::uint32_t>(content.size());

  Bytes zip;
  put32(zip, 0x04034b50);  // local file header
  put16(zip, 10);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0x21);
  put32(zip, crc);
  put32(zip, size);
  put32(zip, size);
  put16(zip, static_cast<std::uint32_t>(entry.size()));
  put16(zip, 0);
  zip.insert(zip.end(), entry.begin(), entry.end());
  zip.insert(zip.end(), content.begin(), content.end());

  const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
  put32(zip, 0x02014b50);  // central directory
  put16(zip, 20);
  put16(zip, 10);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0x21);
  put32(zip, crc);
  put32(zip, size);
  put32(zip, size);
  put16(zip, static_cast<std::uint32_t>(entry.size()));
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0);
  put32(zip, 0);
  put32(zip, 0);
  zip.insert(zip.end(), entry.begin(), entry.end());
  const auto directorySize = static_cast<std::uint32_t>(zip.size()) - directoryOffset;

  put32(zip, 0x06054b50);  // end of central directory
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 1);
  put16(zip, 1);
  put32(zip, directorySize);
  put32(zip, directoryOffset);
  put16(zip, 0);
  return zip;
}

inline std::string MakeJad(const std::string& midletName, const std::string& jarName,
                           std::size_t jarSize, const std::string& version = "1.0") {
  return "MIDlet-Name: " + midletName +
         "\nMIDlet-Vendor: Tarrowby Tests\nMIDlet-Version: " + version +
         "\nMIDlet-Jar-URL: " + jarName + "\nMIDlet-Jar-Size: " + std::to_string(jarSize) +
         "\nMIDlet-1: " + midletName + ", , " + midletName + "\n";
}

struct Application {
  std::string jad;      // full path of the descriptor
  std::string jar;      // full path of the archive
  std::size_t jarSize;  // bytes of the archive
};

// base.jad and base.jar in the folder; padding makes the archive bigger.
inline Application WriteApplication(const std::string& folder, const std::string& base,
                                    std::size_t padding = 0) {
  Application app;
  app.jad = folder + "/" + base + ".jad";
  app.jar = folder + "/" + base + ".jar";
  const Bytes jar = MakeJar(base, padding);
  app.jarSize = jar.size();
  WriteBytes(app.jar, jar);
  const std::string jad = MakeJad(base, base + ".jar", jar.size());
  WriteBytes(app.jad, Bytes(jad.begin(), jad.end()));
  return app;
}

// A Standard MIDI File of format 0 with one track playing the given notes.
inline Bytes MakeMidiType0(const std::vector<std::uint8_t>& notes) {
  using namespace detail;
  Bytes track;
  for (std::uint8_t note : notes) {
    for (std::uint8_t b : {0x00, 0x90, int(note), 0x40}) track.push_back(b);  // note on
    for (std::uint8_t b : {0x60, 0x80, int(note), 0x40}) track.push_back(b);  // note off
  }
  for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);  // end of track
  Bytes midi = {'M', 'T', 'h', 'd'};
  put32be(midi, 6);
  midi.insert(midi.end(), {0x00, 0x00, 0x00, 0x01, 0x00, 0x60});  // format 0, 1 track, 96 tpq
  midi.insert(midi.end(), {'M', 'T', 'r', 'k'});
  put32be(midi, static_cast<std::uint32_t>(track.size()));
  midi.insert(midi.end(), track.begin(), track.end());
  return midi;
}

// A 1x1 GIF89a; a comment of commentBytes lengthens it.
inline Bytes MakeGif(std::size_t commentBytes = 0) {
  Bytes gif = {'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00,
               0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};  // screen, two-colour table
  while (commentBytes > 0) {
    const std::size_t n = commentBytes < 255 ? commentBytes : 255;
    gif.insert(gif.end(), {0x21, 0xFE, static_cast<std::uint8_t>(n)});
    gif.insert(gif.end(), n, 'c');
    gif.push_back(0x00);
    commentBytes -= n;
  }
  gif.insert(gif.end(), {0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02,
                         0x44, 0x01, 0x00, 0x3B});
  return gif;
}

}  // namespace tarrowby::test
