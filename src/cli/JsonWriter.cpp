/*
 * Builds one JSON document in out_ as calls arrive. empty_ is a stack with one flag per open
 * container, and beforeValue uses it to put a comma before every element except the first.
 * afterKey_ stops the value that follows a key from adding a second comma. Callers must pair each
 * begin with its end and follow each key with exactly one value.
 */
#include "JsonWriter.h"

#include <cstdio>

#include "Utf8Text.h"

namespace tarrowby {

std::string JsonWriter::Quote(const std::string& text) {
  std::string out = "\"";
  // A JSON reader rejects a document that is not UTF-8: a stray byte becomes U+FFFD.
  for (const char ch : ValidUtf8(text)) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

void JsonWriter::beforeValue() {
  // The key already wrote any comma, so the value that completes the pair adds none.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // At top level the stack is empty and no comma is written. Writing [1,2]: the first value finds
  // its flag true and only clears it; the second finds it false and writes the comma.
  if (!empty_.empty()) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
  }
}

JsonWriter& JsonWriter::open(char bracket) {
  // A nested container first takes its comma as an element of its parent, then pushes its own
  // flag.
  beforeValue();
  out_ += bracket;
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  // No comma is needed here; popping returns to the parent, whose flag is already false.
  out_ += bracket;
  empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::beginObject() { return open('{'); }
JsonWriter& JsonWriter::endObject() { return close('}'); }
JsonWriter& JsonWriter::beginArray() { return open('['); }
JsonWriter& JsonWriter::endArray() { return close(']'); }

JsonWriter& JsonWriter::key(const std::string& name) {
  beforeValue();
  out_ += Quote(name) + ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(const std::string& text) {
  beforeValue();
  out_ += Quote(text);
  return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
  beforeValue();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  beforeValue();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

}  // namespace tarrowby
