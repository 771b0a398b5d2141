#include "WddxRequest.h"

#include <climits>

#include "server/TextCase.h"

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

bool isElementNamed(const pugi::xml_node& node, const char* tag) {
  if (node.type() != pugi::node_element) return false;
  const char* n = node.name();
  while (*tag && *n == *tag) ++n, ++tag;
  return *n == '\0' && *tag == '\0';
}

bool isVarNamed(const pugi::xml_node& node, const std::string& name) {
  return isElementNamed(node, "var") && EqualsIgnoringCase(node.attribute("name").value(), name);
}

// The next node in document order below root, or an empty node at the end. Iterative, so a
// deeply nested answer cannot exhaust the stack. When leaving is given, it is called for each
// node whose subtree is finished.
template <typename Leave>
pugi::xml_node nextInOrder(pugi::xml_node node, const pugi::xml_node& root, Leave&& leaving) {
  if (pugi::xml_node child = node.first_child()) return child;
  while (node && node != root) {
    leaving(node);
    if (pugi::xml_node sibling = node.next_sibling()) return sibling;
    node = node.parent();
  }
  return {};
}

pugi::xml_node nextInOrder(pugi::xml_node node, const pugi::xml_node& root) {
  return nextInOrder(node, root, [](const pugi::xml_node&) {});
}

// The concatenated character data of an element and all its descendants.
std::string textOf(const pugi::xml_node& element) {
  std::string out;
  for (pugi::xml_node n = element.first_child(); n; n = nextInOrder(n, element)) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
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
  // The bytes are kept as they come: texts are single-byte and go back out unchanged.
  pugi::xml_parse_result result =
      document_.load_buffer(answer.data(), answer.size(), pugi::parse_default, pugi::encoding_utf8);
  if (result) return 0;
  // A parse error leaves part of the tree behind; an answer that is not XML reads as empty.
  document_.reset();
  return result.status == pugi::status_out_of_memory ? -1 : 1;
}

const WddxRequest::NodeList& WddxRequest::varsNamed(const std::string& name) const {
  std::string key = LowerCase(name);
  auto found = varIndex_.find(key);
  if (found != varIndex_.end()) return found->second;
  NodeList& list = varIndex_[key];
  for (pugi::xml_node n = document_.first_child(); n; n = nextInOrder(n, document_)) {
    if (isVarNamed(n, name)) list.push_back(n);
  }
  return list;
}

const WddxRequest::NodeList& WddxRequest::structsBelow(const std::string& arrayName) const {
  if (lastStructs_ && arrayName == lastArrayName_) return *lastStructs_;
  std::string key = LowerCase(arrayName);
  auto found = structIndex_.find(key);
  if (found == structIndex_.end()) {
    NodeList& list = structIndex_[key];
    // One walk: every struct inside the outermost matching variable we are in. A struct below
    // two nested matching variables is listed once, as a node-set would hold it.
    pugi::xml_node scope;
    auto leaving = [&scope](const pugi::xml_node& n) {
      if (n == scope) scope = pugi::xml_node();
    };
    for (pugi::xml_node n = document_.first_child(); n; n = nextInOrder(n, document_, leaving)) {
      if (scope) {
        if (isElementNamed(n, "struct")) list.push_back(n);
      } else if (isVarNamed(n, arrayName)) {
        scope = n;
      }
    }
    found = structIndex_.find(key);
  }
  lastArrayName_ = arrayName;
  lastStructs_ = &found->second;
  return found->second;
}

std::string WddxRequest::GetVar(const std::string& name, int index) const {
  if (index < 0) return {};
  const NodeList& vars = varsNamed(name);
  if (static_cast<std::size_t>(index) >= vars.size()) return {};
  return textOf(vars[index]);
}

std::string WddxRequest::GetStructVar(const std::string& arrayName, const std::string& fieldName,
                                      int index) const {
  if (index < 0) return {};
  const NodeList& structs = structsBelow(arrayName);
  if (static_cast<std::size_t>(index) >= structs.size()) return {};
  for (pugi::xml_node child = structs[index].first_child(); child; child = child.next_sibling()) {
    if (isVarNamed(child, fieldName)) return textOf(child);
  }
  return {};
}

int WddxRequest::StructCount(const std::string& arrayName) const {
  std::size_t n = structsBelow(arrayName).size();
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
