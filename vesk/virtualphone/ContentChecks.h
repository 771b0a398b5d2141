#pragma once
// What the phone checks in the content it is given, before it stores anything.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::virtualphone {

// The attributes of a .jad descriptor that the phone uses.
struct JadInfo {
  std::string name;     // MIDlet-Name
  std::string vendor;   // MIDlet-Vendor
  std::string version;  // MIDlet-Version
  bool hasJarSize = false;
  std::uint64_t jarSize = 0;  // MIDlet-Jar-Size
};

// Reads "Key: value" lines (LF or CRLF). False when the text holds a zero byte or the
// MIDlet-Name, MIDlet-Version or a numeric MIDlet-Jar-Size is missing.
bool parseJad(const std::string& text, JadInfo& out);

// Compares dotted versions part by part, numerically where both parts are numbers
// ("1.10" is newer than "1.9"; a missing part counts as 0). <0, 0, >0 as a is older,
// equal or newer.
int compareVersions(const std::string& a, const std::string& b);

// A .jar is a ZIP archive: it begins with a local file header.
bool looksLikeJar(const std::uint8_t* data, std::size_t size);
// A Standard MIDI File of format 0: an MThd chunk of length 6, format 0, one track, and
// the MTrk chunk right after it.
bool isMidiType0(const std::uint8_t* data, std::size_t size);
// A GIF: the GIF87a or GIF89a signature and a whole logical screen descriptor.
bool isGif(const std::uint8_t* data, std::size_t size);

// Names the phone stores: not empty, no path separators, no control characters.
bool isStorableName(const std::string& name);

}  // namespace vesk::virtualphone
