/*
 * Checks and repairs UTF-8 one sequence at a time. sequenceAt decodes the sequence at an index and
 * gives its length, or 0 when it is not well-formed. IsValidUtf8 fails at the first 0. ValidUtf8
 * copies each good sequence and puts U+FFFD in place of each bad byte.
 */
#include "Utf8Text.h"

namespace tarrowby {
namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t sequenceAt(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t length = 0;
  unsigned min = 0, code = 0;
  if ((c & 0xE0) == 0xC0)
    length = 2, min = 0x80, code = c & 0x1F;
  else if ((c & 0xF0) == 0xE0)
    length = 3, min = 0x800, code = c & 0x0F;
  else if ((c & 0xF8) == 0xF0)
    length = 4, min = 0x10000, code = c & 0x07;
  else
    return 0;
  // A sequence cut off by the end of the text is rejected. For example, a final E2 82 lacks its
  // third byte.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms decode below min and are rejected. For example, C0 80 gives code 0, which is
  // less than 0x80.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequenceAt(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ValidUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequenceAt(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so the bytes after a bad lead are judged again. For example, E2
      // 41 gives U+FFFD followed by "A".
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace tarrowby
