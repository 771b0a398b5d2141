/*
 * Builds WDDX answer packets as text in one growing string. The constructor writes the packet's
 * opening markup; add, beginArray, historyRow and endArray append variables; take or closePacket
 * append the closing markup. Every name and value goes through appendXmlEscaped, which copies runs
 * of bytes that need no escape in one append each. take hands the buffer over by move and starts a
 * fresh packet, while packet() returns a copy with the closing markup added.
 */
#include "devserver/protocol/WddxAnswer.h"

#include <array>
#include <charconv>

namespace tarrowby::devserver {

namespace {

constexpr std::string_view kPacketStart = "<wddxPacket version='1.0'><header/><data><struct>";
constexpr std::string_view kPacketEnd = "</struct></data></wddxPacket>";
// A history row's markup without its values, and a generous allowance for them.
constexpr std::size_t kRowBytes = 256;

void appendVar(std::string& out, std::string_view name, std::string_view value) {
  out += "<var name='";
  appendXmlEscaped(out, name);
  out += "'><string>";
  appendXmlEscaped(out, value);
  out += "</string></var>";
}

// std::to_chars writes no terminator, so only the span [digits, end) is appended; 24 bytes hold
// any long long with its sign.
void appendNumber(std::string& out, long long value) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace

void appendXmlEscaped(std::string& out, std::string_view text) {
  // Most text needs no escape: runs of plain characters are found by one table look-up per
  // byte and appended whole.
  static constexpr auto kEscapes = [] {
    std::array<std::string_view, 256> table{};
    table['&'] = "&amp;";
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['\''] = "&apos;";
    table['"'] = "&quot;";
    table['\t'] = "&#9;";
    table['\n'] = "&#10;";
    table['\r'] = "&#13;";
    return table;
  }();
  const char* plain = text.data();  // start of the run of characters that need no escape
  const char* end = text.data() + text.size();
  for (const char* c = plain; c != end; ++c) {
    std::string_view replacement = kEscapes[static_cast<unsigned char>(*c)];
    if (replacement.empty()) continue;
    // Example "a<b": at '<' the pending run "a" is appended, then "&lt;", and the run restarts at
    // 'b', which the final append after the loop copies.
    out.append(plain, static_cast<std::size_t>(c - plain));
    out.append(replacement);
    plain = c + 1;
  }
  out.append(plain, static_cast<std::size_t>(end - plain));
}

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendXmlEscaped(out, text);
  return out;
}

WddxAnswer::WddxAnswer() : text_(kPacketStart) {}

WddxAnswer& WddxAnswer::add(std::string_view name, std::string_view value) {
  appendVar(text_, name, value);
  return *this;
}

WddxAnswer& WddxAnswer::add(std::string_view name, long long value) {
  return add(name, std::to_string(value));
}

// The array stays open until endArray; each historyRow between them writes one struct, and
// `length` is only written into the attribute, never checked against the rows that follow.
WddxAnswer& WddxAnswer::beginArray(std::string_view name, long long length) {
  text_ += "<var name='";
  appendXmlEscaped(text_, name);
  text_ += "'><array length='";
  appendNumber(text_, length);
  text_ += "'>";
  return *this;
}

void WddxAnswer::historyRow(std::string_view imei, std::string_view filename, std::int64_t filesize,
                            std::string_view date) {
  // The variable names are fixed: their markup is written as it is, only the values escaped.
  text_ += std::string_view("<struct><var name='imei'><string>");
  appendXmlEscaped(text_, imei);
  text_ += std::string_view("</string></var><var name='filename'><string>");
  appendXmlEscaped(text_, filename);
  text_ += std::string_view("</string></var><var name='filesize'><string>");
  appendNumber(text_, filesize);
  text_ += std::string_view("</string></var><var name='DATE'><string>");
  appendXmlEscaped(text_, date);
  text_ += std::string_view("</string></var></struct>");
}

void WddxAnswer::endArray() { text_ += "</array></var>"; }

void WddxAnswer::reserveRows(std::size_t rows) {
  // The extra 256 bytes leave room for endArray's and the packet's closing markup.
  text_.reserve(text_.size() + rows * kRowBytes + 256);
}

std::string WddxAnswer::take() {
  text_ += kPacketEnd;
  std::string packet = std::move(text_);
  // Starting over with the opening markup lets the same answer build another packet after it was
  // taken.
  text_ = kPacketStart;
  return packet;
}

void WddxAnswer::closePacket() { text_ += kPacketEnd; }

std::string WddxAnswer::packet() const { return text_ + std::string(kPacketEnd); }

}  // namespace tarrowby::devserver
