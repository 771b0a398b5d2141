#pragma once
// The server's answers: a WDDX packet of named string variables, and arrays of structs for
// the history. Every name and value is XML-escaped, so any text a user sent comes back as
// the same text.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarrowby::devserver {

// Escapes the five markup characters and the line-end and tab characters (as character
// references, so a reader's end-of-line handling cannot change them).
std::string xmlEscape(std::string_view text);

class WddxAnswer {
 public:
  using Row = std::vector<std::pair<std::string, std::string>>;

  WddxAnswer& add(std::string_view name, std::string_view value);
  WddxAnswer& add(std::string_view name, long long value);
  WddxAnswer& addArray(std::string_view name, const std::vector<Row>& rows);
  std::string packet() const;

 private:
  std::string vars_;
};

}  // namespace tarrowby::devserver
