#pragma once
// The server's answers: a WDDX packet of named string variables, and arrays of structs for
// the history. Every name and value is XML-escaped, so any text a user sent comes back as
// the same text. The packet grows in one buffer that take() hands over without a copy.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarrowby::devserver {

// Escapes the five markup characters and the line-end and tab characters (as character
// references, so a reader's end-of-line handling cannot change them).
std::string xmlEscape(std::string_view text);
// The same, appended to out.
void appendXmlEscaped(std::string& out, std::string_view text);

class WddxAnswer {
 public:
  WddxAnswer();

  WddxAnswer& add(std::string_view name, std::string_view value);
  WddxAnswer& add(std::string_view name, long long value);

  // An array of history structs: beginArray, historyRow for each of `length` rows, endArray.
  WddxAnswer& beginArray(std::string_view name, long long length);
  void historyRow(std::string_view imei, std::string_view filename, std::int64_t filesize,
                  std::string_view date);
  void endArray();
  // Makes room for that many history rows up front, so the buffer grows once.
  void reserveRows(std::size_t rows);

  // The whole packet, leaving this answer empty.
  std::string take();
  // The whole packet, leaving this answer as it is.
  std::string packet() const;

  // A packet sent in pieces: what has been written since the last piece, then forgotten.
  const std::string& written() const { return text_; }
  void forgetWritten() { text_.clear(); }
  // Ends a packet sent in pieces (its last piece then follows).
  void closePacket();

 private:
  std::string text_;
};

}  // namespace tarrowby::devserver
