#pragma once
// Reading of one request as the loader posts it: a form body whose one field
// "RequestString" holds a WDDX packet of named string variables. Both layers are undone
// here: the form's percent-encoding ('+' for a space) and the packet's XML escaping.
// Plain C++ over pugixml, so the fuzz target can drive it alone.
#include <string>
#include <string_view>
#include <vector>

namespace tarrowby::devserver {

struct RequestField {
  std::string name;
  std::string value;
};

// The fields of one packet in the order they came. Names are matched ignoring letter case;
// when a name comes twice the first one counts, as the loader's own reader does.
class RequestFields {
 public:
  void add(std::string name, std::string value);
  const std::string* find(std::string_view name) const;
  std::string get(std::string_view name) const;  // empty when absent
  bool has(std::string_view name) const { return find(name) != nullptr; }
  const std::vector<RequestField>& all() const { return fields_; }

 private:
  std::vector<RequestField> fields_;
};

enum class ParseStatus { Ok, NotForm, BadEncoding, BadText, NotWddx };

struct ParsedRequest {
  ParseStatus status = ParseStatus::Ok;
  std::string error;  // a short text for the error answer; empty when status is Ok
  RequestFields fields;
  bool ok() const { return status == ParseStatus::Ok; }
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Undoes the form encoding of one name or value: "%XX" becomes its byte, '+' a space.
// Returns false (and leaves out unspecified) on a '%' not followed by two hex digits.
bool decodeFormComponent(std::string_view in, std::string& out);

// The whole body: "RequestString=<encoded packet>", possibly among other fields and possibly
// followed by one zero byte, which the loader sends with its text.
ParsedRequest parseFormBody(std::string_view body);

// The packet alone: <wddxPacket><header/><data><struct><var name='N'><string>V</string></var>
// ...</struct></data></wddxPacket>.
ParsedRequest parseWddxPacket(std::string_view packet);

}  // namespace tarrowby::devserver
