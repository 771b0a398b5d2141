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

bool isNamed(const pugi::xml_node& node, const char* tag) {
  const char* n = node.name();
  while (*tag && *n == *tag) ++n, ++tag;
  return *n == '\0' && *tag == '\0';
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
  recordsBuilt_ = false;
  records_.clear();
  varIndex_.clear();
  structIndex_.clear();
  lastArrayName_.clear();
  lastStructs_ = nullptr;
  loadedBytes_ = answer.size();
  // The bytes are kept as they come: texts are single-byte and go back out unchanged. An
  // element's only text is kept in the element itself, which saves a node per value.
  pugi::xml_parse_result result =
      document_.load_buffer(answer.data(), answer.size(), pugi::parse_default | pugi::parse_embed_pcdata,
                            pugi::encoding_utf8);
  if (result) return 0;
  // A parse error leaves part of the tree behind; an answer that is not XML reads as empty.
  document_.reset();
  return result.status == pugi::status_out_of_memory ? -1 : 1;
}

void WddxRequest::buildRecords() const {
  // pugixml walks the tree itself (without recursion); we see each node once. Elements other
  // than var and struct get no record: the depths keep direct children apart from deeper ones.
  struct Flattener : pugi::xml_tree_walker {
    std::vector<Record>& records;
    std::vector<std::uint32_t> open;  // records whose subtree is still being walked
    explicit Flattener(std::vector<Record>& r) : records(r) {}

    void closeFrom(std::uint32_t depth) {
      while (!open.empty() && records[open.back()].depth >= depth) {
        records[open.back()].end = static_cast<std::uint32_t>(records.size() - 1);
        open.pop_back();
      }
    }
    void add(const char* text, std::uint32_t depth, Kind kind) {
      closeFrom(depth);
      open.push_back(static_cast<std::uint32_t>(records.size()));
      records.push_back(Record{text, 0, depth, kind});
    }
    bool for_each(pugi::xml_node& node) override {
      const auto at = static_cast<std::uint32_t>(depth());
      switch (node.type()) {
        case pugi::node_element: {
          if (isNamed(node, "var")) {
            pugi::xml_attribute name = node.attribute("name");
            add(name ? name.value() : nullptr, at, Kind::Var);
          } else if (isNamed(node, "struct")) {
            add(nullptr, at, Kind::Struct);
          }
          // Text the parser kept in the element itself is its first content.
          const char* embedded = node.value();
          if (*embedded) add(embedded, at + 1, Kind::Text);
          break;
        }
        case pugi::node_pcdata:
        case pugi::node_cdata:
          add(node.value(), at, Kind::Text);
          break;
        default:
          break;
      }
      return true;
    }
  };
  records_.clear();
  // A guess from the answer's length (about one record per 20 bytes in the server's answers),
  // so a large answer is not copied over and over while the array grows.
  records_.reserve(loadedBytes_ / 20 + 16);
  Flattener flattener(records_);
  document_.traverse(flattener);
  flattener.closeFrom(0);
  recordsBuilt_ = true;
}

bool WddxRequest::isVarNamed(std::uint32_t at, const std::string& name) const {
  const Record& r = records_[at];
  return r.kind == Kind::Var && r.text && EqualsIgnoringCase(r.text, name);
}

// The concatenated character data of a record and everything inside it.
std::string WddxRequest::textOf(std::uint32_t at) const {
  std::string out;
  for (std::uint32_t i = at; i <= records_[at].end; ++i)
    if (records_[i].kind == Kind::Text) out += records_[i].text;
  return out;
}

WddxRequest::Matches& WddxRequest::varMatches(const std::string& name) const {
  if (!recordsBuilt_) buildRecords();
  return varIndex_[LowerCase(name)];
}

WddxRequest::Matches& WddxRequest::structMatches(const std::string& arrayName) const {
  if (lastStructs_ && arrayName == lastArrayName_) return *lastStructs_;
  if (!recordsBuilt_) buildRecords();
  Matches& m = structIndex_[LowerCase(arrayName)];
  lastArrayName_ = arrayName;
  lastStructs_ = &m;
  return m;
}

bool WddxRequest::findVar(Matches& m, const std::string& name, std::size_t index) const {
  const auto count = static_cast<std::uint32_t>(records_.size());
  while (m.found.size() <= index && m.next < count) {
    if (isVarNamed(m.next, name)) m.found.push_back(m.next);
    ++m.next;
  }
  return index < m.found.size();
}

bool WddxRequest::findStruct(Matches& m, const std::string& arrayName, std::size_t index) const {
  // Every struct inside the outermost matching variable we are in. A struct below two nested
  // matching variables is listed once, as a node-set would hold it.
  const auto count = static_cast<std::uint32_t>(records_.size());
  while (m.found.size() <= index && m.next < count) {
    const std::uint32_t i = m.next++;
    if (m.inside && i > m.scopeEnd) m.inside = false;
    if (m.inside) {
      if (records_[i].kind == Kind::Struct) m.found.push_back(i);
    } else if (isVarNamed(i, arrayName)) {
      m.inside = true;
      m.scopeEnd = records_[i].end;
    }
  }
  return index < m.found.size();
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
  // The struct's direct children, each found by skipping the previous one's subtree.
  const std::uint32_t at = m.found[index];
  const std::uint32_t childDepth = records_[at].depth + 1;
  for (std::uint32_t child = at + 1; child <= records_[at].end; child = records_[child].end + 1)
    if (records_[child].depth == childDepth && isVarNamed(child, fieldName)) return textOf(child);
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
