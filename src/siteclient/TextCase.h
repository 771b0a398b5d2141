#pragma once
// Letter-case helpers for the server's names and status words. The protocol's names are
// plain ASCII, so only A..Z and a..z are folded; other bytes compare as they are.
#include <string>
#include <string_view>

namespace tarrowby {

inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// A zero-terminated text (as the parser hands out) against a text that may hold any byte.
// Bytes that are equal need no folding, which keeps the common exact match cheap.
inline bool EqualsIgnoringCase(const char* z, const std::string& b) {
  std::size_t i = 0;
  for (; z[i] != '\0'; ++i)
    if (i >= b.size() || (z[i] != b[i] && LowerAscii(z[i]) != LowerAscii(b[i]))) return false;
  return i == b.size();
}

inline std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

}  // namespace tarrowby
