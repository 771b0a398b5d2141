#pragma once
// One request to the developer server and the answer that came back. The writing side keeps
// named text fields in insertion order and renders them as a WDDX packet; the reading side
// (`ServerReply`) holds the parsed answer and answers the three case-insensitive queries.
//
// Reading a large answer struct by struct stays linear: Load walks the tree once (ReplyIndex),
// and each query name is then looked up once in that index and its matches kept until the
// next Load.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "siteclient/ReplyIndex.h"

namespace tarrowby {

class WddxRequest {
 public:
  WddxRequest() = default;
  WddxRequest(const WddxRequest&) = delete;
  WddxRequest& operator=(const WddxRequest&) = delete;

  // --- the request ---
  // Empties the fields (the last answer stays loaded).
  void Clear();
  // Appends one field; a name added twice is sent twice.
  void AddString(const std::string& name, const std::string& value);
  // As AddString with the value's decimal rendering.
  void AddNumber(const std::string& name, std::int32_t value);
  // The packet: names and values XML-escaped, no whitespace anywhere.
  std::string ToPacket() const;

  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& values() const { return values_; }

  // --- the answer ---
  // Replaces the document with the answer. 0 when it was read as XML, 1 when it is not
  // well-formed XML (the document is then empty and every query yields empty text), negative
  // when the parser could not work at all (out of memory).
  int Load(const std::string& answer);
  // The text of the index-th element <var name=...> anywhere in the document, the name matched
  // ignoring letter case. Empty on every miss.
  std::string GetVar(const std::string& name, int index) const;
  // In the index-th <struct> anywhere below a variable named arrayName, the text of its first
  // direct child variable named fieldName. Empty on every miss.
  std::string GetStructVar(const std::string& arrayName, const std::string& fieldName,
                           int index) const;
  // How many structs GetStructVar can reach for arrayName.
  int StructCount(const std::string& arrayName) const;

 private:
  // The variables of one query name found so far, as positions in the index's variable list,
  // and where the search goes on.
  struct VarMatches {
    std::vector<std::uint32_t> found;
    std::size_t next = 0;
  };

  VarMatches& varMatches(const std::string& name) const;
  // The structs below the variables named arrayName, as positions in the index's struct list.
  const std::vector<std::uint32_t>& structsOf(const std::string& arrayName) const;

  std::vector<std::string> names_;
  std::vector<std::string> values_;

  // The answer's bytes, parsed where they lie: the document points into them, so this copy is
  // the only one, and its capacity serves the next Load.
  std::string buffer_;
  pugi::xml_document document_;
  ReplyIndex index_;
  // Query results in the loaded document, keyed by the lower-cased name; emptied by Load.
  mutable std::unordered_map<std::string, VarMatches> varIndex_;
  mutable std::unordered_map<std::string, std::vector<std::uint32_t>> structIndex_;
  // The last array asked for, exactly as asked, so a struct-by-struct read skips the key
  // building on every call.
  mutable std::string lastArrayName_;
  mutable const std::vector<std::uint32_t>* lastStructs_ = nullptr;
};

// The reading side of the same class, as the history reader and the operations use it.
using ServerReply = WddxRequest;

// Decimal value of a text as the answers' numbers are read: leading white space skipped, an
// optional sign, digits up to the first non-digit; 0 without digits. Clamped to 32 bits.
std::int32_t DecimalValue(const std::string& text);

}  // namespace tarrowby
