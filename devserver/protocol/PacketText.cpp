#include "devserver/protocol/PacketText.h"

#include <cstdint>
#include <cstdio>

namespace tarrowby::devserver {

namespace {

std::string codePointText(std::uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// Control characters (Unicode's Cc) other than the three XML line and tab characters.
bool isForbiddenControl(std::uint32_t c) {
  if (c == '\t' || c == '\n' || c == '\r') return false;
  return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// Decodes one UTF-8 sequence at text[i]; false when it is not well-formed (overlong,
// a surrogate, past U+10FFFF, cut short).
bool nextCodePoint(std::string_view text, std::size_t& i, std::uint32_t& c) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  unsigned char first = byte(i);
  std::size_t length = 0;
  if (first < 0x80) {
    c = first;
    length = 1;
  } else if (first >= 0xc2 && first <= 0xdf) {
    c = first & 0x1f;
    length = 2;
  } else if (first >= 0xe0 && first <= 0xef) {
    c = first & 0x0f;
    length = 3;
  } else if (first >= 0xf0 && first <= 0xf4) {
    c = first & 0x07;
    length = 4;
  } else {
    return false;
  }
  if (i + length > text.size()) return false;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return false;
    c = (c << 6) | (byte(i + k) & 0x3f);
  }
  static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
  i += length;
  return true;
}

// The reference starting at text[at] ('&'); empty when it is allowed.
std::string referenceProblem(std::string_view text, std::size_t at) {
  std::size_t end = text.find(';', at);
  if (end == std::string_view::npos || end - at > 32) {
    return "a '&' that starts no reference (write &amp;)";
  }
  std::string_view name = text.substr(at + 1, end - at - 1);
  if (name.empty() || name[0] != '#') {
    for (std::string_view known : {"amp", "lt", "gt", "apos", "quot"}) {
      if (name == known) return {};
    }
    return "an entity XML does not define (&" + std::string(name) + ";)";
  }
  bool hex = name.size() > 1 && name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return "an empty character reference";
  std::uint64_t value = 0;
  for (char d : digits) {
    int digit = (d >= '0' && d <= '9')          ? d - '0'
                : hex && (d >= 'a' && d <= 'f') ? d - 'a' + 10
                : hex && (d >= 'A' && d <= 'F') ? d - 'A' + 10
                                                : -1;
    if (digit < 0) return "a malformed character reference (&" + std::string(name) + ";)";
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (value > 0x10ffff) return "a character reference past U+10FFFF";
  }
  std::uint32_t c = static_cast<std::uint32_t>(value);
  if (c == 0) return "a character reference to 0";
  if (c >= 0xd800 && c <= 0xdfff)
    return "a character reference to a surrogate (" + codePointText(c) + ")";
  if (isForbiddenControl(c)) return "a reference to the control character " + codePointText(c);
  if (c == 0xfffe || c == 0xffff)
    return "a character reference to a non-character (" + codePointText(c) + ")";
  return {};
}

// Printable ASCII that starts no markup: most of a packet, needing no closer look. ']' and
// '-' may end a CDATA section or a comment, so they get the closer look.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x7f; ++c) plain[c] = c != '<' && c != '&' && c != ']' && c != '-';
  }
};
constexpr PlainBytes kPlain;

}  // namespace

std::string packetTextProblem(std::string_view packet) {
  std::string_view literalEnd;  // inside a CDATA section or comment: what ends it
  for (std::size_t i = 0; i < packet.size();) {
    if (kPlain.plain[static_cast<unsigned char>(packet[i])]) {
      ++i;
      continue;
    }
    // A ']' or '-' that cannot end the section or comment the text is in is plain too.
    if ((packet[i] == ']' || packet[i] == '-') &&
        (literalEnd.empty() || packet[i] != literalEnd[0])) {
      ++i;
      continue;
    }
    if (literalEnd.empty() && packet[i] == '<') {
      if (packet.substr(i, 9) == "<![CDATA[") literalEnd = "]]>";
      if (packet.substr(i, 4) == "<!--") literalEnd = "-->";
    } else if (!literalEnd.empty() && packet.substr(i, literalEnd.size()) == literalEnd) {
      i += literalEnd.size();
      literalEnd = {};
      continue;
    } else if (literalEnd.empty() && packet[i] == '&') {
      if (std::string problem = referenceProblem(packet, i); !problem.empty()) return problem;
    }
    std::uint32_t c = 0;
    if (!nextCodePoint(packet, i, c)) return "text that is not valid UTF-8";
    if (isForbiddenControl(c)) return "the control character " + codePointText(c);
  }
  return {};
}

}  // namespace tarrowby::devserver
