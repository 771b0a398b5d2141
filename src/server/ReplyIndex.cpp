/*
 * Indexes a parsed reply in one walk without recursion: named var elements go into vars_, struct
 * elements into structs_, and the vars directly inside each struct into fields_, where a struct's
 * fields normally form one contiguous range. open_ is the stack of elements being walked. Build
 * must succeed before fieldsOf or text is used, and a range from fieldsOf may point into
 * scattered_, which the next such call overwrites.
 */
#include "ReplyIndex.h"

#include <cstring>

namespace tarrowby {
namespace {

bool isNamed(const char* name, const char* tag) {
  while (*tag && *name == *tag) ++name, ++tag;
  return *name == '\0' && *tag == '\0';
}

// Compares every pair of attributes; Build calls it only when there are at least two.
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

void ReplyIndex::addField(std::uint32_t structIndex, std::uint32_t var) {
  Struct& owner = structs_[structIndex];
  if (owner.scattered) return;
  // Example: struct A holds var x, then struct B with var y, then var z; when z arrives, A's range
  // ends at 1 while fields_ holds 2 entries, so A is marked scattered.
  if (owner.fieldEnd != fields_.size()) {
    owner.scattered = true;  // a nested struct's fields came in between
    return;
  }
  fields_.push_back(var);
  ++owner.fieldEnd;
}

bool ReplyIndex::Build(const pugi::xml_document& document) {
  Clear();
  pugi::xml_node node = document.first_child();
  // The reply must be exactly one element; text or another element beside it makes the build fail.
  if (!node || node.type() != pugi::node_element || node.next_sibling()) return false;
  // Every node in document order, without recursion; open_ holds the elements above.
  for (;;) {
    const char* tag = node.name();
    const char* varName = nullptr;
    if (pugi::xml_attribute first = node.first_attribute()) {
      if (first.next_attribute() && hasDuplicate(first)) {
        Clear();
        return false;
      }
      // Only var elements get a name, taken from their first attribute called "name".
      if (isNamed(tag, "var"))
        for (pugi::xml_attribute a = first; a; a = a.next_attribute())
          if (isNamed(a.name(), "name")) {
            varName = a.value();
            break;
          }
    }
    const pugi::xml_node child = node.first_child();
    std::int64_t parentStruct = -1;
    if (!open_.empty()) {
      Open& parent = open_.back();
      parentStruct = parent.record;
      // onlyChild holds the parent's first child while it is the only one and has no children of
      // its own; a second child resets it to null.
      parent.onlyChild = (++parent.children == 1 && !child) ? node : pugi::xml_node();
    }

    const auto varCount = static_cast<std::uint32_t>(vars_.size());
    const auto structCount = static_cast<std::uint32_t>(structs_.size());
    std::int64_t var = -1;
    std::int64_t record = -1;
    if (varName) {
      var = varCount;
      vars_.push_back(Var{varName, node, {}, !child, parentStruct, structCount, structCount});
      // Only a var whose parent element is a struct becomes a field; a var directly inside another
      // var has no owner.
      if (parentStruct >= 0) addField(static_cast<std::uint32_t>(parentStruct), varCount);
    } else if (isNamed(tag, "struct")) {
      record = structCount;
      const auto fieldCount = static_cast<std::uint32_t>(fields_.size());
      structs_.push_back(Struct{node, fieldCount, fieldCount, false, varCount, varCount});
    }

    if (child) {
      open_.push_back(Open{node, var, record, 0, {}});
      node = child;
      continue;
    }
    for (;;) {
      if (pugi::xml_node sibling = node.next_sibling()) {
        node = sibling;
        break;
      }
      // Closing past the root element ends the walk with success.
      if (open_.empty()) return true;
      const Open done = open_.back();
      open_.pop_back();
      if (done.var >= 0) {
        Var& v = vars_[static_cast<std::size_t>(done.var)];
        v.structEnd = static_cast<std::uint32_t>(structs_.size());
        // plain marks a var whose single child is a leaf, as in <var
        // name='a'><string>x</string></var>, so text can join two values instead of walking the
        // subtree.
        v.plain = done.children == 1 && done.onlyChild;
        v.onlyChild = done.onlyChild;
      }
      if (done.record >= 0)
        structs_[static_cast<std::size_t>(done.record)].varEnd = static_cast<std::uint32_t>(vars_.size());
      node = done.node;
    }
  }
}

ReplyIndex::FieldRange ReplyIndex::fieldsOf(std::size_t i) const {
  const Struct& s = structs_[i];
  if (!s.scattered) return {fields_.data() + s.fieldBegin, fields_.data() + s.fieldEnd};
  // Scattered fields are rebuilt in document order by scanning the struct's var range for the vars
  // it owns.
  scattered_.clear();
  for (std::uint32_t v = s.varBegin; v < s.varEnd; ++v)
    if (vars_[v].owner == static_cast<std::int64_t>(i)) scattered_.push_back(v);
  return {scattered_.data(), scattered_.data() + scattered_.size()};
}

std::string ReplyIndex::text(std::size_t i) const {
  const Var& v = vars_[i];
  if (!v.plain) return subtreeText(v.node);
  std::string out = v.node.value();
  if (v.onlyChild) out += v.onlyChild.value();
  return out;
}

}  // namespace tarrowby
