#pragma once
// One request to the developer server and the answer that came back. The writing side keeps
// named text fields in insertion order and renders them as a WDDX packet; the reading side
// (`ServerReply`) holds the parsed answer and answers the three case-insensitive queries.
//
// Reading a large answer struct by struct stays linear: each query name is looked up once,
// its matches are found by one walk of the tree that stops at the asked index and are kept
// until the next Load, and a struct's fields are gathered once for all the fields asked of it.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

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
  // The matches of one query name found so far and where the search goes on. A query for
  // index i walks the tree in document order only as far as its i-th match, and the next
  // query carries on from there: an answer read index by index is walked once, each struct
  // just before its fields are read, while its part of the tree is still in the cache.
  struct Matches {
    std::vector<pugi::xml_node> found;
    pugi::xml_node next;  // the first node not yet looked at; null at the end
    long depth = 0;       // where `next` lies; for structs, how far below the matching variable
    bool inside = false;  // structs only: within a matching variable
  };
  // One direct variable of a struct: its name as the answer spells it.
  struct Field {
    const char* name;
    pugi::xml_node node;
  };

  Matches& varMatches(const std::string& name) const;
  Matches& structMatches(const std::string& arrayName) const;
  bool findVar(Matches& m, const std::string& name, std::size_t index) const;
  bool findStruct(Matches& m, const std::string& arrayName, std::size_t index) const;
  const std::vector<Field>& fieldsOf(const pugi::xml_node& structNode) const;

  std::vector<std::string> names_;
  std::vector<std::string> values_;

  // The answer's bytes, parsed where they lie: the document points into them, so this copy is
  // the only one, and its capacity serves the next Load.
  std::string buffer_;
  mutable pugi::xml_document document_;  // mutable: pugixml walks only a non-const tree
  // Query matches in the loaded document, keyed by the lower-cased name; emptied by Load.
  mutable std::unordered_map<std::string, Matches> varIndex_;
  mutable std::unordered_map<std::string, Matches> structIndex_;
  // The last array asked for, exactly as asked, so a struct-by-struct read skips the key
  // building on every call.
  mutable std::string lastArrayName_;
  mutable Matches* lastStructs_ = nullptr;
  // The direct variables of the struct asked about last, so its fields are looked up without
  // walking its children again.
  mutable pugi::xml_node fieldsStruct_;
  mutable std::vector<Field> fields_;
};

// The reading side of the same class, as the history reader and the operations use it.
using ServerReply = WddxRequest;

// Decimal value of a text as the answers' numbers are read: leading white space skipped, an
// optional sign, digits up to the first non-digit; 0 without digits. Clamped to 32 bits.
std::int32_t DecimalValue(const std::string& text);

}  // namespace tarrowby
