#include "protocol/WddxAnswer.h"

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

void appendNumber(std::string& out, long long value) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace

void appendXmlEscaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // start of the run of characters that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* replacement = nullptr;
    switch (text[i]) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '\'':
        replacement = "&apos;";
        break;
      case '"':
        replacement = "&quot;";
        break;
      case '\t':
        replacement = "&#9;";
        break;
      case '\n':
        replacement = "&#10;";
        break;
      case '\r':
        replacement = "&#13;";
        break;
      default:
        continue;
    }
    out.append(text.data() + plain, i - plain);
    out += replacement;
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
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

WddxAnswer& WddxAnswer::beginArray(std::string_view name, long long length) {
  text_ += "<var name='";
  appendXmlEscaped(text_, name);
  text_ += "'><array length='";
  appendNumber(text_, length);
  text_ += "'>";
  return *this;
}

void WddxAnswer::historyRow(std::string_view imei, std::string_view filename,
                            std::int64_t filesize, std::string_view date) {
  text_ += "<struct>";
  appendVar(text_, "imei", imei);
  appendVar(text_, "filename", filename);
  text_ += "<var name='filesize'><string>";
  appendNumber(text_, filesize);
  text_ += "</string></var>";
  appendVar(text_, "DATE", date);
  text_ += "</struct>";
}

void WddxAnswer::endArray() { text_ += "</array></var>"; }

void WddxAnswer::reserveRows(std::size_t rows) {
  text_.reserve(text_.size() + rows * kRowBytes + 256);
}

std::string WddxAnswer::take() {
  text_ += kPacketEnd;
  std::string packet = std::move(text_);
  text_ = kPacketStart;
  return packet;
}

std::string WddxAnswer::packet() const { return text_ + std::string(kPacketEnd); }

}  // namespace tarrowby::devserver
