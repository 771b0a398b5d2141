/*
 * Turns a loader request body into named fields. parseFormBody finds the RequestString form field,
 * percent-decodes it and passes the text to parseWddxPacket. That function checks the text, parses
 * it with pugixml, and accepts only wddxPacket holding one data, holding one struct, holding var
 * elements that each have one string or number value. Any other shape gives a ParsedRequest with a
 * failure status and an error text instead of fields. RequestFields keeps the fields in the order
 * they arrived; a lookup compares names ignoring ASCII case and returns the first match, so a
 * later duplicate is kept but never found.
 */
#include "devserver/protocol/RequestParser.h"

#include <pugixml.hpp>

#include "devserver/protocol/PacketText.h"

namespace tarrowby::devserver {

namespace {

// Folds ASCII letters only; every other byte, UTF-8 included, must match exactly.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Each byte's value as a hex digit, -1 when it is none.
struct HexDigits {
  // The table is filled at compile time and indexed by the byte as an unsigned char, so every byte
  // value has an entry.
  signed char value[256] = {};
  constexpr HexDigits() {
    for (int c = 0; c < 256; ++c) {
      value[c] = (c >= '0' && c <= '9')   ? static_cast<signed char>(c - '0')
                 : (c >= 'a' && c <= 'f') ? static_cast<signed char>(c - 'a' + 10)
                 : (c >= 'A' && c <= 'F') ? static_cast<signed char>(c - 'A' + 10)
                                          : -1;
    }
  }
};
constexpr HexDigits kHexDigits;

// An empty text counts as blank.
bool isBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

ParsedRequest failure(ParseStatus status, std::string error) {
  ParsedRequest result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

ParsedRequest notWddx(const std::string& why) {
  return failure(ParseStatus::NotWddx, "RequestString is not a WDDX packet: " + why);
}

bool nameIs(const pugi::xml_node& node, std::string_view name) {
  return equalsIgnoringCase(node.name(), name);
}

bool isText(const pugi::xml_node& node) {
  const pugi::xml_node_type type = node.type();
  return type == pugi::node_pcdata || type == pugi::node_cdata;
}

// What a node holds between its structural elements: its first child element, whether there
// are more, and whether all its character data is layout white space.
struct Children {
  pugi::xml_node element;
  bool several = false;
  bool blank = true;
};

// For example, a var holding "\n", a string element, then "\n" gives that element, several false
// and blank true. Comments and processing instructions are neither text nor elements and are
// ignored.
Children children(const pugi::xml_node& node) {
  Children found;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (isText(child)) {
      found.blank = found.blank && isBlank(child.value());
    } else if (child.type() == pugi::node_element) {
      found.several = found.several || found.element;
      if (!found.element) found.element = child;
    }
  }
  return found;
}

// The value element of one variable: its text, made of character data only.
bool valueText(const pugi::xml_node& value, std::string& out) {
  // Text and CDATA pieces are joined in order; a comment between them is skipped, and any nested
  // element rejects the value.
  out.clear();
  for (pugi::xml_node child = value.first_child(); child; child = child.next_sibling()) {
    if (isText(child)) {
      out += child.value();
    } else if (child.type() == pugi::node_element) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

void RequestFields::add(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
}

// Comparing the length first rejects most names cheaply.
const std::string* RequestFields::find(std::string_view name) const {
  for (const RequestField& field : fields_) {
    // Most names differ in length: those need no closer comparison.
    if (field.name.size() == name.size() && equalsIgnoringCase(field.name, name)) {
      return &field.value;
    }
  }
  return nullptr;
}

std::string RequestFields::get(std::string_view name) const {
  const std::string* value = find(name);
  return value ? *value : std::string();
}

// For example, "a%2Bb+c" decodes to "a+b c". The output is never longer than the input and shrinks
// by two bytes for each escape.
bool decodeFormComponent(std::string_view in, std::string& out) {
  // Written straight into a buffer of the input's size: a packet is mostly escapes, and one
  // append per byte costs more than the decoding.
  out.resize(in.size());
  char* to = out.data();
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // A '%' needs two more bytes after it, so "%4" at the end fails.
      if (i + 2 >= in.size()) return false;
      const int high = kHexDigits.value[static_cast<unsigned char>(in[i + 1])];
      const int low = kHexDigits.value[static_cast<unsigned char>(in[i + 2])];
      // A non-hex byte maps to -1, so if either digit is bad the OR is negative.
      if ((high | low) < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    *to++ = c;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return true;
}

ParsedRequest parseFormBody(std::string_view body) {
  // One trailing zero byte is dropped; a zero byte anywhere else refuses the body.
  if (!body.empty() && body.back() == '\0') body.remove_suffix(1);
  if (body.find('\0') != std::string_view::npos) {
    return failure(ParseStatus::NotForm, "the form body holds a zero byte");
  }
  std::string name;
  std::size_t start = 0;
  // Using <= still visits the empty pair after a final '&', and an empty body gets one empty pair.
  // Only the first RequestString is used, and a pair without '=' gives an empty packet.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view pair = body.substr(start, end - start);
    std::size_t equals = pair.find('=');
    std::string_view rawName = pair.substr(0, equals);
    if (!decodeFormComponent(rawName, name)) {
      return failure(ParseStatus::BadEncoding, "malformed percent-encoding in the form body");
    }
    if (equalsIgnoringCase(name, "RequestString")) {
      std::string packet;
      std::string_view rawValue =
          equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
      if (!decodeFormComponent(rawValue, packet)) {
        return failure(ParseStatus::BadEncoding, "malformed percent-encoding in RequestString");
      }
      return parseWddxPacket(packet);
    }
    start = end + 1;
  }
  return failure(ParseStatus::NotForm, "the form has no RequestString field");
}

ParsedRequest parseWddxPacket(std::string_view packet) {
  if (packet.find('\0') != std::string_view::npos) return notWddx("it holds a zero byte");
  if (std::string problem = packetTextProblem(packet); !problem.empty()) {
    return failure(ParseStatus::BadText, "RequestString holds " + problem);
  }

  // No end-of-line or attribute white-space normalisation: values arrive byte for byte.
  const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata;
  pugi::xml_document document;
  pugi::xml_parse_result parsed =
      document.load_buffer(packet.data(), packet.size(), options, pugi::encoding_utf8);
  if (!parsed) return notWddx(std::string("not well-formed XML (") + parsed.description() + ")");

  pugi::xml_node root;
  // Declarations, comments and other non-element nodes at the top level are skipped; exactly one
  // root element is allowed.
  for (pugi::xml_node child = document.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (root) return notWddx("more than one root element");
    root = child;
  }
  if (!root || !nameIs(root, "wddxPacket")) return notWddx("the root element is not wddxPacket");

  pugi::xml_node data;
  bool blank = true;
  // Header elements are skipped, and any text directly inside wddxPacket must be blank.
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (isText(child)) blank = blank && isBlank(child.value());
    if (child.type() != pugi::node_element || nameIs(child, "header")) continue;
    if (!nameIs(child, "data") || data) return notWddx("wddxPacket must hold one data element");
    data = child;
  }
  if (!data || !blank) return notWddx("wddxPacket must hold one data element");

  const Children inData = children(data);
  const pugi::xml_node structure = inData.element;
  if (!structure || inData.several || !inData.blank || !nameIs(structure, "struct")) {
    return notWddx("data must hold one struct");
  }
  // Text between the struct's variables must be blank as well.
  if (!children(structure).blank) return notWddx("text outside the variables");

  ParsedRequest result;
  std::string value;
  for (pugi::xml_node var = structure.first_child(); var; var = var.next_sibling()) {
    if (var.type() != pugi::node_element) continue;
    if (!nameIs(var, "var")) return notWddx(std::string("unexpected element ") + var.name());
    pugi::xml_attribute name = var.attribute("name");
    // A name attribute that is absent or empty is refused.
    if (!name || *name.value() == '\0') return notWddx("a variable without a name");
    const Children inVar = children(var);
    if (inVar.several) return notWddx("a variable with more than one value");
    const pugi::xml_node content = inVar.element;
    if (!content || !inVar.blank) return notWddx("a variable without a value");
    if (!nameIs(content, "string") && !nameIs(content, "number")) {
      return notWddx(std::string("a value of unsupported type ") + content.name());
    }
    if (!valueText(content, value)) return notWddx("markup inside a value");
    // A repeated name is appended as well; lookups return the first one.
    result.fields.add(name.value(), value);
  }
  return result;
}

}  // namespace tarrowby::devserver
