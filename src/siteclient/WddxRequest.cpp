#include "WddxRequest.h"

#include <climits>

#include "siteclient/TextCase.h"
#include "siteclient/WellFormed.h"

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
}

// An exact comparison for the short names the queries take; a loop this short costs less
// than the library call a comparison of strings makes.
bool sameBytes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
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
  index_.Clear();
  // The old document points into the buffer: drop it before the buffer is overwritten.
  document_.reset();
  if (!ReferencesAreDefined(answer.data(), answer.size())) return 1;
  buffer_.assign(answer);
  // The bytes are kept as they come: texts are single-byte and go back out unchanged. An
  // element's only text is kept in the element itself, which saves a node per value. Parsed
  // as a fragment, text beside the root stays in the tree, where the index's walk sees it.
  pugi::xml_parse_result result = document_.load_buffer_inplace(
      buffer_.data(), buffer_.size(),
      pugi::parse_default | pugi::parse_embed_pcdata | pugi::parse_fragment, pugi::encoding_utf8);
  if (result && index_.Build(document_, buffer_.size())) return 0;
  // A parse error leaves part of the tree behind; an answer that is not XML reads as empty.
  index_.Clear();
  document_.reset();
  return result.status == pugi::status_out_of_memory ? -1 : 1;
}

WddxRequest::VarMatches& WddxRequest::varMatches(const std::string& name) const {
  return varIndex_[LowerCase(name)];
}

const std::vector<std::uint32_t>& WddxRequest::structsOf(const std::string& arrayName) const {
  if (lastStructs_ && sameBytes(arrayName, lastArrayName_)) return *lastStructs_;
  auto [at, added] = structIndex_.try_emplace(LowerCase(arrayName));
  if (added) {
    // Every struct below any matching variable, in document order and each once: a variable
    // nested in a matching one is skipped with it, its structs lie inside the outer one's.
    std::vector<std::uint32_t>& found = at->second;
    const std::vector<ReplyIndex::Var>& vars = index_.vars();
    for (std::size_t i = 0; i < vars.size();) {
      const ReplyIndex::Var& var = vars[i];
      if (!EqualsIgnoringCase(var.name, arrayName)) {
        ++i;
        continue;
      }
      for (std::uint32_t s = var.structBegin; s < var.structEnd; ++s) found.push_back(s);
      i = var.varEnd;
    }
  }
  lastArrayName_ = arrayName;
  lastStructs_ = &at->second;
  return at->second;
}

std::string WddxRequest::GetVar(const std::string& name, int index) const {
  if (index < 0) return {};
  VarMatches& m = varMatches(name);
  const std::vector<ReplyIndex::Var>& vars = index_.vars();
  const auto wanted = static_cast<std::size_t>(index);
  for (; m.found.size() <= wanted && m.next < vars.size(); ++m.next)
    if (EqualsIgnoringCase(vars[m.next].name, name))
      m.found.push_back(static_cast<std::uint32_t>(m.next));
  if (wanted >= m.found.size()) return {};
  return index_.text(m.found[wanted]);
}

std::string WddxRequest::GetStructVar(const std::string& arrayName, const std::string& fieldName,
                                      int index) const {
  if (index < 0) return {};
  const std::vector<std::uint32_t>& structs = structsOf(arrayName);
  if (static_cast<std::size_t>(index) >= structs.size()) return {};
  const ReplyIndex::FieldRange fields = index_.fieldsOf(structs[static_cast<std::size_t>(index)]);
  const std::vector<ReplyIndex::Var>& vars = index_.vars();
  for (const std::uint32_t* field = fields.begin; field != fields.end; ++field)
    if (EqualsIgnoringCase(vars[*field].name, fieldName)) return index_.text(*field);
  return {};
}

int WddxRequest::StructCount(const std::string& arrayName) const {
  const std::size_t n = structsOf(arrayName).size();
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
