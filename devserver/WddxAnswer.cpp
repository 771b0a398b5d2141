/*
 * Builds the WDDX answer text: add and addArray append escaped var elements to one buffer in call
 * order, and packet wraps that buffer in the packet's header and top-level struct. packet can be
 * called any number of times and leaves the buffer as it is.
 */
#include "WddxAnswer.h"

namespace tarrowby::devserver {

namespace {

// Every value is written as a string element; the long long overload of add passes numbers through
// as decimal text.
void appendVar(std::string& out, std::string_view name, std::string_view value) {
  out += "<var name='";
  out += xmlEscape(name);
  out += "'><string>";
  out += xmlEscape(value);
  out += "</string></var>";
}

}  // namespace

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

WddxAnswer& WddxAnswer::add(std::string_view name, std::string_view value) {
  appendVar(vars_, name, value);
  return *this;
}

WddxAnswer& WddxAnswer::add(std::string_view name, long long value) {
  return add(name, std::to_string(value));
}

WddxAnswer& WddxAnswer::addArray(std::string_view name, const std::vector<Row>& rows) {
  vars_ += "<var name='";
  vars_ += xmlEscape(name);
  vars_ += "'><array length='";
  // The length attribute counts rows, for example 3 for three structs, whatever number of fields
  // each row holds.
  vars_ += std::to_string(rows.size());
  vars_ += "'>";
  for (const Row& row : rows) {
    vars_ += "<struct>";
    for (const auto& [field, value] : row) appendVar(vars_, field, value);
    vars_ += "</struct>";
  }
  vars_ += "</array></var>";
  return *this;
}

std::string WddxAnswer::packet() const {
  return "<wddxPacket version='1.0'><header/><data><struct>" + vars_ +
         "</struct></data></wddxPacket>";
}

}  // namespace tarrowby::devserver
