#pragma once
// One request to the developer server and the answer that came back. The writing side keeps
// named text fields in insertion order and renders them as a WDDX packet; the reading side
// (`ServerReply`) holds the parsed answer and answers the three case-insensitive queries.
//
// Reading a large answer struct by struct stays linear: the document is flattened once per
// Load, each query name is looked up once, and the matches are kept until the next Load.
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
  // The loaded document flattened once, on the first query after a Load: one record per
  // variable, struct and piece of text in document order, each knowing its depth and where
  // its subtree ends. Queries then run over this array instead of walking the tree again.
  enum class Kind : std::uint8_t { Var, Struct, Text };
  struct Record {
    const char* text;     // a variable's name (null without one) or the characters of a text
    std::uint32_t end;    // index of the last record inside this one's subtree
    std::uint32_t depth : 30;
    Kind kind : 2;
  };
  using IndexList = std::vector<std::uint32_t>;
  // The matches of one query name found so far and where the search goes on: a query for
  // index i searches only as far as its i-th match, so answers are read in one sweep.
  struct Matches {
    IndexList found;
    std::uint32_t next = 0;       // first record not yet looked at
    bool inside = false;          // structs only: within a matching variable
    std::uint32_t scopeEnd = 0;   // structs only: where that variable ends
  };

  void buildRecords() const;
  Matches& varMatches(const std::string& name) const;
  Matches& structMatches(const std::string& arrayName) const;
  bool findVar(Matches& m, const std::string& name, std::size_t index) const;
  bool findStruct(Matches& m, const std::string& arrayName, std::size_t index) const;
  bool isVarNamed(std::uint32_t at, const std::string& name) const;
  std::string textOf(std::uint32_t at) const;

  std::vector<std::string> names_;
  std::vector<std::string> values_;

  mutable pugi::xml_document document_;  // mutable: pugixml walks only a non-const tree
  std::size_t loadedBytes_ = 0;
  mutable bool recordsBuilt_ = false;
  mutable std::vector<Record> records_;
  // Query matches in the loaded document, keyed by the lower-cased name; emptied by Load.
  mutable std::unordered_map<std::string, Matches> varIndex_;
  mutable std::unordered_map<std::string, Matches> structIndex_;
  // The last array asked for, exactly as asked, so a struct-by-struct read skips the key
  // building on every call.
  mutable std::string lastArrayName_;
  mutable Matches* lastStructs_ = nullptr;
};

// The reading side of the same class, as the history reader and the operations use it.
using ServerReply = WddxRequest;

// Decimal value of a text as the answers' numbers are read: leading white space skipped, an
// optional sign, digits up to the first non-digit; 0 without digits. Clamped to 32 bits.
std::int32_t DecimalValue(const std::string& text);

}  // namespace tarrowby
