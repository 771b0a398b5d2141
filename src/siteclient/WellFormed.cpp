#include "WellFormed.h"

#include <cstring>
#include <string_view>

namespace tarrowby {
namespace {

// Where the markup that starts at `at` (just past its '<') ends, for the kinds of markup in
// which a bare '&' is allowed; `at` itself when it starts none of them. `end` when it never
// ends (the parse then refuses the text anyway).
const char* pastFreeMarkup(const char* at, const char* end) {
  const std::string_view rest(at, static_cast<std::size_t>(end - at));
  auto after = [&](std::string_view close) {
    const std::size_t found = rest.find(close, 1);
    return found == std::string_view::npos ? end : at + found + close.size();
  };
  if (rest.starts_with("!--")) return after("-->");
  if (rest.starts_with("![CDATA[")) return after("]]>");
  if (rest.starts_with("?")) return after("?>");
  if (rest.starts_with("!DOCTYPE")) {
    // An internal subset in brackets may hold '>' and '&' of its own.
    const std::size_t open = rest.find_first_of("[>");
    if (open == std::string_view::npos) return end;
    if (rest[open] == '>') return at + open + 1;
    std::size_t close = rest.find(']', open);
    if (close == std::string_view::npos) return end;
    close = rest.find_first_not_of(" \t\r\n", close + 1);
    return close == std::string_view::npos || rest[close] != '>' ? end : at + close + 1;
  }
  return at;
}

bool isAllowedCharacter(unsigned long c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Whether the text just past an '&' is a reference XML defines without a document type.
bool isDefinedReference(const char* at, const char* end) {
  const std::string_view rest(at, static_cast<std::size_t>(end - at));
  for (std::string_view name : {"amp;", "lt;", "gt;", "apos;", "quot;"})
    if (rest.starts_with(name)) return true;
  unsigned long value = 0;
  const char* past = nullptr;
  return ReadCharacterReference(at, end, value, past);
}

}  // namespace

bool ReferencesAreDefined(const char* text, std::size_t size) {
  const char* end = text + size;
  // Markup is looked at only as far as the next '&', which real answers seldom hold.
  const char* markup = text;
  for (const char* amp = text;
       (amp = static_cast<const char*>(std::memchr(amp, '&', end - amp)));) {
    while (markup < amp) {
      const char* open = static_cast<const char*>(std::memchr(markup, '<', amp - markup));
      if (!open) {
        markup = amp;
        break;
      }
      markup = pastFreeMarkup(open + 1, end);
    }
    if (markup > amp) {  // the '&' lies inside a comment, CDATA section or the like
      amp = markup;
      continue;
    }
    if (!isDefinedReference(amp + 1, end)) return false;
    ++amp;
  }
  return true;
}

bool ReadCharacterReference(const char* p, const char* e, unsigned long& value, const char*& end) {
  if (p == e || *p != '#') return false;
  const bool hex = p + 1 < e && p[1] == 'x';
  const char* q = p + (hex ? 2 : 1);
  value = 0;
  std::size_t digits = 0;
  for (; q < e && *q != ';'; ++q, ++digits) {
    const char c = *q;
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
    if (value > 0x10FFFF) return false;
  }
  if (q >= e || digits == 0 || !isAllowedCharacter(value)) return false;
  end = q + 1;
  return true;
}

}  // namespace tarrowby
