#include "WddxRequest.h"

#include <climits>

#include "server/TextCase.h"
#include "server/WellFormed.h"

namespace tarrowby {
namespace {

constexpr const char* kPacketHead = "<wddxPacket version='1.0'><header></header><data><struct>";
constexpr const char* kPacketTail = "</struct></data></wddxPacket>";

// Escapes what would end the attribute or element, and the characters an XML reader would
// otherwise normalise (line ends, tabs inside the name attribute), so the server reads back
// exactly the bytes we were given.
void appendEscaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
}

bool isNamed(const pugi::xml_node& node, const char* tag) {
  const char* n = node.name();
  while (*tag && *n == *tag) ++n, ++tag;
  return *n == '\0' && *tag == '\0';
}

bool isVarNamed(const pugi::xml_node& node, const std::string& name) {
  if (!isNamed(node, "var")) return false;
  pugi::xml_attribute attribute = node.attribute("name");
  return attribute && EqualsIgnoringCase(attribute.value(), name);
}

// The node after everything inside `node`, in document order, without recursion; `depth`
// follows the moves up (-1 each). Null after the last node.
pugi::xml_node past(pugi::xml_node node, long& depth) {
  for (; node; node = node.parent(), --depth)
    if (pugi::xml_node sibling = node.next_sibling()) return sibling;
  return {};
}

// The node after `node` in document order; `depth` follows the moves down (+1) and up (-1).
pugi::xml_node following(const pugi::xml_node& node, long& depth) {
  if (pugi::xml_node child = node.first_child()) {
    ++depth;
    return child;
  }
  return past(node, depth);
}

// Lists the structs inside a subtree in document order; pugixml walks the subtree itself,
// without recursion.
class NestedStructs : public pugi::xml_tree_walker {
 public:
  explicit NestedStructs(std::vector<pugi::xml_node>& found) : found_(found) {}
  bool for_each(pugi::xml_node& node) override {
    if (isNamed(node, "struct")) found_.push_back(node);
    return true;
  }

 private:
  std::vector<pugi::xml_node>& found_;
};

// The concatenated character data of a node and everything inside it, in document order.
// With the parse options Load uses, the tree holds only elements and texts: a text's value is
// its characters, an element's value the text the parser kept in it (its first content). The
// walk never leaves the node's subtree.
std::string textOf(const pugi::xml_node& top) {
  std::string out = top.value();
  pugi::xml_node node = top.first_child();
  while (node) {
    out += node.value();
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      continue;
    }
    while (node != top && !node.next_sibling()) node = node.parent();
    if (node == top) break;
    node = node.next_sibling();
  }
  return out;
}

}  // namespace

void WddxRequest::Clear() {
  names_.clear();
  values_.clear();
}

void WddxRequest::AddString(const std::string& name, const std::string& value) {
  names_.push_back(name);
  values_.push_back(value);
}

void WddxRequest::AddNumber(const std::string& name, std::int32_t value) {
  AddString(name, std::to_string(value));
}

std::string WddxRequest::ToPacket() const {
  std::string out = kPacketHead;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    out += "<var name='";
    appendEscaped(out, names_[i]);
    out += "'><string>";
    appendEscaped(out, values_[i]);
    out += "</string></var>";
  }
  out += kPacketTail;
  return out;
}

int WddxRequest::Load(const std::string& answer) {
  varIndex_.clear();
  structIndex_.clear();
  lastArrayName_.clear();
  lastStructs_ = nullptr;
  fieldsStruct_ = pugi::xml_node();
  fields_.clear();
  // The old document points into the buffer: drop it before the buffer is overwritten.
  document_.reset();
  if (!ReferencesAreDefined(answer.data(), answer.size())) return 1;
  buffer_.assign(answer);
  // The bytes are kept as they come: texts are single-byte and go back out unchanged. An
  // element's only text is kept in the element itself, which saves a node per value. Parsed
  // as a fragment, text beside the root stays in the tree, where the check below sees it.
  pugi::xml_parse_result result = document_.load_buffer_inplace(
      buffer_.data(), buffer_.size(),
      pugi::parse_default | pugi::parse_embed_pcdata | pugi::parse_fragment, pugi::encoding_utf8);
  if (result && IsOneDocument(document_)) return 0;
  // A parse error leaves part of the tree behind; an answer that is not XML reads as empty.
  document_.reset();
  return result.status == pugi::status_out_of_memory ? -1 : 1;
}

