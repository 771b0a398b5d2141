/*
 * Builds an id-and-text table from the same include file that defines the StringId names, so names
 * and table always match. Lookups scan the table in order, and an unknown id gives an empty text.
 */
#include "StringTable.h"

#include <algorithm>
#include <array>

namespace tarrowby {
namespace {

struct Entry {
  int id;
  const char* text;
};

constexpr Entry kEntries[] = {
#define TARROWBY_STRING(name, id, text) {id, text},
#include "common/strings/all.inc"
#undef TARROWBY_STRING
};

const Entry* find(int id) {
  // When two entries share an id, the first one listed wins.
  for (const auto& e : kEntries)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

const char* text(int id) {
  const Entry* e = find(id);
  return e ? e->text : "";
}

bool hasText(int id) { return find(id) != nullptr; }

}  // namespace tarrowby
