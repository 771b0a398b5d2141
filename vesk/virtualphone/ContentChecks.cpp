/*
 * Checks content for the virtual phone. parseJad reads "key: value" lines and needs a name, a
 * version and a numeric jar size. compareVersions orders dotted versions. The byte checks
 * recognise a JAR (ZIP) file, a one-track type-0 MIDI file and a GIF by their headers, and
 * isStorableName rejects names that cannot be used as a single file name.
 */
#include "ContentChecks.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace vesk::virtualphone {

namespace {

// Spaces and tabs are trimmed at both ends and '\r' only at the end, so CRLF lines parse.
std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool allDigits(const std::string& s) {
  // At most 18 digits, so stoull cannot overflow.
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> parts;
  std::stringstream ss(s);
  std::string p;
  while (std::getline(ss, p, '.')) parts.push_back(p);
  return parts;
}

}  // namespace

bool parseJad(const std::string& text, JadInfo& out) {
  if (text.find('\0') != std::string::npos) return false;
  JadInfo info;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    // Lines without a colon are ignored. Splitting at the first colon keeps colons inside values,
    // and a repeated key overwrites the earlier value.
    if (colon == std::string::npos) continue;
    const std::string key = trim(line.substr(0, colon));
    const std::string value = trim(line.substr(colon + 1));
    if (key == "MIDlet-Name")
      info.name = value;
    else if (key == "MIDlet-Vendor")
      info.vendor = value;
    else if (key == "MIDlet-Version")
      info.version = value;
    else if (key == "MIDlet-Jar-Size") {
      // A jar size with anything but digits rejects the whole file.
      if (!allDigits(value)) return false;
      info.hasJarSize = true;
      info.jarSize = std::stoull(value);
    }
  }
  if (info.name.empty() || info.version.empty() || !info.hasJarSize) return false;
  // out is written only on success.
  out = info;
  return true;
}

int compareVersions(const std::string& a, const std::string& b) {
  const auto pa = split(a), pb = split(b);
  const std::size_t n = pa.size() > pb.size() ? pa.size() : pb.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Missing parts count as "0", so "1.2" equals "1.2.0". All-digit parts compare as numbers, so
    // "1.10" is newer than "1.9"; other parts compare as strings.
    const std::string x = i < pa.size() ? pa[i] : "0";
    const std::string y = i < pb.size() ? pb[i] : "0";
    if (allDigits(x) && allDigits(y)) {
      const auto vx = std::stoull(x), vy = std::stoull(y);
      if (vx != vy) return vx < vy ? -1 : 1;
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

bool looksLikeJar(const std::uint8_t* data, std::size_t size) {
  return size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
}

bool isMidiType0(const std::uint8_t* d, std::size_t size) {
  // The header length must be 6, the format (bytes 8–9) 0 and the track count (bytes 10–11) 1,
  // with "MTrk" at offset 14. The 22-byte minimum covers both headers.
  if (size < 22 || std::memcmp(d, "MThd", 4) != 0) return false;
  const std::uint32_t headerLength =
      (std::uint32_t(d[4]) << 24) | (d[5] << 16) | (d[6] << 8) | d[7];
  const unsigned format = (d[8] << 8) | d[9];
  const unsigned tracks = (d[10] << 8) | d[11];
  return headerLength == 6 && format == 0 && tracks == 1 && std::memcmp(d + 14, "MTrk", 4) == 0;
}

bool isGif(const std::uint8_t* d, std::size_t size) {
  // 13 bytes are the 6-byte signature plus the 7-byte screen descriptor.
  return size >= 13 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0);
}

bool isStorableName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Reading unsigned keeps bytes of 0x80 and above, as in UTF-8 names, allowed.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

}  // namespace vesk::virtualphone