WddxRequest::Matches& WddxRequest::varMatches(const std::string& name) const {
  auto [at, added] = varIndex_.try_emplace(LowerCase(name));
  if (added) at->second.next = document_.first_child();
  return at->second;
}

WddxRequest::Matches& WddxRequest::structMatches(const std::string& arrayName) const {
  if (lastStructs_ && arrayName == lastArrayName_) return *lastStructs_;
  auto [at, added] = structIndex_.try_emplace(LowerCase(arrayName));
  if (added) at->second.next = document_.first_child();
  lastArrayName_ = arrayName;
  lastStructs_ = &at->second;
  return at->second;
}

bool WddxRequest::findVar(Matches& m, const std::string& name, std::size_t index) const {
  while (m.found.size() <= index && m.next) {
    if (isVarNamed(m.next, name)) m.found.push_back(m.next);
    m.next = following(m.next, m.depth);
  }
  return index < m.found.size();
}

bool WddxRequest::findStruct(Matches& m, const std::string& arrayName, std::size_t index) const {
  // Every struct inside the outermost matching variable we are in. A struct below two nested
  // matching variables is listed once, as a node-set would hold it.
  while (m.found.size() <= index && m.next) {
    const pugi::xml_node node = m.next;
    if (m.inside && m.depth <= 0) m.inside = false;  // walked out of the variable
    if (m.inside) {
      if (isNamed(node, "struct")) {
        // The struct and every struct inside it, in one walk of its subtree.
        m.found.push_back(node);
        NestedStructs nested(m.found);
        pugi::xml_node subtree = node;
        subtree.traverse(nested);
        m.next = past(node, m.depth);
        continue;
      }
    } else if (isVarNamed(node, arrayName)) {
      m.inside = true;
      m.depth = 0;
    }
    m.next = following(node, m.depth);
  }
  return index < m.found.size();
}

const std::vector<WddxRequest::Field>& WddxRequest::fieldsOf(const pugi::xml_node& structNode) const {
  if (structNode == fieldsStruct_) return fields_;
  fields_.clear();
  for (pugi::xml_node child = structNode.first_child(); child; child = child.next_sibling()) {
    if (!isNamed(child, "var")) continue;
    if (pugi::xml_attribute name = child.attribute("name")) fields_.push_back(Field{name.value(), child});
  }
  fieldsStruct_ = structNode;
  return fields_;
}

std::string WddxRequest::GetVar(const std::string& name, int index) const {
  if (index < 0) return {};
  Matches& m = varMatches(name);
  if (!findVar(m, name, static_cast<std::size_t>(index))) return {};
  return textOf(m.found[index]);
}

std::string WddxRequest::GetStructVar(const std::string& arrayName, const std::string& fieldName,
                                      int index) const {
  if (index < 0) return {};
  Matches& m = structMatches(arrayName);
  if (!findStruct(m, arrayName, static_cast<std::size_t>(index))) return {};
  for (const Field& field : fieldsOf(m.found[index]))
    if (EqualsIgnoringCase(field.name, fieldName)) return textOf(field.node);
  return {};
}

int WddxRequest::StructCount(const std::string& arrayName) const {
  Matches& m = structMatches(arrayName);
  findStruct(m, arrayName, SIZE_MAX - 1);
  std::size_t n = m.found.size();
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

std::int32_t DecimalValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 1LL + INT32_MAX) value = 1LL + INT32_MAX;  // stays clamped, never overflows
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace tarrowby
