#pragma once
// What the reply's queries need of a parsed answer, gathered in one walk of its tree: every
// variable with its name, every struct, and each struct's direct variables, in document order.
// The same walk checks what the parser lets through: the answer must be one root element with
// nothing beside it, and no element may carry an attribute twice.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace tarrowby {

class ReplyIndex {
 public:
  // An element <var> with a "name" attribute.
  struct Var {
    const char* name;
    pugi::xml_node node;
    // When the variable holds at most one child and that child holds none (plain), its text
    // is its own value followed by the child's: both taken during the walk, while the nodes
    // are at hand, so reading the text touches the tree no more.
    const char* ownText;
    const char* childText;  // null without a child
    std::int32_t owner;     // the struct it is a direct child of, or -1
    // The structs anywhere below it: positions [structBegin, structEnd) of structs().
    std::uint32_t structBegin;
    std::uint32_t structEnd;
    // The variables anywhere below it: the positions after its own, up to varEnd of vars().
    std::uint32_t varEnd;
    bool plain;
  };
  struct Struct {
    pugi::xml_node node;
    // Its direct variables as positions [fieldBegin, fieldEnd) of the walk's field list,
    // unless a nested struct's came between them (scattered): those are then gathered from
    // the variables below it, positions [varBegin, varEnd) of vars().
    std::uint32_t fieldBegin;
    std::uint32_t fieldEnd;
    bool scattered;
    std::uint32_t varBegin;
    std::uint32_t varEnd;
  };
  // Positions in vars().
  struct FieldRange {
    const std::uint32_t* begin;
    const std::uint32_t* end;
  };

  // Walks the document: true with the index built, false (and an empty index) when it is not
  // one well-formed document. textBytes, the size of the parsed text, sizes the lists ahead.
  bool Build(const pugi::xml_document& document, std::size_t textBytes = 0);
  void Clear();

  const std::vector<Var>& vars() const { return vars_; }
  const std::vector<Struct>& structs() const { return structs_; }
  // The direct variables of struct i, in document order; valid until the next call.
  FieldRange fieldsOf(std::size_t i) const;
  // The concatenated character data of variable i and everything inside it.
  std::string text(std::size_t i) const;

 private:
  void addField(std::uint32_t structIndex, std::uint32_t var);

  class Walker;
  friend class Walker;

  // A variable or struct whose subtree is being walked.
  struct Open {
    int depth;
    std::int64_t var;       // its position in vars_, or -1
    std::int64_t record;    // its position in structs_, or -1
    std::uint64_t visited;  // nodes visited up to and including it
  };

  std::vector<Var> vars_;
  std::vector<Struct> structs_;
  std::vector<std::uint32_t> fields_;
  std::vector<Open> open_;                        // kept for its capacity
  mutable std::vector<std::uint32_t> scattered_;  // the fields of a scattered struct, as last asked
};

}  // namespace tarrowby
