#include "ReplyIndex.h"

#include <cstring>

namespace tarrowby {
namespace {

bool isNamed(const char* name, const char* tag) {
  while (*tag && *name == *tag) ++name, ++tag;
  return *name == '\0' && *tag == '\0';
}

bool hasDuplicate(const pugi::xml_attribute& first) {
  for (pugi::xml_attribute a = first; a; a = a.next_attribute())
    for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
      if (std::strcmp(a.name(), b.name()) == 0) return true;
  return false;
}

// The concatenated character data of a node and everything inside it, in document order.
// With the parse options the reply uses, the tree holds only elements and texts: a text's
// value is its characters, an element's value the text the parser kept in it (its first
// content). The walk never leaves the node's subtree.
std::string subtreeText(const pugi::xml_node& top) {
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

void ReplyIndex::Clear() {
  vars_.clear();
  structs_.clear();
  fields_.clear();
  open_.clear();
  scattered_.clear();
}

inline void ReplyIndex::addField(std::uint32_t structIndex, std::uint32_t var) {
  Struct& owner = structs_[structIndex];
  if (owner.scattered) return;
  if (owner.fieldEnd != fields_.size()) {
    owner.scattered = true;  // a nested struct's fields came in between
    return;
  }
  fields_.push_back(var);
  ++owner.fieldEnd;
}

// Visits every node below the root in document order; pugixml moves from node to node itself,
// which costs far less than asking it for each step. A variable or struct stays open while the
// nodes that follow lie deeper than it.
class ReplyIndex::Walker : public pugi::xml_tree_walker {
 public:
  explicit Walker(ReplyIndex& index) : index_(index) {}

  bool for_each(pugi::xml_node& node) override {
    const int depth = this->depth();
    // Most nodes lie deeper than the innermost open variable or struct: one comparison.
    if (depth <= innermost_) closeAbove(depth);
    ++visited_;
    if (justOpenedVar_ >= 0) {
      // The first node inside the variable just visited, if it lies right below it.
      if (depth == justOpenedDepth_ + 1)
        index_.vars_[static_cast<std::size_t>(justOpenedVar_)].childText = node.value();
      justOpenedVar_ = -1;
    }

    const pugi::xml_attribute first = node.first_attribute();
    if (!first) {
      if (isNamed(node.name(), "struct")) openStruct(node, depth);
      return true;
    }
    if (first.next_attribute() && hasDuplicate(first)) {
      duplicate_ = true;
      return false;
    }
    const char* tag = node.name();
    if (isNamed(tag, "var")) {
      for (pugi::xml_attribute a = first; a; a = a.next_attribute())
        if (isNamed(a.name(), "name")) {
          openVar(node, a.value(), depth);
          return true;
        }
    }
    if (isNamed(tag, "struct")) openStruct(node, depth);
    return true;
  }

  // Closes what is still open once the last node has been visited.
  void finish() {
    while (!index_.open_.empty()) close();
  }
  bool duplicate() const { return duplicate_; }

 private:
  // The entries are filled in where they lie: building one aside and copying it in makes the
  // processor wait for its own stores, which costs more than the rest of the visit.
  void openVar(const pugi::xml_node& node, const char* name, int depth) {
    std::int64_t owner = -1;
    if (!index_.open_.empty() && depth == innermost_ + 1 && index_.open_.back().record >= 0)
      owner = index_.open_.back().record;
    const auto var = static_cast<std::uint32_t>(index_.vars_.size());
    Var& v = index_.vars_.emplace_back();
    v.name = name;
    v.node = node;
    v.ownText = node.value();
    v.childText = nullptr;
    v.plain = true;
    v.owner = static_cast<std::int32_t>(owner);
    v.structBegin = v.structEnd = static_cast<std::uint32_t>(index_.structs_.size());
    v.varEnd = var + 1;
    if (owner >= 0) index_.addField(static_cast<std::uint32_t>(owner), var);
    open(depth, var, -1);
    justOpenedVar_ = var;
    justOpenedDepth_ = depth;
  }

  void openStruct(const pugi::xml_node& node, int depth) {
    const auto record = static_cast<std::int64_t>(index_.structs_.size());
    Struct& s = index_.structs_.emplace_back();
    s.node = node;
    s.fieldBegin = s.fieldEnd = static_cast<std::uint32_t>(index_.fields_.size());
    s.scattered = false;
    s.varBegin = s.varEnd = static_cast<std::uint32_t>(index_.vars_.size());
    open(depth, -1, record);
  }

  void open(int depth, std::int64_t var, std::int64_t record) {
    Open& o = index_.open_.emplace_back();
    o.depth = depth;
    o.var = var;
    o.record = record;
    o.visited = visited_;
    innermost_ = depth;
  }

  // Closes every open variable and struct at this depth or deeper.
  void closeAbove(int depth) {
    while (!index_.open_.empty() && index_.open_.back().depth >= depth) close();
    innermost_ = index_.open_.empty() ? -1 : index_.open_.back().depth;
  }

  void close() {
    const Open& done = index_.open_.back();
    if (done.var >= 0) {
      Var& v = index_.vars_[static_cast<std::size_t>(done.var)];
      v.structEnd = static_cast<std::uint32_t>(index_.structs_.size());
      v.varEnd = static_cast<std::uint32_t>(index_.vars_.size());
      // Its text needs no walk when it holds at most one node.
      const std::uint64_t inside = visited_ - done.visited;
      v.plain = inside <= 1;
      if (inside == 0) v.childText = nullptr;
    }
    if (done.record >= 0)
      index_.structs_[static_cast<std::size_t>(done.record)].varEnd =
          static_cast<std::uint32_t>(index_.vars_.size());
    index_.open_.pop_back();
  }

  ReplyIndex& index_;
  std::uint64_t visited_ = 0;
  std::int64_t justOpenedVar_ = -1;
  int justOpenedDepth_ = 0;
  int innermost_ = -1;  // the depth of the innermost open variable or struct, -1 when none
  bool duplicate_ = false;
};

bool ReplyIndex::Build(const pugi::xml_document& document, std::size_t textBytes) {
  Clear();
  // About one variable to 48 bytes of a history answer, one struct to 192.
  vars_.reserve(textBytes / 48);
  structs_.reserve(textBytes / 192);
  fields_.reserve(textBytes / 48);
  const pugi::xml_node root = document.first_child();
  if (!root || root.type() != pugi::node_element || root.next_sibling()) return false;
  // traverse walks a node's descendants: the document's, so the root is visited too.
  Walker walker(*this);
  pugi::xml_node top = document;
  if (!top.traverse(walker) || walker.duplicate()) {
    Clear();
    return false;
  }
  walker.finish();
  return true;
}

ReplyIndex::FieldRange ReplyIndex::fieldsOf(std::size_t i) const {
  const Struct& s = structs_[i];
  if (!s.scattered) return {fields_.data() + s.fieldBegin, fields_.data() + s.fieldEnd};
  scattered_.clear();
  for (std::uint32_t v = s.varBegin; v < s.varEnd; ++v)
    if (vars_[v].owner == static_cast<std::int64_t>(i)) scattered_.push_back(v);
  return {scattered_.data(), scattered_.data() + scattered_.size()};
}

std::string ReplyIndex::text(std::size_t i) const {
  const Var& v = vars_[i];
  if (!v.plain) return subtreeText(v.node);
  // Most variables hold no text of their own, only their child's: one copy then.
  if (!v.childText) return v.ownText;
  if (*v.ownText == '\0') return v.childText;
  return std::string(v.ownText) + v.childText;
}

}  // namespace tarrowby
